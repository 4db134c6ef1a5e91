#!/usr/bin/env bash
# The device behind COM1 vanishes (the socat that made the pseudo-terminal is killed, as a USB
# adapter is pulled): within a second row 0 says "Line lost: " and the device's path, in the
# notice attribute, and Corvane stays idle meanwhile (no spinning on the hang-up). A new
# pseudo-terminal at the same path (the device back), chosen again as COM1 in Alt-P, is
# opened anew: the notice goes and text passes both ways.
source "$CORVANE_E2E_LIB"
e2e_init

E2E_COM="$E2E_DIR/com"
start_line() {  # $1: the remote's end
  rm -f "$E2E_COM" "$1"
  socat pty,raw,echo=0,link="$E2E_COM" pty,raw,echo=0,link="$1" 2>>"$E2E_DIR/socat.log" &
  SOCAT_PID=$!
  E2E_PIDS="$E2E_PIDS $SOCAT_PID"
  e2e_until 10 test -e "$E2E_COM" -a -e "$1" || e2e_fail "socat pty pair did not appear"
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

start_line "$E2E_DIR/peer"
E2E_PEER="$E2E_DIR/peer"
e2e_peer_record
e2e_start_modem_line
pid=$(e2e_corvane_pid)
e2e_peer_send 'before the loss'
e2e_wait_screen 'before the loss'

# The device goes: its other side too, so nothing holds the pseudo-terminal open.
exec 7>&-
kill "$SOCAT_PID"
wait "$SOCAT_PID" 2>/dev/null
lost_at=$(now_ms)
notice="Line lost: $E2E_COM"
e2e_until 5 sh -c "tmux -L $E2E_TMUX capture-pane -p | sed -n 1p | grep -qF '$notice'" ||
  e2e_fail "row 0 never said '$notice'"
elapsed=$(($(now_ms) - lost_at))
[ "$elapsed" -lt 1000 ] || e2e_fail "the notice took $elapsed ms"
# Bright white on blue, blinking: the notice attribute.
e2e_screen_e | sed -n 1p | grep -F "$notice" | grep -qE $'\e\\[[0-9;]*5[;m]' ||
  e2e_fail "notice not in the notice attribute: $(e2e_screen_e | sed -n 1p | od -c | head -3)"

# Idle while the line is gone, typing included: a spinning thread would take a whole core.
e2e_keys 'typed into the void'
ticks_before=$(cpu_ticks "$pid")
sleep 2  # a measurement over time, not a wait for a condition
ticks=$(($(cpu_ticks "$pid") - ticks_before))
[ "$ticks" -le 10 ] || e2e_fail "Corvane used $ticks CPU ticks in 2 s with the line lost"

# The device comes back at the same path; COM1 chosen again opens it anew.
start_line "$E2E_DIR/peer2"
E2E_PEER="$E2E_DIR/peer2"
: >"$E2E_DIR/peer.out"
exec 7<>"$E2E_PEER"
cat <&7 >>"$E2E_DIR/peer.out" &
E2E_PIDS="$E2E_PIDS $!"
e2e_choose_com1
e2e_wait_gone 'Line lost'
e2e_peer_send 'the line is back'
e2e_wait_screen 'the line is back'
e2e_keys 'hello'
e2e_wait_peer 'hello'
e2e_exit_yes 15
echo PASS
