#!/usr/bin/env bash
# Job control: SIGTSTP stops Corvane with the host terminal given back (the normal screen,
# keypad and cursor keys in the modes it had), and SIGCONT takes it again with the keypad and
# cursor keys in application mode and the screen redrawn. Alt-J hands the modes back the same
# way. Corvane runs in a process group of its own that owns the terminal, as a job-control
# shell would start it, so the stop is a real one (an orphaned group's SIGTSTP is discarded).
source "$CORVANE_E2E_LIB"
e2e_init
command -v perl >/dev/null || { echo "SKIP: perl missing"; exit 0; }
E2E_RUN_AS="perl -MPOSIX -e 'setpgid(0, 0); \$SIG{TTOU} = \"IGNORE\"; tcsetpgrp(0, getpgrp()); \$SIG{TTOU} = \"DEFAULT\"; exec @ARGV or die'"

modes() { tmux -L "$E2E_TMUX" display-message -p '#{keypad_flag}#{keypad_cursor_flag}'; }
modes_are() { [ "$(modes)" = "$1" ]; }
stopped() { ps -o stat= -p "$pid" | grep -q '^T'; }
running() { ps -o stat= -p "$pid" | grep -qv '^T'; }

e2e_start_corvane "SHELL=/bin/sh"
pid=$(e2e_corvane_pid)
e2e_wait_screen 'Alt F1 Help'
e2e_until 5 modes_are 11 || e2e_fail "keypad/cursor modes while running: $(modes)"

kill -TSTP "$pid"
e2e_until 5 stopped || e2e_fail "SIGTSTP did not stop Corvane"
e2e_until 5 modes_are 00 || e2e_fail "modes while stopped: $(modes)"
e2e_wait_screen 'HOST-SCREEN-BEFORE'
e2e_screen_lacks 'Alt F1 Help' || e2e_fail "the program's screen stayed while stopped"

kill -CONT "$pid"
e2e_until 5 running || e2e_fail "SIGCONT did not continue Corvane"
e2e_until 5 modes_are 11 || e2e_fail "modes after SIGCONT: $(modes)"
e2e_wait_screen 'Alt F1 Help'
e2e_keys AT Enter
e2e_wait_screen '^OK'

# Alt-J: the shell gets the modes the host had, Corvane takes its own back afterwards.
e2e_keys M-j
e2e_wait_screen 'Type EXIT to return'
e2e_until 5 modes_are 00 || e2e_fail "modes in the shell: $(modes)"
e2e_keys 'exit' Enter
e2e_wait_screen 'Alt F1 Help'
e2e_until 5 modes_are 11 || e2e_fail "modes after the shell: $(modes)"

e2e_exit_yes 15
echo PASS
