#!/usr/bin/env bash
# CPU time of an idle Corvane over 10 seconds: started in a tmux pane on the built-in modem,
# left alone once the terminal runs, measured from /proc/<pid>/stat (user + system ticks).
# Usage: bench/idle_cpu.sh [path/to/corvane] [seconds]
set -euo pipefail
bin=${1:-build/release/corvane}
secs=${2:-10}
dir=$(mktemp -d)
sock="corvane-idle-$$"
trap 'tmux -L $sock kill-server 2>/dev/null; rm -rf "$dir"' EXIT
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 "env CORVANE=$dir $bin"
for _ in $(seq 100); do pid=$(pgrep -f "^$bin" | head -1 || true); [ -n "$pid" ] && break; sleep 0.1; done
[ -n "${pid:-}" ] || { echo "corvane did not start" >&2; exit 1; }
# Past the about screen (it takes keys after three seconds), then let the start-up (setup
# string) finish before measuring.
for _ in $(seq 100); do tmux -L "$sock" capture-pane -p | grep -q 'Press any key' && break; sleep 0.1; done
tmux -L "$sock" send-keys Enter
for _ in $(seq 100); do tmux -L "$sock" capture-pane -p | grep -q '^OK' && break; sleep 0.1; done
hz=$(getconf CLK_TCK)
read_cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(read_cpu)
sleep "$secs"
after=$(read_cpu)
awk -v t=$((after - before)) -v hz="$hz" -v s="$secs" \
  'BEGIN { cpu = t / hz; printf "idle CPU: %.3f s over %d s = %.3f%% of one core\n", cpu, s, 100 * cpu / s }'
