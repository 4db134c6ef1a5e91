#!/usr/bin/env bash
# A line lost in the middle of a ZMODEM download ends it within two seconds, with "No
# Carrier" in the box and the file kept as far as it came: a pseudo-terminal whose other
# side vanishes (the socat that made it is killed, as a USB adapter is pulled), and a telnet
# host of the built-in modem that closes (the BBS process killed, so the kernel closes its
# end of the call). Before, the box stayed up for minutes with "Timed Out" every 10 s.
source "$CORVANE_E2E_LIB"
e2e_init

e2e_transfer_dirs
RESULTS=""
# Large enough to be in the middle when the line goes.
head -c $((48 << 20)) /dev/urandom >"$E2E_REMOTE/big.bin"
cd "$E2E_LOCAL" || exit 1
now_ms() { echo $(($(date +%s%N) / 1000000)); }
arrived() { [ "$(stat -c %s "$E2E_LOCAL/big.bin" 2>/dev/null || echo 0)" -ge 262144 ]; }

# The download stops when the line goes: within two seconds the box says so; what came is
# the start of the file, and more than the 256 KiB that had arrived by then.
lost_line_ends_download() {  # $1: what the line was
  local lost_at elapsed size
  lost_at=$(now_ms)
  e2e_until 10 e2e_screen_matches 'LAST MESSAGE: No Carrier' || e2e_fail "$1: the box never said No Carrier"
  elapsed=$(($(now_ms) - lost_at))
  [ "$elapsed" -lt 2000 ] || e2e_fail "$1: the download ended $elapsed ms after the line was lost"
  e2e_wait_gone 'PROTOCOL:' 10
  size=$(stat -c %s "$E2E_LOCAL/big.bin")
  [ "$size" -ge 262144 ] || e2e_fail "$1: $size bytes kept"
  [ "$size" -lt $((48 << 20)) ] || e2e_fail "$1: the whole file came before the line went"
  cmp -n "$size" "$E2E_REMOTE/big.bin" "$E2E_LOCAL/big.bin" >/dev/null ||
    e2e_fail "$1: the part kept is not the file's start"
  RESULTS+="$1: ended in $elapsed ms, $size bytes kept\n"
  rm -f "$E2E_LOCAL/big.bin"
}

# --- A pseudo-terminal whose other side vanishes ---------------------------------------------
e2e_remote_line 1
socat_pid=${E2E_PIDS##* }
e2e_start_corvane
e2e_wait_screen 'Alt F1 Help'
e2e_remote_run "sz big.bin"
e2e_wait_screen 'PROTOCOL: ZMODEM' 15
e2e_until 30 arrived || e2e_fail "the download never got going"
kill "$socat_pid"
lost_line_ends_download "pseudo-terminal peer gone"
e2e_wait_screen 'Line lost' 10

# --- A telnet host of the built-in modem that closes -----------------------------------------
E2E_BBS_DIR="$E2E_REMOTE" e2e_telnet_bbs --exec "sz big.bin"
bbs_pid=${E2E_PIDS##* }
tmux -L "$E2E_TMUX" kill-server 2>/dev/null
rm -f "$E2E_DIR/status"
E2E_COM=""
e2e_start_corvane
e2e_wait_screen '^OK'
e2e_keys "ATDT 127.0.0.1:$E2E_BBS_PORT" Enter
e2e_wait_screen 'PROTOCOL: ZMODEM' 20
e2e_until 30 arrived || e2e_fail "the download over telnet never got going"
{ kill -9 "$bbs_pid" && wait "$bbs_pid"; } 2>/dev/null
lost_line_ends_download "telnet host closed"
e2e_wait_screen 'NO CARRIER' 10
e2e_exit_yes 15

printf "$RESULTS"
echo PASS
