#!/usr/bin/env bash
# The dialing directory on a pseudo-terminal line: a digit dials its entry at once ("ATDT",
# the number, CR) and the window says whom it dials; a revised entry's 9600 E71 reaches the
# line (status line and stty) before its dial; manual dialing sends what was typed; blanking
# an entry; the directory is in dial.dat after Alt-X Yes, and unchanged after an abort.
source "$CORVANE_E2E_LIB"
e2e_init
e2e_pty_pair
e2e_peer_record

status_row() { e2e_screen | sed -n 25p; }
screen_gone() { e2e_until 5 sh -c "! tmux -L $E2E_TMUX capture-pane -p | grep -q '$1'" || e2e_fail "/$1/ stayed"; }
open_directory() {
  e2e_keys M-d
  e2e_wait_screen 'D I A L I N G    D I R E C T O R Y'
  e2e_wait_screen 'Enter Choice or Number to Dial=>'
}

e2e_start_modem_line

# 3 dials entry 3 at once; the window says so on its first row, the cursor two rows below.
open_directory
e2e_screen_matches ' 1 - Vertrauen +\(714\)555-0101   14400    NONE   1    8' || e2e_fail "entry 1 not shown"
e2e_keys 3
e2e_expect_peer_exactly 'ATDT(717)555-0103 \r'
e2e_wait_screen '^Dialing  The Particles! BBS'
screen_gone 'D I A L I N G'
cursor=$(tmux -L "$E2E_TMUX" display-message -p '#{cursor_y},#{cursor_x}')
[ "$cursor" = "2,0" ] || e2e_fail "cursor at $cursor, not two rows below"
e2e_peer_send 'CONNECT 2400'
e2e_wait_screen '^CONNECT 2400'

# Revise entry 4: name, number, 9600 from the Baud Menu, EVEN, Esc at Stopbit, 7 bits.
open_directory
e2e_keys r
e2e_wait_screen 'Enter Number to Revise=>'
e2e_keys 4
e2e_wait_screen 'Enter Name=>'
e2e_keys 'Fast Board' Enter
e2e_wait_screen 'Enter Phone Number=>'
e2e_keys 5551234 Enter
e2e_wait_screen 'Baud Menu'
for _ in $(seq 11); do e2e_keys Down; done
e2e_keys Enter
e2e_wait_screen 'Parity Menu'
e2e_keys Down Down Enter
e2e_wait_screen 'Stopbit Menu'
e2e_keys Escape
e2e_wait_screen 'Word Length Menu'
e2e_keys Down Enter
e2e_wait_screen ' 4 - Fast Board +5551234         9600     EVEN   1    7'
status_row | grep -q 'BAUD 2400 ' || e2e_fail "revising changed the port: $(status_row)"
e2e_keys x
screen_gone 'D I A L I N G'
[ ! -s "$E2E_DIR/peer.out" ] || e2e_fail "revising sent [$(e2e_peer_bytes)]"

# Dialing it sets the line first: status line and the device's own settings.
open_directory
e2e_keys 4
e2e_expect_peer_exactly 'ATDT5551234\r'
e2e_wait_screen '^Dialing  Fast Board'
status_row | grep -q 'BAUD 9600 ' || e2e_fail "status line does not show 9600: $(status_row)"
status_row | grep -q ' E71 ' || e2e_fail "status line does not show E71: $(status_row)"
if line=$(stty -a -F "$(readlink -f "$E2E_COM")" 2>/dev/null); then
  # The Linux pty driver forces cs8 and -parenb whatever is asked, so parity and word
  # length show only on a real serial device.
  wants=('speed 9600 baud' ' -cstopb')
  grep -q -- ' parenb' <<<"$line" && wants+=(' -parodd' ' cs7')
  for want in "${wants[@]}"; do
    grep -q -- "$want" <<<"$line" || e2e_fail "line lacks '$want': $(tr "\n" " " <<<"$line")"
  done
else
  echo "note: the line is held exclusively; its settings are checked through the status line only"
fi

# Manual dialing sends what was typed and leaves the window as it was.
e2e_peer_send '\r\nafter'
e2e_wait_screen '^after'
open_directory
e2e_keys m
e2e_wait_screen 'Enter Phone Number=>'
e2e_keys 555-9999 Enter
e2e_expect_peer_exactly 'ATDT555-9999\r'
screen_gone 'D I A L I N G'
e2e_wait_screen '^Dialing  Fast Board'
e2e_screen_matches '^after' || e2e_fail "manual dialing cleared the window"

# Blank entry 2; 0 and other keys just ask again.
open_directory
e2e_keys 0 q d
e2e_wait_screen 'Enter Number to Delete=>'
e2e_keys 2
e2e_wait_screen ' 2 - \.{24} \.{14}  2400     NONE   1    8'
e2e_keys X
screen_gone 'D I A L I N G'

# Alt-X Yes: the directory is written.
e2e_exit_yes
dial="$E2E_DIR/home/dial.dat"
[ "$(stat -c %s "$dial")" = 1548 ] || e2e_fail "dial.dat is not 1548 bytes"
[ "$(dd if="$dial" bs=1 skip=$((3 * 172)) count=10 2>/dev/null)" = 'Fast Board' ] || e2e_fail "entry 4 not saved"
[ "$(dd if="$dial" bs=1 skip=172 count=24 2>/dev/null)" = '........................' ] || e2e_fail "entry 2 not blank"
cp "$dial" "$E2E_DIR/dial.saved"

# Second run: the file is read back; a change then lost to a Ctrl-Break abort.
tmux -L "$E2E_TMUX" kill-server
e2e_start_modem_line
open_directory
e2e_screen_matches ' 4 - Fast Board' || e2e_fail "dial.dat not read at start"
e2e_keys d 4
e2e_wait_screen ' 4 - \.{24}'
e2e_keys x
screen_gone 'D I A L I N G'
e2e_keys 'C-\'
e2e_wait_screen 'Are you SURE'
e2e_keys y
[ "$(e2e_wait_exit 10)" = 0 ] || e2e_fail "exit status after abort"
cmp -s "$dial" "$E2E_DIR/dial.saved" || e2e_fail "dial.dat changed by an aborted run"
echo PASS
