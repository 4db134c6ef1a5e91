#!/usr/bin/env bash
# Throughput and CPU time of Corvane's YMODEM and YMODEM-G engines against lrzsz, side by
# side with lrzsz against itself over the same kind of link, in the same run.
#
#   bench/xymodem_bench.sh XYMODEM_TOOL [SIZE_MIB] [RUNS]
#
# XYMODEM_TOOL is tests/tools/xymodem_tool from a Release build. The link: the Corvane side
# (or the sending lrzsz) on a pseudo-terminal made by socat, the receiving lrzsz behind
# socat's EXEC on a socketpair, so that lrzsz's closing tcflush loses nothing (see
# TRANSFERS.md 1.2). Corvane to Corvane needs two pseudo-terminals (socat pty pty); sb sends
# to Corvane over such a pair too, so the two senders meet the same receiver on the same link.
# lrzsz has no YMODEM-G receiver; ZMODEM sz to rz is shown as lrzsz's streaming figure.
# Time: from start until the receiver has exited. CPU: user+system of each side.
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
  secs=$(awk -v s="$2" -v e="$3" 'BEGIN { printf "%.2f", e - s }')
  printf "%-44s %7s MB/s %7s s   CPU sender %5s s  receiver %5s s   %s\n" "$1" "$mbs" "$secs" "$4" "$5" "$6"
}

# One transfer. The far side runs behind socat EXEC (in FAR_DIR) on a socketpair; the near
# side is a command on the pseudo-terminal $L. NEAR_ROLE says which one sends.
#   run NAME LABEL NEAR_ROLE(send|receive) FAR_DIR "FAR COMMAND" RECEIVED_DIR NEAR_SCRIPT ARG
# NEAR_SCRIPT is run by bash with ARG as $0.
run() {
  local name=$1 label=$2 role=$3 fardir=$4 far=$5 got=$6
  shift 6
  export L="$W/$name.line"
  rm -rf "$got"; mkdir -p "$got"
  local farcpu nearcpu
  if [ "$role" = send ]; then farcpu="$W/$name.rcpu"; nearcpu="$W/$name.scpu"; else farcpu="$W/$name.scpu"; nearcpu="$W/$name.rcpu"; fi
  (cd "$fardir" && exec socat pty,raw,echo=0,link="$L" EXEC:"/usr/bin/time -o $farcpu -f %U/%S $far" 2>/dev/null) &
  local farpid=$!
  wait_link "$L"
  local start end
  start=$(now)
  /usr/bin/time -o "$nearcpu" -f %U/%S bash -c "$1" "$2" >/dev/null 2>&1 &
  local nearpid=$!
  if [ "$role" = send ]; then wait "$farpid"; else wait "$nearpid"; fi
  end=$(now)
  # The sender may still wait for an answer the receiver will not give: a little grace.
  sleep 0.3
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
  socat pty,raw,echo=0,link="$W/$name.a" pty,raw,echo=0,link="$W/$name.b" 2>/dev/null &
  local sp=$!
  wait_link "$W/$name.a"; wait_link "$W/$name.b"
  local start end
  start=$(now)
  /usr/bin/time -o "$W/$name.rcpu" -f %U/%S "$TOOL" --line "$W/$name.b" --protocol "$protocol" --receive "$got" >/dev/null 2>&1 &
  local receiver=$!
  if [ "$sender_kind" = sb ]; then
    /usr/bin/time -o "$W/$name.scpu" -f %U/%S bash -c 'exec sb -k -q "$0" <"$1" >"$1"' "$W/src/data.bin" "$W/$name.a" >/dev/null 2>&1 &
  else
    /usr/bin/time -o "$W/$name.scpu" -f %U/%S "$TOOL" --line "$W/$name.a" --protocol "$protocol" --send "$W/src/data.bin" >/dev/null 2>&1 &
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

echo "$SIZE MiB of random data, $(nproc) cores, $(uname -r)"
for run_number in $(seq 1 "$RUNS"); do
  echo "--- run $run_number"
  # YMODEM batch with 1024-byte blocks: one ACK per block.
  # The near side (sb) sends: timed to rb's exit like the Corvane -> rb row.
  run y_ll "YMODEM   sb -k -> rb" send "$W/y_ll.got" "rb -y -q" "$W/y_ll.got" 'sb -k -q "$0" <"$L" >"$L"' "$W/src/data.bin"
  run y_cl "YMODEM   Corvane -> rb" send "$W/y_cl.got" "rb -y -q" "$W/y_cl.got" "$TOOL"' --line "$L" --protocol 2 --send "$0"' "$W/src/data.bin"
  run y_lc "YMODEM   sb -k -> Corvane" receive "$W/src" "sb -k -q data.bin" "$W/y_lc.got" "$TOOL"' --line "$L" --protocol 2 --receive "$0"' "$W/y_lc.got"
  run_pty_pair y_lp "YMODEM   sb -k -> Corvane (pty pair)" 2 sb sender
  run_pty_pair y_cp "YMODEM   Corvane -> Corvane (to sender exit)" 2 corvane sender
  run_pty_pair y_cc "YMODEM   Corvane -> Corvane" 2 corvane receiver
  # YMODEM-G: streamed; lrzsz has no G receiver.
  run g_lc "YMODEM-G sb -k -> Corvane" receive "$W/src" "sb -k -q data.bin" "$W/g_lc.got" "$TOOL"' --line "$L" --protocol 6 --receive "$0"' "$W/g_lc.got"
  run_pty_pair g_lp "YMODEM-G sb -k -> Corvane (pty pair)" 6 sb sender
  run_pty_pair g_cp "YMODEM-G Corvane -> Corvane (to sender exit)" 6 corvane sender
  run_pty_pair g_cc "YMODEM-G Corvane -> Corvane" 6 corvane receiver
  # lrzsz's own streaming figure.
  run z_ll "ZMODEM   sz -> rz" receive "$W/z_ll.got" "rz -y -q" "$W/z_ll.got" 'sz -q "$0" <"$L" >"$L"' "$W/src/data.bin"
done
