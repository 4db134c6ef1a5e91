#!/usr/bin/env bash
# Redialing from the directory on the built-in modem. Entry 1's number leads to a port where
# nothing listens until the test sees the countdown before the third attempt: the first two
# dials are refused (BUSY, and "connection refused" where the entry's name stood during the
# pause) and dialed again after the pause, the third connects to the test
# BBS, the window's first row saying "Attempt 3 of 10". Entry 2's number leads to a port that
# stays closed: Esc during the countdown stops the redialing, and the terminal and the
# directory work afterwards.
source "$CORVANE_E2E_LIB"
e2e_init

PORT1=$(e2e_free_port)
PORT2=$((PORT1 + 1))
while e2e_port_in_use "$PORT2"; do PORT2=$((PORT2 + 1)); done
printf '714-555-0101 = 127.0.0.1:%s\n626-555-0102 = 127.0.0.1:%s\n' "$PORT1" "$PORT2" >"$E2E_DIR/home/phonebook.txt"

row0() { e2e_screen | sed -n 1p; }
ok_count() { e2e_screen | grep -c '^OK'; }

# A pause of 3 s: the test acts while the countdown still shows 3, which leaves it two
# seconds at least (the board started, a key typed); short enough to stay fast.
e2e_start_builtin_modem CORVANE_REDIAL_PAUSE=3

e2e_open_directory
e2e_keys 1
# A refused dial answers at once: "Dialing" and the name may be gone before they are seen.
e2e_wait_screen '^BUSY' 15
# While it counts down, why the dial failed stands where the name was, in the notice attribute.
e2e_wait_screen '^connection refused +Attempt 2 of 10 in [123] s, any key stops'
e2e_screen_e | head -1 | grep -qE $'\e\\[[0-9;]*(44|104)[0-9;]*m'"connection refused" || e2e_fail "the reason not in the notice attribute"
# The second dial starts on a clear window that says which attempt it is.
e2e_wait_screen '^Dialing  Vertrauen +Attempt 2 of 10 *$' 10
e2e_wait_screen '^connection refused +Attempt 3 of 10 in 3 s, any key stops' 15
# Only now does the board answer calls.
e2e_telnet_bbs --port "$PORT1"
e2e_wait_screen '^Dialing  Vertrauen +Attempt 3 of 10 *$' 10
e2e_wait_screen '^CONNECT' 15
e2e_wait_screen 'Welcome, caller\.'
[ "$(grep -c '^call$' "$E2E_DIR/bbs.log")" = 1 ] || e2e_fail "the BBS logged $(grep -c '^call$' "$E2E_DIR/bbs.log") calls"
row0 | grep -q 'Attempt 3 of 10' || e2e_fail "row 0 after the connect: $(row0)"

# Hang up; entry 2 is refused, and a key during the countdown stops the redialing.
e2e_keys M-h
e2e_until 15 sh -c "tmux -L $E2E_TMUX capture-pane -p | grep -A1 '^ATH0' | grep -q '^OK'" || e2e_fail "no OK for the hang-up"
e2e_open_directory
e2e_keys 2
e2e_wait_screen '^connection refused +Attempt 2 of 10 in 3 s, any key stops' 15
# Esc, the key a user reaches for: the host terminal's lone ESC, told from a sequence's start.
e2e_keys Escape
e2e_wait_screen '^connection refused +Redialing stopped *$' 5
# Nothing more is dialed once the pause has passed (this waits for something that must not
# happen, so it can only be a fixed wait: the pause and a second).
sleep 4
row0 | grep -qE '^connection refused +Redialing stopped *$' || e2e_fail "dialed again after the key: $(row0)"
# The terminal talks to the modem again, and the directory opens.
before=$(ok_count)
e2e_keys A T Enter
e2e_until 10 sh -c "[ \$(tmux -L $E2E_TMUX capture-pane -p | grep -c '^OK') -gt $before ]" || e2e_fail "no OK for AT"
e2e_open_directory
e2e_keys x
e2e_wait_gone 'D I A L I N G' 5

kill -TERM "$(e2e_corvane_pid)"
[ "$(e2e_wait_exit 10)" = 0 ] || e2e_fail "exit status"
echo PASS
