#!/usr/bin/env bash
# XMODEM and YMODEM between Corvane's engines (xymodem_tool) and lrzsz (sx, sb, rx, rb),
# both directions, over a pseudo-terminal. lrzsz runs behind noisy_relay, which gives it a
# socketpair (its closing tcflush then loses nothing) and Corvane a pseudo-terminal; with
# noise options the relay damages the line. Every received file is compared byte for byte.
#
#   xymodem_interop_test.sh TOOL RELAY [clean|noisy|all]
set -uo pipefail

TOOL=${1:?xymodem_tool}
RELAY=${2:?noisy_relay}
WHICH=${3:-all}
for p in sx sb rx rb socat; do
  command -v "$p" >/dev/null || { echo "SKIP: $p not installed (scripts/install-deps.sh)"; exit 0; }
done

W=$(mktemp -d /tmp/corvane-xyi.XXXXXX)
PIDS=""
cleanup() {
  local pid
  for pid in $PIDS; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$W"
}
trap cleanup EXIT

FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }

# Fixtures: block-boundary sizes, 1 MiB of random bytes, and bytes that tempt flow control.
mkdir -p "$W/src"
head -c 1 /dev/urandom >"$W/src/one.bin"
head -c 4096 /dev/urandom >"$W/src/k4.bin"        # an exact multiple of 1024
head -c 5000 /dev/urandom >"$W/src/tail.bin"      # 4 x 1024 + a short tail
: >"$W/src/empty.bin"
head -c 1048576 /dev/urandom >"$W/src/big.bin"
python3 -c '
import random, sys
r = random.Random(7)
sys.stdout.buffer.write(bytes(r.choice([0x18, 0x11, 0x13, 0xFF, 0x18, 0x11, 0x13, 0xFF, r.randrange(256)]) for _ in range(30000)))
' >"$W/src/esc.bin"

# Runs one case: lrzsz (in $peer_dir, behind the relay) and the tool on the relay's line.
#   run NAME TIMEOUT "RELAY_OPTIONS" "TOOL_ARGS" PEER_DIR LRZSZ_COMMAND...
# Sets $tool_rc, $peer_rc and $tool_out.
run() {
  local name=$1 limit=$2 relay_opts=$3 tool_args=$4 peer_dir=$5
  shift 5
  local link="$W/line.$name"
  # shellcheck disable=SC2086
  timeout "$limit" "$RELAY" --link "$link" --cd "$peer_dir" $relay_opts -- "$@" >"$W/$name.relay.out" 2>"$W/$name.relay.err" &
  local relay=$!
  local i
  for i in $(seq 1 200); do [ -e "$link" ] && break; sleep 0.01; done
  local started=$SECONDS
  set -f  # a batch pattern in the arguments is the tool's to expand
  # shellcheck disable=SC2086
  tool_out=$(timeout "$limit" "$TOOL" --line "$link" $tool_args 2>"$W/$name.tool.err")
  tool_rc=$?
  set +f
  wait "$relay"
  peer_rc=$?
  echo "$name: $tool_out, lrzsz $peer_rc, $((SECONDS - started)) s"
}

# Single-file receivers keep the sender's padding: the data, then only padding bytes, up to
# the padded length the sender's block sizes give.
padded_size() {  # SIZE BLOCKS: 128 (128-byte blocks), corvane1k (1024, tail in 128), sx1k
  local size=$1 kind=$2 n=0 r=$1
  case "$kind" in
    128) ;;
    corvane1k) n=$((size / 1024 * 1024)); r=$((size % 1024)) ;;
    # sx -k keeps 1024-byte blocks while more than 896 bytes remain.
    sx1k) while [ "$r" -gt 896 ]; do n=$((n + 1024)); r=$((r - 1024)); done ;;
  esac
  [ "$r" -gt 0 ] && n=$((n + (r + 127) / 128 * 128))
  echo "$n"
}

same_prefix() {  # RECEIVED ORIGINAL PADBYTE BLOCKS
  local got=$1 want=$2 pad=$3
  local size padded
  size=$(stat -c %s "$want")
  padded=$(padded_size "$size" "$4")
  [ "$(stat -c %s "$got")" -eq "$padded" ] || return 1
  cmp -s -n "$size" "$got" "$want" || return 1
  [ "$padded" -eq "$size" ] && return 0
  tail -c $((padded - size)) "$got" | od -An -v -tx1 | tr -s ' \n' '\n' | grep -v "^$" | grep -qv "^$pad$" && return 1
  return 0
}

expect_ok() {  # NAME
  [ "$tool_rc" -eq 0 ] || fail "$1: Corvane ended with $tool_out ($(tail -c 300 "$W/$1.tool.err"))"
  [ "$peer_rc" -eq 0 ] || fail "$1: lrzsz exit status $peer_rc ($(tr '\r' '\n' <"$W/$1.relay.err" | tail -3))"
}

clean_cases() {
  local files="one.bin k4.bin tail.bin empty.bin esc.bin"
  # --- lrzsz sends, Corvane receives.
  local single
  # x_1kg: sx takes "G" for "C" and waits for ACKs; the G receiver notices (one time-out).
  for single in "x_sum:0:--checksum:" "x_crc:0::" "x_1k:4::-k" "x_1k_menu_ymodem:1::-k" "x_1kg:5::-k"; do
    IFS=: read -r name protocol flag sxflag <<<"$single"
    mkdir -p "$W/$name"
    run "$name" 60 "" "--protocol $protocol $flag --receive $W/$name/got.bin" "$W/src" sx -q $sxflag tail.bin
    expect_ok "$name"
    # sx pads with SUB; with 1K blocks it keeps 1024-byte blocks while more than 896 bytes remain.
    local blocks=128
    [ -n "$sxflag" ] && blocks=sx1k
    same_prefix "$W/$name/got.bin" "$W/src/tail.bin" 1a $blocks || fail "$name: received file differs"
  done

  local batch
  for batch in "yb_one:2:-k:tail.bin" "yb_128:2::$files" "yb_1k:2:-k:$files" "yb_big:2:-k:big.bin" \
               "yg_one:6:-k:tail.bin" "yg_batch:6:-k:$files big.bin"; do
    IFS=: read -r name protocol sbflag list <<<"$batch"
    mkdir -p "$W/$name"
    # shellcheck disable=SC2086
    run "$name" 90 "" "--protocol $protocol --receive $W/$name" "$W/src" sb -q $sbflag $list
    expect_ok "$name"
    local f
    for f in $list; do cmp -s "$W/$name/$f" "$W/src/$f" || fail "$name: $f differs"; done
  done

  # --- Corvane sends, lrzsz receives.
  for single in "sx_sum:0::" "sx_crc:0:-c:" "sx_1k:4:-c:" "sx_1k_menu_ymodem:1:-c:"; do
    IFS=: read -r name protocol rxflag _ <<<"$single"
    mkdir -p "$W/$name"
    run "$name" 60 "" "--protocol $protocol --send $W/src/tail.bin" "$W/$name" rx -q $rxflag got.bin
    expect_ok "$name"
    local blocks=corvane1k
    [ "$protocol" = 0 ] && blocks=128
    same_prefix "$W/$name/got.bin" "$W/src/tail.bin" 00 $blocks || fail "$name: received file differs"
  done

  for batch in "sb_one:tail.bin" "sb_batch:*.bin"; do
    IFS=: read -r name pattern <<<"$batch"
    mkdir -p "$W/$name"
    run "$name" 90 "" "--protocol 2 --send $W/src/$pattern" "$W/$name" rb -y -q
    expect_ok "$name"
    local f
    for f in $(cd "$W/src" && ls $pattern); do cmp -s "$W/$name/$f" "$W/src/$f" || fail "$name: $f differs"; done
  done

  # --- Streaming senders: no lrzsz receiver invites with "G", so Corvane's own receiver.
  for single in "g_x1k:5:tail.bin" "g_batch:6:*.bin"; do
    IFS=: read -r name protocol pattern <<<"$single"
    mkdir -p "$W/$name"
    socat pty,raw,echo=0,link="$W/$name.a" pty,raw,echo=0,link="$W/$name.b" 2>/dev/null &
    local socat_pid=$!
    PIDS="$PIDS $socat_pid"
    local i
    for i in $(seq 1 200); do [ -e "$W/$name.a" ] && [ -e "$W/$name.b" ] && break; sleep 0.01; done
    local target="$W/$name"
    [ "$protocol" = 5 ] && target="$W/$name/tail.bin"
    timeout 60 "$TOOL" --line "$W/$name.b" --protocol "$protocol" --receive "$target" >"$W/$name.recv" 2>&1 &
    local receiver=$!
    tool_out=$(timeout 60 "$TOOL" --line "$W/$name.a" --protocol "$protocol" --send "$W/src/$pattern" 2>&1)
    tool_rc=$?
    wait "$receiver"
    peer_rc=$?
    kill "$socat_pid" 2>/dev/null
    [ "$tool_rc" -eq 0 ] || fail "$name: sender ended with $tool_out"
    [ "$peer_rc" -eq 0 ] || fail "$name: receiver ended with $(cat "$W/$name.recv")"
    if [ "$protocol" = 5 ]; then
      same_prefix "$W/$name/tail.bin" "$W/src/tail.bin" 00 corvane1k || fail "$name: received file differs"
    else
      for f in $(cd "$W/src" && ls $pattern); do cmp -s "$W/$name/$f" "$W/src/$f" || fail "$name: $f differs"; done
    fi
  done

  # --- Cancels: Ctrl-X on Corvane's side, sending and receiving.
  mkdir -p "$W/cancel_local_receive" "$W/cancel_local_send"
  run cancel_local_send 60 "" "--protocol 2 --cancel-after-blocks 20 --send $W/src/big.bin" "$W/cancel_local_send" rb -y -q
  [ "$tool_out" = SWCLOCALABORT ] || fail "cancel_local_send: Corvane ended with $tool_out"
  [ "$peer_rc" -ne 0 ] || fail "cancel_local_send: rb reported success"
  run cancel_local_receive 60 "" "--protocol 2 --cancel-after-blocks 20 --receive $W/cancel_local_receive" "$W/src" sb -k -q big.bin
  [ "$tool_out" = SWCLOCALABORT ] || [ "$tool_out" = SWCABORT ] || fail "cancel_local_receive: Corvane ended with $tool_out"
  [ "$peer_rc" -ne 0 ] || fail "cancel_local_receive: sb reported success"
  # lrzsz interrupted half-way cancels (CAN CAN ...): the far side's cancel.
  head -c 20000000 /dev/urandom >"$W/src/huge.bin"
  mkdir -p "$W/peer_cancels_send" "$W/peer_cancels_receive"
  run peer_cancels_send 60 "" "--protocol 2 --receive $W/peer_cancels_send" "$W/src" timeout -s INT 0.5 sb -k -q huge.bin
  [ "$tool_out" = SWCREMOTEABORT ] || fail "peer_cancels_send: Corvane ended with $tool_out"
  run peer_cancels_receive 60 "" "--protocol 2 --send $W/src/huge.bin" "$W/peer_cancels_receive" timeout -s INT 0.5 rb -y -q
  [ "$tool_out" = SWCREMOTEABORT ] || fail "peer_cancels_receive: Corvane ended with $tool_out"
  rm -f "$W/src/huge.bin"
  local kept
  kept=$(stat -c %s "$W/peer_cancels_send/huge.bin" 2>/dev/null || echo 0)
  [ "$kept" -gt 0 ] || fail "peer_cancels_send: nothing kept"
  kept=$(stat -c %s "$W/cancel_local_receive/big.bin" 2>/dev/null || echo 0)
  [ "$kept" -gt 0 ] && [ "$kept" -lt 1048576 ] && cmp -s -n "$kept" "$W/cancel_local_receive/big.bin" "$W/src/big.bin" \
    || fail "cancel_local_receive: kept $kept bytes, not a true prefix"
}

# Through line noise the acknowledged protocols end with an identical file or an error code,
# never with success and a damaged file, and never hang.
noisy_cases() {
  head -c 200000 /dev/urandom >"$W/src/mid.bin"
  local noise="--flip 2e-5 --drop 1e-5 --dup 1e-5 --skip 200"
  local rows="n_yb_recv:2:recv:1:sb -k -q mid.bin
n_x1k_recv:4:recv:2:sx -k -q mid.bin
n_yb_send:2:send:3:rb -y -q
n_x_send:0:send:4:rx -c -q mid.bin"
  local name protocol way seed cmd
  while IFS=: read -r name protocol way seed cmd; do
    mkdir -p "$W/$name"
    (
      if [ "$way" = recv ]; then
        target="$W/$name"
        [ "$protocol" != 2 ] && target="$W/$name/mid.bin"
        # shellcheck disable=SC2086
        run "$name" 240 "$noise --seed $seed" "--protocol $protocol --receive $target" "$W/src" $cmd
      else
        # shellcheck disable=SC2086
        run "$name" 240 "$noise --seed $seed" "--protocol $protocol --send $W/src/mid.bin" "$W/$name" $cmd
      fi
      echo "$tool_rc $peer_rc $tool_out" >"$W/$name.result"
    ) &
  done <<<"$rows"
  # Corvane on both ends, the relay between two pseudo-terminals; c_acks damages only the
  # receiver's answers, at 1 in 100.
  local pair
  for pair in c_x1k:4:6 c_yb:2:7 c_acks:4:9; do
    IFS=: read -r name protocol seed <<<"$pair"
    mkdir -p "$W/$name"
    local this_noise="$noise"
    [ "$name" = c_acks ] && this_noise="--only b2a --flip 1e-2 --drop 5e-3 --dup 5e-3"
    (
      # shellcheck disable=SC2086
      timeout 240 "$RELAY" --link "$W/$name.a" --link-b "$W/$name.b" $this_noise --seed "$seed" 2>"$W/$name.relay.err" &
      relay=$!
      for i in $(seq 1 200); do [ -e "$W/$name.a" ] && [ -e "$W/$name.b" ] && break; sleep 0.01; done
      target="$W/$name"
      [ "$protocol" != 2 ] && target="$W/$name/mid.bin"
      timeout 240 "$TOOL" --line "$W/$name.b" --protocol "$protocol" --receive "$target" >"$W/$name.recv" 2>&1 &
      receiver=$!
      sent=$(timeout 240 "$TOOL" --line "$W/$name.a" --protocol "$protocol" --send "$W/src/mid.bin" 2>&1)
      sent_rc=$?
      wait "$receiver"
      received_rc=$?
      kill "$relay" 2>/dev/null
      wait "$relay" 2>/dev/null
      echo "$received_rc $sent_rc $(cat "$W/$name.recv") (sender $sent)" >"$W/$name.result"
    ) &
  done
  wait
  for pair in c_x1k:4 c_yb:2 c_acks:4; do
    IFS=: read -r name protocol <<<"$pair"
    local received_rc sent_rc said complete=1
    read -r received_rc sent_rc said <"$W/$name.result"
    if [ "$protocol" = 2 ]; then
      cmp -s "$W/$name/mid.bin" "$W/src/mid.bin" || complete=0
    else
      same_prefix "$W/$name/mid.bin" "$W/src/mid.bin" 00 corvane1k || complete=0
    fi
    [ "$received_rc" = 124 ] || [ "$sent_rc" = 124 ] && fail "$name: hung"
    [ "$received_rc" = 0 ] && [ $complete = 0 ] && fail "$name: success with a damaged file"
    echo "$name: receiver $said, file $([ $complete = 1 ] && echo identical || echo incomplete);" \
      "$(grep -h 'noisy_relay' "$W/$name.relay.err" | sed 's/noisy_relay //' | tr '\n' ' ')"
  done
  while IFS=: read -r name protocol way seed cmd; do
    local tool_rc peer_rc said
    read -r tool_rc peer_rc said <"$W/$name.result"
    local got="$W/$name/mid.bin" complete=1
    if [ ! -e "$got" ]; then
      complete=0
    elif [ "$protocol" = 2 ]; then
      cmp -s "$got" "$W/src/mid.bin" || complete=0
    elif [ "$way" = recv ]; then
      same_prefix "$got" "$W/src/mid.bin" 1a sx1k || complete=0
    else
      same_prefix "$got" "$W/src/mid.bin" 00 128 || complete=0
    fi
    [ "$tool_rc" = 124 ] || [ "$peer_rc" = 124 ] && fail "$name: hung"
    # Success claimed by Corvane's receiver, or by lrzsz's receiver of Corvane's file.
    if [ "$way" = recv ] && [ "$tool_rc" = 0 ] && [ $complete = 0 ]; then fail "$name: success with a damaged file"; fi
    if [ "$way" = send ] && [ "$peer_rc" = 0 ] && [ $complete = 0 ]; then fail "$name: lrzsz took a damaged file"; fi
    echo "$name: Corvane $said, lrzsz $peer_rc, file $([ $complete = 1 ] && echo identical || echo incomplete);" \
      "$(grep -h 'noisy_relay' "$W/$name.relay.err" | sed 's/noisy_relay //' | tr '\n' ' ')"
  done <<<"$rows"
}

case "$WHICH" in
  clean) clean_cases ;;
  noisy) noisy_cases ;;
  *) clean_cases; noisy_cases ;;
esac

[ "$FAILS" -eq 0 ] && echo "PASS" && exit 0
exit 1
