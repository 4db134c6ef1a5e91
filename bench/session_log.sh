#!/usr/bin/env bash
# What the session log costs the live terminal: a BBS stream written into Corvane in a tmux
# pane, timed until its end marker shows, with the log off and with it on (Alt-L, the file
# in the home directory), beside a reference Corvane (another build, say main's) with the
# log off, each on its own socat pseudo-terminal line in its own 80x25 pane of one tmux
# server. Cores pinned: two for the Corvanes, one for tmux, one for the lines, one for the
# bench (see paste_panes.sh); rounds interleaved, each round in another order. Reports the
# median and range of the seconds and of the Corvane's CPU time per MB, and the ratios of
# the medians to the reference.
# Usage: bench/session_log.sh [corvane] [reference corvane] [megabytes] [rounds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "${1:-build/release/corvane}")
ref=$(realpath "${2:-$bin}")
mb=${3:-20}
rounds=${4:-7}
bench_dir=$(mktemp -d /tmp/corvane-logbench.XXXXXX)
# shellcheck source=bench/paste_panes.sh
source "$here/paste_panes.sh"
declare -A pid
# The Corvanes end the orderly way when their panes go (their data files written): the scratch
# directory is removed once they have.
cleanup() {
  local p i
  for s in "${panes_servers[@]}"; do tmux -L "$s" kill-server 2>/dev/null || true; done
  for p in "${pid[@]}"; do
    for ((i = 0; i < 100 && $(kill -0 "$p" 2>/dev/null && echo 1 || echo 0); i++)); do sleep 0.05; done
  done
  panes_cleanup
}
trap cleanup EXIT

# A BBS stream: screens of coloured message lines with CP437 bars, cleared every 24 lines.
awk -v target=$((mb * 1000000)) 'BEGIN {
  esc = sprintf("%c", 27); total = 0
  bar = sprintf("%c%c%c", 219, 177, 176)
  for (n = 0; total < target; n++) {
    s = esc "[2J" esc "[H"
    for (line = 0; line < 24; line++) {
      s = s esc "[0;" (31 + line % 7) "mFrom: " esc "[1;33mSysop" esc "[0m Msg " (n * 24 + line) \
          ": the quick brown fox jumps over the lazy dog " bar "\r\n"
    }
    printf "%s", s
    total += length(s)
  }
}' LC_ALL=C >"$bench_dir/stream"
bytes=$(stat -c %s "$bench_dir/stream")

panes_pin_and_serve
core_programs=$panes_cores_program
core_line=$panes_core_line

runs=(reference log-off log-on)
declare -A binary=([reference]=$ref [log-off]=$bin [log-on]=$bin) line
start_corvane() {  # RUN
  local run=$1 com="$bench_dir/$1.com" peer="$bench_dir/$1.peer" fd
  mkdir -p "$bench_dir/$run.home"
  taskset -c "$core_line" socat pty,raw,echo=0,link="$com" pty,raw,echo=0,link="$peer" 2>/dev/null &
  panes_pids+=($!)
  panes_until 10 test -e "$com" -a -e "$peer" || { echo "no line for $run" >&2; exit 1; }
  exec {fd}<>"$peer"
  line[$run]=$fd
  # What Corvane sends (its setup string) is read and dropped.
  taskset -c "$core_line" cat <&"$fd" >/dev/null &
  panes_pids+=($!)
  tmux -L "$panes_tmux" new-session -d -s "$run" -x 80 -y 25 \
    "exec env CORVANE=$bench_dir/$run.home CORVANE_COM1=$com taskset -c $core_programs ${binary[$run]}"
  title_shown() { tmux -L "$panes_tmux" capture-pane -p -e -t "$run" | grep -q $'\e\\[[0-9;]*[1-9][0-9;]*m'; }
  panes_until 15 title_shown || { echo "$run: no title screen" >&2; exit 1; }
  tmux -L "$panes_tmux" send-keys -t "$run" Enter
  panes_until 15 panes_shows "$run" 'Press any key to continue' || { echo "$run: no about screen" >&2; exit 1; }
  tmux -L "$panes_tmux" send-keys -t "$run" Enter
  panes_until 15 panes_shows "$run" 'Alt F1 Help' || { echo "$run: no terminal" >&2; exit 1; }
  panes_until 15 panes_lacks "$run" 'Initializing' || { echo "$run: still initializing" >&2; exit 1; }
  pid[$run]=$(panes_pid "$run")
}
for run in "${runs[@]}"; do start_corvane "$run"; done
tmux -L "$panes_tmux" send-keys -t log-on M-l
panes_until 5 panes_shows log-on 'Session log on' || { echo "log-on: Alt-L did not start the log" >&2; exit 1; }

declare -A seconds cpu
one_round() {  # RUN ROUND
  local run=$1 marker="END-OF-ROUND-$2-$1" c0 t0 t1
  : >"$bench_dir/$run.home/corvane.log" 2>/dev/null || true
  c0=$(panes_cpu_ns "${pid[$run]}")
  t0=$(date +%s%N)
  { cat "$bench_dir/stream"; printf '\033[0m\033[2J\033[H%s\r\n' "$marker"; } >&"${line[$run]}"
  panes_until 600 panes_shows "$run" "$marker" || { echo "$run never showed its marker" >&2; exit 1; }
  t1=$(date +%s%N)
  seconds[$run]+="$(awk -v d=$((t1 - t0)) 'BEGIN { printf "%.3f", d / 1e9 }') "
  cpu[$run]+="$(awk -v d=$(($(panes_cpu_ns "${pid[$run]}") - c0)) -v mb="$bytes" 'BEGIN { printf "%.4f", d / 1e9 / (mb / 1e6) }') "
  if [ "$run" = log-on ]; then
    local logged
    logged=$(stat -c %s "$bench_dir/$run.home/corvane.log")
    [ "$logged" -eq $((bytes + 13 + ${#marker})) ] || echo "log-on: the log holds $logged bytes" >&2
  fi
}
for ((r = 0; r < rounds; r++)); do
  for ((i = 0; i < ${#runs[@]}; i++)); do one_round "${runs[(i + r) % ${#runs[@]}]}" "$r"; done
done

printf '%s bytes (%.1f MB) of BBS stream, %d rounds; Corvane on cores %s, tmux %s, lines %s (busy when picked: %s)\n' \
  "$bytes" "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" "$rounds" "$core_programs" "$panes_core_tmux" \
  "$core_line" "$panes_busy_picked"
printf '%-10s %10s %15s %9s %14s %17s\n' run "median s" "range s" "MB/s" "CPU s/MB" "CPU range"
declare -A med_s med_c
for run in "${runs[@]}"; do
  med_s[$run]=$(median <<<"${seconds[$run]}")
  med_c[$run]=$(median <<<"${cpu[$run]}")
  printf '%-10s %10s %15s %9.2f %14s %17s\n' "$run" "${med_s[$run]}" "$(spread <<<"${seconds[$run]}")" \
    "$(awk -v b="$bytes" -v s="${med_s[$run]}" 'BEGIN { print b / 1e6 / s }')" "${med_c[$run]}" \
    "$(spread <<<"${cpu[$run]}")"
done
awk -v r="${med_s[reference]}" -v off="${med_s[log-off]}" -v on="${med_s[log-on]}" \
  -v rc="${med_c[reference]}" -v offc="${med_c[log-off]}" -v onc="${med_c[log-on]}" 'BEGIN {
  printf "time: log off / reference %.3f, log on / reference %.3f, log on / log off %.3f\n", off / r, on / r, on / off
  printf "CPU per MB: log off / reference %.3f, log on / reference %.3f, log on / log off %.3f\n", offc / rc, onc / rc, onc / offc
}'
