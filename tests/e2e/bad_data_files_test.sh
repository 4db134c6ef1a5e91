#!/usr/bin/env bash
# Damaged data files never stop Corvane nor lose anything: dial.dat a directory and
# corvane.mac a directory give the built-in directory and empty macros, the top rows say why
# they were not read, and the exit leaves both directories as they were; dial.dat,
# corvane.mac and phonebook.txt FIFOs (which a read would wait on) are not read, a dial goes
# on at once, and neither the macro save nor the exit writes over them; a short dial.dat
# fills what it covers and is written out whole at exit.
source "$CORVANE_E2E_LIB"
e2e_init
e2e_pty_pair
e2e_peer_record

leave() {
  e2e_exit_yes
  tmux -L "$E2E_TMUX" kill-server
}

home="$E2E_DIR/home"
mkdir "$home/dial.dat" "$home/corvane.mac"
touch "$home/dial.dat/inside" "$home/corvane.mac/inside"
e2e_start_modem_line
e2e_wait_screen '^dial.dat could not be read \(not a regular file\); it is kept as it is'
e2e_wait_screen '^corvane.mac could not be read \(not a regular file\); it is kept as it is'
e2e_keys M-d
e2e_wait_screen ' 1 - Vertrauen'
e2e_keys x
e2e_keys F1
e2e_keys M-m
e2e_wait_screen 'M A C R O'
e2e_keys x
leave
[ -f "$home/dial.dat/inside" ] && [ -f "$home/corvane.mac/inside" ] || e2e_fail "a directory was touched"
[ "$(ls -A "$home" | grep -c '^dial.dat.new')" = 0 ] || e2e_fail "a temporary file was left"
[ ! -s "$E2E_DIR/peer.out" ] || e2e_fail "F1 sent something with no macro file"

# FIFOs, on the built-in modem: the phone book's is looked at by a dial.
rm -rf "$home/dial.dat" "$home/corvane.mac"
mkfifo "$home/dial.dat" "$home/corvane.mac" "$home/phonebook.txt"
saved_com=$E2E_COM
E2E_COM=""
rm -f "$E2E_DIR/status"
e2e_start_corvane
e2e_wait_screen '^dial.dat could not be read \(not a regular file\); it is kept as it is'
e2e_wait_screen '^corvane.mac could not be read \(not a regular file\); it is kept as it is'
e2e_wait_screen '^OK'
e2e_keys 'ATDT888' Enter
e2e_wait_screen '^NO CARRIER'
e2e_keys M-d
e2e_wait_screen ' 1 - Vertrauen'
e2e_screen | sed -n 1p | grep -q '^dial.dat could not be read' || e2e_fail "the directory screen's row 0 does not say why"
e2e_keys x
e2e_keys M-m
e2e_wait_screen 'M A C R O'
e2e_keys 1 h M-x s
e2e_wait_screen '^corvane.mac could not be read \(not a regular file\); it is kept as it is'
e2e_keys x
leave
for f in dial.dat corvane.mac phonebook.txt; do [ -p "$home/$f" ] || e2e_fail "$f is no longer the FIFO"; done
[ "$(ls -A "$home" | grep -c '\.new-')" = 0 ] || e2e_fail "a temporary file was left"
E2E_COM=$saved_com

# A short file: the first record's name, the rest built in.
rm -rf "$home/dial.dat" "$home/corvane.mac" "$home/phonebook.txt"
printf 'Short File Board' >"$home/dial.dat"
truncate -s 24 "$home/dial.dat"
e2e_start_modem_line
e2e_keys M-d
e2e_wait_screen ' 1 - Short File Board +\(714\)555-0101'
e2e_screen_matches ' 2 - Level 29' || e2e_fail "entry 2 not built in"
e2e_keys x
leave
[ "$(stat -c %s "$home/dial.dat")" = 1548 ] || e2e_fail "the short file was not written out whole"
echo PASS
