#!/usr/bin/env bash
# Shared helpers for the end-to-end tests: a socat pseudo-terminal pair as the serial line,
# Corvane in its own tmux server, and waits on conditions with deadlines (no fixed sleeps).
#
#   e2e_init                    temp dir, cleanup trap, tmux server of our own
#   e2e_pty_pair                $E2E_COM (Corvane's end) and $E2E_PEER (the remote's end)
#   e2e_peer_record             everything Corvane sends lands in $E2E_DIR/peer.out
#   e2e_peer_send FMT...        printf to the line from the remote side
#   e2e_start_corvane [ENV=V..] Corvane in an 80x25 tmux pane, started from a shell that
#                               records `stty -g` before and after and the exit status;
#                               passes the about screen unless E2E_KEEP_ABOUT=1
#   e2e_wait_screen REGEX [s]   until the pane shows REGEX
#   e2e_wait_peer REGEX [s]     until peer.out (as text) matches REGEX; \r in REGEX is CR
#   e2e_wait_peer_bytes FMT [s] until peer.out is exactly the bytes of printf FMT; returns 1
#                               on time-out (the caller names the failure)
#   e2e_screen / e2e_screen_e   the pane as text / with SGR escapes
#   e2e_keys KEYS...            tmux send-keys
#   e2e_wait_exit [s]           until Corvane has exited; prints its status
#   e2e_host_screen_restored [LINE..]  after exit: the pane shows the host screen as it was
#                               (the line printed before the start), the LINEs that a shell
#                               run from Corvane left there, then CORVANE-ENDED
set -uo pipefail

: "${CORVANE_BIN:?CORVANE_BIN must name the corvane binary}"

e2e_fail() {
  echo "FAIL: $*" >&2
  if [ -n "${E2E_TMUX:-}" ]; then
    echo "--- screen ---" >&2
    e2e_screen >&2 || true
  fi
  [ -f "${E2E_DIR:-/nonexistent}/peer.out" ] && { echo "--- peer received (hex) ---" >&2; od -An -tx1 "$E2E_DIR/peer.out" | head -20 >&2; }
  exit 1
}

e2e_cleanup() {
  [ -n "${E2E_TMUX:-}" ] && tmux -L "$E2E_TMUX" kill-server 2>/dev/null
  local pid
  for pid in ${E2E_PIDS:-}; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  [ -n "${E2E_DIR:-}" ] && rm -rf "$E2E_DIR"
}

e2e_init() {
  E2E_DIR=$(mktemp -d /tmp/corvane-e2e.XXXXXX)
  E2E_TMUX="corvane-e2e-$$"
  E2E_PIDS=""
  mkdir -p "$E2E_DIR/home"
  trap e2e_cleanup EXIT
}

# Waits until the command succeeds, polling every 50 ms, at most $1 seconds.
e2e_until() {
  local limit=$1; shift
  local deadline=$((SECONDS + limit))
  until "$@"; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.05
  done
}

e2e_pty_pair() {
  E2E_COM="$E2E_DIR/com"
  E2E_PEER="$E2E_DIR/peer"
  socat pty,raw,echo=0,link="$E2E_COM" pty,raw,echo=0,link="$E2E_PEER" 2>"$E2E_DIR/socat.log" &
  E2E_PIDS="$E2E_PIDS $!"
  e2e_until 10 test -e "$E2E_COM" -a -e "$E2E_PEER" || e2e_fail "socat pty pair did not appear"
}

e2e_peer_record() {
  : >"$E2E_DIR/peer.out"
  # Keep a writer open too, so the line never sees a hang-up between our sends.
  exec 7<>"$E2E_PEER"
  cat <&7 >>"$E2E_DIR/peer.out" &
  E2E_PIDS="$E2E_PIDS $!"
}

e2e_peer_send() {
  # shellcheck disable=SC2059
  printf "$@" >&7
}

e2e_start_corvane() {
  local envs="CORVANE=$E2E_DIR/home CORVANE_COM1=${E2E_COM:-} $*"
  [ -z "${E2E_COM:-}" ] && envs="CORVANE=$E2E_DIR/home $*"
  cat >"$E2E_DIR/run.sh" <<SCRIPT
stty -g >"$E2E_DIR/stty.before"
echo "\$TERM" >"$E2E_DIR/term"
echo HOST-SCREEN-BEFORE
# In a group, so that the shell's own report of a crash goes to the file too.
{ env $envs "$CORVANE_BIN"; } 2>"$E2E_DIR/stderr"
echo \$? >"$E2E_DIR/status"
stty -g >"$E2E_DIR/stty.after"
echo CORVANE-ENDED
exec sleep 600
SCRIPT
  # The terminal type is set before the session, so that the pane (and Corvane) get it.
  tmux -L "$E2E_TMUX" -f /dev/null start-server \; set-option -g default-terminal tmux-256color \; \
    new-session -d -x 80 -y "${E2E_ROWS:-25}" "bash --norc --noprofile $E2E_DIR/run.sh" ||
    e2e_fail "tmux did not start"
  e2e_until 10 e2e_corvane_pid >/dev/null || e2e_fail "corvane did not start"
  # The about screen takes keys only after its first three seconds; tests of it set
  # E2E_KEEP_ABOUT=1 and pass it themselves.
  if [ -z "${E2E_KEEP_ABOUT:-}" ]; then
    e2e_wait_screen 'Press any key to continue' 15
    e2e_keys Enter
  fi
}

# Corvane is the child of this test's pane shell (env execs it), so tests running side by
# side never see each other's.
e2e_corvane_pid() {
  local shell_pid
  shell_pid=$(tmux -L "$E2E_TMUX" display-message -p '#{pane_pid}' 2>/dev/null) || return 1
  pgrep -P "$shell_pid" -f "^$CORVANE_BIN" | head -1 | grep .
}

e2e_screen() { tmux -L "$E2E_TMUX" capture-pane -p; }
e2e_screen_e() { tmux -L "$E2E_TMUX" capture-pane -p -e; }
e2e_keys() { tmux -L "$E2E_TMUX" send-keys "$@"; }

e2e_screen_matches() { e2e_screen | grep -qE -- "$1"; }
e2e_wait_screen() {
  e2e_until "${2:-10}" e2e_screen_matches "$1" || e2e_fail "screen never showed /$1/"
}

# grep -E has no escape for CR, so a \r in the pattern is made the byte itself.
e2e_peer_matches() { LC_ALL=C grep -qaE -- "${1//\\r/$'\r'}" "$E2E_DIR/peer.out"; }
e2e_wait_peer() {
  e2e_until "${2:-10}" e2e_peer_matches "$1" || e2e_fail "peer never received /$1/"
}

# The expected bytes go to a file: a process substitution would be read up by the first try.
e2e_peer_is_expected() { cmp -s "$E2E_DIR/peer.expected" "$E2E_DIR/peer.out"; }
e2e_wait_peer_bytes() {
  # shellcheck disable=SC2059
  printf "$1" >"$E2E_DIR/peer.expected"
  e2e_until "${2:-10}" e2e_peer_is_expected
}

e2e_wait_exit() {
  e2e_until "${1:-10}" test -s "$E2E_DIR/status" || e2e_fail "corvane did not exit"
  cat "$E2E_DIR/status"
}

e2e_host_screen_restored() {
  e2e_wait_screen 'CORVANE-ENDED'
  local screen expected=HOST-SCREEN-BEFORE line
  for line in "$@"; do expected+=$'\n'"$line"; done
  expected+=$'\n'CORVANE-ENDED
  screen=$(e2e_screen | sed '/^$/d')
  [ "$screen" = "$expected" ] || e2e_fail "host screen not restored"
}
