#!/usr/bin/env bash
# The ANSI emulation (the one that runs by default) against a pseudo-terminal peer: a BBS main
# menu drawn with CP437 box characters, colour SGR sequences, cursor addressing and a clear
# screen shows with the right glyphs and colours, the cursor where the host put it and the
# status row untouched; a cursor key sends its ANSI string.
source "$CORVANE_E2E_LIB"
export LC_ALL=C.UTF-8  # tmux and Corvane both show the CP437 glyphs as UTF-8
e2e_init
e2e_pty_pair
e2e_peer_record
e2e_start_corvane LC_ALL=C.UTF-8

setup=$(printf 'ATZ S11=50%30s\r' '')
setup_sent() { cmp -s <(printf '%s' "$setup") "$E2E_DIR/peer.out"; }
e2e_until 15 setup_sent || e2e_fail "setup string not sent"
e2e_until 10 sh -c "! tmux -L $E2E_TMUX capture-pane -p | grep -q Initializing" || e2e_fail "window not cleared"
: >"$E2E_DIR/peer.out"

row() { e2e_screen | sed -n "${1}p"; }
# The status row without its clock, which ticks.
status_text() { row 25 | cut -c1-38; row 25 | cut -c47-; }

# The SGR state of the cell at row $1, column $2 (1-based) in capture-pane -e output, as
# "fg=N bg=N blink=0|1" (N the colour's SGR code, 39/49 for the defaults). The output only
# names changes, also from one row to the next, so the rows above are read too.
cell_style() {
  local fg=39 bg=49 blink=0 n=0 line col i ch params code
  while IFS= read -r line; do
    n=$((n + 1))
    col=0 i=0
    while [ $i -lt ${#line} ]; do
      ch=${line:i:1}
      if [ "$ch" = $'\e' ] && [ "${line:i+1:1}" = "[" ]; then
        params=${line:i+2}
        params=${params%%m*}
        i=$((i + 3 + ${#params}))
        [ -z "$params" ] && params=0
        for code in ${params//;/ }; do
          case $code in
            0) fg=39 bg=49 blink=0 ;;
            5) blink=1 ;;
            25) blink=0 ;;
            3[0-9] | 9[0-7]) fg=$code ;;
            4[0-9] | 10[0-7]) bg=$code ;;
          esac
        done
        continue
      fi
      col=$((col + 1))
      if [ $n -eq "$1" ] && [ $col -eq "$2" ]; then
        echo "fg=$fg bg=$bg blink=$blink"
        return
      fi
      i=$((i + 1))
    done
    [ $n -eq "$1" ] && break
  done < <(e2e_screen_e)
  echo "beyond the row's text"
}

expect_style() {  # row col expected what
  local got
  got=$(cell_style "$1" "$2")
  [ "$got" = "$3" ] || e2e_fail "$4 at row $1 column $2 is [$got], wanted [$3]"
}

# Text before any colour sequence is in the window's bright white on black (0x0F).
e2e_peer_send 'OLD TEXT'
e2e_wait_screen '^OLD TEXT'
expect_style 1 1 "fg=97 bg=40 blink=0" "text before any SGR"
status_before=$(status_text)

# The menu: a box in bright white on blue, entries in cyan, yellow and green, a blinking red
# entry, a line at an addressed position, and a prompt after SGR 0 (light grey, not bright).
bar=$(printf '\315%.0s' $(seq 1 40))
e2e_peer_send '\033[2J\033[H\033[1;37;44m\311%s\273\033[0m\r\n' "$bar"
e2e_peer_send '\033[1;37;44m\272\033[1;33m%-40s\033[37m\272\033[0m\r\n' '      CORVANE TEST BBS  -  MAIN MENU'
e2e_peer_send '\033[1;37;44m\310%s\274\033[0m\r\n\r\n' "$bar"
e2e_peer_send '\033[0;36m[\033[1;33mM\033[0;36m] \033[32mMessage areas\r\n'
e2e_peer_send '\033[0;36m[\033[1;33mF\033[0;36m] \033[32mFile areas \263 \333\262\261\260\r\n'
e2e_peer_send '\033[0;36m[\033[1;33mG\033[0;36m] \033[5;31mGoodbye\033[0m\r\n'
e2e_peer_send '\033[12;30H\033[1;35mPositioned\033[0m'
e2e_peer_send '\033[20;1H\033[0mSelect: '
e2e_wait_screen '^Select:'

top="╔$(printf '═%.0s' $(seq 1 40))╗"
bottom="╚$(printf '═%.0s' $(seq 1 40))╝"
[ "$(row 1)" = "$top" ] || e2e_fail "box top is [$(row 1)]"
[ "$(row 2)" = "║      CORVANE TEST BBS  -  MAIN MENU    ║" ] || e2e_fail "box title row is [$(row 2)]"
[ "$(row 3)" = "$bottom" ] || e2e_fail "box bottom is [$(row 3)]"
[ "$(row 4)" = "" ] || e2e_fail "row 4 is not blank"
[ "$(row 5)" = "[M] Message areas" ] || e2e_fail "row 5 is [$(row 5)]"
[ "$(row 6)" = "[F] File areas │ █▓▒░" ] || e2e_fail "row 6 is [$(row 6)]"
[ "$(row 7)" = "[G] Goodbye" ] || e2e_fail "row 7 is [$(row 7)]"
[ "$(row 12)" = "$(printf '%29sPositioned' '')" ] || e2e_fail "row 12 is [$(row 12)]"
e2e_screen_matches 'OLD TEXT' && e2e_fail "erase display left the old text"

expect_style 1 1 "fg=97 bg=44 blink=0" "box corner"
expect_style 1 42 "fg=97 bg=44 blink=0" "box corner"
expect_style 2 10 "fg=93 bg=44 blink=0" "menu title"
expect_style 2 42 "fg=97 bg=44 blink=0" "box side after ESC [ 37 m (a foreground code keeps bright)"
expect_style 5 1 "fg=36 bg=40 blink=0" "bracket"
expect_style 5 2 "fg=93 bg=40 blink=0" "hot key"
expect_style 5 5 "fg=32 bg=40 blink=0" "entry"
expect_style 7 5 "fg=31 bg=40 blink=1" "blinking entry"
expect_style 12 30 "fg=95 bg=40 blink=0" "addressed text"
expect_style 20 1 "fg=37 bg=40 blink=0" "prompt after SGR 0"

# The cursor waits after the prompt: row 20, column 9 (tmux counts from 0).
cursor=$(tmux -L "$E2E_TMUX" display-message -p '#{cursor_y},#{cursor_x}')
[ "$cursor" = "19,8" ] || e2e_fail "cursor at $cursor, wanted 19,8"

# The status row is still the status line, colours included.
[ "$(status_text)" = "$status_before" ] || e2e_fail "status row changed: [$(row 25)]"
expect_style 25 2 "fg=30 bg=47 blink=0" "status line"

# The rows the emulation was done with are in the scrollback file, 160 bytes a slot (each
# cell a character and an attribute byte): the old text went to slot 1 when the clear screen
# handed its row over and skipped a page (slot 24 + 23 = 47 is then the bottom row's), so the
# menu rows 1 to 7 went to slots 24 to 30 with their line feeds, and the rows the two cursor
# positions left, rows 8 and 12, to slots 31 and 35.
sb="$E2E_DIR/home/corvane.sb"
[ "$(stat -c %s "$sb")" = 800000 ] || e2e_fail "scrollback file is not 800000 bytes"
slot_cells() {  # slot first-column count: "char attr" hex pairs
  od -An -v -tx1 -j $(($1 * 160 + $2 * 2)) -N $(($3 * 2)) "$sb" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'
}
[ "$(slot_cells 1 0 3)" = "4f 0f 4c 0f 44 0f" ] || e2e_fail "slot 1 holds [$(slot_cells 1 0 3)], wanted OLD in 0F"
[ "$(slot_cells 24 0 2)" = "c9 1f cd 1f" ] || e2e_fail "slot 24 holds [$(slot_cells 24 0 2)], wanted the box top in 1F"
[ "$(slot_cells 30 4 2)" = "47 84 6f 84" ] || e2e_fail "slot 30 holds [$(slot_cells 30 4 2)], wanted Goodbye blinking red"
[ "$(slot_cells 35 29 1)" = "50 0d" ] || e2e_fail "slot 35 holds [$(slot_cells 35 29 1)], wanted P in bright magenta"
[ "$(slot_cells 36 0 80 | tr -d ' 0')" = "" ] || e2e_fail "slot 36 was written"

# A cursor key sends its ANSI string.
e2e_keys Up
up_sent() { cmp -s <(printf '\033[A') "$E2E_DIR/peer.out"; }
e2e_until 10 up_sent || e2e_fail "Up did not send ESC [ A"

kill -TERM "$(e2e_corvane_pid)"
status=$(e2e_wait_exit 10)
[ "$status" = 0 ] || e2e_fail "exit status $status after SIGTERM"
echo PASS
