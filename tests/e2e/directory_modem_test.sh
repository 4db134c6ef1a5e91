#!/usr/bin/env bash
# On the built-in modem, dialing a built-in directory entry reaches the host the phone book
# names for its number: here the test's own telnet BBS stands in for entry 1's board.
source "$CORVANE_E2E_LIB"
e2e_init

e2e_telnet_bbs
PORT=$E2E_BBS_PORT
# Entry 1's number, written the way a user might (the digits are what count).
printf '# the first built-in board, here on this machine\n714-555-0101 = 127.0.0.1:%s\n' "$PORT" \
  >"$E2E_DIR/home/phonebook.txt"

e2e_start_builtin_modem
e2e_open_directory
e2e_keys 1
e2e_wait_screen '^Dialing  Vertrauen'
e2e_wait_screen '^CONNECT' 15
e2e_wait_screen 'Welcome, caller\.'
grep -q '^call$' "$E2E_DIR/bbs.log" || e2e_fail "the BBS logged no call"
e2e_screen | sed -n 25p | grep -q 'BAUD 14400 ' || e2e_fail "entry 1's speed not set: $(e2e_screen | sed -n 25p)"

kill -TERM "$(e2e_corvane_pid)"
[ "$(e2e_wait_exit 10)" = 0 ] || e2e_fail "exit status"
echo PASS
