#!/usr/bin/env bash
# corvane.sb from outside: the file shortened by another process (as a download of that
# name would) while lines scroll does not end the program, and the file gets its length
# back; a second Corvane with the same home says on row 0 that it keeps its scrollback in
# memory, and the first one's scrollback stays intact in its file and in its viewer.
source "$CORVANE_E2E_LIB"
e2e_init
e2e_pty_pair
e2e_peer_record
e2e_start_modem_line
sb="$E2E_DIR/home/corvane.sb"

e2e_peer_send 'first 01'
for i in $(seq 2 30); do e2e_peer_send '\r\nfirst %02d' "$i"; done
e2e_wait_screen '^first 30'

# Shortened to 60 bytes from outside, then 40 lines scroll through the ring.
truncate -s 60 "$sb"
for i in $(seq 1 40); do e2e_peer_send '\r\nafter %02d' "$i"; done
e2e_wait_screen '^after 40'
e2e_corvane_pid >/dev/null || e2e_fail "corvane ended after corvane.sb was shortened (status $(cat "$E2E_DIR/status" 2>/dev/null))"
[ "$(stat -c %s "$sb")" = 800000 ] || e2e_fail "corvane.sb is $(stat -c %s "$sb") bytes, not 800000 again"
# The bottom row goes to slot 24 onwards once the window is full: "first 30" to slot 30,
# and "after 39", handed over by the last line feed, to slot 69.
slot_text() { dd if="$sb" bs=160 skip="$1" count=1 2>/dev/null | tr -d '\000\017' | sed 's/ *$//'; }
[ "$(slot_text 69)" = "after 39" ] || e2e_fail "slot 69 holds [$(slot_text 69)], wanted after 39"
sb_before=$(md5sum <"$sb")

# A second Corvane with the same home, on the built-in modem, in a session of its own; the
# helpers keep talking to the first one's.
first=$(tmux -L "$E2E_TMUX" display-message -p '#{session_id}')
first_pid=$(e2e_corvane_pid)
e2e_screen() { tmux -L "$E2E_TMUX" capture-pane -p -t "$first"; }
e2e_keys() { tmux -L "$E2E_TMUX" send-keys -t "$first" "$@"; }
cat >"$E2E_DIR/second.sh" <<SCRIPT
CORVANE=$E2E_DIR/home "$CORVANE_BIN" 2>"$E2E_DIR/second.stderr"
echo \$? >"$E2E_DIR/second.status"
exec sleep 600
SCRIPT
tmux -L "$E2E_TMUX" new-session -d -s second -x 80 -y 25 "bash --norc --noprofile $E2E_DIR/second.sh"
second_screen() { tmux -L "$E2E_TMUX" capture-pane -p -t second; }
second_shows() { second_screen | grep -qE -- "$1"; }
second_colour() { tmux -L "$E2E_TMUX" capture-pane -p -e -t second | grep -q $'\e\\[[0-9;]*[1-9][0-9;]*m'; }
e2e_until 15 second_colour || e2e_fail "the second Corvane showed no title"
tmux -L "$E2E_TMUX" send-keys -t second Enter
e2e_until 15 second_shows 'Press any key to continue' || e2e_fail "the second Corvane showed no about screen"
tmux -L "$E2E_TMUX" send-keys -t second Enter
e2e_until 15 second_shows '^Scrollback kept in memory: corvane.sb is in use by another Corvane' ||
  { second_screen >&2; e2e_fail "the second Corvane did not say its scrollback is in memory"; }
[ "$(md5sum <"$sb")" = "$sb_before" ] || e2e_fail "the second Corvane changed the first one's corvane.sb"
# Its own lines scroll into its memory ring without touching the file.
tmux -L "$E2E_TMUX" send-keys -t second 'AT' Enter
e2e_until 10 second_shows '^OK' || e2e_fail "the second Corvane's modem did not answer"
[ "$(md5sum <"$sb")" = "$sb_before" ] || e2e_fail "the second Corvane wrote to corvane.sb"

# The first one's viewer still shows its lines: at 0070 the live screen, one page up slots
# 24 to 47, "first 30" (the last line that was there when the file was shortened) on row 7
# and "after 17" at the bottom.
e2e_keys M-F6
e2e_wait_screen 'Corvane ScrollBack Screen.* 0070$'
e2e_keys PageUp
e2e_wait_screen 'Corvane ScrollBack Screen.* 0047$'
[ "$(e2e_screen | sed -n 7p)" = "first 30" ] || e2e_fail "the viewer's row 7 is [$(e2e_screen | sed -n 7p)]"
[ "$(e2e_screen | sed -n 24p)" = "after 17" ] || e2e_fail "the viewer's row 24 is [$(e2e_screen | sed -n 24p)]"
e2e_keys Escape
e2e_wait_gone 'ScrollBack Screen' 5

tmux -L "$E2E_TMUX" send-keys -t second M-x
e2e_until 10 second_shows 'Exit To DOS' || e2e_fail "the second Corvane did not ask to exit"
tmux -L "$E2E_TMUX" send-keys -t second Down Enter
e2e_until 10 test -s "$E2E_DIR/second.status" || e2e_fail "the second Corvane did not exit"
[ "$(cat "$E2E_DIR/second.status")" = 0 ] || e2e_fail "the second Corvane exited with $(cat "$E2E_DIR/second.status")"
[ "$(md5sum <"$sb")" = "$sb_before" ] || e2e_fail "the second Corvane's exit changed corvane.sb"

kill -TERM "$first_pid"
[ "$(e2e_wait_exit 10)" = 0 ] || e2e_fail "exit status"
echo PASS
