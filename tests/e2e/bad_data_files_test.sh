#!/usr/bin/env bash
# Damaged data files never stop Corvane nor lose anything: dial.dat a directory and
# corvane.mac a directory give the built-in directory and empty macros, and the exit leaves
# both directories as they were; a short dial.dat fills what it covers and is written out
# whole at exit.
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

# A short file: the first record's name, the rest built in.
rm -rf "$home/dial.dat" "$home/corvane.mac"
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
