#!/usr/bin/env bash
# The command line of the real binary: --help and --version on standard output with status
# 0; bad options and arguments one line on standard error with status 2 and the host
# terminal untouched; a device target (/dev/pts/N with a socat peer: the setup string, text
# both ways, --speed and --emulation on the status line, CORVANE_COM1 overridden) and a
# host target against the test BBS (-q: connected with no key at all; telnet:// after the
# start-up screens' keys alone; --home's settings read, COM1 whatever they say); -q
# reaching the terminal with no key; --downloads taking ZMODEM's and XMODEM's files.
source "$CORVANE_E2E_LIB"
e2e_init

# --- --help and --version, no terminal needed ----------------------------------------------
out=$("$CORVANE_BIN" --help </dev/null 2>"$E2E_DIR/err") || e2e_fail "--help: status $?"
[ -s "$E2E_DIR/err" ] && e2e_fail "--help wrote on standard error"
grep -q '^Usage: corvane \[OPTION\]\.\.\. \[TARGET\]$' <<<"$out" || e2e_fail "--help: no usage line"
for option in --speed --emulation --home --downloads --log --quick --help --version; do
  grep -q -- "$option" <<<"$out" || e2e_fail "--help does not name $option"
done
version=$("$CORVANE_BIN" --version </dev/null) || e2e_fail "--version: status $?"
[[ "$version" =~ ^corvane\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || e2e_fail "--version printed '$version'"
[ "$("$CORVANE_BIN" -V)" = "$version" ] || e2e_fail "-V differs from --version"
"$CORVANE_BIN" --help >/dev/full 2>/dev/null && e2e_fail "--help into a full disk gave status 0"
RESULTS="--help, --version, -V: status 0, stdout only; --help into /dev/full: status 1\n"

# --- Bad options and arguments: one line, status 2 -----------------------------------------
mkdir -p "$E2E_DIR/ro"
while IFS='|' read -r args why; do
  [ -z "$args" ] && continue
  # shellcheck disable=SC2086  # the arguments are split at spaces on purpose
  "$CORVANE_BIN" $args </dev/null >"$E2E_DIR/out" 2>"$E2E_DIR/err"
  status=$?
  [ "$status" = 2 ] || e2e_fail "'$args': status $status, not 2"
  [ -s "$E2E_DIR/out" ] && e2e_fail "'$args' wrote on standard output"
  [ "$(wc -l <"$E2E_DIR/err")" = 1 ] || e2e_fail "'$args': not one line: $(cat "$E2E_DIR/err")"
  grep -q "^corvane: .*$why.*; try 'corvane --help'$" "$E2E_DIR/err" ||
    e2e_fail "'$args' said: $(cat "$E2E_DIR/err")"
done <<'CASES'
--bogus|unrecognized option '--bogus'
-z|invalid option -- 'z'
--speed|option '--speed' requires an argument
--speed=0|invalid speed '0'
-b 96k|invalid speed '96k'
-e xterm|invalid emulation 'xterm'
--quick=yes|doesn't allow an argument
--h|is ambiguous
a.example b.example|extra operand 'b.example'
ftp://host|unknown scheme 'ftp://'
bad!host|invalid target 'bad!host'
telnet://host:0|no host\[:port\] after 'telnet://'
--downloads=/nonexistent/dl|downloads directory '/nonexistent/dl' does not exist
--downloads=/etc/hostname|downloads directory '/etc/hostname' is not a directory
--home /nonexistent/home|home directory '/nonexistent/home' does not exist
/dev/nonexistent-tty|device '/dev/nonexistent-tty' does not exist
/etc/hostname|'/etc/hostname' is not a serial device
CASES
# A downloads directory that cannot be written into, as a user other than root.
if [ "$(id -u)" = 0 ]; then
  chmod 0555 "$E2E_DIR/ro"
  chmod o+x "$E2E_DIR"
  setpriv --reuid=nobody --regid=nogroup --clear-groups "$CORVANE_BIN" --downloads="$E2E_DIR/ro" \
    </dev/null 2>"$E2E_DIR/err"
  [ $? = 2 ] && grep -q "cannot be written into" "$E2E_DIR/err" || e2e_fail "unwritable downloads: $(cat "$E2E_DIR/err")"
fi
RESULTS+="17 bad options and arguments (and an unwritable --downloads): status 2, one line on stderr\n"

# In a terminal: the message, and the terminal as it was (no screen was ever started).
E2E_START_ONLY=1 E2E_ARGS="--speed=fast" e2e_start_corvane
status=$(e2e_wait_exit 10)
[ "$status" = 2 ] || e2e_fail "--speed=fast in a terminal: status $status"
e2e_host_screen_restored
grep -q "^corvane: invalid speed 'fast'" "$E2E_DIR/stderr" || e2e_fail "no message: $(cat "$E2E_DIR/stderr")"
cmp -s "$E2E_DIR/stty.before" "$E2E_DIR/stty.after" || e2e_fail "terminal settings changed by a bad option"
tmux -L "$E2E_TMUX" kill-server
RESULTS+="--speed=fast in tmux: status 2, the host screen and stty as they were\n"

# -q on a terminal that cannot address its cursor: no title to say so, the display's message.
rm -f "$E2E_DIR/status"
E2E_START_ONLY=1 E2E_ARGS="-q" e2e_start_corvane TERM=dumb
status=$(e2e_wait_exit 10)
[ "$status" = 1 ] || e2e_fail "-q with TERM=dumb: status $status"
grep -q '^corvane: cannot drive the terminal type "dumb"' "$E2E_DIR/stderr" || e2e_fail "-q with TERM=dumb said: $(cat "$E2E_DIR/stderr")"
tmux -L "$E2E_TMUX" kill-server
RESULTS+="-q with TERM=dumb: status 1, 'cannot drive the terminal type' on stderr\n"

# --- A device target: /dev/pts/N with a socat peer ------------------------------------------
e2e_pty_pair
e2e_peer_record
device=$(readlink -f "$E2E_COM")
[[ "$device" == /dev/pts/* ]] || e2e_fail "socat's line is $device"
rm -f "$E2E_DIR/status"
# CORVANE_COM1 says the built-in modem: the target wins. No key at all is sent.
E2E_COM="" E2E_START_ONLY=1 E2E_ARGS="-q -b 57600 -e vt100 $device" e2e_start_corvane CORVANE_COM1=modem
e2e_wait_peer_bytes 'ATZ S11=50%30s\r' 15 || e2e_fail "the peer did not get exactly the setup string"
e2e_wait_screen 'Alt F1 Help' 5
e2e_wait_gone Initializing 10
status_line=$(e2e_screen | sed -n 25p)
grep -qE 'COM *1 ' <<<"$status_line" || e2e_fail "status line: not COM 1: $status_line"
grep -q '57600' <<<"$status_line" || e2e_fail "status line: no 57600: $status_line"
grep -q 'VT-100' <<<"$status_line" || e2e_fail "status line: no VT-100: $status_line"
e2e_peer_send 'hello from %s\r\n' "$device"
e2e_wait_screen "^hello from $device"
: >"$E2E_DIR/peer.out"
e2e_keys -l 'typed here'
e2e_wait_peer_bytes 'typed here' 10 || e2e_fail "typed keys did not reach the peer: [$(e2e_peer_bytes)]"
e2e_exit_yes
# Alt-X saves no settings: the command line's speed stayed in this run.
[ -e "$E2E_DIR/home/corvane.def" ] && e2e_fail "a settings file was written without Alt-P"
tmux -L "$E2E_TMUX" kill-server
RESULTS+="-q -b 57600 -e vt100 $device (CORVANE_COM1=modem): setup string on the peer, text both ways,\n"
RESULTS+="  status line COM 1 57600 VT-100, no key before the terminal; no corvane.def after Alt-X\n"

# --- A host target against the test BBS ------------------------------------------------------
e2e_telnet_bbs
# The home directory of --home holds settings of COM2 at 9600 in TTY with "ATZ": the target
# makes COM1 the built-in modem whatever they say; CORVANE names another directory.
mkdir -p "$E2E_DIR/home2"
printf '\x80\x25\x00\x00\x00\x00\x01\x00\x08\x00\x01\x00\x00\x00ATZ\x00\x00\x00' >"$E2E_DIR/home2/corvane.def"
rm -f "$E2E_DIR/status" "$E2E_DIR/home/dial.dat"
E2E_COM="" E2E_START_ONLY=1 E2E_ARGS="--quick --home=$E2E_DIR/home2 127.0.0.1:$E2E_BBS_PORT" e2e_start_corvane
e2e_wait_screen 'Welcome, caller' 20
e2e_screen_matches '^CONNECT' || e2e_fail "no CONNECT before the welcome"
status_line=$(e2e_screen | sed -n 25p)
grep -qE 'COM *1 ' <<<"$status_line" || e2e_fail "host target: not COM 1: $status_line"
grep -q '9600' <<<"$status_line" || e2e_fail "host target: --home's settings not read: $status_line"
grep -q 'TTY' <<<"$status_line" || e2e_fail "host target: not TTY: $status_line"
e2e_keys -l 'echo me'
e2e_wait_screen 'echo me'
e2e_exit_yes
[ -e "$E2E_DIR/home2/dial.dat" ] || e2e_fail "the directory was not written into --home"
[ -e "$E2E_DIR/home/dial.dat" ] && e2e_fail "the directory was written into CORVANE's directory"
tmux -L "$E2E_TMUX" kill-server
RESULTS+="-q --home=DIR 127.0.0.1:PORT: CONNECT and the BBS's welcome with no key, echo, COM 1 9600 TTY\n"
RESULTS+="  from DIR's corvane.def (COM2 in it), dial.dat written there and not in CORVANE's directory\n"

# telnet:// without -q: the title and the about screen take their key each, and nothing else.
rm -f "$E2E_DIR/status"
E2E_COM="" E2E_ARGS="telnet://127.0.0.1:$E2E_BBS_PORT/" e2e_start_corvane
e2e_wait_screen 'Welcome, caller' 20
e2e_exit_yes
tmux -L "$E2E_TMUX" kill-server
RESULTS+="telnet://127.0.0.1:PORT/ without -q: connected after the title's and the about screen's keys alone\n"

# --- --downloads: ZMODEM's files and an XMODEM name typed relative ---------------------------
e2e_transfer_dirs
mkdir -p "$E2E_DIR/dl"
head -c 20000 /dev/urandom >"$E2E_REMOTE/z.bin"
head -c 5000 /dev/urandom >"$E2E_REMOTE/x.bin"
cd "$E2E_LOCAL" || exit 1
e2e_remote_line
rm -f "$E2E_DIR/status"
E2E_START_ONLY=1 E2E_ARGS="-q --downloads $E2E_DIR/dl $E2E_COM" e2e_start_corvane
e2e_wait_screen 'Alt F1 Help' 10
e2e_wait_gone Initializing 10
e2e_remote_run "sz z.bin"
e2e_wait_screen 'LAST MESSAGE: Successful' 30
[ "$(e2e_remote_done)" = 0 ] || e2e_fail "sz failed"
e2e_wait_gone 'PROTOCOL:' 10
e2e_same_file "$E2E_REMOTE/z.bin" "$E2E_DIR/dl/z.bin" "ZMODEM download into --downloads"
e2e_keys NPage
e2e_wait_screen 'Transfer Menu'
e2e_keys Enter # XMODEM
e2e_wait_screen 'File Name=>'
e2e_keys -l x.bin
e2e_keys Enter
e2e_remote_run "sx x.bin"
e2e_wait_screen 'Transfer Complete' 30
[ "$(e2e_remote_done)" = 0 ] || e2e_fail "sx failed"
e2e_keys q
e2e_wait_gone 'PROTOCOL:' 10
# XMODEM pads its last block: the file starts with what was sent.
cmp -n 5000 "$E2E_REMOTE/x.bin" "$E2E_DIR/dl/x.bin" >/dev/null || e2e_fail "XMODEM download not in --downloads"
[ -n "$(ls -A "$E2E_LOCAL")" ] && e2e_fail "files in the current directory: $(ls "$E2E_LOCAL")"
e2e_exit_yes
RESULTS+="--downloads DIR: sz's file (auto-started) and PgDn XMODEM's x.bin in DIR, none in the current directory\n"

printf "%b" "$RESULTS"
echo PASS
