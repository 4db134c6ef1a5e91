#!/usr/bin/env bash
# A host that drops the call in the middle of a control sequence: the test's telnet BBS sends
# ESC [ 1 ; and closes. The built-in modem's NO CARRIER shows whole on its own line (the
# unfinished sequence is dropped with the carrier, not completed by the N), and the terminal
# takes the next command from ground.
source "$CORVANE_E2E_LIB"
e2e_init

e2e_telnet_bbs --exec "printf '\\033[1;'"

e2e_start_corvane
e2e_wait_screen 'Alt F1 Help'
e2e_wait_screen '^OK'  # the setup string's answer

e2e_keys "ATDT 127.0.0.1:$E2E_BBS_PORT" Enter
e2e_wait_screen '^CONNECT'
e2e_wait_screen '^NO CARRIER *$'
e2e_screen_lacks '^O CARRIER' || e2e_fail "NO CARRIER lost its N"

# Back in command mode, from ground: the next answer shows as it is.
e2e_keys AT Enter
e2e_until 10 sh -c "tmux -L $E2E_TMUX capture-pane -p | grep -A2 '^NO CARRIER' | grep -q '^OK'" ||
  e2e_fail "no OK after NO CARRIER"
e2e_exit_yes 15
echo PASS
