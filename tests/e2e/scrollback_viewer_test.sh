#!/usr/bin/env bash
# The scrollback viewer on a fresh start: after the window filled and 30 more line feeds its
# position is 0054; it pages and steps through the ring with wrap-around at 1 and 4999; Esc
# puts the live screen and the cursor back.
source "$CORVANE_E2E_LIB"
e2e_init
e2e_pty_pair
e2e_peer_record
e2e_start_corvane
e2e_wait_peer_bytes 'ATZ S11=50%30s\r' 15 || e2e_fail "setup string not sent"
e2e_until 10 sh -c "! tmux -L $E2E_TMUX capture-pane -p | grep -q Initializing" || e2e_fail "window not cleared"

# Lines 01 to 24 fill the window down to its bottom row; 30 more line feeds there scroll it.
e2e_peer_send 'line 01'
for i in $(seq 2 54); do e2e_peer_send '\r\nline %02d' "$i"; done
e2e_wait_screen '^line 54'
e2e_peer_send ' end'
e2e_wait_screen '^line 54 end'
before=$(e2e_screen)
cursor() { tmux -L "$E2E_TMUX" display-message -p '#{cursor_y},#{cursor_x}'; }
cursor_before=$(cursor)

position() { e2e_screen | sed -n 25p | sed 's/│/|/g' | cut -c76-79; }
position_is() { [ "$(position)" = "$1" ]; }
expect_position() { e2e_until 5 position_is "$1" || e2e_fail "position $(position), wanted $1"; }

e2e_keys M-F6
e2e_wait_screen ' Corvane ScrollBack Screen │ Us Arrows │ / Find  S Save │ EXIT Press ESC │ 0054$'
expect_position 0054
[ "$(e2e_screen | sed 25d)" = "$(sed 25d <<<"$before")" ] || e2e_fail "the viewer did not open on the live screen"

# Up: the row above the window's top (line 30) comes in on top.
e2e_keys Up
expect_position 0053
[ "$(e2e_screen | sed -n 1p)" = "line 30" ] || e2e_fail "Up did not show line 30 on top"
e2e_keys Down
expect_position 0054
# PgUp twice: 31, then 8 with the first lines on screen; then past slot 1 to the ring's end.
e2e_keys PageUp
expect_position 0031
e2e_keys PageUp
expect_position 0008
e2e_keys PageUp
expect_position 4984
e2e_keys PageDown
expect_position 0008
# Step down to the present and on into blank slots; then back up over the wrap at 1.
for _ in $(seq 8); do e2e_keys Up; done
expect_position 4999
e2e_keys Down
expect_position 0001
e2e_keys Escape
e2e_until 5 sh -c "! tmux -L $E2E_TMUX capture-pane -p | grep -q 'ScrollBack Screen'" || e2e_fail "viewer stayed"
[ "$(e2e_screen | sed 25d)" = "$(sed 25d <<<"$before")" ] || e2e_fail "Esc did not restore the window"
e2e_screen | sed -n 25p | grep -q 'Alt F1 Help' || e2e_fail "status line not redrawn"
[ "$(cursor)" = "$cursor_before" ] || e2e_fail "cursor $(cursor), was $cursor_before"
e2e_peer_send ' more'
e2e_wait_screen '^line 54 end more'

kill -TERM "$(e2e_corvane_pid)"
[ "$(e2e_wait_exit 10)" = 0 ] || e2e_fail "exit status"
echo PASS
