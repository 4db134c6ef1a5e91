#!/usr/bin/env bash
# Speeds above the Baud menu's list: a settings file at 921600 bits per second opens the line
# at 921600, as the pseudo-terminal keeps it (read on the peer's end, the master side, with
# stty and through termios2) and on the status line; the Baud menu's 115200 then sets the
# line to it, and the settings file written as Alt-P closes holds it. A speed no port takes
# is said on row 0 at start-up, the line and the status line at the speed in use. The command
# line's --speed and device open the line at 921600 over a settings file's 2400.
source "$CORVANE_E2E_LIB"
e2e_init

# The peer holds the master side of a pseudo-terminal pair whose slave is Corvane's line:
# the kernel keeps one set of line settings for the pair, read here on the master. Each line
# written to the FIFO asks for them; the answer replaces $E2E_DIR/line.
cat >"$E2E_DIR/peer.py" <<'PY'
import fcntl, os, select, struct, subprocess, sys
link, fifo, answer = sys.argv[1:4]
master, slave = os.openpty()
os.symlink(os.ttyname(slave), link)
control = os.open(fifo, os.O_RDWR)
TCGETS2 = 0x802C542A  # _IOR('T', 0x2A, struct termios2), 44 bytes
while True:
    ready, _, _ = select.select([master, control], [], [])
    if master in ready:
        try:
            os.read(master, 4096)  # what Corvane sends (its setup string) is not looked at
        except OSError:
            pass
    if control in ready:
        os.read(control, 4096)
        stty = subprocess.run(["stty", "speed"], stdin=master, capture_output=True, text=True).stdout.strip()
        ospeed = struct.unpack_from("I", fcntl.ioctl(master, TCGETS2, bytes(44)), 40)[0]
        with open(answer + ".new", "w") as out:
            out.write(f"stty {stty}\ntermios2 {ospeed}\n")
        os.rename(answer + ".new", answer)
PY
mkfifo "$E2E_DIR/ask"
E2E_COM="$E2E_DIR/com"
python3 "$E2E_DIR/peer.py" "$E2E_COM" "$E2E_DIR/ask" "$E2E_DIR/line" 2>"$E2E_DIR/peer.err" &
E2E_PIDS="$E2E_PIDS $!"
e2e_until 10 test -e "$E2E_COM" || e2e_fail "the peer's pseudo-terminal did not appear: $(cat "$E2E_DIR/peer.err")"

# The line as the peer's end shows it: "stty SPEED" and "termios2 SPEED".
line_speed_is() {
  rm -f "$E2E_DIR/line"
  echo ask >"$E2E_DIR/ask"
  e2e_until 10 test -s "$E2E_DIR/line" || e2e_fail "the peer did not answer: $(cat "$E2E_DIR/peer.err")"
  grep -qx "stty $1" "$E2E_DIR/line" && grep -qx "termios2 $1" "$E2E_DIR/line" ||
    e2e_fail "the line is not at $1: $(tr '\n' ' ' <"$E2E_DIR/line")"
}
status_shows() {
  e2e_until 10 sh -c "tmux -L $E2E_TMUX capture-pane -p | sed -n 25p | grep -q '$1'" ||
    e2e_fail "status line: $(e2e_screen | sed -n 25p)"
}

# 921600 8N1 (0x000E1000, little-endian), COM1, ANSI, setup string "ATZ", 25 lines.
printf '\x00\x10\x0e\x00\x00\x00\x01\x00\x08\x00\x00\x00\x01\x00ATZ\x00\x00\x00' >"$E2E_DIR/home/corvane.def"
e2e_start_corvane
status_shows 'COM1 .*BAUD 921600 .*N81 .*ANSI'
line_speed_is 921600
e2e_screen_lacks 'refused' || e2e_fail "a refusal was reported"

# The Baud menu's last item (Up wraps to it): 115200.
e2e_keys M-p
e2e_wait_screen 'Port Parameters'
e2e_keys Down Enter
e2e_wait_screen 'Baud Menu'
e2e_keys Up Enter
e2e_wait_gone 'Port Parameters' 5
status_shows 'BAUD 115200 '
line_speed_is 115200
e2e_until 5 sh -c "od -An -tx1 -N4 '$E2E_DIR/home/corvane.def' | grep -q '00 c2 01 00'" ||
  e2e_fail "corvane.def: $(od -An -tx1 "$E2E_DIR/home/corvane.def")"

e2e_exit_yes 15

# A speed no port takes (a damaged file): row 0 says so once the terminal runs, and the line
# and the status line stay at the speed the port opened at.
tmux -L "$E2E_TMUX" kill-server 2>/dev/null
rm -f "$E2E_DIR/status"
printf '\xff\xff\xff\xff\x00\x00\x01\x00\x08\x00\x00\x00\x01\x00ATZ\x00\x00\x00' >"$E2E_DIR/home/corvane.def"
e2e_start_corvane
notice='COM1 refused 4294967295 N81; the line stays at 2400 N81'
e2e_until 15 sh -c "tmux -L $E2E_TMUX capture-pane -p | sed -n 1p | grep -qF '$notice'" ||
  e2e_fail "row 0: $(e2e_screen | sed -n 1p)"
status_shows 'BAUD 2400 '
line_speed_is 2400
e2e_keys a  # the next key takes the notice down
e2e_wait_gone 'refused' 5
e2e_exit_yes 15

# The command line's speed and device, over the settings file's 2400 on COM1: the line opens
# at 921600, as the peer's end and the status line show.
tmux -L "$E2E_TMUX" kill-server 2>/dev/null
rm -f "$E2E_DIR/status"
printf '\x60\x09\x00\x00\x00\x00\x01\x00\x08\x00\x00\x00\x01\x00ATZ\x00\x00\x00' >"$E2E_DIR/home/corvane.def"
E2E_KEEP_TITLE=1 E2E_KEEP_ABOUT=1 E2E_ARGS="-q --speed 921600 $(readlink -f "$E2E_COM")" e2e_start_corvane
status_shows 'COM1 .*BAUD 921600 .*N81'
line_speed_is 921600
e2e_exit_yes 15
echo PASS
