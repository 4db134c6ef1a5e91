#!/usr/bin/env bash
# A settings file the user may read but not write: a 0444 corvane.def owned by root, read by
# Corvane running as nobody. Its 9600 bits per second show on the status line; closing the
# System Parameters menu (which saves) leaves the file as it was, without a word.
source "$CORVANE_E2E_LIB"
e2e_init

[ "$(id -u)" = 0 ] || { echo "SKIP: needs root to run Corvane as another user"; exit 0; }
command -v setpriv >/dev/null || { echo "SKIP: setpriv missing"; exit 0; }
nobody_uid=$(id -u nobody) && nobody_gid=$(id -g nobody) || { echo "SKIP: no user nobody"; exit 0; }
E2E_RUN_AS="setpriv --reuid=$nobody_uid --regid=$nobody_gid --clear-groups"
# nobody must reach the binary and the home directory; the sticky home lets it create the
# scrollback file there but not replace root's corvane.def.
setpriv --reuid="$nobody_uid" --regid="$nobody_gid" --clear-groups test -x "$CORVANE_BIN" ||
  { echo "SKIP: nobody cannot run $CORVANE_BIN"; exit 0; }
chmod 0711 "$E2E_DIR"
chmod 1777 "$E2E_DIR/home"

# COM1 (the built-in modem) at 9600 bits per second, 8N1, ANSI, the setup string "ATZ".
settings='\x80\x25\x00\x00\x00\x00\x01\x00\x08\x00\x00\x00\x01\x00ATZ\x00\x00\x00'
printf "$settings" >"$E2E_DIR/home/corvane.def"
chmod 0444 "$E2E_DIR/home/corvane.def"
cp -p "$E2E_DIR/home/corvane.def" "$E2E_DIR/settings.expected"
setpriv --reuid="$nobody_uid" --regid="$nobody_gid" --clear-groups sh -c "test -r '$E2E_DIR/home/corvane.def' && ! test -w '$E2E_DIR/home/corvane.def'" ||
  e2e_fail "fixture: nobody should read corvane.def but not write it"

e2e_start_corvane
[ "$(stat -c %u "/proc/$(e2e_corvane_pid)")" = "$nobody_uid" ] || e2e_fail "Corvane does not run as nobody"
e2e_until 10 sh -c "tmux -L $E2E_TMUX capture-pane -p | sed -n 25p | grep -q 'COM1 .*BAUD 9600 .*N81'" ||
  e2e_fail "status line: $(e2e_screen | sed -n 25p)"

# Saving to the file nobody may not write stays silent; the program goes on.
e2e_keys M-p
e2e_wait_screen 'Port Parameters'
e2e_keys Escape
e2e_wait_gone 'Port Parameters'
e2e_keys 'AT' Enter
e2e_wait_screen '^OK'

e2e_exit_yes 15
cmp -s "$E2E_DIR/settings.expected" "$E2E_DIR/home/corvane.def" || e2e_fail "corvane.def changed: $(od -An -tx1 "$E2E_DIR/home/corvane.def")"
echo PASS
