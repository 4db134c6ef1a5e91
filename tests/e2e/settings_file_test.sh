#!/usr/bin/env bash
# Start-up with a settings file: COM2 at 9600 bits per second, even parity, 7 data bits,
# 2 stop bits, TTY and the setup string "ATZ". The line is opened at those settings, the
# status line shows them, the setup string goes out, and leaving does not rewrite the file.
source "$CORVANE_E2E_LIB"
e2e_init
e2e_pty_pair
e2e_peer_record

settings='\x80\x25\x00\x00\x18\x00\x02\x00\x07\x00\x01\x00\x00\x00ATZ\x00\x00\x00'
printf "$settings" >"$E2E_DIR/home/corvane.def"
[ "$(stat -c %s "$E2E_DIR/home/corvane.def")" = 20 ] || e2e_fail "fixture is not 20 bytes"

# COM1 names nothing that opens: only COM2 can be the line.
e2e_start_corvane "CORVANE_COM1=$E2E_DIR/no-such-device" "CORVANE_COM2=$E2E_COM"

printf 'ATZ\r' >"$E2E_DIR/setup.expected"
e2e_until 15 cmp -s "$E2E_DIR/setup.expected" "$E2E_DIR/peer.out" || e2e_fail "peer did not receive exactly ATZ CR"
e2e_until 10 sh -c "tmux -L $E2E_TMUX capture-pane -p | sed -n 25p | grep -q 'COM2 .*BAUD 9600 .*E72 .*TTY'" ||
  e2e_fail "status line: $(e2e_screen | sed -n 25p)"

# The line itself, as the device shows it (root can read it past the exclusive open). A
# Linux pseudo-terminal keeps the speed and the stop bits but forces cs8 and -parenb
# whatever it is told, so parity and data bits show on the status line only.
if stty=$(stty -F "$(readlink -f "$E2E_COM")" -a 2>/dev/null); then
  for flag in 'speed 9600' ' cstopb'; do
    grep -q -- "$flag" <<<"$stty" || e2e_fail "line lacks '$flag': $stty"
  done
else
  echo "note: the line's settings cannot be read here (the port is held exclusively)"
fi

# Text from the remote arrives through COM2.
e2e_peer_send 'hello on COM2'
e2e_wait_screen 'hello on COM2'

# Alt-X, "Yes": the settings file is left as it was.
e2e_exit_yes 15
printf "$settings" >"$E2E_DIR/settings.expected"
cmp -s "$E2E_DIR/settings.expected" "$E2E_DIR/home/corvane.def" || e2e_fail "corvane.def changed: $(od -An -tx1 "$E2E_DIR/home/corvane.def")"
echo PASS
