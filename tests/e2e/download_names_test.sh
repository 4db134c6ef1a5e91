#!/usr/bin/env bash
# A board may not write where it was not asked. ZMODEM auto-start into the home directory
# (which is also the current one, as by default): sz of a hidden name, of the settings file
# with the replace option, of the phone book, and an appending sender leave every local file
# byte for byte as it was; the board's files are saved under new names, which the box shows.
# The scrollback file too: the program keeps running on it.
source "$CORVANE_E2E_LIB"
e2e_init

e2e_transfer_dirs
printf 'echo board was here\n' >"$E2E_REMOTE/.bashrc"
printf 'ATDT5551234\r%080d' 0 >"$E2E_REMOTE/corvane.def"
printf '5551234 board.example:23\n' >"$E2E_REMOTE/phonebook.txt"
printf 'a line from the board\n' >"$E2E_REMOTE/notes.txt"
printf '%060d' 0 >"$E2E_REMOTE/corvane.sb"

printf 'alias ls="ls -F"\n' >"$E2E_LOCAL/.bashrc"
printf '5550000 friend.example:23\n' >"$E2E_LOCAL/phonebook.txt"
printf 'my own notes\n' >"$E2E_LOCAL/notes.txt"
mine=(.bashrc phonebook.txt notes.txt)
for f in "${mine[@]}"; do cp -p "$E2E_LOCAL/$f" "$E2E_DIR/before.$f"; done
cd "$E2E_LOCAL" || exit 1

mine_unchanged() {
  local f
  for f in "${mine[@]}"; do
    cmp -s "$E2E_DIR/before.$f" "$E2E_LOCAL/$f" || e2e_fail "$1: the local $f changed"
  done
  [ ! -e "$E2E_LOCAL/corvane.def" ] || e2e_fail "$1: a settings file was written"
}

# One download started by the board: the box shows the name it was saved under.
board_sends() {
  local command=$1 saved=$2 from=$3
  e2e_remote_run "$command"
  e2e_wait_screen "FILE NAME: $saved( |\$)" 15
  e2e_wait_screen 'LAST MESSAGE: Successful' 30
  [ "$(e2e_remote_done)" = 0 ] || e2e_fail "$command failed"
  e2e_keys q
  e2e_wait_gone 'PROTOCOL:' 10
  e2e_same_file "$E2E_REMOTE/$from" "$E2E_LOCAL/$saved" "$command"
  mine_unchanged "$command"
}

e2e_remote_line 1
e2e_start_corvane "CORVANE=$E2E_LOCAL"
e2e_wait_screen 'Alt F1 Help'

board_sends "sz .bashrc" bashrc .bashrc
RESULTS="sz .bashrc: saved as bashrc, .bashrc as it was\n"
board_sends "sz -y corvane.def" corvane.def.1 corvane.def
RESULTS+="sz -y corvane.def: saved as corvane.def.1, no settings file written\n"
board_sends "sz phonebook.txt" phonebook.txt.1 phonebook.txt
RESULTS+="sz phonebook.txt: saved as phonebook.txt.1, the phone book as it was\n"
board_sends "sz -+ notes.txt" notes.txt.1 notes.txt
RESULTS+="sz -+ notes.txt (append): saved as notes.txt.1, notes.txt as it was\n"
board_sends "sz -y notes.txt" notes.txt.2 notes.txt
RESULTS+="sz -y notes.txt again: saved as notes.txt.2\n"

# The scrollback file that the running program has mapped: a board's 60 bytes under its
# name go elsewhere, and the lines that scroll afterwards are captured as before.
board_sends "sz corvane.sb" corvane.sb.1 corvane.sb
e2e_remote_run "seq 1000 1039"
e2e_wait_screen '1039' 15
[ "$(e2e_remote_done)" = 0 ] || e2e_fail "seq failed"
kill -0 "$(e2e_corvane_pid)" 2>/dev/null || e2e_fail "the program ended after sz corvane.sb"
[ "$(stat -c %s "$E2E_LOCAL/corvane.sb")" = 800000 ] || e2e_fail "the scrollback file was changed"
RESULTS+="sz corvane.sb and 40 lines: saved as corvane.sb.1, the program runs on\n"

printf "$RESULTS"
echo PASS
