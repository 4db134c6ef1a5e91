#!/usr/bin/env bash
# vttest against the VT-100 emulation, beside vttest in a plain 80x24 tmux pane in the same
# run: vttest runs on Corvane's line (a socat pseudo-terminal), and both get the same keys.
# After every key the 24 rows of Corvane's window must equal, in their text, the rows of the
# reference pane: menu 1 (its six screens, the 132-column passes apart), menu 2 (the screens
# within 80 columns) and menu 6's status and cursor-position reports.
source "$CORVANE_E2E_LIB"
data=$(cd "$(dirname "${BASH_SOURCE[0]}")/vt_data" && pwd)
e2e_init
command -v vttest >/dev/null || e2e_fail "vttest not installed (see scripts/install-deps.sh)"

REF="$E2E_TMUX-ref"
cleanup_ref() { tmux -L "$REF" kill-server 2>/dev/null; e2e_cleanup; }
trap cleanup_ref EXIT

# vttest on the line, with the size a VT100 has, started by a line from Corvane (so that its
# first request does not wait in the line while Corvane starts).
cat >"$E2E_DIR/vttest.sh" <<'SH'
#!/bin/sh
stty rows 24 cols 80
read -r go
TERM=vt100 exec vttest
SH
chmod +x "$E2E_DIR/vttest.sh"
E2E_COM="$E2E_DIR/com"
socat pty,raw,echo=0,link="$E2E_COM" EXEC:"$E2E_DIR/vttest.sh",pty,setsid,ctty,stderr 2>"$E2E_DIR/socat.log" &
E2E_PIDS="$E2E_PIDS $!"
e2e_until 10 test -e "$E2E_COM" || e2e_fail "socat did not make the line"

# The settings file: 9600 8N1 on COM1, VT-100, no setup string.
printf '\x80\x25\x00\x00\x00\x00\x01\x00\x08\x00\x00\x00\x02\x00\x00\x00\x00' >"$E2E_DIR/home/corvane.def"
e2e_start_corvane
e2e_until 10 sh -c "tmux -L $E2E_TMUX capture-pane -p | sed -n 25p | grep -q 'VT-100'" ||
  e2e_fail "status line does not show VT100"

tmux -L "$REF" -f /dev/null start-server \; set-option -g status off \; \
  set-option -g default-terminal vt100 \; \
  new-session -d -x 80 -y 24 "TERM=vt100 vttest; sleep 600" || e2e_fail "the reference tmux did not start"

# The line's speed is vttest's own line (38400 in tmux, the port's speed on Corvane's).
# tmux gives a DEC line-drawing cell as its ASCII letter; Corvane's are PC glyphs, read back
# as the same letters.
normal() { sed -e 's/ *$//' -e 's/^\( *Line speed\) .*/\1/'; }
window() {
  e2e_screen | head -24 | normal |
    sed -e 's/─/q/g' -e 's/│/x/g' -e 's/┌/l/g' -e 's/┐/k/g' -e 's/└/m/g' -e 's/┘/j/g' \
      -e 's/├/t/g' -e 's/┤/u/g' -e 's/┬/w/g' -e 's/┴/v/g' -e 's/┼/n/g' \
      -e 's/♦/`/g' -e 's/▒/a/g' -e 's/°/f/g' -e 's/±/g/g'
}
reference() { tmux -L "$REF" capture-pane -p | head -24 | normal; }
same() { [ "$(window)" = "$(reference)" ]; }
# Both panes show the same text, twice in a row 100 ms apart (a screen still being drawn
# on one side does not stay equal to the other's).
settled_same() { same && sleep 0.1 && same; }
both_show() { window | grep -q -- "$1" && reference | grep -q -- "$1"; }
# Keys to both; then, once both show TEXT, the same rows. WHAT names the screen.
step() {
  local what=$1 text=$2
  shift 2
  tmux -L "$REF" send-keys "$@"
  e2e_keys "$@"
  e2e_until 20 both_show "$text" || e2e_fail "$what: '$text' did not show on both ($(reference | head -3))"
  e2e_until 10 settled_same || {
    diff <(reference) <(window) >&2
    e2e_fail "$what differs from vttest in tmux"
  }
}
# A screen where tmux is not a VT100: Corvane's window must be the screen kept in vt_data/
# (what vttest's own text on it says a VT100 shows).
step_kept() {
  local what=$1 text=$2 kept=$3
  shift 3
  tmux -L "$REF" send-keys "$@"
  e2e_keys "$@"
  e2e_until 20 both_show "$text" || e2e_fail "$what: '$text' did not show on both"
  e2e_until 10 sh -c '[ "$(cat "$1")" = "$2" ]' _ "$data/$kept" "$(window)" 2>/dev/null || true
  [ "$(window)" = "$(cat "$data/$kept")" ] || { diff "$data/$kept" <(window) >&2; e2e_fail "$what differs from $kept"; }
}
# A screen that needs 132 columns: keys to both, no comparison.
skip_step() {
  local text=$1
  shift
  tmux -L "$REF" send-keys "$@"
  e2e_keys "$@"
  e2e_until 20 both_show "$text" || e2e_fail "'$text' did not show on both"
}

e2e_keys Enter
e2e_until 20 both_show 'Enter choice number' || e2e_fail "vttest's menu did not show on both"
e2e_until 10 settled_same || { diff <(reference) <(window) >&2; e2e_fail "the menu differs"; }

# Menu 1: cursor movements. The box at 80 columns, then at 132 (not compared).
step "menu 1, the box" 'Push <RETURN>' 1 Enter
skip_step 'Push <RETURN>' Enter
# tmux 3.3a takes a BS right after the last column as a move from beyond it (the cursor
# stays on the last column), so its rows of B, F, J, N, R, V and Z break in two.
step_kept "menu 1, autowrap" 'Push <RETURN>' autowrap.screen Enter
skip_step 'Push <RETURN>' Enter
step "menu 1, controls inside sequences" 'Push <RETURN>' Enter
step "menu 1, leading zeros" 'Push <RETURN>' Enter
step "back at the menu after menu 1" 'Enter choice number' Enter

# Menu 2: screen features. The 132-column screens are not compared.
step "menu 2, wrap around" 'Test of WRAP AROUND' 2 Enter
step "menu 2, tab stops" 'Test of TAB setting' Enter
skip_step '132 column mode, light' Enter
step "menu 2, 80 columns light" '80 column mode, light' Enter
skip_step '132 column mode, dark' Enter
step "menu 2, 80 columns dark" '80 column mode, dark' Enter
step "menu 2, soft scroll in rows 12-13" 'Soft scroll down region \[12..13\]' Enter
step "menu 2, soft scroll of the screen" 'Soft scroll down region \[1..24\]' Enter
step "menu 2, jump scroll in rows 12-13" 'Jump scroll down region \[12..13\]' Enter
step "menu 2, jump scroll of the screen" 'Jump scroll down region \[1..24\]' Enter
# tmux 3.3a homes the cursor of ESC [ r to the screen's corner even in origin mode, where a
# VT100 homes it to the region's top: its bottom line lands on row 2.
step_kept "menu 2, origin mode in rows 23-24" 'the one above the bottom' origin_mode.screen Enter
step "menu 2, origin mode off" 'should be at the top of the screen' Enter
step "menu 2, rendition, dark" 'Dark background' Enter
step "menu 2, rendition, light" 'Light background' Enter
step "menu 2, save and restore cursor" 'SAVE/RESTORE CURSOR' Enter
step "back at the menu after menu 2" 'Enter choice number' Enter

# Menu 6: the status and cursor-position reports. tmux reports the cursor without regard to
# origin mode (vttest says so on its line); a VT100 counts from the region's top, which
# vttest calls OK. That one line is Corvane's own; the rest equals tmux's.
step "menu 6" 'Terminal Reports' 6 Enter
tmux -L "$REF" send-keys 3 Enter
e2e_keys 3 Enter
dsr_shown() { window | grep -q 'Push <RETURN>' && reference | grep -q 'Push <RETURN>'; }
e2e_until 20 dsr_shown || e2e_fail "the DSR test did not show on both"
without_origin_line() { grep -v 'Ignores origin mode\|^Report is: <27> \[ 5 ; 1 R  -- OK$'; }
dsr_same() {
  [ "$(window | without_origin_line)" = "$(reference | without_origin_line)" ] &&
    [ "$(window | grep -c '^Report is: <27> \[ 5 ; 1 R  -- OK$')" = 2 ]
}
e2e_until 10 dsr_same || { diff <(reference) <(window) >&2; e2e_fail "the DSR screen differs"; }
step "menu 6 after the DSR test" 'Terminal Reports' Enter
step "back at the menu after menu 6" 'Enter choice number' 0 Enter

e2e_exit_yes 15
echo PASS
