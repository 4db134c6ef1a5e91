#!/usr/bin/env bash
# ZMODEM through the whole program: a download with PgDn and an upload with PgUp, the box
# display on, Corvane in a tmux pane, lrzsz on the far side behind a socketpair (socat EXEC,
# see TRANSFERS.md); beside it, in the same run, sz to rz over the same kind of link (sz on
# a pseudo-terminal made by socat, rz behind its EXEC). Reports time, MB/s, the ratio to
# lrzsz and CPU of each side (Corvane's from /proc/<pid>/stat, lrzsz's from /usr/bin/time).
#
# Also in the same run, on a second link made and served exactly as the program's (socat's
# pseudo-terminal, the same far-side loop behind the socketpair, the same time stamps):
# Corvane's engines alone (zmodem_bench --on-line), without the program around them, in
# both directions, and rz in Corvane's place for the download's direction (sz behind the
# socketpair, rz on the pseudo-terminal; the first reference carries the data the other way
# through the pseudo-terminal). The summary gives each Corvane transfer's speed as a ratio
# to the engine alone and to both lrzsz pairs.
#
#   bench/transfer_keys_bench.sh CORVANE_BIN [SIZE_MIB] [RUNS]
#
# CORVANE_BIN is the corvane binary of a Release build; zmodem_bench is taken from the same
# build's bench/ (ZMODEM_BENCH overrides; without it the engine figures are left out). Each
# case runs RUNS times (default 3), the cases taking turns; the summary uses the medians, and
# for the program against the engine alone also the median of each round's own ratio.
# The time of every transfer on the two links runs from the start of the far side's program
# until it has exited (the box's hold after that is not counted; a key ends it).
set -uo pipefail

BIN=${1:?usage: transfer_keys_bench.sh CORVANE_BIN [SIZE_MIB] [RUNS]}
BIN=$(readlink -f "$BIN")
[ -x "$BIN" ] || { echo "no corvane binary at $1"; exit 1; }
SIZE=${2:-32}
RUNS=${3:-3}
ENGINE=${ZMODEM_BENCH:-$(dirname "$BIN")/bench/zmodem_bench}
# The port speed the program runs with on a fresh set-up: the engines scale their waits by
# it (and on a serial line or a telnet call their writes), so the engine alone runs at the same.
SPEED=2400
# And the queue sizes it opens its port with (its settings' receive and transmit buffers).
QUEUES=12000,4000
[ -x "$ENGINE" ] || { echo "no zmodem_bench at $ENGINE: engine figures left out"; ENGINE=; }
for p in sz rz socat tmux; do command -v "$p" >/dev/null || { echo "missing $p"; exit 1; }; done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (package time)"; exit 1; }

W=$(mktemp -d "${TMPDIR:-/tmp}/corvane-keybench.XXXXXX")
T="corvane-bench-$$"
trap 'tmux -L "$T" kill-server 2>/dev/null; kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$W"' EXIT
mkdir -p "$W/remote" "$W/local" "$W/home" "$W/ref"
head -c $((SIZE * 1048576)) /dev/urandom >"$W/remote/down.bin"
head -c $((SIZE * 1048576)) /dev/urandom >"$W/local/up.bin"

now() { date +%s.%N; }
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : 0 }'; }
mbs() { awk -v t="$1" -v n="$SIZE" 'BEGIN { printf "%.2f", n * 1.048576 / t }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }
until_true() {  # SECONDS COMMAND...
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -ge $deadline ] && return 1; sleep 0.02; done
}
screen() { tmux -L "$T" capture-pane -p; }
shows() { screen | grep -qE -- "$1"; }
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
lrzsz_cpu() { tail -1 "$1" | awk -F/ '{ printf "%.2f", $1 + $2 }'; }

# The far side: a loop behind the socketpair running one command at a time from the gate.
mkfifo "$W/gate"
cat >"$W/peer.sh" <<'PEER'
cd "$1" || exit 1
while :; do
  read -r cmd <"$2" || continue
  bash -c "$cmd"
done
PEER
socat pty,raw,echo=0,link="$W/com" EXEC:"bash $W/peer.sh $W/remote $W/gate" 2>/dev/null &
until_true 10 test -e "$W/com" || { echo "no line"; exit 1; }
# The second link, for the engine alone and rz in Corvane's place, served the same way.
if [ -n "$ENGINE" ]; then
  mkdir -p "$W/eremote" "$W/elocal" "$W/ref2"
  ln "$W/remote/down.bin" "$W/eremote/down.bin"
  mkfifo "$W/egate"
  socat pty,raw,echo=0,link="$W/eng" EXEC:"bash $W/peer.sh $W/eremote $W/egate" 2>/dev/null &
  until_true 10 test -e "$W/eng" || { echo "no second line"; exit 1; }
  # Held open between its transfers, as the program holds its line: socat ends the link
  # when the last opener of its pseudo-terminal goes.
  exec 9<>"$W/eng"
fi

# Runs FAR on the far side of the link whose gate is GATE, and waits for its end: FAR_SECS
# is its life, from stamps its shell writes just before and after it (neither the gate's
# hand-over nor the wait here is counted), and its CPU is in $W/far.cpu.
far_side() {  # GATE FAR
  rm -f "$W/far.done"
  echo "date +%s.%N >$W/far.start; /usr/bin/time -o $W/far.cpu -f %U/%S $2; date +%s.%N >$W/far.end;" \
    "touch $W/far.done" >"$1"
  until_true 600 test -e "$W/far.done" || return 1
  FAR_SECS=$(awk -v s="$(cat "$W/far.start")" -v e="$(cat "$W/far.end")" 'BEGIN { printf "%.3f", e - s }')
}

cd "$W/local" || exit 1
tmux -L "$T" -f /dev/null new-session -d -x 80 -y 25 \
  "env CORVANE=$W/home CORVANE_COM1=$W/com $BIN 2>$W/stderr"
# The graphics title first: it takes a key sent while it shows, after its slide.
title_shown() { tmux -L "$T" capture-pane -p -e | grep -q $'\e\\[[0-9;]*[1-9][0-9;]*m'; }
until_true 15 title_shown || { echo "Corvane did not start"; exit 1; }
tmux -L "$T" send-keys Enter
until_true 15 shows 'Press any key to continue' || { echo "Corvane did not start"; exit 1; }
tmux -L "$T" send-keys Enter
until_true 10 shows 'Alt F1 Help' || { echo "no terminal"; exit 1; }
PID=$(pgrep -f "^$BIN" -n)

# One transfer through the program: KEY, menu item, then NAME when given; FAR starts after.
through_corvane() {  # LABEL KEY DOWNS NAME FAR CHECK_A CHECK_B
  local label=$1 key=$2 downs=$3 name=$4 far=$5 a=$6 b=$7 i
  tmux -L "$T" send-keys "$key"
  until_true 10 shows 'Transfer Menu' || { echo "no menu"; exit 1; }
  for ((i = 0; i < downs; i++)); do tmux -L "$T" send-keys Down; done
  tmux -L "$T" send-keys Enter
  if [ -n "$name" ]; then
    until_true 10 shows 'File Name=>' || { echo "no name box"; exit 1; }
    tmux -L "$T" send-keys -l "$name"
    tmux -L "$T" send-keys Enter
  fi
  until_true 10 shows 'PROTOCOL: ZMODEM' || { echo "no ZMODEM box"; exit 1; }
  local before after
  before=$(ticks "$PID")
  far_side "$W/gate" "$far" || { echo "$label did not end"; exit 1; }
  until_true 10 shows 'LAST MESSAGE' || true
  after=$(ticks "$PID")
  until_true 20 shows 'LAST MESSAGE: Successful' || echo "$label: no success shown"
  tmux -L "$T" send-keys q
  until_true 10 sh -c "! tmux -L $T capture-pane -p | grep -q PROTOCOL:"
  local ok=identical
  cmp -s "$a" "$b" || ok=DIFFERS
  RESULT_SECS=$FAR_SECS
  printf "%-34s %7s MB/s %7s s   CPU Corvane %5.2f s  %s %5s s   %s\n" "$label" \
    "$(mbs "$RESULT_SECS")" "$RESULT_SECS" \
    "$(awk -v a="$after" -v b="$before" -v hz="$hz" 'BEGIN { print (a - b) / hz }')" "${far%% *}" \
    "$(lrzsz_cpu "$W/far.cpu")" "$ok"
}

# sz to rz on the same kind of link: sz on the pseudo-terminal, rz behind the socketpair.
# sz's closing flush on the pseudo-terminal loses its "OO" (TRANSFERS.md), and rz then waits
# 30 s for it with the file already whole, so the time runs until sz has exited, as it does
# for the download through Corvane. Every lrzsz program runs with -q, as in zmodem_bench:
# without it each one writes two progress lines per kilobyte to its stderr, which costs it
# CPU that is not the transfer's.
lrzsz_pair() {
  (cd "$W/ref" && exec socat pty,raw,echo=0,link="$W/ref.line" EXEC:"/usr/bin/time -o $W/rz.cpu -f %U/%S rz -q -y" 2>/dev/null) &
  local far=$!
  until_true 10 test -e "$W/ref.line"
  local start end
  start=$(now)
  (cd "$W/remote" && /usr/bin/time -o "$W/sz.cpu" -f %U/%S sz -q down.bin <"$W/ref.line" >"$W/ref.line" 2>/dev/null) &
  local near=$!
  wait "$near"
  end=$(now)
  sleep 0.3
  # rz is gone already when it heard sz's "OO"; else it waits for it and is stopped here.
  local timer rzpid=""
  timer=$(pgrep -P "$far")
  [ -n "$timer" ] && rzpid=$(pgrep -P "$timer")
  [ -n "$rzpid" ] && kill "$rzpid" 2>/dev/null
  wait "$far" 2>/dev/null
  local ok=identical
  cmp -s "$W/ref/down.bin" "$W/remote/down.bin" || ok=DIFFERS
  REF_SECS=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')
  printf "%-34s %7s MB/s %7s s   CPU sz %5s s  rz %5s s   %s\n" "sz -> rz (reference)" \
    "$(mbs "$REF_SECS")" "$REF_SECS" \
    "$(lrzsz_cpu "$W/sz.cpu")" "$(lrzsz_cpu "$W/rz.cpu")" "$ok"
}

# The rest of a transfer on the second link once its near side runs as NEAR: FAR on the far
# side, then SENT compared with GOT (which goes). Sets NEAR_MBS and NEAR_OK.
finish_on_second_link() {  # NEAR FAR SENT GOT
  far_side "$W/egate" "$2" || { echo "$2 on the second link did not end"; exit 1; }
  wait "$1"
  NEAR_OK=identical
  cmp -s "$3" "$4" || NEAR_OK=DIFFERS
  rm -f "$4"
  NEAR_MBS=$(mbs "$FAR_SECS")
}

# One transfer of the engine alone on the second link (receive: sz there sends down.bin;
# send: rz there takes up.bin): prints its row and sets ENGINE_MBS.
engine_alone() {  # receive|send
  local far="sz -q down.bin" check=("$W/remote/down.bin" "$W/elocal/down.bin") what=(--receive-into "$W/elocal")
  if [ "$1" = send ]; then
    far="rz -q -y" check=("$W/local/up.bin" "$W/eremote/up.bin") what=(--send-file "$W/local/up.bin")
  fi
  rm -f "$W/eng.out"
  "$ENGINE" --on-line "$W/eng" "${what[@]}" --speed "$SPEED" --queues "$QUEUES" >"$W/eng.out" &
  local engine=$!
  # What the far side sends before the port is open could be lost: it starts after.
  until_true 10 grep -q '^open' "$W/eng.out" || { echo "engine alone did not start"; exit 1; }
  finish_on_second_link "$engine" "$far" "${check[@]}"
  ENGINE_MBS=$NEAR_MBS
  printf "  %-32s %7s MB/s %7s s   CPU engine  %5s s  %s %5s s   %s\n" "engine alone $1" "$ENGINE_MBS" "$FAR_SECS" \
    "$(awk '$1 == "engine" { print $4 }' "$W/eng.out")" "${far%% *}" "$(lrzsz_cpu "$W/far.cpu")" "$NEAR_OK"
}

# rz in Corvane's place for the download: on the second link's pseudo-terminal, sz behind
# its socketpair. Sets LRZSZ_MBS.
rz_near() {
  (cd "$W/ref2" && exec /usr/bin/time -o "$W/rznear.cpu" -f %U/%S rz -q -y <"$W/eng" >"$W/eng") &
  local near=$!
  until_true 10 pgrep -x rz >/dev/null || { echo "rz did not start"; exit 1; }
  finish_on_second_link "$near" "sz -q down.bin" "$W/remote/down.bin" "$W/ref2/down.bin"
  LRZSZ_MBS=$NEAR_MBS
  printf "  %-32s %7s MB/s %7s s   CPU sz      %5s s  rz %5s s   %s\n" "sz -> rz, rz in Corvane's place" "$LRZSZ_MBS" \
    "$FAR_SECS" "$(lrzsz_cpu "$W/far.cpu")" "$(lrzsz_cpu "$W/rznear.cpu")" "$NEAR_OK"
}

echo "ZMODEM, $SIZE MiB of random bytes, box display on, $(nproc) cores, $RUNS runs of each case"
REFS="" DOWNS="" UPS="" E_DOWNS="" E_UPS="" E_REFS="" R_DOWNS="" R_UPS="" R_RZ=""
program_round() {
  lrzsz_pair
  REFS+=" $(mbs "$REF_SECS")"
  through_corvane "PgDn ZMODEM <- sz" NPage 7 "" "sz -q down.bin" "$W/remote/down.bin" "$W/local/down.bin"
  DOWNS+=" $(mbs "$RESULT_SECS")"
  DOWN_SECS=$RESULT_SECS
  through_corvane "PgUp ZMODEM -> rz" PPage 7 "up.bin" "rz -q -y" "$W/local/up.bin" "$W/remote/up.bin"
  UPS+=" $(mbs "$RESULT_SECS")"
  UP_SECS=$RESULT_SECS
  rm -f "$W/local/down.bin" "$W/remote/up.bin"
}
engine_round() {
  engine_alone receive  # the engine alone <- sz
  E_DOWNS+=" $ENGINE_MBS"
  E_DOWN_MBS=$ENGINE_MBS
  rz_near  # sz -> rz in the download's direction
  E_REFS+=" $LRZSZ_MBS"
  E_REF_MBS=$LRZSZ_MBS
  engine_alone send  # the engine alone -> rz
  E_UPS+=" $ENGINE_MBS"
  E_UP_MBS=$ENGINE_MBS
}
for ((run = 1; run <= RUNS; run++)); do
  if [ -z "$ENGINE" ]; then
    program_round
    continue
  fi
  # The engine alone goes first in every other round, so that neither side always follows
  # the same case.
  if ((run % 2 == 0)); then engine_round; program_round; else program_round; engine_round; fi
  # The same round's figures side by side: the machine's speed drifts between rounds more
  # than the program costs, so the ratios within each round say more than those of medians.
  R_DOWNS+=" $(ratio "$(mbs "$DOWN_SECS")" "$E_DOWN_MBS")"
  R_UPS+=" $(ratio "$(mbs "$UP_SECS")" "$E_UP_MBS")"
  R_RZ+=" $(ratio "$(mbs "$DOWN_SECS")" "$E_REF_MBS")"
done
ref=$(median <<<"$REFS") down=$(median <<<"$DOWNS") up=$(median <<<"$UPS")
echo "medians, MB/s: sz -> rz $ref, PgDn $down, PgUp $up"
awk -v r="$ref" -v d="$down" -v u="$up" \
  'BEGIN { printf "speed ratio to sz -> rz: download %.2f, upload %.2f (1.00 = as fast as lrzsz)\n", d / r, u / r }'
if [ -n "$ENGINE" ]; then
  e_down=$(median <<<"$E_DOWNS") e_up=$(median <<<"$E_UPS") e_ref=$(median <<<"$E_REFS")
  echo "medians, MB/s: engine alone <- sz $e_down, engine alone -> rz $e_up, sz -> rz in the download's direction $e_ref"
  awk -v d="$down" -v u="$up" -v ed="$e_down" -v eu="$e_up" -v er="$e_ref" 'BEGIN {
    printf "speed ratio to the engine alone: download %.2f, upload %.2f (1.00 = the program costs nothing)\n", d / ed, u / eu
    printf "speed ratio of the download to sz -> rz in its direction: %.2f; of the engine alone: %.2f\n", d / er, ed / er }'
  echo "per round, the program to the engine alone: download$R_DOWNS; upload$R_UPS"
  echo "medians of those: download $(median <<<"$R_DOWNS"), upload $(median <<<"$R_UPS")"
  echo "per round, the download to rz in Corvane's place:$R_RZ; median $(median <<<"$R_RZ")"
fi
