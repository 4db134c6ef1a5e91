#!/usr/bin/env bash
# Full-screen Unix programs through inetutils telnetd and the built-in modem, beside the same
# programs with the same keys in a plain 80x24 tmux pane in the same run: vim with a :split
# scrolled, less paged and scrolled, mc and htop, under TERM=vt100 in the VT-100 emulation and
# under TERM=ansi in the ANSI emulation. After each group of keys the 24 rows of Corvane's
# window must equal the pane's in their text (for htop, whose figures and processes change,
# the rows that stay: its column titles and its function-key bar). Then a UTF-8 host: printf
# of mixed text shows the right glyphs with CORVANE_HOST_CHARSET=utf-8.
source "$CORVANE_E2E_LIB"
e2e_init

TELNETD=$(command -v telnetd || echo /usr/sbin/telnetd)
[ -x "$TELNETD" ] || e2e_fail "telnetd not installed (inetutils-telnetd, see scripts/install-deps.sh)"
for program in vim less mc htop; do
  command -v "$program" >/dev/null || e2e_fail "$program not installed (see scripts/install-deps.sh)"
done

# Each reference pane gets a tmux server of its own name: a new server under the name of
# one just killed can meet the old one still going away ("server exited unexpectedly").
REF_RUNS=0
REF="$E2E_TMUX-ref$REF_RUNS"
cleanup_ref() {
  local n
  for n in $(seq 0 "$REF_RUNS"); do tmux -L "$E2E_TMUX-ref$n" kill-server 2>/dev/null; done
  e2e_cleanup
}
trap cleanup_ref EXIT

# The programs' home and files, the same on both sides: a file of numbered lines, and
# settings that keep the programs from asking the terminal anything the other lacks.
work="$E2E_DIR/work"
mkdir -p "$work/home" "$work/dir"
for n in $(seq 1 300); do printf 'line %03d of the numbered file, some words to wrap\n' "$n"; done >"$work/dir/numbers.txt"
for n in 1 2 3 4 5; do : >"$work/dir/file$n"; done
touch -d '2020-01-01 00:00' "$work/dir"/* "$work/dir"
# The shell both sides run: C locale (8-bit), no history, a fixed prompt.
cat >"$E2E_DIR/remote.sh" <<REMOTE
#!/bin/sh
cd "$work/dir"
HOME="$work/home" LANG=C LC_ALL=C PS1='remote\$ ' exec /bin/sh -i
REMOTE
chmod +x "$E2E_DIR/remote.sh"

TELNETD_PORT=$(e2e_free_port)
socat "TCP-LISTEN:$TELNETD_PORT,bind=127.0.0.1,reuseaddr,fork" \
  EXEC:"$TELNETD -h -E $E2E_DIR/remote.sh",nofork 2>"$E2E_DIR/socat.log" &
E2E_PIDS="$E2E_PIDS $!"
e2e_until 10 e2e_port_listening "$TELNETD_PORT" || e2e_fail "socat did not listen for telnetd"

# The settings file: 9600 8N1 on COM1 (the built-in modem), VT-100, no setup string.
printf '\x80\x25\x00\x00\x00\x00\x01\x00\x08\x00\x00\x00\x02\x00\x00\x00\x00' >"$E2E_DIR/home/corvane.def"
# The host is a UTF-8 one throughout: the programs' text is ASCII in the C locale, so the
# decoding must leave it (and the VT100's line drawing) as it is.
e2e_start_corvane CORVANE_HOST_CHARSET=utf-8
e2e_wait_screen 'Alt F1 Help'

# The reference: the same shell in a plain 80x24 pane with the terminal type given.
start_reference() {
  tmux -L "$REF" kill-server 2>/dev/null
  REF_RUNS=$((REF_RUNS + 1))
  REF="$E2E_TMUX-ref$REF_RUNS"
  tmux -L "$REF" -f /dev/null start-server \; set-option -g status off \; \
    set-option -g default-terminal "$1" \; new-session -d -x 80 -y 24 "$E2E_DIR/remote.sh" ||
    e2e_fail "the reference tmux did not start"
}

# tmux gives a DEC line-drawing cell as its ASCII letter; Corvane's are PC glyphs.
window() {
  e2e_screen | head -24 | sed -e 's/ *$//' \
    -e 's/─/q/g' -e 's/│/x/g' -e 's/┌/l/g' -e 's/┐/k/g' -e 's/└/m/g' -e 's/┘/j/g' \
    -e 's/├/t/g' -e 's/┤/u/g' -e 's/┬/w/g' -e 's/┴/v/g' -e 's/┼/n/g' -e 's/▒/a/g' -e 's/·/~/g'
}
reference() { tmux -L "$REF" capture-pane -p | head -24 | sed 's/ *$//'; }
# What is compared: every row, or (for htop) the rows a FILTER keeps.
FILTER=cat
htop_rows() { grep -E '^(F1Help|[[:space:]]*PID[[:space:]]USER)'; }
same() { [ "$(window | $FILTER)" = "$(reference | $FILTER)" ]; }
settled_same() { same && sleep 0.2 && same; }
# Keys to both sides (tmux send-keys arguments), then the same rows within the time.
keys_both() {
  local what=$1
  shift
  tmux -L "$REF" send-keys "$@"
  e2e_keys "$@"
  e2e_until 20 settled_same || {
    diff <(reference | $FILTER) <(window | $FILTER) >&2
    { echo "--- the reference pane ---"; reference; } >&2
    e2e_fail "$what: Corvane's window differs from the program in tmux"
  }
}
prompt_both() { window | grep -q '^remote\$' && reference | grep -q '^remote\$'; }
# A command line typed on both sides; the screens cleared first, so that both start alike.
cleared_both() { [ "$(window)" = 'remote$' ] && [ "$(reference)" = 'remote$' ]; }
run_both() {
  local what=$1 line=$2
  tmux -L "$REF" send-keys -l clear \; send-keys Enter
  e2e_keys -l clear
  e2e_keys Enter
  e2e_until 20 cleared_both || e2e_fail "$what: the screens did not clear ($(window | head -3))"
  keys_both "$what: typed" -l "$line"
  keys_both "$what: started" Enter
}

dial() {
  e2e_keys "ATDT 127.0.0.1:$TELNETD_PORT" Enter
  e2e_wait_screen '^CONNECT'
  e2e_wait_screen '^remote\$'
}

# The programs, one emulation's set.
# Ends the program on both sides and waits for the prompts (what a program leaves behind
# differs where one terminal type has an alternate screen and the other not).
end_both() {
  local what=$1
  shift
  tmux -L "$REF" send-keys "$@"
  e2e_keys "$@"
  e2e_until 20 prompt_both || e2e_fail "$what did not end on both"
}

programs() {
  local term=$1 reference_term=$2 mc_options=$3
  e2e_keys -l 'echo "T=$TERM S=$(stty size)"'
  e2e_keys Enter
  e2e_wait_screen "^T=$term S=24 80"
  start_reference "$reference_term"
  e2e_until 10 prompt_both || e2e_fail "no prompt in the reference pane"

  # vim, split, both windows scrolled with Ctrl-E and Ctrl-Y, moved in and between.
  run_both "$term vim" "vim -u NONE -i NONE -N -n numbers.txt"
  keys_both "$term vim :split" -l ':split'
  keys_both "$term vim :split" Enter
  keys_both "$term vim scrolled down" C-e C-e C-e C-e C-e
  keys_both "$term vim scrolled up" C-y C-y
  keys_both "$term vim moved" -l '15j'
  keys_both "$term vim the other window" C-w j
  keys_both "$term vim paged" C-f
  keys_both "$term vim back" C-b C-e C-e
  keys_both "$term vim inserted" -l 'OXYZ'
  keys_both "$term vim inserted" Escape
  keys_both "$term vim :qa!" -l ':qa!'
  end_both "$term vim" Enter

  # less, paged forward and back, scrolled by lines both ways, to the end and the start.
  run_both "$term less" "less numbers.txt"
  keys_both "$term less paged" Space
  keys_both "$term less paged" Space
  keys_both "$term less back" -l 'b'
  keys_both "$term less lines down" -l 'jjjj'
  keys_both "$term less lines up" -l 'kk'
  keys_both "$term less end" -l 'G'
  keys_both "$term less start" -l 'g'
  end_both "$term less" -l 'q'

  # mc: its panels, a move in one, the other panel, the panels swapped, Esc 0 (F10) to quit:
  # a VT100 and the ANSI emulation have no F10 key of their own.
  run_both "$term mc" "mc -u -d $mc_options"
  keys_both "$term mc down" Down Down
  keys_both "$term mc other panel" Tab
  keys_both "$term mc panels swapped" C-u
  keys_both "$term mc down again" Down
  tmux -L "$REF" send-keys Escape
  e2e_keys Escape
  # Corvane's keyboard takes an ESC followed at once by a key as Alt and that key; nothing
  # shows when it has taken the ESC alone, so this one wait is a fixed pause past its delay.
  sleep 0.3
  tmux -L "$REF" send-keys 0
  e2e_keys 0
  e2e_until 20 prompt_both || e2e_fail "$term mc did not end on both"

  # htop: its column titles and function-key bar.
  FILTER=htop_rows
  run_both "$term htop" "htop -d 100 -u nobody"
  keys_both "$term htop by memory" -l 'M'
  keys_both "$term htop by processor" -l 'P'
  FILTER=cat
  end_both "$term htop" -l q
}

dial
programs vt100 vt100 ""

# The call ends; ANSI, and a new call (the host reads the terminal type once, at the call).
e2e_keys -l exit
e2e_keys Enter
e2e_wait_screen '^NO CARRIER'
e2e_keys M-t
e2e_wait_screen 'ANSI Emulation'
e2e_keys Down Enter
e2e_until 10 sh -c "tmux -L $E2E_TMUX capture-pane -p | sed -n 25p | grep -q 'ANSI'" ||
  e2e_fail "status line does not show ANSI"
e2e_keys C-l 2>/dev/null
dial
# The reference runs with tmux's own terminal type: tmux 3.3a is not an `ansi` terminal
# (htop's rows land out of place in a pane with TERM=ansi), so the screen each program means
# to draw is what it draws for tmux. mc draws its lines with ASCII (-a) on both sides: the
# ansi entry's line characters are CP437 bytes, which tmux takes as broken UTF-8.
programs ansi screen "-a"

# UTF-8 text from the host: accented letters, box drawing, Greek, a block and a check mark
# (which the PC lacks: the stand-in) show as their glyphs; a key typed goes out as UTF-8.
e2e_keys -l "clear; printf 'h\\303\\251llo \\342\\234\\223 \\342\\224\\200\\342\\224\\200 \\316\\261\\316\\243\\317\\200 \\342\\226\\210 \\342\\206\\220 end\\n'"
e2e_keys Enter
e2e_wait_screen '^héllo ■ ── αΣπ █ ← end$'
e2e_keys -l 'echo X'
e2e_keys -l 'é'
e2e_keys -l 'Y | od -An -tx1'
e2e_keys Enter
e2e_wait_screen '^ 58 c3 a9 59 0a$'

e2e_keys -l exit
e2e_keys Enter
e2e_wait_screen '^NO CARRIER'
e2e_exit_yes 15
echo PASS
