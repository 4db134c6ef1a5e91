#!/usr/bin/env bash
# Alt-H ends a telnet call of the built-in modem whose host has stopped reading: a host with a
# 4 KB receive buffer that floods "IAC DO 99" and reads nothing (the modem's answers fill its
# network buffer), and a silent host that reads nothing while 6 MB are pasted into the
# terminal for it. Each time the host sees the connection close within 3 seconds of Alt-H and
# the screen shows the modem's OK; the paste is taken to its end instead of wedging the program.
source "$CORVANE_E2E_LIB"
e2e_init

# The host: takes calls one after another on a port of its own, never reads, logs "call",
# "stuck" (its flood has not moved for a second) and "closed" with the time it saw the end.
cat >"$E2E_DIR/host.py" <<'HOST'
import select, socket, sys, time
mode, port_file, log_file = sys.argv[1:4]
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
listener.bind(("127.0.0.1", 0))
listener.listen(1)
open(port_file + ".tmp", "w").write(str(listener.getsockname()[1]))
import os; os.rename(port_file + ".tmp", port_file)
log = open(log_file, "a", buffering=1)
while True:
    call, _ = listener.accept()
    log.write("call\n")
    call.sendall(b"Stalled host: reading nothing\r\n")
    call.setblocking(False)
    flood = bytes([255, 253, 99]) * 1024
    moved = time.monotonic()
    stuck = False
    watch = select.poll()
    watch.register(call, select.POLLRDHUP)
    while True:
        if watch.poll(20):
            log.write("closed %.3f\n" % time.time())
            break
        if mode == "flood" and not stuck:
            try:
                while call.send(flood) > 0:
                    moved = time.monotonic()
            except BlockingIOError:
                pass
            if time.monotonic() - moved > 1.0:
                stuck = True
                log.write("stuck\n")
    call.close()
HOST

start_host() {  # mode name
  python3 "$E2E_DIR/host.py" "$1" "$E2E_DIR/$2.port" "$E2E_DIR/$2.log" 2>"$E2E_DIR/$2.err" &
  E2E_PIDS="$E2E_PIDS $!"
  e2e_until 10 test -s "$E2E_DIR/$2.port" || e2e_fail "the $1 host did not start"
}
host_log_has() { grep -q -- "$2" "$E2E_DIR/$1.log" 2>/dev/null; }
ok_count() { e2e_screen | grep -c '^OK'; }
ok_count_at_least() { [ "$(ok_count)" -ge "$1" ]; }

# Alt-H, then: the host sees the end within 3 seconds, the modem answers OK twice (the escape
# and ATH0), and AT gets OK again on hook.
hang_up_within_3s() {  # host name
  local before started ended
  before=$(ok_count)
  started=$(date +%s.%N)
  e2e_keys M-h
  e2e_until 10 host_log_has "$1" '^closed' || e2e_fail "the $1 host never saw the call end after Alt-H"
  ended=$(awk '/^closed/ { print $2 }' "$E2E_DIR/$1.log")
  awk -v a="$started" -v b="$ended" 'BEGIN { exit !(b - a <= 3.0) }' ||
    e2e_fail "the $1 host saw the end $(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.2f", b - a }') s after Alt-H"
  echo "$1 host: call ended $(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.2f", b - a }') s after Alt-H"
  e2e_until 10 ok_count_at_least $((before + 2)) || e2e_fail "no OK for the escape and ATH0"
  e2e_keys A T Enter
  e2e_until 10 ok_count_at_least $((before + 3)) || e2e_fail "no OK for AT after hanging up"
  e2e_keys M-c  # a clear window for the next call
  e2e_wait_gone '^OK'
}

start_host flood flood
start_host silent silent
head -c $((6 * 1024 * 1024)) /dev/zero | tr '\0' 'u' | fold -w 79 >"$E2E_DIR/six.txt"

e2e_start_builtin_modem

# The flooding host: its "IAC DO 99" are all answered, and the answers fill the modem's buffer.
e2e_keys "ATDT 127.0.0.1:$(cat "$E2E_DIR/flood.port")" Enter
e2e_wait_screen '^Stalled host: reading nothing'
e2e_until 15 host_log_has flood '^stuck' || e2e_fail "the flooding host never stopped moving"
hang_up_within_3s flood

# The silent host, and 6 MB pasted into the terminal for it: the paste is taken to its end
# (the help screen, asked for after it, opens), and Alt-H works.
e2e_keys "ATDT 127.0.0.1:$(cat "$E2E_DIR/silent.port")" Enter
e2e_wait_screen '^Stalled host: reading nothing'
paste_started=$(date +%s.%N)
tmux -L "$E2E_TMUX" load-buffer "$E2E_DIR/six.txt" \; paste-buffer -d
e2e_keys M-F1
e2e_wait_screen 'Main Menu Options' 240
echo "the 6 MB paste was taken in $(awk -v a="$paste_started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"
e2e_keys q
e2e_wait_gone 'Main Menu Options'
hang_up_within_3s silent

kill -TERM "$(e2e_corvane_pid)"
[ "$(e2e_wait_exit 10)" = 0 ] || e2e_fail "bad exit status"
echo PASS
