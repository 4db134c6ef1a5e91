#!/usr/bin/env bash
# The graphics title at start: it shows in at least four colours and its title moves; the
# key that ends it goes nowhere and the about screen follows; direct colour where COLORTERM
# says the terminal has it; on a terminal that cannot address its cursor the graphics error
# and status 1; a SIGTERM while it shows ends the program without writing any data file.
source "$CORVANE_E2E_LIB"

run_case() {
  echo "case $1"
  ( e2e_init; "case_$1" ) || exit 1
}

# The distinct colours of SGR sequences in the pane: 256-colour and direct-colour numbers and
# the 16 ANSI ones, foreground and background alike.
pane_colours() {
  e2e_screen_e | grep -oE $'\e\\[[0-9;]*m' | tr -d '\033[m' | tr ';' '\n' | awk '
    BEGIN { n = 0 }
    { p[n++] = $0 }
    END {
      for (i = 0; i < n; i++) {
        if ((p[i] == 38 || p[i] == 48) && p[i + 1] == 5) { seen["c" p[i + 2]] = 1; i += 2 }
        else if ((p[i] == 38 || p[i] == 48) && p[i + 1] == 2) { seen["r" p[i + 2] "," p[i + 3] "," p[i + 4]] = 1; i += 4 }
        else if (p[i] >= 30 && p[i] <= 37) seen["a" (p[i] - 30)] = 1
        else if (p[i] >= 40 && p[i] <= 47) seen["a" (p[i] - 40)] = 1
        else if (p[i] >= 90 && p[i] <= 97) seen["a" (p[i] - 82)] = 1
        else if (p[i] >= 100 && p[i] <= 107) seen["a" (p[i] - 92)] = 1
      }
      for (k in seen) print k
    }' | sort -u | wc -l
}

# Rows 5 to 12 of the pane: where the title slides (a third of the way down).
title_band() { e2e_screen_e | sed -n 5,12p; }

case_colours_motion_and_the_key() {
  e2e_pty_pair
  e2e_peer_record
  E2E_KEEP_TITLE=1 E2E_KEEP_ABOUT=1 e2e_start_corvane
  e2e_until 15 e2e_title_shown || e2e_fail "no title"
  # The screen is cleared first; the dots and the title follow.
  four_colours() { [ "$(pane_colours)" -ge 4 ]; }
  e2e_until 10 four_colours || e2e_fail "title in $(pane_colours) colours"
  # The title band changes while the title slides, again and again (not only as the first
  # frame's last bytes arrive).
  band_changed() { [ "$(title_band)" != "$1" ]; }
  local band
  band=$(title_band)
  for _ in 1 2 3; do
    e2e_until 10 band_changed "$band" || e2e_fail "the title did not move"
    band=$(title_band)
  done
  e2e_keys q
  e2e_wait_screen 'DISCLAIMER' 15
  e2e_wait_screen 'Press any key to continue' 10
  e2e_keys Enter
  # Only the setup string reaches the line: the title's key went nowhere.
  e2e_expect_peer_exactly 'ATZ S11=50%30s\r'
  e2e_wait_screen 'Alt F1 Help'
  e2e_exit_yes
  cmp -s "$E2E_DIR/stty.before" "$E2E_DIR/stty.after" || e2e_fail "host terminal settings changed"
}

case_direct_colour_with_colorterm() {
  E2E_KEEP_TITLE=1 E2E_KEEP_ABOUT=1 e2e_start_corvane COLORTERM=truecolor
  e2e_until 15 e2e_title_shown || e2e_fail "no title"
  direct_colour() { e2e_screen_e | grep -q $'\e\\[[0-9;]*[34]8;2;'; }
  e2e_until 10 direct_colour || e2e_fail "no direct-colour sequences"
  e2e_keys Enter
  e2e_wait_screen 'DISCLAIMER' 15
}

case_a_terminal_without_cursor_addressing() {
  E2E_START_ONLY=1 e2e_start_corvane TERM=dumb
  [ "$(e2e_wait_exit 15)" = 1 ] || e2e_fail "exit status"
  e2e_wait_screen '^ Graphics System Error: Graphics hardware not detected'
  e2e_screen_lacks 'DISCLAIMER' || e2e_fail "went on past the title"
}

case_sigterm_during_the_title_writes_nothing() {
  E2E_KEEP_TITLE=1 E2E_KEEP_ABOUT=1 e2e_start_corvane
  e2e_until 15 e2e_title_shown || e2e_fail "no title"
  kill -TERM "$(e2e_corvane_pid)"
  [ "$(e2e_wait_exit 10)" = 0 ] || e2e_fail "exit status"
  [ -z "$(ls "$E2E_DIR/home")" ] || e2e_fail "files written: $(ls "$E2E_DIR/home")"
  cmp -s "$E2E_DIR/stty.before" "$E2E_DIR/stty.after" || e2e_fail "host terminal settings changed"
  e2e_host_screen_restored
}

for c in colours_motion_and_the_key direct_colour_with_colorterm a_terminal_without_cursor_addressing \
  sigterm_during_the_title_writes_nothing; do
  run_case "$c"
done
echo PASS
