#!/usr/bin/env bash
# ZMODEM that starts by itself. With no key pressed, sz run on the remote side delivers its
# files into the current directory and leaves no header text on the screen; rz run there
# opens the upload name box (a name sends, Esc tells rz to stop); a '*' that starts no header
# shows as usual. The same through a telnet call of the built-in modem. With
# CORVANE_ZMODEM_AUTO=0 neither sz nor rz starts anything.
source "$CORVANE_E2E_LIB"
e2e_init

REMOTE="$E2E_DIR/remote"
LOCAL="$E2E_DIR/local"
mkdir -p "$REMOTE" "$LOCAL"
cat >"$E2E_DIR/peer.sh" <<'PEER'
# Standard input and output are the line. Each command comes through the gate.
cd "$1" || exit 1
while :; do
  read -r cmd <"$2" || continue
  bash -c "$cmd"
done
PEER
# A line of its own for each Corvane, with its own gate.
start_line() {
  E2E_COM="$E2E_DIR/com$1"
  GATE="$E2E_DIR/gate$1"
  mkfifo "$GATE"
  socat pty,raw,echo=0,link="$E2E_COM" EXEC:"bash $E2E_DIR/peer.sh $REMOTE $GATE" 2>"$E2E_DIR/socat$1.log" &
  E2E_PIDS="$E2E_PIDS $!"
  e2e_until 10 test -e "$E2E_COM" || e2e_fail "socat did not make the line"
}
PEER_RUNS=0
peer_run() {
  PEER_RUNS=$((PEER_RUNS + 1))
  echo "$1; echo \$? >$E2E_DIR/rc.$PEER_RUNS" >"$GATE"
}
peer_done() {
  e2e_until "${1:-30}" test -s "$E2E_DIR/rc.$PEER_RUNS" || e2e_fail "remote command $PEER_RUNS did not end"
  cat "$E2E_DIR/rc.$PEER_RUNS"
}
screen_lacks() { ! e2e_screen | grep -qE -- "$1"; }
wait_gone() { e2e_until "${2:-15}" screen_lacks "$1" || e2e_fail "screen kept /$1/"; }
same_file() { cmp "$1" "$2" >/dev/null || e2e_fail "$3: $(basename "$2") differs from what was sent"; }
# What a ZMODEM header leaves when it is shown as text.
no_header_text() {
  screen_lacks 'B0[0-9a-f]{4}|\*\*' || e2e_fail "header text on the screen"
}

head -c 30000 /dev/urandom >"$REMOTE/auto1.bin"
head -c 10 /dev/urandom >"$REMOTE/auto2.bin"
head -c 12345 /dev/urandom >"$LOCAL/send1.bin"
head -c 20000 /dev/urandom >"$REMOTE/telnet.bin"
cd "$LOCAL" || exit 1

# --- On a serial line ----------------------------------------------------------------------
start_line 1
e2e_start_corvane
e2e_wait_screen 'Alt F1 Help'
peer_run "printf 'stars * and ** stay\r\nremote> '"
peer_done >/dev/null
e2e_wait_screen '^stars \* and \*\* stay'
e2e_keys M-c
wait_gone 'stars'

peer_run "sz auto1.bin auto2.bin"
e2e_wait_screen 'PROTOCOL: ZMODEM' 15
e2e_wait_screen 'LAST MESSAGE: Successful' 30
[ "$(peer_done)" = 0 ] || e2e_fail "sz failed"
wait_gone 'PROTOCOL:' 10
same_file "$REMOTE/auto1.bin" "$LOCAL/auto1.bin" "auto-started download"
same_file "$REMOTE/auto2.bin" "$LOCAL/auto2.bin" "auto-started download"
no_header_text
RESULTS="sz on the remote, no key: 2 files same, no header text\n"

# The same in the other emulations (Terminal Menu: TTY, ANSI, VT-100, VT-52).
for emulation in 0 2 3; do
  e2e_keys M-t
  e2e_wait_screen 'Terminal Menu'
  for ((i = 0; i < emulation; i++)); do e2e_keys Down; done
  e2e_keys Enter
  wait_gone 'Terminal Menu'
  head -c 3000 /dev/urandom >"$REMOTE/emu$emulation.bin"
  peer_run "sz emu$emulation.bin"
  e2e_wait_screen 'LAST MESSAGE: Successful' 30
  e2e_keys q
  wait_gone 'PROTOCOL:' 10
  [ "$(peer_done)" = 0 ] || e2e_fail "sz failed in emulation $emulation"
  same_file "$REMOTE/emu$emulation.bin" "$LOCAL/emu$emulation.bin" "auto-started download in emulation $emulation"
  no_header_text
done
RESULTS+="the same in TTY, VT-100 and VT-52\n"

peer_run "rz -y"
e2e_wait_screen 'Enter Path and Filename' 15
e2e_keys -l send1.bin
e2e_keys Enter
e2e_wait_screen 'PROTOCOL: ZMODEM'
e2e_wait_screen 'LAST MESSAGE: Successful' 30
[ "$(peer_done)" = 0 ] || e2e_fail "rz failed"
wait_gone 'PROTOCOL:' 10
same_file "$LOCAL/send1.bin" "$REMOTE/send1.bin" "upload offered to rz"
no_header_text
RESULTS+="rz on the remote: the name box opens, the file goes, same\n"

peer_run "rz"
e2e_wait_screen 'Enter Path and Filename' 15
e2e_keys Escape
wait_gone 'Enter Path and Filename'
rc=$(peer_done 10)
[ "$rc" != 0 ] || e2e_fail "rz ended with success after the cancel"
no_header_text
RESULTS+="rz on the remote, Esc in the name box: rz stopped (status $rc)\n"

# --- Through a telnet call of the built-in modem ---------------------------------------------
find_telnet_bbs() {
  local dir
  dir=$(cd "$(dirname "$CORVANE_BIN")" && pwd)
  while [ "$dir" != / ]; do
    [ -f "$dir/CMakeCache.txt" ] && { echo "$dir/tests/tools/telnet_bbs"; return; }
    dir=$(dirname "$dir")
  done
}
BBS="${CORVANE_TELNET_BBS:-$(find_telnet_bbs)}"
[ -x "$BBS" ] || e2e_fail "telnet_bbs tool not found at $BBS (set CORVANE_TELNET_BBS)"
(cd "$REMOTE" && exec "$BBS" --port-file "$E2E_DIR/bbs.port" --log "$E2E_DIR/bbs.log" --exec "sz telnet.bin") 2>"$E2E_DIR/bbs.err" &
E2E_PIDS="$E2E_PIDS $!"
e2e_until 10 test -s "$E2E_DIR/bbs.port" || e2e_fail "telnet_bbs did not start"

tmux -L "$E2E_TMUX" kill-server 2>/dev/null
: >"$E2E_DIR/status"
rm -f "$E2E_DIR/status"
E2E_COM=""
e2e_start_corvane
e2e_wait_screen '^OK'
e2e_keys "ATDT 127.0.0.1:$(cat "$E2E_DIR/bbs.port")" Enter
e2e_wait_screen 'PROTOCOL: ZMODEM' 20
e2e_wait_screen 'LAST MESSAGE: Successful' 30
wait_gone 'PROTOCOL:' 10
same_file "$REMOTE/telnet.bin" "$LOCAL/telnet.bin" "auto-started download over telnet"
no_header_text
RESULTS+="sz behind a telnet call of the built-in modem: same, no header text\n"

# --- Turned off ----------------------------------------------------------------------------
tmux -L "$E2E_TMUX" kill-server 2>/dev/null
rm -f "$E2E_DIR/status" "$LOCAL/auto1.bin"
start_line 2
e2e_start_corvane CORVANE_ZMODEM_AUTO=0
e2e_wait_screen 'Alt F1 Help'
peer_run "timeout 3 sz auto1.bin"
e2e_wait_screen 'B00000000000000' 10
peer_done >/dev/null
screen_lacks 'PROTOCOL:' || e2e_fail "a transfer started with auto-start off"
[ ! -e "$LOCAL/auto1.bin" ] || e2e_fail "a file arrived with auto-start off"
peer_run "timeout 3 rz"
e2e_wait_screen 'B0100000' 10
peer_done >/dev/null
screen_lacks 'Enter Path and Filename' || e2e_fail "the name box opened with auto-start off"
RESULTS+="CORVANE_ZMODEM_AUTO=0: sz and rz shown as text, nothing started\n"

printf "$RESULTS"
echo PASS
