#!/usr/bin/env bash
# CPU time and wake-ups of an idle Corvane over 30 seconds (or as asked): started in a tmux
# pane on the built-in modem, left alone once the terminal runs. CPU from /proc/<pid>/stat
# (user + system ticks); wake-ups from the context switches of all its threads
# (/proc/<pid>/task/*/status, voluntary and involuntary), each switch being one sleep ended.
# Usage: bench/idle_cpu.sh [path/to/corvane] [seconds]
set -euo pipefail
bin=${1:-build/release/corvane}
secs=${2:-30}
dir=$(mktemp -d)
sock="corvane-idle-$$"
trap 'tmux -L $sock kill-server 2>/dev/null; rm -rf "$dir"' EXIT
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 "env CORVANE=$dir $bin"
for _ in $(seq 100); do pid=$(pgrep -f "^$bin" | head -1 || true); [ -n "$pid" ] && break; sleep 0.1; done
[ -n "${pid:-}" ] || { echo "corvane did not start" >&2; exit 1; }
# Past the graphics title (it takes a key sent while it shows, after its slide), then past
# the about screen (it takes keys after three seconds), then let the start-up (setup
# string) finish before measuring.
for _ in $(seq 100); do tmux -L "$sock" capture-pane -p -e | grep -q $'\e\\[[0-9;]*[1-9][0-9;]*m' && break; sleep 0.1; done
tmux -L "$sock" send-keys Enter
for _ in $(seq 100); do tmux -L "$sock" capture-pane -p | grep -q 'Press any key' && break; sleep 0.1; done
tmux -L "$sock" send-keys Enter
for _ in $(seq 100); do tmux -L "$sock" capture-pane -p | grep -q '^OK' && break; sleep 0.1; done
hz=$(getconf CLK_TCK)
read_cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
# Threads that come and go in the meantime are counted by what each had when seen.
read_switches() {
  cat /proc/"$pid"/task/*/status 2>/dev/null |
    awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n += $2 } END { print n + 0 }'
}
threads() { ls /proc/"$pid"/task | wc -l; }
before=$(read_cpu)
switches_before=$(read_switches)
sleep "$secs"
after=$(read_cpu)
switches_after=$(read_switches)
awk -v t=$((after - before)) -v hz="$hz" -v s="$secs" -v w=$((switches_after - switches_before)) -v n="$(threads)" \
  'BEGIN {
    cpu = t / hz
    printf "idle CPU: %.3f s over %d s = %.3f%% of one core\n", cpu, s, 100 * cpu / s
    printf "wake-ups: %d over %d s = %.2f per second (%d threads)\n", w, s, w / s, n
  }'
