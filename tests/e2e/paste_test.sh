#!/usr/bin/env bash
# Pasted text is the user's data: 1 MB pasted into the terminal during a telnet call of the
# built-in modem, to a host that reads slowly (no telnet of its own: the text needs none), arrives whole and in order; while the paste
# still waits for room in the transmit queue, Alt-X opens its box at once (taken out of turn),
# and after "No" the paste goes on where it was.
source "$CORVANE_E2E_LIB"
e2e_init

# The host reads 4 KB every 100 ms through a small receive buffer (slower than the program
# takes keys even in a sanitizer build) and keeps what it read.
cat >"$E2E_DIR/slow_host.py" <<'HOST'
import os, socket, sys, time
port_file, out_file = sys.argv[1:3]
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
listener.bind(("127.0.0.1", 0))
listener.listen(1)
open(port_file + ".tmp", "w").write(str(listener.getsockname()[1]))
os.rename(port_file + ".tmp", port_file)
call, _ = listener.accept()
with open(out_file, "wb", buffering=0) as out:
    while True:
        chunk = call.recv(4096)
        if not chunk:
            break
        out.write(chunk)
        time.sleep(0.1)
HOST
python3 "$E2E_DIR/slow_host.py" "$E2E_DIR/host.port" "$E2E_DIR/received" 2>"$E2E_DIR/host.err" &
E2E_PIDS="$E2E_PIDS $!"
e2e_until 10 test -s "$E2E_DIR/host.port" || e2e_fail "the host did not start"
# One line of printable text, so that no line-end rule changes a byte on the way.
head -c $((768 * 1024)) /dev/urandom | base64 -w0 | head -c $((1024 * 1024)) >"$E2E_DIR/paste.txt"
received() { stat -c %s "$E2E_DIR/received" 2>/dev/null || echo 0; }
received_at_least() { [ "$(received)" -ge "$1" ]; }

e2e_start_builtin_modem
e2e_keys "ATDT 127.0.0.1:$(cat "$E2E_DIR/host.port")" Enter
e2e_wait_screen '^CONNECT'
e2e_until 10 test -e "$E2E_DIR/received" || e2e_fail "the host took no call"

started=$(date +%s.%N)
tmux -L "$E2E_TMUX" load-buffer "$E2E_DIR/paste.txt" \; paste-buffer -d
e2e_until 60 received_at_least $((64 * 1024)) || e2e_fail "the paste did not start to arrive"
e2e_keys M-x
e2e_wait_screen 'Exit To DOS' 10
at_box=$(received)
[ "$at_box" -lt $((1024 * 1024)) ] || e2e_fail "the whole paste had arrived before the box opened"
echo "Alt-X opened its box with $at_box of $((1024 * 1024)) bytes arrived"
e2e_keys Enter  # "No"
e2e_wait_gone 'Exit To DOS' 5
e2e_until 120 received_at_least $((1024 * 1024)) || e2e_fail "only $(received) bytes of the paste arrived"
echo "1 MB arrived in $(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"
# Before the paste the host got the modem's opening telnet negotiation (IAC ...) only.
extra=$(($(received) - 1024 * 1024))
[ "$extra" -eq 0 ] || [ "$(head -c 1 "$E2E_DIR/received" | od -An -tx1 | tr -d ' ')" = ff ] ||
  e2e_fail "$extra bytes before the paste that are no telnet command"
tail -c $((1024 * 1024)) "$E2E_DIR/received" | cmp "$E2E_DIR/paste.txt" - || e2e_fail "the paste arrived changed"
e2e_exit_yes
echo PASS
