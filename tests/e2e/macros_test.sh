#!/usr/bin/env bash
# The macro menu on a pseudo-terminal line: the keys of a dial command, Enter and Alt-X make
# macro 1, and F1 then sends exactly those bytes; page 1 edits F6; "F" loads another file,
# whose macros replace the table; S saves under the loaded name.
source "$CORVANE_E2E_LIB"
e2e_init
e2e_pty_pair
e2e_peer_record
printf 'FROMFILE\r' >"$E2E_DIR/home/bbs.mac"
truncate -s 1000 "$E2E_DIR/home/bbs.mac"
e2e_start_modem_line

menu_gone() { e2e_until 5 sh -c "! tmux -L $E2E_TMUX capture-pane -p | grep -q 'M A C R O'" || e2e_fail "menu stayed"; }
open_menu() {
  e2e_keys M-m
  e2e_wait_screen 'V A R I D A V    M A C R O    M E N U'
  e2e_wait_screen 'Enter Macro number to edit           =>'
}

# Macro 1: ATDT and seven digits, Enter, Alt-X.
open_menu
e2e_screen_matches '\*\* Macro Number 1 \*\*   F1 Macro   \*\*' || e2e_fail "page 0 header"
e2e_keys 1
e2e_keys ATDT5551234 Enter M-x
e2e_wait_screen '^ *█ +ATDT5551234♪'
e2e_keys x
menu_gone
[ ! -s "$E2E_DIR/peer.out" ] || e2e_fail "editing sent [$(e2e_peer_bytes)]"
e2e_keys F1
e2e_expect_peer_exactly 'ATDT5551234\r'

# Page 1: the key 1 edits F6.
open_menu
e2e_keys PageDown
e2e_wait_screen '\*\* Macro Number 1 \*\*   F6 Macro   \*\*'
e2e_keys 1
e2e_keys six M-x
e2e_wait_screen '^ *█ +six '
e2e_keys x
menu_gone
e2e_keys F6
e2e_expect_peer_exactly 'six'
e2e_keys F2  # empty: nothing
e2e_keys F1
e2e_expect_peer_exactly 'ATDT5551234\r'

# F: bbs.mac replaces the table; S writes it back under that name.
open_menu
e2e_keys f
e2e_wait_screen 'Enter new Corvane Macro file name to load  =>'
e2e_keys BBS Enter
e2e_wait_screen '^ *█ +FROMFILE♪'
e2e_keys s x
menu_gone
e2e_keys F6 F1
e2e_expect_peer_exactly 'FROMFILE\r'
[ "$(stat -c %s "$E2E_DIR/home/bbs.mac")" = 1000 ] || e2e_fail "bbs.mac is not 1000 bytes"
[ ! -e "$E2E_DIR/home/BBS.MAC" ] || e2e_fail "save made a second file instead of using bbs.mac"

kill -TERM "$(e2e_corvane_pid)"
[ "$(e2e_wait_exit 10)" = 0 ] || e2e_fail "exit status"
echo PASS
