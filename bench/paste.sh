#!/usr/bin/env bash
# A paste into the terminal, as the user makes one: 200 KB of text (lines of 79 characters,
# each ended by CR as a terminal's paste sends it) put into the pane by tmux (load-buffer,
# then paste-buffer), through the program on its pseudo-terminal line to the remote, which
# counts what arrives and compares it byte for byte with what was pasted. Twice per program
# and round: a remote that reads as fast as it can, and one that stalls for a second after
# the first 50 KB. Corvane, minicom and picocom in the same run, each in its own pane of the
# same size on the same kind of line (see paste_panes.sh), the rounds interleaved (the
# programs' order turns each round), the cores pinned.
#
# Per program and remote: the rounds that arrived whole, the bytes intact (of the lines the
# paste holds, those that arrived exactly as pasted, each counted once), KB/s (1 KB = 1000
# bytes: the bytes that arrived over the time from the paste command until the last of them
# reached the remote) and the program's CPU time (all its threads), medians with min-max;
# and the speed ratios of Corvane's medians to minicom's and picocom's.
#
# Usage: bench/paste.sh [path/to/corvane] [rounds]
# PASTE_KB (200) and STALL_AT_KB (50) change the sizes; BENCH_CORES=a,b,c,d,e picks the cores
# (the program's two, tmux's, the lines', the bench's); otherwise the five most idle are taken.
set -euo pipefail
bin=$(realpath "${1:-build/release/corvane}")
rounds=${2:-7}
paste_bytes=$((${PASTE_KB:-200} * 1000))
stall_at=$((${STALL_AT_KB:-50} * 1000))
# A round ends when the remote has had every byte, or when nothing has come for this long.
quiet_secs=3
here=$(dirname "$(realpath "$0")")
for p in minicom picocom socat tmux taskset; do
  command -v "$p" >/dev/null || { echo "paste: $p is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$bin" ] || { echo "paste: no corvane binary at $bin" >&2; exit 1; }
bench_dir=$(mktemp -d /tmp/corvane-paste.XXXXXX)
# shellcheck source=bench/paste_panes.sh
. "$here/paste_panes.sh"
trap panes_cleanup EXIT
trap 'exit 1' INT TERM HUP  # through the EXIT trap, so nothing of the run is left behind

# Line n: its number, a space and 72 letters starting at a place that moves with n, then CR.
line_text='function line(n,   s, i) {
    s = sprintf("%06d ", n)
    for (i = 0; i < 72; i++) s = s sprintf("%c", 97 + (n * 7 + i) % 26)
    return s
  }'
awk -v total="$paste_bytes" "$line_text"'
  BEGIN { for (n = 0; n * 80 < total; n++) printf "%s\r", line(n) }' >"$bench_dir/paste"
paste_bytes=$(stat -c %s "$bench_dir/paste")

# Of what arrived: the bytes of the lines that arrived exactly as pasted, each line once.
intact_bytes() {  # FILE
  LC_ALL=C awk -v RS='\r' "$line_text"'
    $0 ~ /^[0-9][0-9][0-9][0-9][0-9][0-9] / {
      n = substr($0, 1, 6) + 0
      if (!(n in seen) && $0 == line(n)) { seen[n] = 1; ok += length($0) + 1 }
    }
    END { print ok + 0 }' "$1"
}

panes_setup "$bin"
tmux -L "$panes_tmux" load-buffer -b paste "$bench_dir/paste"
cores_used="${panes_cores_program//,/ } $panes_core_tmux $panes_core_line $panes_core_bench"

# One paste into PROGRAM's pane, the remote reading at once (fast) or stalling (stall).
# Appends "whole intact arrived seconds cpu_ms" to $bench_dir/PROGRAM.KIND.
paste_round() {  # PROGRAM KIND
  local prog=$1 kind=$2 fd="line_$1" pid="pid_$1" out="$bench_dir/out" reader t0 c0 c1 size last_size quiet
  : >"$out"
  rm -f "$bench_dir/end"
  # The moment the last byte came: stamped when the reader has had them all, otherwise the
  # time of the output file's last write.
  if [ "$kind" = fast ]; then
    { taskset -c "$panes_core_line" head -c "$paste_bytes" && date +%s.%N >"$bench_dir/end"
    } <&"${!fd}" >"$out" 2>/dev/null &
  else
    { taskset -c "$panes_core_line" head -c "$stall_at" && sleep 1 &&
      taskset -c "$panes_core_line" head -c $((paste_bytes - stall_at)) && date +%s.%N >"$bench_dir/end"
    } <&"${!fd}" >"$out" 2>/dev/null &
  fi
  reader=$!
  c0=$(panes_cpu_ns "${!pid}")
  t0=$(date +%s.%N)
  tmux -L "$panes_tmux" paste-buffer -b paste -t "$prog"
  last_size=-1 quiet=0
  while kill -0 "$reader" 2>/dev/null; do
    sleep 0.05
    size=$(stat -c %s "$out")
    if [ "$size" -eq "$last_size" ]; then
      quiet=$((quiet + 1))
      [ $quiet -ge $((quiet_secs * 20)) ] && { pkill -P "$reader" 2>/dev/null || true; kill "$reader" 2>/dev/null || true; break; }
    else
      quiet=0 last_size=$size
    fi
  done
  wait "$reader" 2>/dev/null || true
  c1=$(panes_cpu_ns "${!pid}")
  local t1 whole=0 intact arrived late
  if [ -s "$bench_dir/end" ]; then t1=$(cat "$bench_dir/end"); else t1=$(stat -c %.9Y "$out"); fi
  arrived=$(stat -c %s "$out")
  cmp -s "$out" "$bench_dir/paste" && whole=1
  intact=$(intact_bytes "$out")
  # Whatever still comes belongs to no round.
  late=$(panes_drain "$prog")
  [ "$late" -gt 0 ] && echo "  ($prog $kind: $late bytes arrived after the round)"
  echo "$whole $intact $arrived $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }') $(((c1 - c0) / 1000000))" \
    >>"$bench_dir/$prog.$kind"
  printf '  %-8s %-5s %s intact %7d of %d, %7d arrived, %7.0f KB/s, CPU %4d ms\n' "$prog" "$kind" \
    "$([ $whole = 1 ] && echo whole || echo SHORT)" "$intact" "$paste_bytes" "$arrived" \
    "$(awk -v n="$arrived" -v a="$t0" -v b="$t1" 'BEGIN { print (b > a ? n / 1000 / (b - a) : 0) }')" \
    $(((c1 - c0) / 1000000))
}

echo "paste of $paste_bytes bytes, $rounds rounds; cores: programs $panes_cores_program, tmux $panes_core_tmux," \
  "lines $panes_core_line, bench $panes_core_bench (busy when picked: $panes_busy_picked)"
order=("${panes_programs[@]}")
for ((r = 1; r <= rounds; r++)); do
  echo "round $r"
  for p in "${order[@]}"; do
    if ((r % 2)); then paste_round "$p" fast; paste_round "$p" stall
    else paste_round "$p" stall; paste_round "$p" fast; fi
  done
  order=("${order[@]:1}" "${order[0]}")
done
# shellcheck disable=SC2086
load_after=$(panes_core_load $cores_used)

echo
echo "medians (min-max) over $rounds rounds; busy after: $load_after"
printf '%-8s %-5s %6s %22s %22s %20s\n' program remote whole "bytes intact" "KB/s" "CPU ms"
for kind in fast stall; do
  for p in "${panes_programs[@]}"; do
    f="$bench_dir/$p.$kind"
    wholes=$(awk '{ n += $1 } END { print n }' "$f")
    intact=$(awk '{ print $2 }' "$f" | tr '\n' ' ')
    kbs=$(awk '{ printf "%.1f ", ($4 > 0 ? $3 / 1000 / $4 : 0) }' "$f")
    cpu=$(awk '{ print $5 }' "$f" | tr '\n' ' ')
    printf '%-8s %-5s %3d/%-2d %9s (%s) %9s (%s) %7s (%s)\n' "$p" "$kind" "$wholes" "$rounds" \
      "$(median <<<"$intact")" "$(spread <<<"$intact")" "$(median <<<"$kbs")" "$(spread <<<"$kbs")" \
      "$(median <<<"$cpu")" "$(spread <<<"$cpu")"
    printf -v "kbs_${p}_$kind" %s "$(median <<<"$kbs")"
    printf -v "wholes_${p}_$kind" %s "$wholes"
  done
done
for kind in fast stall; do
  c="kbs_corvane_$kind" m="kbs_minicom_$kind" q="kbs_picocom_$kind" w="wholes_corvane_$kind"
  # A short round's speed counts only what arrived: the ratio says so when there were any.
  awk -v k="$kind" -v c="${!c}" -v m="${!m}" -v q="${!q}" -v w="${!w}" -v r="$rounds" 'BEGIN {
    printf "%s remote: Corvane / picocom speed %.2fx, Corvane / minicom %.2fx%s\n", k, (q > 0 ? c / q : 0),
      (m > 0 ? c / m : 0), (w < r ? sprintf(" (Corvane short in %d of %d rounds)", r - w, r) : "")
  }'
done
