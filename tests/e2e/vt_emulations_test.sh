#!/usr/bin/env bash
# The VT-100 and VT-52 emulations against a pseudo-terminal peer that replays screens vttest
# sent (captured once from a pty, kept in vt_data/): in VT-100, vttest's leading-zeros screen
# comes out exactly, ESC [ c is answered on the line and the Up key follows the cursor-key mode
# (mode 1 only: ESC [ ? 1049 h leaves it alone); after Alt-T to VT-52, vttest's VT52 mode test
# draws its rectangle of "*" and "!" exactly and its identify request is answered ESC / Z.
source "$CORVANE_E2E_LIB"
data=$(cd "$(dirname "${BASH_SOURCE[0]}")/vt_data" && pwd)
e2e_init
e2e_pty_pair
e2e_peer_record

# The settings file: 9600 bits per second, no parity, 1 stop bit, 8 data bits, COM1, VT-100
# and no setup string.
printf '\x80\x25\x00\x00\x00\x00\x01\x00\x08\x00\x00\x00\x02\x00\x00\x00\x00' >"$E2E_DIR/home/corvane.def"
e2e_start_corvane
e2e_until 10 sh -c "tmux -L $E2E_TMUX capture-pane -p | sed -n 25p | grep -q 'VT-100'" ||
  e2e_fail "status line does not show VT100: $(e2e_screen | sed -n 25p)"

# The terminal window: the 24 rows above the status line, trailing blanks cut.
window() { e2e_screen | head -24 | sed 's/ *$//'; }
window_is() { [ "$(window)" = "$(cat "$1")" ]; }
# Sends bytes and waits until they have been shown (the marker text appears).
send_marked() { e2e_peer_send "$1"; e2e_wait_screen "$2"; }
expect_peer() { e2e_wait_peer_bytes "$1" || e2e_fail "peer did not receive exactly $1"; : >"$E2E_DIR/peer.out"; }

: >"$E2E_DIR/peer.out"
cat "$data/leading_zeros.bin" >&7
e2e_until 10 window_is "$data/leading_zeros.screen" || {
  diff <(window) "$data/leading_zeros.screen" >&2
  e2e_fail "leading-zeros screen differs"
}

e2e_peer_send '\033[c'
expect_peer '\033[?1;2c'
e2e_peer_send '\033Z'
expect_peer '\033[?1;2c'

e2e_keys Up
expect_peer '\033[A'
send_marked '\033[2J\033[?1049h\033[?12hALT-SCREEN' 'ALT-SCREEN'
e2e_keys Up
expect_peer '\033[A'
send_marked '\033[?1hAPP-CURSOR' 'APP-CURSOR'
e2e_keys Up
expect_peer '\033OA'
send_marked '\033[?1lNORMAL-CURSOR' 'NORMAL-CURSOR'
e2e_keys Up
expect_peer '\033[A'

# Alt-T, the Terminal Menu: VT-52.
e2e_keys M-t
e2e_wait_screen 'VT-52 Emulation'
e2e_keys Down Down Down Enter
e2e_until 10 sh -c "tmux -L $E2E_TMUX capture-pane -p | sed -n 25p | grep -q 'VT-52'" ||
  e2e_fail "status line does not show VT52: $(e2e_screen | sed -n 25p)"

: >"$E2E_DIR/peer.out"
cat "$data/vt52_mode.bin" >&7
e2e_until 10 window_is "$data/vt52_mode.screen" || {
  diff <(window) "$data/vt52_mode.screen" >&2
  e2e_fail "VT52 rectangle differs"
}
cat "$data/vt52_identify.bin" >&7
e2e_wait_screen 'Test of terminal response to IDENTIFY command'
expect_peer '\033/Z'

e2e_exit_yes 15
echo PASS
