#!/usr/bin/env bash
# PgUp and PgDn against lrzsz, on one running Corvane: the remote side is a small loop behind
# a socketpair (see TRANSFERS.md) that runs one lrzsz command at a time, in its own
# directory. Every protocol of the Transfer Menu in both directions with the files compared
# byte for byte; the box display's values at chosen moments, its hold and the screen put
# back; the name box's questions; Ctrl-X; ASCII both ways; the line display on the last row
# of a 25- and a 50-row screen; no display at all; ZMODEM's own box whatever the choice.
source "$CORVANE_E2E_LIB"
e2e_init

e2e_transfer_dirs
e2e_remote_line

cursor() { tmux -L "$E2E_TMUX" display-message -p '#{cursor_x},#{cursor_y}'; }
# The screen without its status row, whose clock moves.
window_text() { e2e_screen | sed "${STATUS_ROW}d"; }

# PgUp (up) or PgDn (down), then the menu item at `index`.
choose() {
  if [ "$1" = up ]; then e2e_keys PPage; else e2e_keys NPage; fi
  e2e_wait_screen 'Transfer Menu'
  local i
  for ((i = 0; i < $2; i++)); do e2e_keys Down; done
  e2e_keys Enter
}
name() {
  e2e_wait_screen 'File Name=>'
  e2e_keys -l "$1"
  e2e_keys Enter
}
# A key during the hold ends it at once (and is swallowed).
end_hold() {
  e2e_wait_screen "$1" 20
  e2e_keys q
  e2e_wait_gone 'PROTOCOL:|GRAPH'
}

# After a transfer: the remote program ended well, each file came through whole, and the
# table gets its row.  moved down|up PROGRAM WHAT ROW FILE...
moved() {
  local way=$1 program=$2 what=$3 row=$4 file
  shift 4
  [ "$(e2e_remote_done)" = 0 ] || e2e_fail "$program failed"
  for file in "$@"; do
    if [ "$way" = down ]; then
      e2e_same_file "$E2E_REMOTE/$file" "$E2E_LOCAL/$file" "$what"
    else
      e2e_same_file "$E2E_LOCAL/$file" "$E2E_REMOTE/$file" "$what"
    fi
  done
  RESULTS+="$row\n"
}

head -c 4096 /dev/urandom >"$E2E_REMOTE/x.bin"
head -c 8192 /dev/urandom >"$E2E_REMOTE/k.bin"
head -c 5000 /dev/urandom >"$E2E_REMOTE/batch1.bin"
printf 'x' >"$E2E_REMOTE/batch2.bin"
head -c 30000 /dev/urandom >"$E2E_REMOTE/g.bin"
head -c 20000 /dev/urandom >"$E2E_REMOTE/z1.bin"
head -c 777 /dev/urandom >"$E2E_REMOTE/z2.bin"
head -c 4096 /dev/urandom >"$E2E_LOCAL/upx.bin"
head -c 9216 /dev/urandom >"$E2E_LOCAL/upk.bin"
head -c 3000 /dev/urandom >"$E2E_LOCAL/upb1.bin"
head -c 1 /dev/urandom >"$E2E_LOCAL/upb2.bin"
head -c 25000 /dev/urandom >"$E2E_LOCAL/upz1.bin"
head -c 100 /dev/urandom >"$E2E_LOCAL/upz2.bin"
head -c $((16 * 1024 * 1024)) /dev/urandom >"$E2E_REMOTE/big.bin"
printf 'first line\r\nsecond line\r\n' >"$E2E_LOCAL/text.txt"
echo "old contents" >"$E2E_LOCAL/x.bin"

cd "$E2E_LOCAL" || exit 1
STATUS_ROW=25
E2E_ROWS=50 e2e_start_corvane
e2e_wait_screen 'Alt F1 Help'
e2e_remote_run "printf 'remote> '"
e2e_remote_done >/dev/null
e2e_wait_screen '^remote>'

# --- PgDn with the box display -------------------------------------------------------------
# XMODEM: the file exists, so the name box asks; n asks for the name again, y overwrites.
before_window=$(window_text)
before_cursor=$(cursor)
choose down 0
name x.bin
e2e_wait_screen '\(File Exists, Overwrite \(Y/N\)\)'
e2e_keys n
e2e_until 5 e2e_screen_lacks 'File Exists' || e2e_fail "the question stayed after n"
name x.bin
e2e_wait_screen 'File Exists'
e2e_keys y
e2e_remote_run "sx x.bin"
e2e_wait_screen 'Transfer Complete' 30
e2e_screen_matches 'FILE SIZE: 0 ' || e2e_fail "an XMODEM download shows a file size"
e2e_screen_matches 'BLOCK CHECK: CRC      ' || e2e_fail "no CRC block check in the box"
e2e_screen_matches 'PROTOCOL: Transfer Complete' || e2e_fail "the outcome is not in the PROTOCOL row"
e2e_screen_matches '% COMPLETE: 100 %' || e2e_fail "the animation did not reach 100 %"
e2e_screen_e | grep 'Transfer Complete' | grep -qE $'\e\\[[0-9;]*5[;m]' || e2e_fail "Transfer Complete does not blink"
# The hold ends by itself after three to four seconds and puts back what the box covered.
held_from=$SECONDS
e2e_wait_gone 'Transfer Complete' 10
held=$((SECONDS - held_from))
[ $held -ge 2 ] && [ $held -le 6 ] || e2e_fail "the hold lasted $held s"
[ "$(window_text)" = "$before_window" ] || e2e_fail "the screen under the box was not put back"
[ "$(cursor)" = "$before_cursor" ] || e2e_fail "cursor at $(cursor), was at $before_cursor"
[ "$(tmux -L "$E2E_TMUX" display-message -p '#{cursor_flag}')" = 1 ] || e2e_fail "the cursor stayed hidden"
moved down sx "XMODEM download" "PgDn XMODEM          <- sx       same" x.bin

choose down 4
name k.bin
e2e_remote_run "sx -k k.bin"
end_hold 'Transfer Complete'
moved down 'sx -k' "1K-XMODEM download" "PgDn 1K-XMODEM       <- sx -k    same" k.bin

# Batch downloads ask for no name; the files land in the current directory.
# (A batch receiver opens its display when the first file's header has come.)
choose down 2
e2e_remote_run "sb batch1.bin batch2.bin"
e2e_wait_screen 'PROTOCOL: (YMODEM BATCH|Transfer)'
e2e_screen_lacks 'File Name=>' || e2e_fail "a batch download asked for a name"
end_hold 'Transfer Complete'
moved down sb "YMODEM batch download" "PgDn YMODEM Batch    <- sb       same (2 files)" batch1.bin batch2.bin

choose down 6
e2e_remote_run "sb -k g.bin"
e2e_wait_screen 'PROTOCOL: (YMODEM-G|Transfer)'
# sb does not wait for the end of a YMODEM-G batch to be taken, so a lost end block is
# lrzsz's (TRANSFERS.md); the file itself must be whole either way.
e2e_until 30 e2e_remote_ended || e2e_fail "sb -k did not end"
e2e_until 30 e2e_screen_matches 'Transfer (Complete|Error)' || e2e_fail "YMODEM-G batch never ended"
e2e_keys q
e2e_wait_gone 'PROTOCOL:'
e2e_same_file "$E2E_REMOTE/g.bin" "$E2E_LOCAL/g.bin" "YMODEM-G batch download"
RESULTS+="PgDn YMODEM-G Batch  <- sb -k    same\n"

choose down 7
e2e_wait_screen 'PROTOCOL: ZMODEM'
e2e_screen_lacks 'File Name=>' || e2e_fail "a ZMODEM download asked for a name"
e2e_remote_run "sz z1.bin z2.bin"
end_hold 'LAST MESSAGE: Successful'
moved down sz "ZMODEM download" "PgDn ZMODEM          <- sz       same (2 files)" z1.bin z2.bin

# A resumed receive says so in LAST MESSAGE; the sender's data goes through a slow pipe so
# that the message stands long enough to be seen.
head -c $((512 * 1024)) /dev/urandom >"$E2E_REMOTE/resume.bin"
head -c $((256 * 1024)) "$E2E_REMOTE/resume.bin" >"$E2E_LOCAL/resume.bin"
cat >"$E2E_DIR/slow.pl" <<'SLOW'
while (sysread(STDIN, my $chunk, 4096)) { syswrite(STDOUT, $chunk); select(undef, undef, undef, 0.04); }
SLOW
choose down 7
e2e_wait_screen 'PROTOCOL: ZMODEM'
e2e_remote_run "sz -r resume.bin > >(perl $E2E_DIR/slow.pl)"
e2e_wait_screen 'LAST MESSAGE: Crash Recovery' 20
end_hold 'LAST MESSAGE: Successful'
moved down 'sz -r' "resumed ZMODEM download" "PgDn ZMODEM          <- sz -r    same, resumed (Crash Recovery shown)" resume.bin

# --- PgUp ----------------------------------------------------------------------------------
# A name that does not exist is refused with its question; Esc then leaves without a transfer.
before_window=$(window_text)
choose up 0
name missing.bin
e2e_wait_screen '\(File Does Not Exists, Press Any Key\.\.\.\)'
e2e_keys q
e2e_until 5 e2e_screen_lacks 'Does Not Exists' || e2e_fail "the question stayed"
e2e_wait_screen 'File Name=>'
e2e_keys Escape
e2e_wait_gone 'Enter Path and Filename'
e2e_screen_lacks 'PROTOCOL:' || e2e_fail "a transfer started after Esc"
[ "$(window_text)" = "$before_window" ] || e2e_fail "the name box was not removed"

choose up 0
name upx.bin
e2e_remote_run "rx upx.bin"
e2e_wait_screen 'PROTOCOL: (XMODEM|Transfer)' 20
e2e_wait_screen 'BLOCK CHECK: CHECKSUM' 20
end_hold 'Transfer Complete'
moved up rx "XMODEM upload" "PgUp XMODEM          -> rx       same (checksum)" upx.bin

choose up 4
name upk.bin
e2e_remote_run "rx -c upk.bin"
end_hold 'Transfer Complete'
moved up 'rx -c' "1K-XMODEM upload" "PgUp 1K-XMODEM       -> rx -c    same" upk.bin

# A batch upload takes a pattern as typed.
choose up 2
name 'upb*.bin'
e2e_remote_run "rb -y"
end_hold 'Transfer Complete'
moved up rb "YMODEM batch upload" "PgUp YMODEM Batch    -> rb -y    same (2 files)" upb1.bin upb2.bin

choose up 7
name 'upz*.bin'
e2e_wait_screen 'PROTOCOL: ZMODEM'
e2e_remote_run "rz -y"
end_hold 'LAST MESSAGE: Successful'
moved up rz "ZMODEM upload" "PgUp ZMODEM          -> rz -y    same (2 files)" upz1.bin upz2.bin

# --- Ctrl-X ends a transfer with its code shown, and the remote stops ----------------------
choose down 0
name big.bin
e2e_remote_run "sx big.bin"
e2e_wait_screen 'BYTES TRANSFERRED: [1-9][0-9]{4}' 20
e2e_keys C-x
e2e_wait_screen 'LAST MESSAGE: (LOCALABORT|ABORT) ' 10
e2e_screen_matches 'PROTOCOL: Transfer Error' || e2e_fail "Ctrl-X did not show Transfer Error"
e2e_keys q
e2e_wait_gone 'PROTOCOL:'
rc=$(e2e_remote_done 20)
[ "$rc" != 0 ] || e2e_fail "sx went on to success after Ctrl-X"
RESULTS+="Ctrl-X during PgDn XMODEM  <- sx  ended, sx status $rc\n"

# --- ASCII ---------------------------------------------------------------------------------
e2e_remote_run "head -c $(stat -c %s "$E2E_LOCAL/text.txt") >ascii.txt"
choose up 3
name text.txt
[ "$(e2e_remote_done)" = 0 ] || e2e_fail "the remote did not get the ASCII upload"
e2e_same_file "$E2E_LOCAL/text.txt" "$E2E_REMOTE/ascii.txt" "ASCII upload"
e2e_wait_screen '^second line'
RESULTS+="PgUp ASCII           -> head -c  same (CR LF kept)\n"

# The capture ends 9 to 10 seconds after the last byte (counted in changes of the second).
corvane_has_open() { ls -l "/proc/$(e2e_corvane_pid)/fd" 2>/dev/null | grep -q "$1"; }
choose down 3
name cap.txt
e2e_until 5 corvane_has_open cap.txt || e2e_fail "the capture file was not opened"
e2e_remote_run "printf 'captured\r\nbytes\x01\r\n'; date +%s.%N >../last-byte"
e2e_remote_done >/dev/null
e2e_until 15 sh -c "! ls -l /proc/$(e2e_corvane_pid)/fd | grep -q cap.txt" || e2e_fail "the capture never ended"
idle=$(awk -v end="$(date +%s.%N)" -v last="$(cat "$E2E_DIR/last-byte")" 'BEGIN { printf "%.2f", end - last }')
echo "$idle" | awk '{ exit !($1 >= 8.5 && $1 <= 11) }' || e2e_fail "the capture ended $idle s after the last byte"
printf 'captured\r\nbytes\x01\r\n' | cmp - "$E2E_LOCAL/cap.txt" || e2e_fail "the capture differs from what came"
RESULTS+="PgDn ASCII           <- printf   same, closed $idle s after the last byte\n"

# Alt-X ends either at once: the next command key works, and the Exit menu never opens.
yes "a line of text that goes on" | head -c $((4 * 1024 * 1024)) >"$E2E_LOCAL/long.txt"
e2e_remote_run "sleep 2; cat >/dev/null & sleep 4; kill \$!"
choose up 3
name long.txt
e2e_keys M-x
e2e_keys M-F1
e2e_wait_screen 'Main Menu Options' 3
e2e_keys q
e2e_screen_lacks 'Exit To DOS' || e2e_fail "Alt-X reached the Exit menu"
e2e_remote_done >/dev/null
choose down 3
name cap2.txt
e2e_until 5 corvane_has_open cap2.txt || e2e_fail "the second capture was not opened"
e2e_keys M-x
e2e_keys M-F1
e2e_wait_screen 'Main Menu Options' 3
e2e_keys q
e2e_wait_gone 'Main Menu Options'
RESULTS+="Alt-X during ASCII upload and capture: ended at once\n"

# --- Line display, no display, ZMODEM's box ------------------------------------------------
e2e_keys M-s
e2e_wait_screen 'Transfer Display Status Type'
e2e_keys Down Enter
e2e_wait_gone 'Transfer Display Status Type'
line_test() {  # $1 = the status row (1-based)
  rm -f "$E2E_LOCAL/x.bin"
  choose down 0
  name x.bin
  e2e_remote_run "sx x.bin"
  e2e_until 30 sh -c "tmux -L $E2E_TMUX capture-pane -p | sed -n '${1}p' | grep -q 'Transfer Complete'" ||
    e2e_fail "no line display on row $1"
  local row
  row=$(e2e_screen | sed -n "${1}p" | sed 's/│/|/g')
  [ "${row:0:14}" = " x.bin       |" ] || e2e_fail "line display reads [$row]"
  [ "${row:33:1}" = "|" ] && [ "${row:52:1}" = "|" ] || e2e_fail "line display separators: [$row]"
  e2e_screen_lacks 'PROTOCOL:' || e2e_fail "the box showed with the line display"
  e2e_keys q
  e2e_until 10 sh -c "tmux -L $E2E_TMUX capture-pane -p | sed -n '${1}p' | grep -q 'Alt F1 Help'" ||
    e2e_fail "the status line was not put back"
  [ "$(e2e_remote_done)" = 0 ] || e2e_fail "sx failed"
  e2e_same_file "$E2E_REMOTE/x.bin" "$E2E_LOCAL/x.bin" "XMODEM download with the line display"
}
line_test 25
e2e_keys M-o
e2e_wait_screen 'VGA/EGA 43 Lines'
e2e_keys Enter
e2e_until 10 sh -c "tmux -L $E2E_TMUX capture-pane -p | sed -n '50p' | grep -q 'Alt F1 Help'" || e2e_fail "no 50-row screen"
STATUS_ROW=50
line_test 50
RESULTS+="Line display: on row 24 of 25 and row 49 of 50, put back after\n"

e2e_keys M-s
e2e_wait_screen 'Transfer Display Status Type'
e2e_keys Down Down Enter
e2e_wait_gone 'Transfer Display Status Type'
rm -f "$E2E_LOCAL/k.bin"
choose down 4
name k.bin
e2e_remote_run "sx -k k.bin"
[ "$(e2e_remote_done)" = 0 ] || e2e_fail "sx -k failed with no display"
e2e_screen_lacks 'PROTOCOL:|Transfer Complete' || e2e_fail "a display showed with OFF"
e2e_same_file "$E2E_REMOTE/k.bin" "$E2E_LOCAL/k.bin" "1K-XMODEM download without a display"
rm -f "$E2E_LOCAL/z1.bin" "$E2E_LOCAL/z2.bin"
choose down 7
e2e_wait_screen 'PROTOCOL: ZMODEM'
e2e_remote_run "sz z1.bin z2.bin"
end_hold 'LAST MESSAGE: Successful'
moved down sz "ZMODEM download with OFF" "OFF: no display, transfer whole; ZMODEM still shows its box" z1.bin

printf "$RESULTS"
echo "PASS"
