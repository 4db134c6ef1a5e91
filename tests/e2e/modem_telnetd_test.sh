#!/usr/bin/env bash
# The built-in modem against a real telnet server: inetutils telnetd run standalone by socat
# (no inetd, no login) with a shell as its program, behind a relay of the test's own that
# records what telnetd sends and passes its urgent data on as urgent data. The call connects;
# the remote shell sees the terminal type and the window size; 0xFF and CP437 high bytes
# arrive intact; Ctrl-C in the remote shell (telnetd answers with a Synch: IAC as urgent data,
# then DM) leaves no stray character, the screen showing what the session's data holds; the
# shell's exit ends the call.
source "$CORVANE_E2E_LIB"
e2e_init

TELNETD=$(command -v telnetd || echo /usr/sbin/telnetd)
[ -x "$TELNETD" ] || e2e_fail "telnetd not installed (inetutils-telnetd, see scripts/install-deps.sh)"

cat >"$E2E_DIR/remote.sh" <<'REMOTE'
#!/bin/sh
PS1='remote$ ' exec /bin/sh -i
REMOTE
chmod +x "$E2E_DIR/remote.sh"

# The relay: one call from Corvane to telnetd. What telnetd sends goes to relay.down as it
# came, each urgent byte also logged ("urgent ff") and sent on with MSG_OOB.
cat >"$E2E_DIR/relay.py" <<'RELAY'
import fcntl, os, select, socket, struct, sys
upstream_port, port_file, down_file, log_file = sys.argv[1:5]
SIOCATMARK = 0x8905
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
open(port_file + ".tmp", "w").write(str(listener.getsockname()[1]))
os.rename(port_file + ".tmp", port_file)
client, _ = listener.accept()
server = socket.create_connection(("127.0.0.1", int(upstream_port)))
server.setsockopt(socket.SOL_SOCKET, socket.SO_OOBINLINE, 1)
down = open(down_file, "wb", buffering=0)
log = open(log_file, "w", buffering=1)
while True:
    ready, _, _ = select.select([client, server], [], [])
    if server in ready:
        at_mark = struct.unpack("i", fcntl.ioctl(server, SIOCATMARK, struct.pack("i", 0)))[0]
        data = server.recv(1 if at_mark else 4096)
        if not data:
            break
        down.write(data)
        if at_mark:
            log.write("urgent %02x\n" % data[0])
            client.send(data, socket.MSG_OOB)
        else:
            client.sendall(data)
    if client in ready:
        data = client.recv(4096)
        if not data:
            break
        server.sendall(data)
log.write("closed\n")
RELAY

# A port for telnetd.
TELNETD_PORT=$(e2e_free_port)

# nofork: telnetd gets the TCP connection itself, so its urgent data is real urgent data.
socat "TCP-LISTEN:$TELNETD_PORT,bind=127.0.0.1,reuseaddr" \
  EXEC:"$TELNETD -h -E $E2E_DIR/remote.sh",nofork 2>"$E2E_DIR/socat.log" &
E2E_PIDS="$E2E_PIDS $!"
e2e_until 10 e2e_port_listening "$TELNETD_PORT" || e2e_fail "socat did not listen for telnetd"
python3 "$E2E_DIR/relay.py" "$TELNETD_PORT" "$E2E_DIR/relay.port" "$E2E_DIR/relay.down" "$E2E_DIR/relay.log" \
  2>"$E2E_DIR/relay.err" &
E2E_PIDS="$E2E_PIDS $!"
e2e_until 10 test -s "$E2E_DIR/relay.port" || e2e_fail "the relay did not start"

e2e_start_builtin_modem
e2e_keys "ATDT 127.0.0.1:$(cat "$E2E_DIR/relay.port")" Enter
e2e_wait_screen '^CONNECT'
e2e_wait_screen '^remote\$'
prompts() { e2e_screen | grep -c '^remote\$'; }
prompts_at_least() { [ "$(prompts)" -ge "$1" ]; }
command() {  # types a command line and waits for the prompt after it
  local before
  before=$(prompts)
  e2e_keys -l "$1"
  e2e_keys Enter
  e2e_until 10 prompts_at_least $((before + 1)) || e2e_fail "no prompt after '$1'"
}

# The terminal type and the window size (NAWS: 80 columns by the window's 24 rows).
command 'echo "T=$TERM S=$(stty size)"'
e2e_screen_matches '^T=ansi S=24 80 *$' || e2e_fail "the remote shell saw another terminal type or size"

# 0xFF (doubled by telnetd) and CP437 high bytes: the glyphs of 0xFF, 0x81, 0xDB, 0xB2.
command "printf 'A\\377B\\201\\333\\262Z\\n'"
e2e_screen_matches $'^A\xc2\xa0B\xc3\xbc\xe2\x96\x88\xe2\x96\x93Z *$' || e2e_fail "the high bytes did not arrive intact"

# Ctrl-C: telnetd sends the Synch.
before=$(prompts)
e2e_keys -l 'sleep 30'
e2e_keys Enter
e2e_wait_screen 'sleep 30'
e2e_keys C-c
e2e_until 10 prompts_at_least $((before + 1)) || e2e_fail "no prompt after Ctrl-C"
grep -q '^urgent ff$' "$E2E_DIR/relay.log" || e2e_fail "telnetd sent no Synch (no urgent IAC)"
# The session's data: telnet commands and IAC IAC taken out of what telnetd sent.
session_data() {
  python3 - "$E2E_DIR/relay.down" <<'DECODE'
import sys
raw = open(sys.argv[1], "rb").read()
out = bytearray()
i = 0
while i < len(raw):
    b = raw[i]
    if b != 255:
        out.append(b); i += 1; continue
    verb = raw[i + 1] if i + 1 < len(raw) else None
    if verb == 255:
        out.append(255); i += 2
    elif verb == 250:
        end = raw.find(b"\xff\xf0", i)
        i = len(raw) if end < 0 else end + 2
    elif verb is not None and 251 <= verb <= 254:
        i += 3
    else:
        i += 2
sys.stdout.buffer.write(bytes(out))
DECODE
}
session_data | LC_ALL=C grep -q $'\xf2' && e2e_fail "the session's data holds a 0xF2"
# What came after the command line, with its CR LF as lines: the screen shows the same.
after_sleep=$(session_data | LC_ALL=C sed -n '/sleep 30/,$p' | tr -d '\r' | tail -n +2 | sed 's/ *$//' | sed '/^$/d')
screen_after=$(e2e_screen | sed -n '/sleep 30/,$p' | tail -n +2 | sed 's/ *$//' | sed '/^$/d' | grep -v 'Alt F1 Help')
[ "$screen_after" = "$after_sleep" ] ||
  e2e_fail "after Ctrl-C the screen shows [$screen_after], the session's data [$after_sleep]"
e2e_screen_lacks $'\xe2\x89\xa5' || e2e_fail "a stray character (the DM as a glyph) is on the screen"

# The shell's exit ends the call.
e2e_keys -l exit
e2e_keys Enter
e2e_wait_screen '^NO CARRIER'

kill -TERM "$(e2e_corvane_pid)"
[ "$(e2e_wait_exit 10)" = 0 ] || e2e_fail "bad exit status"
echo PASS
