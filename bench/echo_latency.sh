#!/usr/bin/env bash
# Echo latency as the user sees it: a key typed into the pane, sent by the program on its
# pseudo-terminal line to the remote, which echoes it at once (cat on the line), and timed
# until the program has written it back to its terminal. Corvane, minicom and picocom in the
# same run, each in its own pane of the same size on the same kind of line (see
# paste_panes.sh), the cores pinned, the keys interleaved (one key to each program in turn, the
# order turning each time) with a random pause of 50 to 250 ms before each, so that no
# program's timers keep one phase against the keys.
#
# Keys are sent and the echo is seen through one tmux control-mode client per pane, held by
# this shell: the clock starts when the send-keys command is written to the client and stops
# when the client's report of the pane's output holding the key's letter (escape sequences
# left out) arrives. The client's reports pass through line_stamp (bench/line_stamp.cpp,
# compiled here at the start), which stamps each line with the time its block was read;
# that stamp is the end, not the moment this shell has read the line: bash reads a pipe one
# byte per system call, which would charge a program whose echo comes with long attribute
# changes for the length of its report line. Both ends cost every program the same: no
# process is started per key and the pane is not polled. As a floor of the measurement
# itself, a fourth pane runs cat on a raw terminal (the echo without any line or program),
# timed the same way.
#
# Reports, per program, the median latency in ms with the quartiles and min-max, and the
# ratios of Corvane's median to minicom's and picocom's.
#
# Usage: bench/echo_latency.sh [path/to/corvane] [keys]
# BENCH_CORES=a,b,c,d,e picks the cores (the program's two, tmux's, the lines', the bench's);
# otherwise the five most idle are taken.
set -euo pipefail
bin=$(realpath "${1:-build/release/corvane}")
keys=${2:-30}
here=$(dirname "$(realpath "$0")")
for p in minicom picocom socat tmux taskset; do
  command -v "$p" >/dev/null || { echo "echo_latency: $p is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$bin" ] || { echo "echo_latency: no corvane binary at $bin" >&2; exit 1; }
bench_dir=$(mktemp -d /tmp/corvane-echo.XXXXXX)
# shellcheck source=bench/paste_panes.sh
. "$here/paste_panes.sh"
trap panes_cleanup EXIT
trap 'exit 1' INT TERM HUP  # through the EXIT trap, so nothing of the run is left behind
# Stamps the control clients' report lines with their arrival time (see above).
"${CXX:-c++}" -std=c++20 -O2 -Wall -Wextra -o "$bench_dir/line_stamp" "$here/line_stamp.cpp" ||
  { echo "echo_latency: could not compile $here/line_stamp.cpp" >&2; exit 1; }

panes_setup "$bin"
cores_used="${panes_cores_program//,/ } $panes_core_tmux $panes_core_line $panes_core_bench"

# The remotes: each line echoes what arrives, at once.
for p in "${panes_programs[@]}"; do
  fd="line_$p"
  taskset -c "$panes_core_line" cat <&"${!fd}" >&"${!fd}" &
  panes_pids+=($!)
done
tmux -L "$panes_tmux" new-session -d -s floor -x 80 -y 25 \
  "stty raw -echo; exec taskset -c $panes_cores_program cat"
targets=("${panes_programs[@]}" floor)

# One control client per pane, on fifos: ctl_in_P takes commands, ctl_out_P gives
# notifications, each line after its arrival time and a space.
for t in "${targets[@]}"; do
  mkfifo "$bench_dir/$t.cmd" "$bench_dir/$t.raw" "$bench_dir/$t.note"
  taskset -c "$panes_core_bench" "$bench_dir/line_stamp" <"$bench_dir/$t.raw" >"$bench_dir/$t.note" &
  panes_pids+=($!)
  taskset -c "$panes_core_bench" tmux -L "$panes_tmux" -C attach -t "$t" \
    <"$bench_dir/$t.cmd" >"$bench_dir/$t.raw" 2>/dev/null &
  panes_pids+=($!)
  exec {fd}>"$bench_dir/$t.cmd"
  printf -v "ctl_in_$t" %s "$fd"
  exec {fd}<"$bench_dir/$t.note"
  printf -v "ctl_out_$t" %s "$fd"
done

# Reads the client's notifications until none comes for SECS.
ctl_drain() {  # TARGET SECS
  local out="ctl_out_$1" line
  while read -r -t "$2" line <&"${!out}"; do :; done
  return 0
}

# The pane's output with its escape sequences taken out; tmux writes ESC and the other
# control bytes (and backslash) as three octal digits after a backslash.
shown_text() {  # DATA
  local data=$1
  while [[ $data =~ ^(.*)'\033'(\[[0-?]*[\ -/]*[@-~]|[\ -/]*[0-~])(.*)$ ]]; do
    data="${BASH_REMATCH[1]}${BASH_REMATCH[3]}"
  done
  printf %s "$data"
}

# Sends KEY (a letter) to TARGET's pane and prints the ms until the report that its output
# shows it arrived, or "lost" after 2 s.
echo_once() {  # TARGET KEY
  local in="ctl_in_$1" out="ctl_out_$1" key=$2 t0 t1 line text
  ctl_drain "$1" 0.01
  t0=$EPOCHREALTIME
  printf 'send-keys -t %s -l %s\n' "$1" "$key" >&"${!in}"
  while read -r -t 2 t1 line <&"${!out}"; do
    [[ $line == "%output "* ]] || continue
    line=${line#%output * }
    [[ $line == *"$key"* ]] || continue
    text=$(shown_text "$line")
    [[ $text == *"$key"* ]] || continue
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", (b - a) * 1000 }'
    return
  done
  echo lost
}

for t in "${targets[@]}"; do ctl_drain "$t" 0.3; done
echo "echo latency, $keys keys to each; cores: programs $panes_cores_program, tmux $panes_core_tmux," \
  "lines $panes_core_line, bench $panes_core_bench (busy when picked: $panes_busy_picked)"
letters=abcdefghijklmnopqrstuvwxyz
order=("${targets[@]}")
for ((k = 0; k < keys; k++)); do
  key=${letters:$((k % 26)):1}
  for t in "${order[@]}"; do
    sleep "0.$(printf %03d $((50 + RANDOM % 200)))"
    ms=$(echo_once "$t" "$key")
    echo "$ms" >>"$bench_dir/$t.ms"
  done
  order=("${order[@]:1}" "${order[0]}")
done
# shellcheck disable=SC2086
load_after=$(panes_core_load $cores_used)

echo "busy after: $load_after"
printf '%-8s %5s %10s %18s %18s\n' program lost "median ms" "quartiles ms" "min-max ms"
for t in "${targets[@]}"; do
  f="$bench_dir/$t.ms"
  lost=$(grep -c lost "$f" || true)
  grep -v lost "$f" | sort -g | awk -v name="$t" -v lost="$lost" '
    { v[NR] = $1 }
    END {
      if (NR == 0) { printf "%-8s %5d %10s\n", name, lost, "-"; exit }
      printf "%-8s %5d %10.2f %8.2f - %-7.2f %8.2f - %-7.2f\n", name, lost, v[int((NR + 1) / 2)],
        v[int((NR + 3) / 4)], v[int((3 * NR + 3) / 4)], v[1], v[NR]
    }'
  printf -v "median_$t" %s "$(grep -v lost "$f" | median)"
done
# shellcheck disable=SC2154  # set by printf -v above
awk -v c="$median_corvane" -v m="$median_minicom" -v q="$median_picocom" -v f="$median_floor" 'BEGIN {
  printf "Corvane / minicom latency %.2fx, Corvane / picocom %.2fx (floor of the measurement: %.2f ms)\n",
    (m > 0 ? c / m : 0), (q > 0 ? c / q : 0), f
}'
