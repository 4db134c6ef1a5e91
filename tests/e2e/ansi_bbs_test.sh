#!/usr/bin/env bash
# The ANSI-BBS profile as a board sees it. The test board detects ANSI as boards do: it sends
# ESC [ 6 n, waits a second for the cursor-position report, says what it got, then sends
# three hearts (0x03). Through the built-in modem (a telnet call) Corvane answers and draws
# the hearts; with CORVANE_ANSI_BBS=0 (a raw TCP call) it does neither. On a pseudo-terminal
# line it does neither by default, and both with CORVANE_ANSI_BBS=1.
source "$CORVANE_E2E_LIB"
e2e_init

# The board. "tcp PORTFILE LOG": listens on 127.0.0.1 and detects on every call at once.
# "pty PATH LOG": the remote end of a serial line, detecting whenever a 'd' arrives.
cat >"$E2E_DIR/board.py" <<'BOARD'
import os, re, select, socket, sys, time

REPORT = re.compile(rb'\x1b\[(\d+);(\d+)R')

def detect(read, write, log):
    write(b'\x1b[6n')
    got = b''
    deadline = time.monotonic() + 1.0
    while not REPORT.search(got):
        left = deadline - time.monotonic()
        if left <= 0:
            break
        chunk = read(left)
        if chunk is None:
            return False
        got += chunk
    found = REPORT.search(got)
    result = 'ANSI reply %s;%s' % (found[1].decode(), found[2].decode()) if found else 'no ANSI reply'
    with open(log, 'a') as out:
        out.write(result + '\n')
    write(('\r\n%s\r\nhearts:' % result).encode() + b'\x03\x03\x03.\r\n')
    return True

def reader(fd):
    def read(timeout):
        ready, _, _ = select.select([fd], [], [], timeout)
        if not ready:
            return b''
        try:
            data = os.read(fd, 4096)
        except OSError:
            return None
        return data or None
    return read

def writer(fd):
    def write(data):
        while data:
            data = data[os.write(fd, data):]
    return write

mode, where, log = sys.argv[1:4]
if mode == 'tcp':
    server = socket.create_server(('127.0.0.1', 0))
    with open(where + '.tmp', 'w') as out:
        out.write(str(server.getsockname()[1]))
    os.rename(where + '.tmp', where)
    while True:
        call, _ = server.accept()
        fd = call.fileno()
        read = reader(fd)
        if detect(read, writer(fd), log):
            while read(None) is not None:
                pass
        call.close()
else:
    fd = os.open(where, os.O_RDWR | os.O_NOCTTY)
    read = reader(fd)
    while True:
        data = read(None)
        if data is None:
            break
        if b'd' in data:
            detect(read, writer(fd), log)
BOARD

board_said() { [ "$(tail -n 1 "$E2E_DIR/board.log" 2>/dev/null)" = "$1" ]; }
results() { [ "$(wc -l <"$E2E_DIR/board.log" 2>/dev/null || echo 0)" -ge "$1" ]; }

# The board's verdict (N-th), on its log and on Corvane's screen, and the hearts drawn or not.
expect_verdict() {
  local count=$1 verdict=$2 hearts=$3
  e2e_until 15 results "$count" || e2e_fail "the board never finished detecting ($count)"
  local said
  said=$(tail -n 1 "$E2E_DIR/board.log")
  [[ $said =~ ^$verdict$ ]] || e2e_fail "the board said '$said', wanted /$verdict/"
  e2e_wait_screen "^$verdict"
  e2e_wait_screen "^hearts:$hearts\.$"
}

stop_corvane() {
  kill -TERM "$(e2e_corvane_pid)"
  [ "$(e2e_wait_exit 10)" = 0 ] || e2e_fail "bad exit status"
  tmux -L "$E2E_TMUX" kill-server 2>/dev/null
  rm -f "$E2E_DIR/status"
}

python3 "$E2E_DIR/board.py" tcp "$E2E_DIR/board.port" "$E2E_DIR/board.log" 2>"$E2E_DIR/board.err" &
E2E_PIDS="$E2E_PIDS $!"
e2e_until 10 test -s "$E2E_DIR/board.port" || e2e_fail "the board did not start"
PORT=$(cat "$E2E_DIR/board.port")

# --- The built-in modem: on by default, off with CORVANE_ANSI_BBS=0 --------------------------
e2e_start_builtin_modem
e2e_keys "ATDT 127.0.0.1:$PORT" Enter
e2e_wait_screen '^CONNECT'
# The report is the cursor's place after "CONNECT 2400": the start of the next row.
expect_verdict 1 'ANSI reply [0-9]+;1' '♥♥♥'
stop_corvane
RESULTS="built-in modem, telnet call: answered, hearts drawn\n"

e2e_start_builtin_modem CORVANE_ANSI_BBS=0
e2e_keys "ATDT raw:127.0.0.1:$PORT" Enter
e2e_wait_screen '^CONNECT'
expect_verdict 2 'no ANSI reply' ''
stop_corvane
RESULTS+="built-in modem, raw call, CORVANE_ANSI_BBS=0: no answer, no hearts\n"

# --- A pseudo-terminal line: off by default, on with CORVANE_ANSI_BBS=1 ----------------------
pty_line() {
  E2E_COM="$E2E_DIR/com$1"
  socat pty,raw,echo=0,link="$E2E_COM" pty,raw,echo=0,link="$E2E_DIR/peer$1" 2>"$E2E_DIR/socat$1.log" &
  E2E_PIDS="$E2E_PIDS $!"
  e2e_until 10 test -e "$E2E_COM" -a -e "$E2E_DIR/peer$1" || e2e_fail "socat pty pair $1 did not appear"
  python3 "$E2E_DIR/board.py" pty "$E2E_DIR/peer$1" "$E2E_DIR/board.log" 2>>"$E2E_DIR/board.err" &
  E2E_PIDS="$E2E_PIDS $!"
}

# Past the setup string, once the terminal runs: a 'd' typed asks the board to detect.
start_on_line() {
  e2e_start_corvane "$@"
  e2e_wait_screen 'Alt F1 Help'
  e2e_until 15 sh -c "! tmux -L $E2E_TMUX capture-pane -p | grep -q Initializing" || e2e_fail "window not cleared"
  e2e_keys d
}

pty_line 1
start_on_line
expect_verdict 3 'no ANSI reply' ''
stop_corvane
RESULTS+="pseudo-terminal line: no answer, no hearts\n"

pty_line 2
start_on_line CORVANE_ANSI_BBS=1
# Nothing was written before the 'd': the cursor is in the window's top left corner.
expect_verdict 4 'ANSI reply 1;1' '♥♥♥'
stop_corvane
RESULTS+="pseudo-terminal line, CORVANE_ANSI_BBS=1: answered 1;1, hearts drawn\n"

printf "%b" "$RESULTS"
echo PASS
