#!/usr/bin/env bash
# The host-terminal display: CP437 bytes from the remote show as their glyphs; a host terminal
# smaller than 80 x 25 gets a notice, and growing it back brings the screen back as it was.
source "$CORVANE_E2E_LIB"
e2e_init
cursor_state() { tmux -L "$E2E_TMUX" display-message -p '#{cursor_flag}'; }
e2e_pty_pair
e2e_peer_record
e2e_start_corvane
e2e_wait_peer_bytes 'ATZ S11=50%30s\r' 15 || e2e_fail "setup string not sent"
e2e_until 10 sh -c "! tmux -L $E2E_TMUX capture-pane -p | grep -q Initializing" || e2e_fail "window not cleared"

# Double-line box corners and bar, shades, blocks (control bytes are the emulation's, not glyphs).
e2e_peer_send '\311\315\273 \260\261\262\333\334\337\376'
e2e_wait_screen '^╔═╗ ░▒▓█▄▀■$'

# Colours: the status line black on grey (0x70), a menu bright white on blue (0x1F), as
# tmux writes them back (16 colours: 97 is bright white).
e2e_screen_e | sed -n 25p | grep -qE $'\e\\[(0;)?30m\e\\[47m Alt F1 Help' || e2e_fail "status row not black on grey: $(e2e_screen_e | sed -n 25p | cat -v)"
e2e_keys M-p
e2e_wait_screen 'Port Parameters'
# tmux writes only what changes, so the foreground is the last one set before the title.
menu_fg=$(e2e_screen_e | sed -n '1,/Port Parameters/p' | sed 's/Port Parameters.*//' |
  grep -oE $'\e\\[[0-9;]*m' | grep -oE '[[;](3[0-9]|9[0-7])[;m]' | tail -1 | tr -d '[;m')
[ "$menu_fg" = 97 ] || e2e_fail "menu foreground is $menu_fg, not bright white"
e2e_screen_e | grep 'Port Parameters' | grep -qE $'\e\\[44m' || e2e_fail "menu not on blue: $(e2e_screen_e | grep 'Port Parameters' | cat -v)"
# The cursor: hidden while the menu is open, back at the end of the text once it closes.
[ "$(cursor_state)" = 0 ] || e2e_fail "cursor shown while a menu is open: $(cursor_state)"
e2e_keys Escape
e2e_until 5 sh -c "! tmux -L $E2E_TMUX capture-pane -p | grep -q 'Port Parameters'" || e2e_fail "menu stayed"
e2e_until 5 sh -c "[ \"\$(tmux -L $E2E_TMUX display-message -p '#{cursor_flag} #{cursor_x},#{cursor_y}')\" = '1 11,0' ]" ||
  e2e_fail "cursor not shown at 11,0 after the menu: $(tmux -L $E2E_TMUX display-message -p '#{cursor_flag} #{cursor_x},#{cursor_y}')"

# Too small: the notice replaces the screen; the terminal goes on meanwhile.
tmux -L "$E2E_TMUX" resize-window -x 60 -y 20
e2e_wait_screen 'needs a terminal of at least 80 x 25'
e2e_screen | grep -q '╔═╗' && e2e_fail "the screen is still drawn into a terminal too small for it"
e2e_peer_send '\r\nwhile small'

# Back to 80 x 25: everything, including what arrived meanwhile, and the status row.
tmux -L "$E2E_TMUX" resize-window -x 80 -y 25
e2e_wait_screen '^while small'
e2e_screen | grep -q 'needs a terminal' && e2e_fail "the notice stayed"
[ "$(e2e_screen | head -1)" = "╔═╗ ░▒▓█▄▀■" ] || e2e_fail "row 0 not redrawn"
e2e_screen | sed -n 25p | grep -q 'Alt F1 Help' || e2e_fail "status row not redrawn"

kill -TERM "$(e2e_corvane_pid)"
[ "$(e2e_wait_exit 10)" = 0 ] || e2e_fail "bad exit status"
cmp -s "$E2E_DIR/stty.before" "$E2E_DIR/stty.after" || e2e_fail "terminal settings changed"
echo PASS
