#!/usr/bin/env bash
# Start-up screens and emergency exits: the about screen that cannot be skipped at first,
# the port prompt when the saved port cannot open (a working port continues, Esc ends with
# status 1), Ctrl-\ answered N and Y, and Alt-O on a host terminal of 50 rows.
source "$CORVANE_E2E_LIB"

# A settings file naming COM3, which is not assigned: 2400 8N1, ANSI, "ATZ", 25 lines.
write_settings_com3() {
  printf '\x60\x09\x00\x00\x00\x00\x01\x00\x08\x00\x02\x00\x01\x00ATZ\x00\x00\x00' >"$E2E_DIR/home/corvane.def"
}

run_case() {
  echo "case $1"
  ( e2e_init; "case_$1" ) || exit 1
}

case_about_screen_ignores_early_keys() {
  e2e_pty_pair
  E2E_KEEP_ABOUT=1 e2e_start_corvane
  e2e_wait_screen 'DISCLAIMER'
  e2e_screen_matches 'Corvane Terminal' || e2e_fail "no product line"
  e2e_screen_matches 'Version 0\.05b' || e2e_fail "no version"
  e2e_keys q Enter  # typed during the first three seconds: discarded
  e2e_wait_screen 'Press any key to continue' 10
  # The keys typed before the prompt must not answer it.
  e2e_screen_matches 'Press any key to continue' || e2e_fail "an early key skipped the prompt"
  e2e_keys Enter
  e2e_wait_screen 'Alt F1 Help'
  kill -TERM "$(e2e_corvane_pid)"
  [ "$(e2e_wait_exit 10)" = 0 ] || e2e_fail "exit status"
}

case_port_prompt_then_a_working_port() {
  e2e_pty_pair
  e2e_peer_record
  write_settings_com3
  e2e_start_corvane
  e2e_wait_screen 'Unable to open communications ports, Please check your hardware setup.' 15
  e2e_keys Enter
  e2e_wait_screen 'COM Port Menu'
  e2e_keys Enter  # COM1: the pseudo-terminal
  e2e_wait_peer '^ATZ\r' 15
  e2e_wait_screen '│ COM1  │'  # the port number stands at column 18, right after COM
  kill -TERM "$(e2e_corvane_pid)"
  [ "$(e2e_wait_exit 10)" = 0 ] || e2e_fail "exit status"
}

case_port_prompt_escape_ends_with_status_1() {
  write_settings_com3
  e2e_start_corvane CORVANE_COM1=
  e2e_wait_screen 'Unable to open communications ports' 15
  e2e_keys Enter
  e2e_wait_screen 'COM Port Menu'
  e2e_keys Escape
  [ "$(e2e_wait_exit 10)" = 1 ] || e2e_fail "exit status after Esc"
  cmp -s "$E2E_DIR/stty.before" "$E2E_DIR/stty.after" || e2e_fail "host terminal settings changed"
}

case_ctrl_break() {
  e2e_pty_pair
  e2e_peer_record
  e2e_start_corvane
  e2e_wait_peer '^ATZ S11=50 *\r' 15
  e2e_peer_send 'remote text'
  e2e_wait_screen '^remote text'
  e2e_keys 'C-\'
  e2e_wait_screen 'Are you SURE you want to ABORT \(Y/N\)'
  e2e_keys n
  e2e_until 5 sh -c "[ -z \"\$(tmux -L $E2E_TMUX capture-pane -p | sed 25d | tr -d ' \n')\" ]" || e2e_fail "window not cleared after N"
  e2e_screen | sed -n 25p | grep -q ANSI || e2e_fail "emulation changed"
  # The emulator's cursor is where the break found it, after "remote text" on row 0.
  e2e_peer_send 'goes on'
  e2e_wait_screen '^ {11}goes on'
  e2e_keys 'C-\'
  e2e_wait_screen 'Are you SURE'
  e2e_keys y
  [ "$(e2e_wait_exit 10)" = 0 ] || e2e_fail "exit status after Y"
  cmp -s "$E2E_DIR/stty.before" "$E2E_DIR/stty.after" || e2e_fail "host terminal settings changed"
}

case_screen_lines_in_50_rows() {
  e2e_pty_pair
  E2E_ROWS=50 e2e_start_corvane
  e2e_wait_screen 'Alt F1 Help'
  e2e_keys M-o
  e2e_wait_screen 'VGA/EGA 43 Lines'
  e2e_keys Enter  # Enable
  e2e_until 5 sh -c "tmux -L $E2E_TMUX capture-pane -p | sed -n 50p | grep -q 'Alt F1 Help'" || e2e_fail "status not on row 50"
  e2e_keys M-o
  e2e_wait_screen 'VGA/EGA 43 Lines'
  e2e_keys Down Enter  # Disable
  e2e_until 5 sh -c "tmux -L $E2E_TMUX capture-pane -p | sed -n 25p | grep -q 'Alt F1 Help'" || e2e_fail "status not on row 25"
  kill -TERM "$(e2e_corvane_pid)"
  [ "$(e2e_wait_exit 10)" = 0 ] || e2e_fail "exit status"
}

for c in about_screen_ignores_early_keys port_prompt_then_a_working_port port_prompt_escape_ends_with_status_1 \
  ctrl_break screen_lines_in_50_rows; do
  run_case "$c"
done
echo PASS
