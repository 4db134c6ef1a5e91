#!/usr/bin/env bash
# The built-in modem dials a telnet BBS: "ATDT 127.0.0.1:PORT" typed in the terminal connects
# to the test's own BBS (tests/tools/telnet_bbs), whose ANSI welcome screen appears; typed
# text reaches it and comes back; Alt-H hangs up, and neither "+++" nor "ATH" reached the BBS.
# Then Alt-Y turns auto answer on (CORVANE_MODEM_LISTEN): a caller rings, is answered, and
# text goes both ways until it hangs up.
source "$CORVANE_E2E_LIB"
e2e_init

e2e_telnet_bbs
PORT=$E2E_BBS_PORT

bbs_log_has() { grep -qE -- "$1" "$E2E_DIR/bbs.log" 2>/dev/null; }
wait_bbs_log() {
  e2e_until "${2:-10}" bbs_log_has "$1" || { echo "--- bbs log ---" >&2; cat "$E2E_DIR/bbs.log" >&2; e2e_fail "BBS never logged /$1/"; }
}

# A port for auto answer.
LISTEN_PORT=$(e2e_free_port)

e2e_start_corvane CORVANE_MODEM_LISTEN=$LISTEN_PORT
e2e_wait_screen 'Alt F1 Help'
e2e_wait_screen '^OK'  # the setup string's answer

e2e_keys "ATDT 127.0.0.1:$PORT" Enter
e2e_wait_screen '^CONNECT'
# ESC [10C moved the title ten columns in: the ANSI screen was interpreted, not printed.
e2e_wait_screen '^ {11}Corvane Test BBS'
e2e_wait_screen 'Welcome, caller\.'
wait_bbs_log '^call$'
wait_bbs_log '^ttype [A-Z0-9]+$'
wait_bbs_log '^naws 80x24$'
# The welcome screen came with its colours: yellow on blue.
e2e_screen_e | grep -F 'Corvane Test BBS' | grep -q $'\e\\[' || e2e_fail "the welcome screen lost its colours"

# All data the BBS received, in hex, whatever pieces it came in.
bbs_data() { grep '^data' "$E2E_DIR/bbs.log" 2>/dev/null | sed 's/^data//' | tr -d '\n'; }
bbs_data_is() { [ "$(bbs_data)" = "$1" ]; }
e2e_keys h e l l o
e2e_until 10 bbs_data_is " 68 65 6c 6c 6f" || e2e_fail "the BBS received '$(bbs_data)', not hello"
e2e_wait_screen 'hello'

# Alt-H: the modem sees the guard time, "+++", the guard time and "ATH0".
e2e_keys M-h
wait_bbs_log '^closed$' 15
ok_count_at_least() { [ "$(e2e_screen | grep -c '^OK')" -ge "$1" ]; }
# The setup string's OK, then the escape's and the hang-up's.
e2e_until 10 ok_count_at_least 3 || e2e_fail "no OK for the escape and ATH0"
bbs_data_is " 68 65 6c 6c 6f" || e2e_fail "the BBS received '$(bbs_data)': more than the typed text"

# Back in command mode: the modem answers again, on hook.
e2e_keys A T Enter
e2e_until 10 ok_count_at_least 4 || e2e_fail "no OK for AT after hanging up"

# Alt-Y turns auto answer on (ATS0=1): a caller on 127.0.0.1 rings once and is answered.
e2e_port_listening "$LISTEN_PORT" && e2e_fail "the modem listens while auto answer is off"
e2e_keys M-y
e2e_until 10 ok_count_at_least 5 || e2e_fail "no OK for ATS0=1"
e2e_until 10 e2e_port_listening "$LISTEN_PORT" || e2e_fail "the modem does not listen with auto answer on"
mkfifo "$E2E_DIR/caller.in"
exec 8<>"$E2E_DIR/caller.in"
socat -b 1 "TCP:127.0.0.1:$LISTEN_PORT" STDIO <&8 >"$E2E_DIR/caller.out" 2>"$E2E_DIR/caller.err" &
CALLER=$!
E2E_PIDS="$E2E_PIDS $CALLER"
e2e_wait_screen '^RING'
e2e_until 10 sh -c "[ \$(tmux -L $E2E_TMUX capture-pane -p | grep -c '^CONNECT') -ge 2 ]" || e2e_fail "the call was not answered"
printf 'caller says hi\r\n' >&8
e2e_wait_screen 'caller says hi'
e2e_keys x y z
e2e_until 10 grep -q xyz "$E2E_DIR/caller.out" || e2e_fail "the caller never got the typed keys"
kill "$CALLER"
e2e_wait_screen '^NO CARRIER'

kill -TERM "$(e2e_corvane_pid)"
[ "$(e2e_wait_exit 10)" = 0 ] || e2e_fail "bad exit status"
cmp -s "$E2E_DIR/stty.before" "$E2E_DIR/stty.after" || e2e_fail "host terminal not restored"
echo PASS
