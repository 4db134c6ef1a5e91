#!/usr/bin/env bash
# ZMODEM that starts by itself. With no key pressed, sz run on the remote side delivers its
# files into the current directory and leaves no header text on the screen; rz run there
# opens the upload name box (a name sends, Esc tells rz to stop); a '*' that starts no header
# shows as usual. The same through a telnet call of the built-in modem. With
# CORVANE_ZMODEM_AUTO=0 neither sz nor rz starts anything.
source "$CORVANE_E2E_LIB"
e2e_init

e2e_transfer_dirs
# A line of its own for each Corvane (e2e_remote_line N), with its own gate.
# What a ZMODEM header leaves when it is shown as text.
no_header_text() {
  e2e_screen_lacks 'B0[0-9a-f]{4}|\*\*' || e2e_fail "header text on the screen"
}

head -c 30000 /dev/urandom >"$E2E_REMOTE/auto1.bin"
head -c 10 /dev/urandom >"$E2E_REMOTE/auto2.bin"
head -c 12345 /dev/urandom >"$E2E_LOCAL/send1.bin"
head -c 20000 /dev/urandom >"$E2E_REMOTE/telnet.bin"
cd "$E2E_LOCAL" || exit 1

# --- On a serial line ----------------------------------------------------------------------
e2e_remote_line 1
e2e_start_corvane
e2e_wait_screen 'Alt F1 Help'
e2e_remote_run "printf 'stars * and ** stay\r\nremote> '"
e2e_remote_done >/dev/null
e2e_wait_screen '^stars \* and \*\* stay'
e2e_keys M-c
e2e_wait_gone 'stars'

e2e_remote_run "sz auto1.bin auto2.bin"
e2e_wait_screen 'PROTOCOL: ZMODEM' 15
e2e_wait_screen 'LAST MESSAGE: Successful' 30
[ "$(e2e_remote_done)" = 0 ] || e2e_fail "sz failed"
e2e_wait_gone 'PROTOCOL:' 10
e2e_same_file "$E2E_REMOTE/auto1.bin" "$E2E_LOCAL/auto1.bin" "auto-started download"
e2e_same_file "$E2E_REMOTE/auto2.bin" "$E2E_LOCAL/auto2.bin" "auto-started download"
no_header_text
RESULTS="sz on the remote, no key: 2 files same, no header text\n"

# The same in the other emulations (Terminal Menu: TTY, ANSI, VT-100, VT-52).
for emulation in 0 2 3; do
  e2e_keys M-t
  e2e_wait_screen 'Terminal Menu'
  for ((i = 0; i < emulation; i++)); do e2e_keys Down; done
  e2e_keys Enter
  e2e_wait_gone 'Terminal Menu'
  head -c 3000 /dev/urandom >"$E2E_REMOTE/emu$emulation.bin"
  e2e_remote_run "sz emu$emulation.bin"
  e2e_wait_screen 'LAST MESSAGE: Successful' 30
  e2e_keys q
  e2e_wait_gone 'PROTOCOL:' 10
  [ "$(e2e_remote_done)" = 0 ] || e2e_fail "sz failed in emulation $emulation"
  e2e_same_file "$E2E_REMOTE/emu$emulation.bin" "$E2E_LOCAL/emu$emulation.bin" \
    "auto-started download in emulation $emulation"
  no_header_text
done
RESULTS+="the same in TTY, VT-100 and VT-52\n"

e2e_remote_run "rz -y"
e2e_wait_screen 'Enter Path and Filename' 15
e2e_keys -l send1.bin
e2e_keys Enter
e2e_wait_screen 'PROTOCOL: ZMODEM'
e2e_wait_screen 'LAST MESSAGE: Successful' 30
[ "$(e2e_remote_done)" = 0 ] || e2e_fail "rz failed"
e2e_wait_gone 'PROTOCOL:' 10
e2e_same_file "$E2E_LOCAL/send1.bin" "$E2E_REMOTE/send1.bin" "upload offered to rz"
no_header_text
RESULTS+="rz on the remote: the name box opens, the file goes, same\n"

e2e_remote_run "rz"
e2e_wait_screen 'Enter Path and Filename' 15
e2e_keys Escape
e2e_wait_gone 'Enter Path and Filename'
rc=$(e2e_remote_done 10)
[ "$rc" != 0 ] || e2e_fail "rz ended with success after the cancel"
no_header_text
RESULTS+="rz on the remote, Esc in the name box: rz stopped (status $rc)\n"

# --- Through a telnet call of the built-in modem ---------------------------------------------
E2E_BBS_DIR="$E2E_REMOTE" e2e_telnet_bbs --exec "sz telnet.bin"

tmux -L "$E2E_TMUX" kill-server 2>/dev/null
: >"$E2E_DIR/status"
rm -f "$E2E_DIR/status"
E2E_COM=""
e2e_start_corvane
e2e_wait_screen '^OK'
e2e_keys "ATDT 127.0.0.1:$(cat "$E2E_DIR/bbs.port")" Enter
e2e_wait_screen 'PROTOCOL: ZMODEM' 20
e2e_wait_screen 'LAST MESSAGE: Successful' 30
e2e_wait_gone 'PROTOCOL:' 10
e2e_same_file "$E2E_REMOTE/telnet.bin" "$E2E_LOCAL/telnet.bin" "auto-started download over telnet"
no_header_text
RESULTS+="sz behind a telnet call of the built-in modem: same, no header text\n"

# --- Turned off ----------------------------------------------------------------------------
tmux -L "$E2E_TMUX" kill-server 2>/dev/null
rm -f "$E2E_DIR/status" "$E2E_LOCAL/auto1.bin"
e2e_remote_line 2
e2e_start_corvane CORVANE_ZMODEM_AUTO=0
e2e_wait_screen 'Alt F1 Help'
e2e_remote_run "timeout 3 sz auto1.bin"
e2e_wait_screen 'B00000000000000' 10
e2e_remote_done >/dev/null
e2e_screen_lacks 'PROTOCOL:' || e2e_fail "a transfer started with auto-start off"
[ ! -e "$E2E_LOCAL/auto1.bin" ] || e2e_fail "a file arrived with auto-start off"
e2e_remote_run "timeout 3 rz"
e2e_wait_screen 'B0100000' 10
e2e_remote_done >/dev/null
e2e_screen_lacks 'Enter Path and Filename' || e2e_fail "the name box opened with auto-start off"
RESULTS+="CORVANE_ZMODEM_AUTO=0: sz and rz shown as text, nothing started\n"

printf "$RESULTS"
echo PASS
