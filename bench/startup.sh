#!/usr/bin/env bash
# Start-up time as the user sees it: from the exec of the program to its terminal screen in
# the pane (the status line on the bottom row), Corvane with -q on a pseudo-terminal line
# beside minicom on the same kind of line, in the same run. Each start is a new 80x25 tmux
# session whose shell notes the time ($EPOCHREALTIME) just before it execs the program; the
# bench polls the pane (capture-pane) until the status line shows and notes the time again.
# For Corvane also the time until the terminal is ready for the line ("Initializing" gone:
# the modem setup string, paced out at a character a tick, sent; keys typed before then wait).
# minicom runs with -o (no modem initialisation), as a user who starts it many times a day.
#
# Rounds interleaved (the order turning each round), the program pinned to a core (the same
# for both, as they start one at a time), tmux and the bench each on another: medians with min-max, and the ratio of Corvane's median
# to minicom's. The programs' lines are socat pseudo-terminal pairs kept for the whole run;
# each start waits until the last one's process has gone.
#
# Usage: bench/startup.sh [path/to/corvane] [rounds]
# BENCH_CORES=a,b,c picks the cores (the programs', tmux's, the bench's); otherwise the three
# most idle are taken.
set -euo pipefail
bin=$(realpath "${1:-build/release/corvane}")
rounds=${2:-15}
here=$(dirname "$(realpath "$0")")
for p in minicom socat tmux taskset; do
  command -v "$p" >/dev/null || { echo "startup: $p is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$bin" ] || { echo "startup: no corvane binary at $bin" >&2; exit 1; }
bench_dir=$(mktemp -d /tmp/corvane-startup.XXXXXX)
# shellcheck source=bench/paste_panes.sh
. "$here/paste_panes.sh"  # the core picking, the waits, medians and ranges
trap panes_cleanup EXIT
trap 'exit 1' INT TERM HUP

# The starts run one at a time: both programs get the same core, tmux and the bench one each.
picked=$(panes_pick_cores 3)
read -r -a cores <<<"$(cut -d' ' -f1 <<<"$picked" | tr '\n' ' ')"
[ ${#cores[@]} -eq 3 ] || { echo "startup: need three cores, found: ${cores[*]}" >&2; exit 1; }
busy_picked=$(awk '{ printf "%s:%s%% ", $1, $2 }' <<<"$picked")
core_program=${cores[0]}
core_tmux=${cores[1]}
core_bench=${cores[2]}
taskset -cp "$core_bench" $$ >/dev/null
panes_serve_tmux "corvane-startup-$$" "$core_tmux"

mkdir -p "$bench_dir/home" "$bench_dir/mhome"
for p in corvane minicom; do
  socat pty,raw,echo=0,link="$bench_dir/$p.com" pty,raw,echo=0,link="$bench_dir/$p.peer" 2>/dev/null &
  panes_pids+=($!)
  panes_until 10 test -e "$bench_dir/$p.com" -a -e "$bench_dir/$p.peer" || { echo "startup: no line for $p" >&2; exit 1; }
  # The remote end held open and read, so that nothing the program sends ever fills the line.
  cat "$bench_dir/$p.peer" >/dev/null 2>&1 &
  panes_pids+=($!)
done
corvane_device=$(readlink -f "$bench_dir/corvane.com")
minicom_device=$(readlink -f "$bench_dir/minicom.com")

command_of() {
  case $1 in
    corvane) echo "env CORVANE=$bench_dir/home taskset -c $core_program $bin -q $corvane_device" ;;
    minicom) echo "env HOME=$bench_dir/mhome taskset -c $core_program minicom -o -w -D $minicom_device -b 115200" ;;
  esac
}
status_text() { case $1 in corvane) echo 'Alt F1 Help' ;; minicom) echo 'CTRL-A Z for help' ;; esac; }

bottom_row_shows() { tmux -L "$panes_tmux" capture-pane -p -t "$1" 2>/dev/null | sed -n 25p | grep -q -- "$2"; }
pane_lacks() { ! tmux -L "$panes_tmux" capture-pane -p -t "$1" 2>/dev/null | grep -q -- "$2"; }

# One start of program $1: prints the ms to its status line (and for Corvane, then the ms to
# "Initializing" gone), then ends it and waits until its process has gone.
start_once() {
  local p=$1 text t0 t1 t2 pid
  text=$(status_text "$p")
  rm -f "$bench_dir/t0"
  # shellcheck disable=SC2016  # expanded by the pane's shell
  tmux -L "$panes_tmux" new-session -d -s "$p" -x 80 -y 25 \
    "bash --norc --noprofile -c 'echo \$EPOCHREALTIME >$bench_dir/t0.tmp && mv $bench_dir/t0.tmp $bench_dir/t0 && exec $(command_of "$p")'"
  until bottom_row_shows "$p" "$text"; do :; done
  t1=$EPOCHREALTIME
  t2=$t1
  if [ "$p" = corvane ]; then
    until pane_lacks "$p" Initializing; do sleep 0.005; done
    t2=$EPOCHREALTIME
  fi
  panes_until 5 test -s "$bench_dir/t0" || { echo "startup: $p noted no start" >&2; exit 1; }
  t0=$(cat "$bench_dir/t0")
  pid=$(tmux -L "$panes_tmux" display-message -p -t "$p" '#{pane_pid}')
  tmux -L "$panes_tmux" kill-session -t "$p"
  panes_until 10 sh -c "! kill -0 $pid 2>/dev/null" || { echo "startup: $p did not end" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN { printf "%.1f %.1f\n", (b - a) * 1000, (c - a) * 1000 }'
}

# One start of each first, not counted: the binaries and libraries into the page cache.
start_once corvane >/dev/null
start_once minicom >/dev/null

corvane_ms=() ready_ms=() minicom_ms=()
for ((round = 0; round < rounds; round++)); do
  if ((round % 2 == 0)); then order=(corvane minicom); else order=(minicom corvane); fi
  for p in "${order[@]}"; do
    read -r shown ready <<<"$(start_once "$p")"
    if [ "$p" = corvane ]; then
      corvane_ms+=("$shown")
      ready_ms+=("$ready")
    else
      minicom_ms+=("$shown")
    fi
  done
done

cm=$(echo "${corvane_ms[*]}" | median)
rm_=$(echo "${ready_ms[*]}" | median)
mm=$(echo "${minicom_ms[*]}" | median)
echo "Start-up to the terminal screen, $rounds interleaved rounds, median (min-max) in ms"
echo "cores: the program $core_program, tmux $core_tmux, bench $core_bench" \
  "(busy when picked: $busy_picked; after: $(panes_core_load "$core_program" "$core_tmux" "$core_bench"))"
printf '%-34s %8s  (%s)\n' "corvane -q: status line" "$cm" "$(echo "${corvane_ms[*]}" | spread)"
printf '%-34s %8s  (%s)\n' "minicom -o: status line" "$mm" "$(echo "${minicom_ms[*]}" | spread)"
printf '%-34s %8s  (%s)\n' "corvane -q: setup string sent" "$rm_" "$(echo "${ready_ms[*]}" | spread)"
awk -v c="$cm" -v m="$mm" 'BEGIN { printf "corvane / minicom (status line): %.2f\n", c / m }'
