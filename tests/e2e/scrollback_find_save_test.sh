#!/usr/bin/env bash
# The scrollback viewer's search and save after 3000 numbered lines (a few of them coloured,
# with CP437 box characters): / finds a line and puts it on top, Home shows the oldest line,
# S writes the default text file whose lines are the lines that scrolled past, and an .ans
# file that, sent back through the ANSI emulation, draws the same screen.
source "$CORVANE_E2E_LIB"
export LC_ALL=C.UTF-8  # tmux and Corvane both show the CP437 glyphs as UTF-8
e2e_init
e2e_pty_pair
e2e_peer_record
e2e_start_modem_line LC_ALL=C.UTF-8

# Lines 2990 to 2995 carry yellow on blue and a CP437 box corner; the file should have the
# corners as Unicode.
numbered() {
  local sgr=$1 corner=$2 i
  for i in $(seq 1 3000); do
    if [ "$i" -ge 2990 ] && [ "$i" -le 2995 ]; then
      printf 'line %04d %s%s%s\r\n' "$i" "$sgr" "$corner" "${sgr:+$'\e[0m'}"
    else
      printf 'line %04d\r\n' "$i"
    fi
  done
}
numbered $'\e[1;33;44m' $'\xC9\xCD\xBB' >"$E2E_DIR/lines.in"
numbered '' '╔═╗' | tr -d '\r' | sed 's/ *$//' >"$E2E_DIR/lines.expected"
cat "$E2E_DIR/lines.in" >&7
e2e_wait_screen '^line 3000$' 120
before=$(e2e_screen_e | sed -n 1,23p)

row() { e2e_screen | sed -n "${1}p"; }
status_row() { row 25; }
position() { status_row | sed 's/│/|/g' | cut -c76-79; }
row_is() { [ "$(row "$1")" = "$2" ]; }
expect_row() { e2e_until 10 row_is "$1" "$2" || e2e_fail "row $1 is '$(row "$1")', wanted '$2'"; }

e2e_keys M-F6
e2e_wait_screen ' Corvane ScrollBack Screen │ Us Arrows │ / Find  S Save │ EXIT Press ESC │ [0-9]{4}$'
# / finds line 0100 back through the ring and shows it on the top row, highlighted.
e2e_keys /
e2e_wait_screen '^Find:'
e2e_keys -l 'LINE 0100'
e2e_keys Enter
expect_row 1 "line 0100"
e2e_screen_e | sed -n 1p | grep -q $'\e\\[' || e2e_fail "the match is not highlighted"
e2e_wait_screen ' Corvane ScrollBack Screen '
# Again with an empty text: no other line 0100, so round the ring to the same one.
e2e_keys /
e2e_wait_screen '^Find:'
e2e_keys Enter
e2e_wait_screen 'wrapped'
expect_row 1 "line 0100"
e2e_keys /
e2e_wait_screen '^Find:'
e2e_keys -l 'no such line'
e2e_keys Enter
e2e_wait_screen '^Not found '
# Home: the oldest line on top.
e2e_keys Home
expect_row 1 "line 0001"
expect_row 24 "line 0024"
e2e_wait_screen ' Corvane ScrollBack Screen '

# S with an empty name: the default file in the home directory.
e2e_keys S
e2e_wait_screen '^Save to \[corvane-scrollback.txt\]:'
e2e_keys Enter
e2e_wait_screen "^Saved 3000 lines to .*corvane-scrollback.txt"
cmp "$E2E_DIR/lines.expected" "$E2E_DIR/home/corvane-scrollback.txt" ||
  e2e_fail "the saved text is not the lines that scrolled past: $(diff "$E2E_DIR/lines.expected" "$E2E_DIR/home/corvane-scrollback.txt" | head -5)"

# S to an .ans file, then Esc; the .ans sent back after a clear screen draws what was there.
e2e_keys S
e2e_wait_screen '^Save to'
e2e_keys -l "$E2E_DIR/art.ans"
e2e_keys Enter
e2e_wait_screen "^Saved 3000 lines to .*art.ans"
e2e_keys Escape
e2e_wait_gone 'ScrollBack Screen' 10
e2e_peer_send '\033[2J'
e2e_wait_gone '^line' 10
cat "$E2E_DIR/art.ans" >&7
same_screen() { [ "$(e2e_screen_e | sed -n 1,23p)" = "$before" ]; }
e2e_until 60 same_screen || e2e_fail "the .ans drew $(e2e_screen_e | sed -n 1,23p | diff - <(echo "$before") | head -6)"

kill -TERM "$(e2e_corvane_pid)"
[ "$(e2e_wait_exit 10)" = 0 ] || e2e_fail "exit status"
echo PASS
