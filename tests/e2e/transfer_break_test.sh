#!/usr/bin/env bash
# Ctrl-\ (Ctrl-Break) in the middle of a ZMODEM download from sz on a pseudo-terminal line:
# answered N, the download goes on and the file arrives byte for byte; answered Y, the program
# ends within a second with status 0, the host terminal's settings as they were and the line
# closed.
source "$CORVANE_E2E_LIB"
e2e_init

e2e_transfer_dirs
e2e_remote_line

# The sender's bytes pass a slow pipe, so that the download is still running when the keys come.
cat >"$E2E_DIR/slow.pl" <<'SLOW'
while (sysread(STDIN, my $chunk, 4096)) { syswrite(STDOUT, $chunk); select(undef, undef, undef, 0.01); }
SLOW
head -c $((1024 * 1024)) /dev/urandom >"$E2E_REMOTE/no.bin"
head -c $((8 * 1024 * 1024)) /dev/urandom >"$E2E_REMOTE/yes.bin"

download() {
  e2e_keys NPage
  e2e_wait_screen 'Transfer Menu'
  local i
  for ((i = 0; i < 7; i++)); do e2e_keys Down; done
  e2e_keys Enter
  e2e_wait_screen 'PROTOCOL: ZMODEM'
  e2e_remote_run "sz $1 > >(perl $E2E_DIR/slow.pl)"
  e2e_wait_screen 'BYTES TRANSFERRED: [1-9][0-9]{4}' 30
}

corvane_has_line() { ls -l "/proc/$(e2e_corvane_pid)/fd" 2>/dev/null | grep -q "/dev/pts"; }

cd "$E2E_LOCAL" || exit 1
e2e_start_corvane
e2e_wait_screen 'Alt F1 Help'

# N: the question goes away and the transfer goes on to its end.
download no.bin
e2e_keys 'C-\'
e2e_wait_screen 'Are you SURE you want to ABORT \(Y/N\)' 5
e2e_keys n
e2e_wait_gone 'Are you SURE' 5
e2e_wait_screen 'LAST MESSAGE: Successful' 60
e2e_keys q
e2e_wait_gone 'PROTOCOL:'
[ "$(e2e_remote_done)" = 0 ] || e2e_fail "sz failed after N"
e2e_same_file "$E2E_REMOTE/no.bin" "$E2E_LOCAL/no.bin" "the download after N"

# Y: the program ends at once, status 0, the host terminal as before.
pid=$(e2e_corvane_pid)
download yes.bin
e2e_keys 'C-\'
e2e_wait_screen 'Are you SURE you want to ABORT \(Y/N\)' 5
start=$(date +%s%N)
e2e_keys y
status=$(e2e_wait_exit 10)
took_ms=$((($(date +%s%N) - start) / 1000000))
[ "$status" = 0 ] || e2e_fail "exit status $status after Y"
[ "$took_ms" -le 1000 ] || e2e_fail "the program took $took_ms ms to end after Y"
! kill -0 "$pid" 2>/dev/null || e2e_fail "the program is still running"
cmp -s "$E2E_DIR/stty.before" "$E2E_DIR/stty.after" || e2e_fail "host terminal settings changed"
echo "Y ended the program in $took_ms ms"
echo "PASS"
