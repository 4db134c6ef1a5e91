#!/usr/bin/env bash
# Captures the vttest screens vt_emulations_test.sh replays: vttest runs in an 80x24 tmux
# pane under `script`, which logs every byte vttest writes; the menus are walked with keys
# and the log is cut at the file size each key left it at. Run once by hand (needs vttest,
# tmux and util-linux script); the .bin files it writes are kept in git.
#   leading_zeros.bin  menu 1, its sixth screen ("Test of leading zeros in ESC sequences.")
#   vt52_mode.bin      menu 7, its first screen (the rectangle), vttest's echo of "7" cut
#   vt52_identify.bin  menu 7, the IDENTIFY screen up to its ESC Z
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
server="vttest-capture-$$"
trap 'tmux -L "$server" kill-server 2>/dev/null; rm -rf "$work"' EXIT

log="$work/vttest.log"
tmux -L "$server" -f /dev/null new-session -d -x 80 -y 24 "script -f -q -O $log -c vttest; sleep 600"
size() { stat -c %s "$log" 2>/dev/null || echo 0; }
# Waits until vttest has stopped writing (the log keeps its size for half a second).
settle() {
  local before=-1 now
  while now=$(size); [ "$now" != "$before" ]; do before=$now; sleep 0.5; done
  echo "$now"
}
keys() { tmux -L "$server" send-keys "$@"; settle; }
cut_log() { dd if="$log" bs=1 skip="$1" count=$(($2 - $1)) status=none; }

settle >/dev/null
keys 1 Enter >/dev/null                  # the first screen of menu 1
for _ in 2 3 4 5; do keys Enter >/dev/null; done
start=$(size)
end=$(keys Enter)                        # the sixth: leading zeros
cut_log "$start" "$end" >"$out/leading_zeros.bin"
start=$(keys Enter)                      # back at the menu
end=$(keys 7 Enter)                      # the VT52 rectangle
cut_log "$start" "$end" | tail -c +4 >"$out/vt52_mode.bin"
start=$(keys Enter)                      # the character sets
end=$(keys Enter)                        # IDENTIFY: vttest now waits for the answer
cut_log "$start" "$end" >"$out/vt52_identify.bin"
tmux -L "$server" send-keys -l $'\e/Z'
keys Enter >/dev/null
keys 0 Enter >/dev/null
