#!/usr/bin/env bash
# The session log (Alt-L) on a pseudo-terminal line: row 0 says where it goes; it then holds
# exactly the bytes the peer sent (every byte value, NUL and 0xFF among them, and ANSI
# sequences), nothing while it is off, and what comes after it is on again appended; it
# survives the line's loss and the port opened anew; the file is the owner's alone and is
# complete when Corvane has ended. With --log FILE it is on from the start, in that file.
source "$CORVANE_E2E_LIB"
e2e_init

# The line, made anew at the same paths once the first one is gone.
start_line() {
  rm -f "$E2E_DIR/com" "$E2E_DIR/peer"
  e2e_pty_pair
  SOCAT_PID=$!
  e2e_peer_record
}
log="$E2E_DIR/home/corvane.log"
expected="$E2E_DIR/log.expected"
# What the peer sends is kept in a file of its own, sent whole, and what the log must hold.
send() {  # $1: a file, $2: "logged" or "unlogged"
  cat "$1" >&7
  [ "$2" = logged ] && cat "$1" >>"$expected"
}
log_is_expected() { cmp -s "$expected" "$log"; }
wait_log() {
  e2e_until 10 log_is_expected || e2e_fail "$1: the log differs: $(cmp "$expected" "$log" 2>&1)"
}
row0_says() {
  e2e_until 5 sh -c "tmux -L $E2E_TMUX capture-pane -p | sed -n 1p | grep -qF '$1'" ||
    e2e_fail "row 0 never said '$1': $(e2e_screen | sed -n 1p)"
}

start_line
e2e_start_modem_line
: >"$expected"

# An ANSI screen, every byte value (0x18 without a ZMODEM header around it), a marker.
{
  printf '\e[2J\e[1;1H\e[1;33;44m Yellow on blue \e[0m\r\n\e[5;10H\e[K'
  for i in $(seq 0 255); do printf "\\x$(printf %02x "$i")"; done
  printf '\r\n\e[0mfirst part done\r\n'
} >"$E2E_DIR/part1"
printf 'not in the log\0\377\r\n' >"$E2E_DIR/part2"
printf '\e[1;31mpart three\e[0m\0\377\r\n' >"$E2E_DIR/part3"
printf '\e[32mafter the line came back\e[0m\r\n' >"$E2E_DIR/part4"

e2e_keys M-l
row0_says "Session log on: $log"
[ "$(stat -c %a "$log")" = 600 ] || e2e_fail "log mode $(stat -c %a "$log")"
send "$E2E_DIR/part1" logged
e2e_wait_screen 'first part done'
wait_log "first part"
# The notice goes by itself after about three seconds.
e2e_wait_gone 'Session log on' 10

# Off: nothing goes to the log.
e2e_keys M-l
row0_says "Session log off: $log"
send "$E2E_DIR/part2" unlogged
e2e_wait_screen 'not in the log'
log_is_expected || e2e_fail "bytes logged while the log was off"

# On again: appended.
e2e_keys M-l
row0_says "Session log on: $log"
send "$E2E_DIR/part3" logged
e2e_wait_screen 'part three'
wait_log "after Alt-L off and on"

# The line goes and comes back at the same path (COM1 chosen again): the log goes on.
exec 7>&-
kill "$SOCAT_PID"
wait "$SOCAT_PID" 2>/dev/null
row0_says "Line lost: $E2E_COM"
start_line
e2e_choose_com1
e2e_wait_gone 'Line lost'
send "$E2E_DIR/part4" logged
e2e_wait_screen 'after the line came back'
wait_log "after the line was lost"

e2e_exit_yes 15
log_is_expected || e2e_fail "the log after the exit: $(cmp "$expected" "$log" 2>&1)"

# --log FILE: on from the start, in that file; Alt-L goes on with it.
tmux -L "$E2E_TMUX" kill-server 2>/dev/null
log="$E2E_DIR/named.log"
: >"$expected"
E2E_ARGS="--log $log" e2e_start_modem_line
row0_says "Session log on: $log"
send "$E2E_DIR/part3" logged
e2e_wait_screen 'part three'
wait_log "with --log"
e2e_keys M-l
row0_says "Session log off: $log"
e2e_keys M-l
row0_says "Session log on: $log"
send "$E2E_DIR/part1" logged
e2e_wait_screen 'first part done'
wait_log "with --log, after Alt-L off and on"
e2e_exit_yes 15
echo PASS
