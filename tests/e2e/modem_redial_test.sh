#!/usr/bin/env bash
# The built-in modem's A/ and ATDL in the terminal: ATDL with no number dialled yet is ERROR;
# after a call to the test BBS (which greets and hangs up), "A/" (no AT, no Enter), "ATDL" and
# "A/" again each call it once more. A dial that fails keeps its result code and says why on row 0, in the notice
# attribute, until the next key (which then acts as usual): a port nothing listens on
# ("connection refused"), a name under the reserved .invalid domain ("... no such host"), a
# host that never answers ("no answer in 2 s", S7 set to 2).
source "$CORVANE_E2E_LIB"
e2e_init
export RES_OPTIONS="timeout:1 attempts:1"  # a name server out of reach answers quickly

e2e_telnet_bbs --exec "printf 'Hello, caller\\r\\n'"
PORT=$E2E_BBS_PORT
# A second BBS that answers no call: its backlog is full.
SILENT_BBS="${CORVANE_TELNET_BBS:-$(e2e_find_telnet_bbs)}"
"$SILENT_BBS" --port-file "$E2E_DIR/silent.port" --log "$E2E_DIR/silent.log" --never-answer 1 2>"$E2E_DIR/silent.err" &
E2E_PIDS="$E2E_PIDS $!"
e2e_until 10 test -s "$E2E_DIR/silent.port" || e2e_fail "the silent BBS did not start"
SILENT_PORT=$(cat "$E2E_DIR/silent.port")
CLOSED_PORT=$(e2e_free_port)

calls() { grep -c '^call$' "$E2E_DIR/bbs.log" 2>/dev/null; }
calls_are() { [ "$(calls)" = "$1" ]; }
count_at_least() { [ "$(e2e_screen | grep -cE -- "$1")" -ge "$2" ]; }
wait_count() {  # REGEX N WHAT
  e2e_until 15 count_at_least "$1" "$2" || e2e_fail "$3"
}
row0() { e2e_screen | head -1; }
row0_starts() { [[ "$(row0)" == "$1"* ]]; }

e2e_start_builtin_modem

# --- ATDL and A/ -----------------------------------------------------------------------------
# Each call the BBS greets and hangs up: NO CARRIER, and the dial is the last line again.
dials_again() {  # $1 the keys, $2 the calls the BBS has had since
  local carriers
  carriers=$(e2e_screen | grep -c '^NO CARRIER')
  e2e_keys "$@"
  e2e_until 15 calls_are "$CALLS" || e2e_fail "'$*' did not call the BBS (it had $(calls) calls, not $CALLS)"
  wait_count '^NO CARRIER' $((carriers + 1)) "'$*': the call did not end in NO CARRIER"
}
e2e_keys "ATDL" Enter
e2e_wait_screen '^ERROR'
CALLS=1 dials_again "ATDT 127.0.0.1:$PORT" Enter
e2e_screen | grep -q 'Hello, caller' || e2e_fail "the BBS's greeting was not shown"
CALLS=2 dials_again A /
CALLS=3 dials_again "ATDL" Enter
CALLS=4 dials_again A /  # A/ after ATDL dials the last number once more
wait_count 'Hello, caller' 4 "not every call was greeted"
e2e_keys M-c  # a clear window for what follows
e2e_until 10 sh -c "! tmux -L $E2E_TMUX capture-pane -p | grep -q 'Hello, caller'" || e2e_fail "Alt-C did not clear"

# --- Why a dial failed -----------------------------------------------------------------------
# $1 the dial, $2 its result code, $3 the words on row 0.
fails_with() {
  local before
  before=$(e2e_screen | grep -c -- "^$2")
  e2e_keys "$1" Enter
  wait_count "^$2" $((before + 1)) "$1: no $2"
  e2e_until 10 row0_starts "$3" || e2e_fail "$1: row 0 is '$(row0)', not '$3'"
  # The notice attribute: bright white on blue, as Alt-H's "Disconnecting".
  e2e_screen_e | head -1 | grep -qE $'\e\\[[0-9;]*(44|104)[0-9;]*m'"$3" || e2e_fail "$1: row 0 not in the notice attribute"
}
fails_with "ATDT 127.0.0.1:$CLOSED_PORT" BUSY "connection refused"
# The next key takes the words away and acts as it always does: AT gets its OK.
oks=$(e2e_screen | grep -c '^OK')
e2e_keys A
e2e_until 10 sh -c "! tmux -L $E2E_TMUX capture-pane -p | head -1 | grep -q '^connection refused'" ||
  e2e_fail "the next key left the notice"
e2e_keys T Enter
wait_count '^OK' $((oks + 1)) "the key that took the notice away did not reach the modem"
e2e_screen | grep -q '^AT$' || e2e_fail "the A that took the notice away was not echoed"

# Without a name server to ask, the resolver says the lookup failed rather than that the name
# does not exist (EAI_AGAIN, not EAI_NONAME): the words name the host either way.
if python3 -c 'import socket,sys
try: socket.getaddrinfo("bbs.example.invalid", 23)
except socket.gaierror as e: sys.exit(0 if e.errno == socket.EAI_AGAIN else 1)
sys.exit(1)'; then
  fails_with "ATDT bbs.example.invalid" "NO CARRIER" "bbs.example.invalid: name lookup failed"
else
  fails_with "ATDT bbs.example.invalid" "NO CARRIER" "bbs.example.invalid: no such host"
fi
fails_with "ATS7=2DT 127.0.0.1:$SILENT_PORT" "NO ANSWER" "no answer in 2 s"
calls_are 4 || e2e_fail "the BBS had $(calls) calls, not 4"

e2e_exit_yes 15
cmp -s "$E2E_DIR/stty.before" "$E2E_DIR/stty.after" || e2e_fail "host terminal not restored"
echo PASS
