#!/usr/bin/env bash
# Corvane on a pseudo-terminal serial line: the setup string goes out once and first, while
# "Initializing" blinks on row 0; the remote's text follows teletype rules inside the window;
# typed keys reach the remote; SIGTERM ends it with the host terminal as it was.
source "$CORVANE_E2E_LIB"
e2e_init
e2e_pty_pair
e2e_peer_record
e2e_start_corvane

# "Initializing" in blinking bright white on blue (0x9F) while the setup string is paced out.
e2e_wait_screen '^Initializing'
row0=$(e2e_screen_e | head -1)
case "$row0" in
  *$'\e['*5*Initializing*) ;;
  *) e2e_fail "row 0 is not blinking while initializing: $(printf %q "$row0")" ;;
esac

setup=$(printf 'ATZ S11=50%30s\r' '')
e2e_wait_peer_bytes 'ATZ S11=50%30s\r' 15 || e2e_fail "peer did not receive exactly the setup string"
e2e_until 10 sh -c "! tmux -L $E2E_TMUX capture-pane -p | grep -q Initializing" || e2e_fail "window not cleared after setup"

# The 80th character wraps at once: the cursor is at the start of row 1 before any more text.
e2e_peer_send '%080d' 0
e2e_wait_screen '^0{80}$'
e2e_peer_send 'Y'
e2e_wait_screen '^Y'
[ "$(e2e_screen | sed -n 2p | cut -c1)" = "Y" ] || e2e_fail "Y is not at the start of row 1"

# Thirty more lines scroll the window; the status row stays the status line.
for i in $(seq 1 30); do e2e_peer_send '\r\nline %02d' "$i"; done
e2e_wait_screen '^line 30'
screen=$(e2e_screen)
[ "$(sed -n 24p <<<"$screen")" = "line 30" ] || e2e_fail "line 30 is not on the window's bottom row"
[ "$(sed -n 1p <<<"$screen")" = "line 07" ] || e2e_fail "the window did not scroll by one line a line feed"
sed -n 25p <<<"$screen" | grep -q 'Alt F1 Help' || e2e_fail "status row was overwritten"

# Keys: Enter 0x0D, Backspace 0x08, Esc 0x1B, in that order after the setup string.
e2e_keys Enter
e2e_keys BSpace
e2e_keys Escape
expected=$(printf '%s\r\b\033' "$setup" | od -An -tx1)
e2e_until 10 sh -c "[ \"\$(od -An -tx1 $E2E_DIR/peer.out)\" = \"$expected\" ]" || e2e_fail "keys did not arrive as CR BS ESC"

# SIGTERM: a clean way out, the host terminal as it was found.
kill -TERM "$(e2e_corvane_pid)"
status=$(e2e_wait_exit 10)
[ "$status" = 0 ] || e2e_fail "exit status $status after SIGTERM"
e2e_until 5 test -s "$E2E_DIR/stty.after" || e2e_fail "no terminal settings after exit"
cmp -s "$E2E_DIR/stty.before" "$E2E_DIR/stty.after" || e2e_fail "terminal settings changed: $(cat "$E2E_DIR/stty.before") vs $(cat "$E2E_DIR/stty.after")"
e2e_wait_screen 'CORVANE-ENDED'
echo PASS
