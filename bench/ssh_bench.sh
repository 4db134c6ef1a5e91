#!/usr/bin/env bash
# SSH calls of the built-in modem, timed against references in the same run, against OpenSSH's
# sshd on loopback (set up as the SSH end-to-end tests do, tests/e2e/ssh_server.sh):
#
#   ssh cat      OpenSSH's client alone: `ssh host cat FILE`, from its first byte to its last
#                (the session's start and end not counted): what the SSH link carries at best
#   corvane ssh  Corvane in a tmux pane, on line over SSH: `sz FILE` typed in the remote
#                shell, ZMODEM's auto-start taking the download (the whole program: modem,
#                port, emulator loop, engine, box display)
#   corvane tel  the same over a telnet call to inetutils telnetd (run by socat) on the same
#                machine, running the same shell
#
# The Corvane times run from sz's start to its end on the remote side (time stamps written
# there by the typed command), so dialing and typing are not counted. Corvane and the clients
# run on one core, the servers (sshd, telnetd and the remote shells) on another (taskset);
# the cases take turns in each of RUNS rounds and the summary gives medians and the ratios of
# the medians.
#
#   bench/ssh_bench.sh CORVANE_BIN [SIZE_MIB] [RUNS]
#
# CORVANE_BIN is the corvane binary of a Release build. Needs root or unprivileged user
# namespaces (for the test sshd's users), tmux, socat, lrzsz, telnetd, openssh-server.
set -uo pipefail

BIN=${1:?usage: ssh_bench.sh CORVANE_BIN [SIZE_MIB] [RUNS]}
CORVANE_BIN=$(readlink -f "$BIN")
export CORVANE_BIN
[ -x "$CORVANE_BIN" ] || { echo "no corvane binary at $1"; exit 1; }
SIZE=${2:-32}
RUNS=${3:-3}
CLIENT_CPU=${CLIENT_CPU:-2}
SERVER_CPU=${SERVER_CPU:-3}
HERE=$(cd "$(dirname "$0")" && pwd)
TELNETD=$(command -v telnetd || echo /usr/sbin/telnetd)
for p in sz socat tmux taskset ssh; do command -v "$p" >/dev/null || { echo "missing $p"; exit 1; }; done
[ -x "$TELNETD" ] || { echo "missing telnetd (inetutils-telnetd)"; exit 1; }

CORVANE_E2E_LIB="$HERE/../tests/e2e/lib.sh"
source "$CORVANE_E2E_LIB"
e2e_init
source "$HERE/../tests/e2e/ssh_server.sh"
ssh_server_init
SSH_AS=(taskset -c "$SERVER_CPU" "${SSH_AS[@]}")
ssh_server_start
ssh_trust_server
head -c $((SIZE * 1048576)) /dev/urandom >"$SSH_REMOTE/down.bin"
chown "$SSH_UID:$SSH_GID" "$SSH_REMOTE/down.bin"
LOCAL="$E2E_DIR/local"
mkdir -p "$LOCAL"

# telnetd with the same kind of shell, in the same directory.
cat >"$E2E_DIR/remote.sh" <<REMOTE
#!/bin/sh
cd '$SSH_REMOTE' && PS1='remote\$ ' exec /bin/sh -i
REMOTE
chmod +x "$E2E_DIR/remote.sh"
TELNET_PORT=$(e2e_free_port)
taskset -c "$SERVER_CPU" socat "TCP-LISTEN:$TELNET_PORT,bind=127.0.0.1,reuseaddr,fork" \
  EXEC:"$TELNETD -h -E $E2E_DIR/remote.sh",nofork 2>/dev/null &
E2E_PIDS="$E2E_PIDS $!"
e2e_until 10 e2e_port_listening "$TELNET_PORT" || { echo "telnetd did not listen"; exit 1; }

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : 0 }'; }
mbs() { awk -v t="$1" -v n="$SIZE" 'BEGIN { printf "%.2f", (t > 0 ? n * 1.048576 / t : 0) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }
now() { date +%s.%N; }

# From the first byte to the last: the session's start and end (sshd's PAM session among
# them) are not the link's speed.
ssh_cat() {
  local bytes=$((SIZE * 1048576)) stamps
  stamps=$(taskset -c "$CLIENT_CPU" ssh -F /dev/null -o BatchMode=yes -o UserKnownHostsFile="$SSH_USER_HOME/.ssh/known_hosts" \
    -o GlobalKnownHostsFile=/dev/null -o IdentitiesOnly=yes -i "$SSH_USER_HOME/.ssh/id_ed25519" \
    -p "$SSH_PORT" tester@127.0.0.1 cat down.bin | {
    head -c 1 >"$LOCAL/cat.bin"
    start=$(now)
    head -c $((bytes - 1)) >>"$LOCAL/cat.bin"
    echo "$start $(now)"
    cat >/dev/null
  })
  cmp -s "$LOCAL/cat.bin" "$SSH_REMOTE/down.bin" || { echo "ssh cat: the copy differs"; exit 1; }
  rm -f "$LOCAL/cat.bin"
  echo "$stamps" | awk '{ printf "%.3f", $2 - $1 }'
}

# One sz in the remote shell of the call on line; prints its seconds.
corvane_sz() {
  rm -f "$SSH_REMOTE/t.start" "$SSH_REMOTE/t.end" "$LOCAL/down.bin"
  e2e_keys -l 'date +%s.%N >t.start; sz down.bin; date +%s.%N >t.end'
  e2e_keys Enter
  e2e_until 600 test -s "$SSH_REMOTE/t.end" || { echo "sz did not end"; exit 1; }
  e2e_wait_screen 'LAST MESSAGE: Successful' 30
  e2e_keys q
  e2e_wait_gone 'PROTOCOL:' 10
  cmp -s "$LOCAL/down.bin" "$SSH_REMOTE/down.bin" || { echo "the ZMODEM download differs"; exit 1; }
  awk -v a="$(cat "$SSH_REMOTE/t.start")" -v b="$(cat "$SSH_REMOTE/t.end")" 'BEGIN { printf "%.3f", b - a }'
}

call() {  # ssh | telnet: dials and waits for the remote shell
  e2e_keys M-c
  e2e_wait_gone 'CONNECT|NO CARRIER|OK'
  if [ "$1" = ssh ]; then
    e2e_keys -l "ATDT ssh:tester@127.0.0.1:$SSH_PORT"
  else
    e2e_keys -l "ATDT 127.0.0.1:$TELNET_PORT"
  fi
  e2e_keys Enter
  e2e_wait_screen '^CONNECT' 20
  e2e_wait_screen '^remote\$' 20
}
hang_up() {
  e2e_keys M-h
  e2e_until 15 sh -c "tmux -L $E2E_TMUX capture-pane -p | grep -c '^OK' | grep -qv '^[01]$'" || { echo "no hang-up"; exit 1; }
}

cd "$LOCAL" || exit 1
E2E_RUN_AS="taskset -c $CLIENT_CPU" ssh_corvane
cat_times="" ssh_times="" telnet_times=""
for ((round = 1; round <= RUNS; round++)); do
  cat_times+=" $(ssh_cat)"
  call ssh
  ssh_times+=" $(corvane_sz)"
  hang_up
  call telnet
  telnet_times+=" $(corvane_sz)"
  hang_up
  echo "round $round: ssh cat $(echo "$cat_times" | awk '{ print $NF }') s, corvane ssh $(echo "$ssh_times" | awk '{ print $NF }') s, corvane telnet $(echo "$telnet_times" | awk '{ print $NF }') s"
done

cat_m=$(echo "$cat_times" | median)
ssh_m=$(echo "$ssh_times" | median)
tel_m=$(echo "$telnet_times" | median)
echo
echo "$SIZE MiB, $RUNS rounds, medians (client side on CPU $CLIENT_CPU, servers on CPU $SERVER_CPU):"
printf '  %-36s %8s s %8s MB/s\n' "ssh host cat file" "$cat_m" "$(mbs "$cat_m")"
printf '  %-36s %8s s %8s MB/s\n' "Corvane ZMODEM download over SSH" "$ssh_m" "$(mbs "$ssh_m")"
printf '  %-36s %8s s %8s MB/s\n' "Corvane ZMODEM download over telnet" "$tel_m" "$(mbs "$tel_m")"
echo "  Corvane over SSH / ssh cat:          $(ratio "$(mbs "$ssh_m")" "$(mbs "$cat_m")") of the speed"
echo "  Corvane over SSH / over telnet:      $(ratio "$(mbs "$ssh_m")" "$(mbs "$tel_m")") of the speed"
kill -TERM "$(e2e_corvane_pid)" 2>/dev/null
