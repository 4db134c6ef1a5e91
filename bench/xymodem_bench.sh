#!/usr/bin/env bash
# Throughput and CPU time of Corvane's YMODEM and YMODEM-G engines against lrzsz, side by
# side with lrzsz against itself over the same kind of link, in the same run.
#
#   bench/xymodem_bench.sh XYMODEM_TOOL [SIZE_MIB] [RUNS]
#   G_SEND=1 [CORES=NEAR:LINK:FAR] bench/xymodem_bench.sh XYMODEM_TOOL [SIZE_MIB] [RUNS]
#
# G_SEND=1 runs only the YMODEM-G senders, like for like: Corvane's and sb -k in its place,
# into the same receiver (Corvane's) over a pseudo-terminal pair, RUNS interleaved rounds
# (each round starting with the other sender than the one before), timed to the sender's
# exit; it prints every round, the medians with their ranges, and the ratios of Corvane to
# sb -k. CORES pins the sender to NEAR, the socat pair to LINK and the receiver to FAR (core
# lists as taskset takes them, "2,3:4:5").
#
# XYMODEM_TOOL is tests/tools/xymodem_tool from a Release build. The link: the Corvane side
# (or the sending lrzsz) on a pseudo-terminal made by socat, the receiving lrzsz behind
# socat's EXEC on a socketpair, so that lrzsz's closing tcflush loses nothing (see
# TRANSFERS.md 1.2). Corvane to Corvane needs two pseudo-terminals (socat pty pty); sb sends
# to Corvane over such a pair too, so the two senders meet the same receiver on the same link.
# Each Corvane row has the lrzsz program in Corvane's place beside it, on the same side of
# the same link. lrzsz has no YMODEM-G receiver; ZMODEM sz to rz is shown as lrzsz's
# streaming figure. CPU: user+system of the sending and of the receiving program.
set -uo pipefail

TOOL=${1:?usage: xymodem_bench.sh XYMODEM_TOOL [SIZE_MIB] [RUNS]}
SIZE=${2:-32}
RUNS=${3:-1}
for p in sx sb rb sz rz socat; do command -v "$p" >/dev/null || { echo "missing $p"; exit 1; }; done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (package time)"; exit 1; }

W=$(mktemp -d /tmp/corvane-xybench.XXXXXX)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$W"' EXIT
mkdir -p "$W/src"
head -c $((SIZE * 1048576)) /dev/urandom >"$W/src/data.bin"

now() { date +%s.%N; }
cpu() { tail -1 "$1" 2>/dev/null | awk -F/ '{ printf "%.2f", $1 + $2 }'; }

wait_link() { local i; for i in $(seq 1 300); do [ -e "$1" ] && return 0; sleep 0.01; done; return 1; }

report() {  # LABEL START END SENDER_CPU RECEIVER_CPU OK
  local mbs secs
  mbs=$(awk -v s="$2" -v e="$3" -v n="$SIZE" 'BEGIN { printf "%.2f", n * 1.048576 / (e - s) }')
  secs=$(awk -v s="$2" -v e="$3" 'BEGIN { printf "%.3f", e - s }')
  # For the summaries of G_SEND.
  LAST_SECS=$secs LAST_SCPU=$4 LAST_RCPU=$5 LAST_OK=$6
  printf "%-44s %7s MB/s %7s s   CPU sender %5s s  receiver %5s s   %s\n" "$1" "$mbs" "$secs" "$4" "$5" "$6"
}

# One transfer. The far side runs behind socat EXEC (in FAR_DIR) on a socketpair; the near
# side is a command on the pseudo-terminal $L, where Corvane's port is: Corvane's rows and
# the lrzsz rows beside them put the program in Corvane's place there. SENDER says which
# side sends, UNTIL whose exit ends the time. ENDING (printf format) is written to the line
# once the near side has gone: lrzsz on a pseudo-terminal can lose its last word to its
# closing flush (TRANSFERS.md 1.2), and the far side then ends normally instead of waiting
# out its time-outs (so its CPU is counted too).
#   run NAME LABEL SENDER(near|far) UNTIL(near|far) FAR_DIR "FAR COMMAND" RECEIVED_DIR NEAR_SCRIPT ARG [ENDING]
# NEAR_SCRIPT is run by bash with ARG as $0.
run() {
  local name=$1 label=$2 sender=$3 until=$4 fardir=$5 far=$6 got=$7 script=$8 arg=$9 ending=${10:-}
  export L="$W/$name.line"
  rm -rf "$got"; mkdir -p "$got"
  local farcpu nearcpu
  if [ "$sender" = near ]; then nearcpu="$W/$name.scpu"; farcpu="$W/$name.rcpu"; else nearcpu="$W/$name.rcpu"; farcpu="$W/$name.scpu"; fi
  rm -f "$farcpu" "$nearcpu"
  (cd "$fardir" && exec socat pty,raw,echo=0,link="$L" EXEC:"/usr/bin/time -o $farcpu -f %U/%S $far" 2>/dev/null) &
  local farpid=$!
  wait_link "$L"
  local start end
  start=$(now)
  /usr/bin/time -o "$nearcpu" -f %U/%S bash -c "$script" "$arg" >/dev/null 2>&1 &
  local nearpid=$!
  if [ "$until" = near ]; then wait "$nearpid"; else wait "$farpid"; fi
  end=$(now)
  if [ -n "$ending" ]; then
    wait "$nearpid" 2>/dev/null
    # shellcheck disable=SC2059
    [ -c "$L" ] && printf "$ending" >"$L" 2>/dev/null
  fi
  # The other side may still wait for an answer that will not come: a little grace.
  local i
  for i in $(seq 1 50); do
    kill -0 "$farpid" 2>/dev/null || kill -0 "$nearpid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$farpid" "$nearpid" 2>/dev/null
  wait 2>/dev/null
  local ok=identical
  cmp -s "$got/data.bin" "$W/src/data.bin" || ok=DIFFERS
  report "$label" "$start" "$end" "$(cpu "$W/$name.scpu")" "$(cpu "$W/$name.rcpu")" "$ok"
}

# Corvane receiving on one of two pseudo-terminals joined by socat; the sender (Corvane or
# sb) on the other: both senders meet the same receiver on the same link. UNTIL says whose
# exit ends the time. sb's closing flush on a pseudo-terminal can throw away the batch's
# last block before socat has read it, and the receiver then waits out its time-outs; so
# with sb the time runs until the sender has exited, which comes after the receiver has
# acknowledged the EOT that follows the last block (in YMODEM-G too).
run_pty_pair() {  # NAME LABEL PROTOCOL SENDER(corvane|sb) UNTIL(sender|receiver)
  local name=$1 label=$2 protocol=$3 sender_kind=$4 until=$5 got="$W/$1.got"
  rm -rf "$got"; mkdir -p "$got"
  $PIN_LINK socat pty,raw,echo=0,link="$W/$name.a" pty,raw,echo=0,link="$W/$name.b" 2>/dev/null &
  local sp=$!
  wait_link "$W/$name.a"; wait_link "$W/$name.b"
  local start end
  start=$(now)
  $PIN_FAR /usr/bin/time -o "$W/$name.rcpu" -f %U/%S "$TOOL" --line "$W/$name.b" --protocol "$protocol" --receive "$got" >/dev/null 2>&1 &
  local receiver=$!
  if [ "$sender_kind" = sb ]; then
    $PIN_NEAR /usr/bin/time -o "$W/$name.scpu" -f %U/%S bash -c 'exec sb -k -q "$0" <"$1" >"$1"' "$W/src/data.bin" "$W/$name.a" >/dev/null 2>&1 &
  else
    $PIN_NEAR /usr/bin/time -o "$W/$name.scpu" -f %U/%S "$TOOL" --line "$W/$name.a" --protocol "$protocol" --send "$W/src/data.bin" >/dev/null 2>&1 &
  fi
  local sender=$!
  if [ "$until" = sender ]; then
    wait "$sender"
    end=$(now)
    wait "$receiver"
  else
    wait "$receiver"
    end=$(now)
    wait "$sender"
  fi
  kill "$sp" 2>/dev/null
  wait "$sp" 2>/dev/null
  local ok=identical
  cmp -s "$got/data.bin" "$W/src/data.bin" || ok=DIFFERS
  report "$label" "$start" "$end" "$(cpu "$W/$name.scpu")" "$(cpu "$W/$name.rcpu")" "$ok"
}

PIN_NEAR="" PIN_LINK="" PIN_FAR=""
if [ -n "${CORES:-}" ]; then
  IFS=: read -r near link far <<<"$CORES"
  [ -n "$near" ] && [ -n "$link" ] && [ -n "$far" ] || { echo "CORES wants NEAR:LINK:FAR, as 2,3:4:5"; exit 1; }
  PIN_NEAR="taskset -c $near" PIN_LINK="taskset -c $link" PIN_FAR="taskset -c $far"
fi

# The median and the range of the numbers on standard input.
stats() { sort -n | awk '{ v[NR] = $1 } END { printf "%.3f (%.3f-%.3f)", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

if [ -n "${G_SEND:-}" ]; then
  echo "YMODEM-G senders, $SIZE MiB of random data, $RUNS rounds, cores ${CORES:-not pinned}, $(uname -r)"
  : >"$W/g.corvane"; : >"$W/g.sb"
  for round in $(seq 1 "$RUNS"); do
    order="corvane sb"
    [ $((round % 2)) = 0 ] && order="sb corvane"
    for who in $order; do
      if [ "$who" = sb ]; then
        run_pty_pair g_lp "round $round YMODEM-G sb -k -> Corvane" 6 sb sender
      else
        run_pty_pair g_cp "round $round YMODEM-G Corvane -> Corvane" 6 corvane sender
      fi
      echo "$LAST_SECS $LAST_SCPU $LAST_RCPU $LAST_OK" >>"$W/g.$who"
    done
  done
  for who in corvane sb; do
    printf "%-8s time %s s  sender CPU %s s  receiver CPU %s s  identical %d/%d\n" "$who" \
      "$(cut -d' ' -f1 "$W/g.$who" | stats)" "$(cut -d' ' -f2 "$W/g.$who" | stats)" \
      "$(cut -d' ' -f3 "$W/g.$who" | stats)" "$(grep -c identical "$W/g.$who")" "$RUNS"
  done
  ct=$(cut -d' ' -f1 "$W/g.corvane" | median) st=$(cut -d' ' -f1 "$W/g.sb" | median)
  cc=$(cut -d' ' -f2 "$W/g.corvane" | median) sc=$(cut -d' ' -f2 "$W/g.sb" | median)
  # Each round's own speed ratio: sb's time over Corvane's.
  ratios=$(paste -d' ' "$W/g.corvane" "$W/g.sb" | awk '{ printf "%.3f\n", $5 / $1 }' | stats)
  awk -v ct="$ct" -v st="$st" -v cc="$cc" -v sc="$sc" -v n="$SIZE" 'BEGIN {
    printf "corvane/sb -k  speed %.2fx (%.1f against %.1f MB/s)  sender CPU %.2fx\n", st / ct, n * 1.048576 / ct, n * 1.048576 / st, cc / sc }'
  echo "per round speed ratio $ratios"
  exit 0
fi

echo "$SIZE MiB of random data, $(nproc) cores, $(uname -r)"
for run_number in $(seq 1 "$RUNS"); do
  echo "--- run $run_number"
  # YMODEM batch with 1024-byte blocks: one ACK per block.
  # Corvane sends, beside sb -k in its place; both to rb behind socat, timed to rb's exit.
  run y_ll "YMODEM   sb -k -> rb (sb near)" near far "$W/y_ll.got" "rb -y -q" "$W/y_ll.got" 'exec sb -k -q "$0" <"$L" >"$L"' "$W/src/data.bin"
  run y_cl "YMODEM   Corvane -> rb" near far "$W/y_cl.got" "rb -y -q" "$W/y_cl.got" "exec $TOOL"' --line "$L" --protocol 2 --send "$0"' "$W/src/data.bin"
  # Corvane receives, beside rb in its place; both from sb -k behind socat, timed to the
  # receiver's exit (rb's final ACK, lost on the pseudo-terminal, is said again after it).
  run y_lr "YMODEM   sb -k -> rb (rb near)" far near "$W/src" "sb -k -q data.bin" "$W/y_lr.got" 'cd "$0" && exec rb -y -q <"$L" >"$L"' "$W/y_lr.got" '\006'
  run y_lc "YMODEM   sb -k -> Corvane" far near "$W/src" "sb -k -q data.bin" "$W/y_lc.got" "exec $TOOL"' --line "$L" --protocol 2 --receive "$0"' "$W/y_lc.got"
  # The two senders into the same receiver (Corvane's) over a pseudo-terminal pair.
  run_pty_pair y_lp "YMODEM   sb -k -> Corvane (pty pair)" 2 sb sender
  run_pty_pair y_cp "YMODEM   Corvane -> Corvane (to sender exit)" 2 corvane sender
  run_pty_pair y_cc "YMODEM   Corvane -> Corvane" 2 corvane receiver
  # YMODEM-G: streamed. lrzsz has no G receiver, so the receiver row has no lrzsz row
  # beside it; the senders meet the same (Corvane's) receiver on a pseudo-terminal pair.
  run g_lc "YMODEM-G sb -k -> Corvane (no lrzsz G row)" far near "$W/src" "sb -k -q data.bin" "$W/g_lc.got" "exec $TOOL"' --line "$L" --protocol 6 --receive "$0"' "$W/g_lc.got"
  run_pty_pair g_lp "YMODEM-G sb -k -> Corvane (pty pair)" 6 sb sender
  run_pty_pair g_cp "YMODEM-G Corvane -> Corvane (to sender exit)" 6 corvane sender
  run_pty_pair g_cc "YMODEM-G Corvane -> Corvane" 6 corvane receiver
  # lrzsz's own streaming figure, for the G rows: sz near, rz behind socat, timed to sz's
  # exit ("OO", lost on the pseudo-terminal, is said again after it).
  run z_ll "ZMODEM   sz -> rz (sz near)" near near "$W/z_ll.got" "rz -y -q" "$W/z_ll.got" 'exec sz -q "$0" <"$L" >"$L"' "$W/src/data.bin" 'OO'
done
