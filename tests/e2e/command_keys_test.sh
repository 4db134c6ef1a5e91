#!/usr/bin/env bash
# The command keys on one running Corvane, against a pseudo-terminal peer: each case types
# its keys and checks the screen, the bytes the peer receives, or the files left behind.
source "$CORVANE_E2E_LIB"
e2e_init
e2e_pty_pair
e2e_peer_record
cat >"$E2E_DIR/shell.sh" <<'SHELL'
#!/bin/sh
echo "shell ran" >"$SHELL_MARK"
SHELL
chmod +x "$E2E_DIR/shell.sh"
e2e_start_modem_line SHELL="$E2E_DIR/shell.sh" SHELL_MARK="$E2E_DIR/shell.mark"

status_row() { e2e_screen | sed -n 25p; }
# The bars are three bytes each in UTF-8; cut counts bytes, so they become one first.
clock_field() { status_row | sed 's/│/|/g' | cut -c39-46; }
clock_moved_from() { [ "$(clock_field)" != "$1" ]; }

case_help_screen() {
  e2e_peer_send 'remote text'
  e2e_wait_screen '^remote text'
  local before
  before=$(e2e_screen)
  e2e_keys M-F1
  e2e_wait_screen 'Main Menu Options'
  local line
  for line in 'Alt F1      \(Main Menu\)' 'Alt P       \(System Parameters\)' 'Alt O       \(Ega/Vga 50/25 Line\)' \
    'Alt J       \(DOS Shell\)' 'Alt L       \(Session Log On/Off\)' 'Press Any Key to eXit'; do
    e2e_screen_matches "$line" || e2e_fail "help screen lacks /$line/"
  done
  e2e_keys x
  e2e_until 5 sh -c "! tmux -L $E2E_TMUX capture-pane -p | grep -q 'Main Menu Options'" || e2e_fail "help stayed"
  [ "$(e2e_screen | sed 25d)" = "$(sed 25d <<<"$before")" ] || e2e_fail "help screen did not restore the window"
}

case_terminal_menu() {
  e2e_keys M-t
  e2e_wait_screen 'Terminal Menu'
  e2e_keys Escape
  e2e_until 5 sh -c "! tmux -L $E2E_TMUX capture-pane -p | grep -q 'Terminal Menu'" || e2e_fail "menu stayed after Esc"
  status_row | grep -q 'ANSI' || e2e_fail "emulation changed after Esc"
  # The same emulation chosen again: the emulator restarts and the status line is redrawn.
  e2e_keys M-t
  e2e_wait_screen 'TTY Emulation'
  e2e_keys Down Enter
  e2e_until 5 sh -c "! tmux -L $E2E_TMUX capture-pane -p | grep -q 'Terminal Menu'" || e2e_fail "menu stayed"
  status_row | grep -q 'ANSI' || e2e_fail "ANSI not kept"
  e2e_keys M-t
  e2e_wait_screen 'TTY Emulation'
  e2e_keys Enter
  e2e_until 5 sh -c "tmux -L $E2E_TMUX capture-pane -p | sed -n 25p | grep -q TTY" || e2e_fail "TTY not shown"
}

case_auto_answer() {
  e2e_keys M-y
  e2e_wait_screen '^Turning Auto Answer ON'
  e2e_expect_peer_exactly 'ATS0=1\r'
  e2e_until 5 sh -c "! tmux -L $E2E_TMUX capture-pane -p | grep -q 'Turning Auto'" || e2e_fail "row 0 not restored"
  e2e_keys M-y
  e2e_wait_screen '^Turning Auto Answer OFF'
  e2e_expect_peer_exactly 'ATS0=0\r'
}

case_hang_up() {
  local start=$SECONDS
  e2e_keys M-h
  e2e_wait_screen '^Disconnecting'
  e2e_wait_peer '^\+\+\+'
  # A guard time of 20 ticks (about 1.1 s) goes before "+++"; at least one second passes.
  [ $((SECONDS - start)) -ge 1 ] || e2e_fail "no silence before +++"
  e2e_expect_peer_exactly '+++ATH0\r'
}

case_setup_string() {
  e2e_keys M-i
  e2e_wait_screen 'Enter Modem Setup String=>'
  e2e_screen_matches 'Current Setup String = ATZ S11=50' || e2e_fail "current string not shown"
  e2e_keys A T Q 0 Enter
  e2e_expect_peer_exactly 'ATQ0\r'
}

case_clear_screen() {
  e2e_peer_send '\r\nsome remote line'
  e2e_wait_screen 'some remote line'
  e2e_keys M-c
  e2e_until 5 sh -c "[ -z \"\$(tmux -L $E2E_TMUX capture-pane -p | sed 25d | tr -d ' \n')\" ]" || e2e_fail "window not cleared"
  status_row | grep -q 'Alt F1 Help' || e2e_fail "status line lost"
}

case_system_parameters_saves() {
  rm -f "$E2E_DIR/home/corvane.def"
  e2e_keys M-p
  e2e_wait_screen 'Port Parameters'
  e2e_keys Escape
  e2e_until 5 test -s "$E2E_DIR/home/corvane.def" || e2e_fail "corvane.def not written after Esc"
  # The settings in memory: 2400 8N1 COM1, TTY, the new setup string "ATQ0", 25 lines.
  cmp -s <(printf '\x60\x09\x00\x00\x00\x00\x01\x00\x08\x00\x00\x00\x00\x00ATQ0\x00\x00\x00') "$E2E_DIR/home/corvane.def" ||
    e2e_fail "corvane.def: $(od -An -tx1 "$E2E_DIR/home/corvane.def")"
}

# Alt-P, an item (Downs from "Set COM Port") and a sub-menu choice (Downs from its first item).
port_parameter() {
  e2e_keys M-p
  e2e_wait_screen 'Port Parameters'
  local i
  for ((i = 0; i < $1; i++)); do e2e_keys Down; done
  e2e_keys Enter
  e2e_wait_screen "$2"
  for ((i = 0; i < $3; i++)); do e2e_keys Down; done
  e2e_keys Enter
  e2e_until 5 sh -c "! tmux -L $E2E_TMUX capture-pane -p | grep -q 'Port Parameters'" || e2e_fail "menu stayed"
}

case_line_settings() {
  port_parameter 1 'Baud Menu' 11  # 9600
  port_parameter 2 'Parity Menu' 2  # EVEN
  port_parameter 4 'Word Length Menu' 1  # 7 (Seven)
  port_parameter 3 'Stopbit Menu' 1  # 2 (Two)
  e2e_until 5 sh -c "tmux -L $E2E_TMUX capture-pane -p | sed -n 25p | grep -q 'BAUD 9600 .*E72'" ||
    e2e_fail "status line: $(status_row)"
  # The line itself, as the device shows it.
  local stty
  if stty=$(stty -F "$(readlink -f "$E2E_COM")" -a 2>/dev/null); then
    # The Linux pty driver forces cs8 and -parenb whatever is asked, so parity and word
    # length show only on a real serial device.
    local flags=('speed 9600' ' cstopb')
    grep -q -- ' parenb' <<<"$stty" && flags+=(' -parodd' ' cs7')
    for flag in "${flags[@]}"; do
      grep -q -- "$flag" <<<"$stty" || e2e_fail "line lacks '$flag': $stty"
    done
  else
    echo "note: the line's settings cannot be read here (the port is held exclusively)"
  fi
  port_parameter 1 'Baud Menu' 7  # back to 2400
  port_parameter 2 'Parity Menu' 0
  port_parameter 4 'Word Length Menu' 0
  port_parameter 3 'Stopbit Menu' 0
}

case_com_port_that_cannot_open() {
  # Not through port_parameter: the menus close only after the notice's two seconds.
  e2e_keys M-p
  e2e_wait_screen 'Port Parameters'
  e2e_keys Enter
  e2e_wait_screen 'COM Port Menu'
  e2e_keys Down Down Enter  # COM3: not assigned
  e2e_wait_screen "Can't Open COM port..."
  e2e_until 10 sh -c "! tmux -L $E2E_TMUX capture-pane -p | grep -q \"Can't Open\"" || e2e_fail "notice stayed"
  e2e_until 5 sh -c "! tmux -L $E2E_TMUX capture-pane -p | grep -q 'Port Parameters'" || e2e_fail "menu stayed"
  status_row | grep -q '│ COM1  │' || e2e_fail "COM port changed: $(status_row)"
  e2e_peer_send 'old port works'
  e2e_wait_screen 'old port works'
}

case_shell() {
  e2e_keys M-j
  e2e_until 10 test -s "$E2E_DIR/shell.mark" || e2e_fail "the shell did not run"
  e2e_wait_screen 'Alt F1 Help'
  e2e_peer_send 'after the shell'
  e2e_wait_screen 'after the shell'
}

case_clock() {
  local first second
  first=$(clock_field)
  e2e_until 5 clock_moved_from "$first" ||
    e2e_fail "clock stood still while idle: $first"
  e2e_keys M-s
  e2e_wait_screen 'Transfer Display Status Type'
  first=$(clock_field)
  sleep 2.2  # the clock must NOT move during this time: nothing to wait for
  second=$(clock_field)
  [ "$first" = "$second" ] || e2e_fail "clock moved while a menu was open: $first -> $second"
  e2e_keys Escape
}

case_screen_lines_in_25_rows() {
  e2e_keys M-o
  e2e_wait_screen 'VGA/EGA 43 Lines'
  e2e_keys Enter
  e2e_until 5 sh -c "tmux -L $E2E_TMUX capture-pane -p | sed -n 25p | grep -q 'Alt F1 Help'" || e2e_fail "status not on row 25"
}

case_exit() {
  e2e_keys M-x
  e2e_wait_screen 'Exit To DOS'
  e2e_keys Enter  # No
  e2e_until 5 sh -c "! tmux -L $E2E_TMUX capture-pane -p | grep -q 'Exit To DOS'" || e2e_fail "menu stayed"
  status_row | grep -q 'TTY' || e2e_fail "emulation changed"
  e2e_peer_send 'still here'
  e2e_wait_screen 'still here'
  e2e_exit_yes
  # The shell of case_shell ran on the host screen, and its banner stays there.
  e2e_host_screen_restored 'Type EXIT to return to Corvane'
  cmp -s "$E2E_DIR/stty.before" "$E2E_DIR/stty.after" || e2e_fail "host terminal settings changed"
}

for c in help_screen terminal_menu auto_answer hang_up setup_string clear_screen system_parameters_saves \
  line_settings com_port_that_cannot_open shell clock screen_lines_in_25_rows exit; do
  echo "case $c"
  "case_$c"
done
echo PASS
