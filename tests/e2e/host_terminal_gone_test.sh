#!/usr/bin/env bash
# The host terminal going away while Alt-J's shell runs (its tmux server killed): the shell
# takes the hang-up, and the program, which finds its keyboard at an end when it takes the
# terminal back, ends the orderly way as SIGHUP does: the serial line is closed (nothing
# holds it any more) and the directory file is written, instead of an orphan lingering with
# the line. Run once as a job-control shell starts it (a process group of its own that owns
# the terminal) and once as a plain child of the pane's shell.
source "$CORVANE_E2E_LIB"
e2e_init
command -v perl >/dev/null || { echo "SKIP: perl missing"; exit 0; }

holds_line() { ls -l "/proc/$1/fd" 2>/dev/null | grep -q -- "-> $(readlink -f "$E2E_COM")\$"; }
gone() { ! kill -0 "$1" 2>/dev/null; }

case_shell_when_terminal_goes() {  # RUN_AS
  e2e_pty_pair
  e2e_peer_record
  rm -f "$E2E_DIR/home/dial.dat"
  E2E_RUN_AS="$1" e2e_start_corvane "SHELL=/bin/sh"
  local pid
  pid=$(e2e_corvane_pid)
  e2e_wait_screen 'Alt F1 Help'
  holds_line "$pid" || e2e_fail "the program does not hold the line"
  e2e_keys M-j
  e2e_wait_screen 'Type EXIT to return'
  tmux -L "$E2E_TMUX" kill-server
  e2e_until 10 gone "$pid" || e2e_fail "the program lingers after its terminal went ($(ps -o stat=,args= -p "$pid"))"
  test -s "$E2E_DIR/home/dial.dat" || e2e_fail "the program did not end the orderly way (no dial.dat)"
}

case_shell_when_terminal_goes "perl -MPOSIX -e 'setpgid(0, 0); \$SIG{TTOU} = \"IGNORE\"; tcsetpgrp(0, getpgrp()); \$SIG{TTOU} = \"DEFAULT\"; exec @ARGV or die'"
case_shell_when_terminal_goes ""
echo PASS
