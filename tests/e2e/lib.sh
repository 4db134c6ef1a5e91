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
#                               passes the title screen unless E2E_KEEP_TITLE=1 and the about
#                               screen unless E2E_KEEP_ABOUT=1; E2E_START_ONLY=1 only starts it;
#                               a command in E2E_RUN_AS (setpriv ...) runs it, as another user say;
#                               E2E_ARGS are its arguments (split at spaces)
#   e2e_title_shown             the pane shows the title (its colour cells)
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
#   e2e_start_modem_line        Corvane started on a pty line with a recording peer, past the
#                               modem setup string; peer.out emptied (for data-file tests)
#   e2e_start_builtin_modem [ENV..]  Corvane started on the built-in modem, past its status
#                               line and the setup string's OK
#   e2e_open_directory          Alt-D: the dialing directory open at its prompt
#   e2e_expect_peer_exactly FMT peer.out is the bytes of printf FMT (within 15 s), then emptied
#   e2e_exit_yes [s]            Alt-X, "Yes": Corvane exits with status 0
#   e2e_choose_com1             Alt-P, Set COM Port, COM1: the port opened anew (a lost line)
#   e2e_screen_lacks REGEX      the pane does not show REGEX; e2e_wait_gone REGEX [s] until so
#   e2e_same_file A B WHAT      fails naming WHAT unless the files are the same
#   e2e_free_port               a loopback TCP port nothing uses; e2e_port_listening PORT
#   e2e_telnet_bbs [ARGS..]     the test BBS (tests/tools/telnet_bbs) on a free port of its own,
#                               logging to $E2E_DIR/bbs.log, in $E2E_BBS_DIR if set; its port
#                               in $E2E_BBS_PORT
#   e2e_transfer_dirs           $E2E_REMOTE and $E2E_LOCAL: the remote side's files and Corvane's
#   e2e_remote_line [N]         $E2E_COM is a pty whose other side (behind a socketpair) runs
#                               one shell command at a time in $E2E_REMOTE: lrzsz and the like
#   e2e_remote_run CMD          starts CMD there (on the latest line); e2e_remote_done [s]
#                               waits for it and prints its status; e2e_remote_ended tests it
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
{ env $envs ${E2E_RUN_AS:-} "$CORVANE_BIN" ${E2E_ARGS:-}; } 2>"$E2E_DIR/stderr"
echo \$? >"$E2E_DIR/status"
stty -g >"$E2E_DIR/stty.after"
echo CORVANE-ENDED
exec sleep 600
SCRIPT
  # The terminal type is set before the session, so that the pane (and Corvane) get it.
  tmux -L "$E2E_TMUX" -f /dev/null start-server \; set-option -g default-terminal tmux-256color \; \
    new-session -d -x 80 -y "${E2E_ROWS:-25}" "bash --norc --noprofile $E2E_DIR/run.sh" ||
    e2e_fail "tmux did not start"
  [ -n "${E2E_START_ONLY:-}" ] && return
  e2e_until 10 e2e_corvane_pid >/dev/null || e2e_fail "corvane did not start"
  # The graphics title comes first and waits for a key after its slide: one sent while it
  # shows is taken then.
  if [ -z "${E2E_KEEP_TITLE:-}" ]; then
    e2e_until 15 e2e_title_shown || e2e_fail "title screen never showed"
    e2e_keys Enter
  fi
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
# The blank pane has no colour; the first thing Corvane draws is the title's dot field.
e2e_title_shown() { e2e_screen_e | grep -q $'\e\\[[0-9;]*[1-9][0-9;]*m'; }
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

# The modem setup string on the line, then the terminal window cleared of "Initializing".
e2e_start_modem_line() {
  rm -f "$E2E_DIR/status"
  e2e_start_corvane "$@"
  e2e_wait_peer_bytes 'ATZ S11=50%30s\r' 15 || e2e_fail "setup string not sent"
  e2e_wait_gone Initializing 10
  : >"$E2E_DIR/peer.out"
}

# On the built-in modem: the terminal runs and the modem has answered the setup string.
e2e_start_builtin_modem() {
  e2e_start_corvane "$@"
  e2e_wait_screen 'Alt F1 Help'
  e2e_wait_screen '^OK'
}

e2e_open_directory() {
  e2e_keys M-d
  e2e_wait_screen 'Enter Choice or Number to Dial=>'
}

e2e_screen_lacks() { ! e2e_screen | grep -qE -- "$1"; }
e2e_wait_gone() { e2e_until "${2:-15}" e2e_screen_lacks "$1" || e2e_fail "screen kept /$1/"; }
e2e_same_file() { cmp "$1" "$2" >/dev/null || e2e_fail "$3: $(basename "$2") differs from what was sent"; }

# The test BBS is built with the tests: tests/tools/ under the build tree that holds the binary.
e2e_find_telnet_bbs() {
  local dir
  dir=$(cd "$(dirname "$CORVANE_BIN")" && pwd)
  while [ "$dir" != / ]; do
    [ -f "$dir/CMakeCache.txt" ] && { echo "$dir/tests/tools/telnet_bbs"; return; }
    dir=$(dirname "$dir")
  done
}

e2e_telnet_bbs() {
  local bbs="${CORVANE_TELNET_BBS:-$(e2e_find_telnet_bbs)}"
  [ -x "$bbs" ] || e2e_fail "telnet_bbs tool not found at $bbs (set CORVANE_TELNET_BBS)"
  (cd "${E2E_BBS_DIR:-.}" && exec "$bbs" --port-file "$E2E_DIR/bbs.port" --log "$E2E_DIR/bbs.log" "$@") \
    2>"$E2E_DIR/bbs.err" &
  E2E_PIDS="$E2E_PIDS $!"
  e2e_until 10 test -s "$E2E_DIR/bbs.port" || e2e_fail "telnet_bbs did not start"
  E2E_BBS_PORT=$(cat "$E2E_DIR/bbs.port")
}

e2e_transfer_dirs() {
  E2E_REMOTE="$E2E_DIR/remote"
  E2E_LOCAL="$E2E_DIR/local"
  mkdir -p "$E2E_REMOTE" "$E2E_LOCAL"
}

# socat runs the peer loop behind a socketpair; each line has its own gate (a fifo) through
# which the commands come, and each command's status lands in rc.<run number>.
e2e_remote_line() {
  : "${E2E_REMOTE:?e2e_remote_line needs E2E_REMOTE, the directory of the remote side}"
  E2E_COM="$E2E_DIR/com${1:-}"
  E2E_GATE="$E2E_DIR/gate${1:-}"
  mkfifo "$E2E_GATE"
  [ -f "$E2E_DIR/peer.sh" ] || cat >"$E2E_DIR/peer.sh" <<'PEER'
# Standard input and output are the line. Each command comes through the gate.
cd "$1" || exit 1
while :; do
  read -r cmd <"$2" || continue
  [ "$cmd" = quit ] && exit 0
  bash -c "$cmd"
done
PEER
  socat pty,raw,echo=0,link="$E2E_COM" EXEC:"bash $E2E_DIR/peer.sh $E2E_REMOTE $E2E_GATE" \
    2>"$E2E_DIR/socat${1:-}.log" &
  E2E_PIDS="$E2E_PIDS $!"
  e2e_until 10 test -e "$E2E_COM" || e2e_fail "socat did not make the line"
}

E2E_REMOTE_RUNS=0
e2e_remote_run() {
  E2E_REMOTE_RUNS=$((E2E_REMOTE_RUNS + 1))
  echo "$1; echo \$? >$E2E_DIR/rc.$E2E_REMOTE_RUNS" >"$E2E_GATE"
}
e2e_remote_ended() { test -s "$E2E_DIR/rc.$E2E_REMOTE_RUNS"; }
e2e_remote_done() {
  e2e_until "${1:-30}" e2e_remote_ended || e2e_fail "remote command $E2E_REMOTE_RUNS did not end"
  cat "$E2E_DIR/rc.$E2E_REMOTE_RUNS"
}

e2e_peer_bytes() { od -An -c "$E2E_DIR/peer.out" | tr -s ' \n' ' '; }
e2e_expect_peer_exactly() {
  e2e_wait_peer_bytes "$1" 15 || e2e_fail "peer got [$(e2e_peer_bytes)], wanted [$1]"
  : >"$E2E_DIR/peer.out"
}

e2e_choose_com1() {
  e2e_keys M-p
  e2e_wait_screen 'Port Parameters'
  e2e_keys Enter
  e2e_wait_screen 'COM Port Menu'
  e2e_keys Enter
  e2e_wait_gone 'Port Parameters'
}

e2e_exit_yes() {
  e2e_keys M-x
  e2e_wait_screen 'Exit To DOS'
  e2e_keys Down Enter
  local status
  status=$(e2e_wait_exit "${1:-10}")
  [ "$status" = 0 ] || e2e_fail "exit status $status"
}

# TCP ports on loopback for listeners of the tests: e2e_free_port prints a port below the
# range the system hands out to other tests' sockets that nothing uses now;
# e2e_port_listening PORT is true while something listens on it.
e2e_port_in_use() { grep -qi ":$(printf '%04X' "$1") " /proc/net/tcp /proc/net/tcp6 2>/dev/null; }
e2e_port_listening() {
  awk -v port=":$(printf '%04X' "$1")" 'toupper($2) ~ port "$" && $4 == "0A" { found = 1 } END { exit !found }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null
}
e2e_free_port() {
  local low span port
  read -r low _ </proc/sys/net/ipv4/ip_local_port_range
  span=$((low > 12000 ? low - 11000 : 1000))
  port=$((10000 + RANDOM % span))
  while e2e_port_in_use "$port"; do port=$((port + 1)); done
  echo "$port"
}
