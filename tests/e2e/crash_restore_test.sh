#!/usr/bin/env bash
# A crash skips every destructor, yet the host terminal comes back as it was found: modes,
# normal screen and the text on it.
source "$CORVANE_E2E_LIB"

for sig in SEGV ABRT; do
  e2e_init
  e2e_start_corvane
  e2e_wait_screen 'Alt F1 Help'
  kill -"$sig" "$(e2e_corvane_pid)"
  status=$(e2e_wait_exit 10)
  [ "$status" != 0 ] || e2e_fail "SIG$sig: exit status 0"
  e2e_until 5 test -s "$E2E_DIR/stty.after" || e2e_fail "SIG$sig: no terminal settings after the crash"
  cmp -s "$E2E_DIR/stty.before" "$E2E_DIR/stty.after" || e2e_fail "SIG$sig: terminal settings changed"
  e2e_host_screen_restored
  e2e_cleanup
  trap - EXIT
  unset E2E_TMUX E2E_DIR
done
echo PASS
