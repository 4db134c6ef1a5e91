#!/usr/bin/env bash
# With no port configured, COM1 is the built-in modem: "AT" typed in the terminal gets "OK".
source "$CORVANE_E2E_LIB"
e2e_init
e2e_start_corvane
e2e_wait_screen 'Alt F1 Help'
# The setup string's own OK arrives first; then ours.
e2e_wait_screen '^OK'
e2e_keys A T Enter
e2e_until 10 sh -c "[ \$(tmux -L $E2E_TMUX capture-pane -p | grep -c '^OK') -ge 2 ]" || e2e_fail "no OK for AT"
e2e_screen | grep -q '^AT$' || e2e_fail "the modem did not echo AT"
kill -TERM "$(e2e_corvane_pid)"
[ "$(e2e_wait_exit 10)" = 0 ] || e2e_fail "bad exit status"
echo PASS
