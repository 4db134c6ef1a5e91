#!/usr/bin/env bash
# SSH through the built-in modem against OpenSSH's sshd on loopback (see ssh_server.sh): a
# login with the user's key, with a key held by the SSH agent, with a key that has a
# passphrase (a wrong one first: asked again), with keyboard-interactive (PAM's question),
# with a password (a wrong one first: asked again), and as a guest with an empty password (no
# question); nothing typed for them on the screen; the remote shell's terminal type and size,
# and the size following Alt-O; 8-bit bytes intact; "+++" and ATO; "exit" gives NO CARRIER;
# Alt-H hangs up; vt100 in the VT-100 emulation; an IPv6 host in brackets; a malformed ssh:
# dial string is an ERROR.
source "$CORVANE_E2E_LIB"
e2e_init
source "$(dirname "$CORVANE_E2E_LIB")/ssh_server.sh"
ssh_server_init
ssh_server_start
ssh_trust_server
ssh_agent_start

E2E_ROWS=50 ssh_corvane SSH_AUTH_SOCK="$SSH_AGENT_SOCK"

e2e_keys -l "ATDT ssh:bad user@127.0.0.1"
e2e_keys Enter
e2e_wait_screen '^ERROR'

# The key in ~/.ssh/id_ed25519.
ssh_dial tester
e2e_wait_screen '^CONNECT' 20
e2e_wait_screen '^remote\$'
ssh_command 'echo "T=$TERM S=$(stty size) U=$LOGNAME"'
e2e_screen_matches '^T=ansi S=24 80 U=tester *$' || e2e_fail "the remote shell saw another terminal type or size"
ssh_command "printf 'A\\377B\\201\\333\\262Z\\n'"
e2e_screen_matches $'^A\xc2\xa0B\xc3\xbc\xe2\x96\x88\xe2\x96\x93Z *$' || e2e_fail "the high bytes did not arrive intact"

# Alt-O: 50 lines; the remote's pseudo-terminal follows (the window is 49 rows).
e2e_keys M-o
e2e_wait_screen 'VGA/EGA 43 Lines'
e2e_keys Enter
e2e_until 10 sh -c "tmux -L $E2E_TMUX capture-pane -p | sed -n '50p' | grep -q 'Alt F1 Help'" || e2e_fail "no 50-row screen"
ssh_command 'echo "S=$(stty size)"'
e2e_screen_matches '^S=49 80 *$' || e2e_fail "the remote's size did not follow Alt-O"

e2e_keys -l exit
e2e_keys Enter
e2e_wait_screen '^NO CARRIER'

# In the VT-100 emulation the pseudo-terminal is a vt100; an IPv6 host in brackets.
terminal_menu() {  # the emulation at this index of the Terminal Menu (TTY, ANSI, VT-100, VT-52)
  e2e_keys M-t
  e2e_wait_screen 'Terminal Menu'
  for ((i = 0; i < $1; i++)); do e2e_keys Down; done
  e2e_keys Enter
  e2e_wait_gone 'Terminal Menu'
}
terminal_menu 2
e2e_keys M-c
e2e_wait_gone 'NO CARRIER'
host=127.0.0.1
[ -n "$SSH_IPV6" ] && host='[::1]'
e2e_keys -l "ATDT ssh:tester@$host:$SSH_PORT"
e2e_keys Enter
e2e_wait_screen '^CONNECT' 20
e2e_wait_screen '^remote\$'
ssh_command 'echo "T=$TERM"'
e2e_screen_matches '^T=vt100 *$' || e2e_fail "the remote's terminal type is not vt100 in the VT-100 emulation"
e2e_keys -l exit
e2e_keys Enter
e2e_wait_screen '^NO CARRIER'
terminal_menu 1

# A password: a wrong one is refused and asked again, the right one logs in. Nothing typed
# shows.
e2e_keys M-c
e2e_wait_gone 'NO CARRIER'
ssh_dial member
e2e_wait_screen "^member@127.0.0.1's password: *\$" 20
# The prompt on a line of its own, below the dial command.
e2e_screen_matches "^ATDT ssh:member@127.0.0.1:$SSH_PORT *\$" || e2e_fail "the prompt overwrote the dial command"
e2e_keys -l 'wrongpw'
e2e_keys Enter
e2e_wait_screen 'Permission denied, please try again' 20
e2e_keys -l 'secret'
e2e_keys Enter
e2e_wait_screen '^CONNECT' 20
e2e_wait_screen '^remote\$'
e2e_screen_lacks 'secret|wrongpw' || e2e_fail "a typed password shows on the screen"
ssh_command 'echo "U=$LOGNAME"'
e2e_screen_matches '^U=member *$' || e2e_fail "not logged in as member"

# "+++" keeps the call in command mode; ATO goes back to it. The silence before the escape
# is the guard time the modem requires, not a wait for something to happen.
ok_count() { e2e_screen | grep -c '^OK'; }
ok_count_at_least() { [ "$(ok_count)" -ge "$1" ]; }
ok_before=$(ok_count)
sleep 1.2
e2e_keys -l '+++'
e2e_until 10 ok_count_at_least $((ok_before + 1)) || e2e_fail "no OK for the escape"
e2e_keys -l ATO
e2e_keys Enter
e2e_until 10 sh -c "[ \$(tmux -L $E2E_TMUX capture-pane -p | grep -c '^CONNECT') -ge 2 ]" || e2e_fail "ATO did not go back on line"
ssh_command 'echo "back=$LOGNAME"'
e2e_screen_matches '^back=member *$' || e2e_fail "the call did not carry on after ATO"

# Alt-H: the escape and ATH0 hang up; the modem answers on hook.
ok_before=$(ok_count)
e2e_keys M-h
e2e_until 15 ok_count_at_least $((ok_before + 2)) || e2e_fail "no OK for the escape and ATH0"
e2e_keys A T Enter
e2e_until 10 ok_count_at_least $((ok_before + 3)) || e2e_fail "no OK for AT after hanging up"

# The agent's key, with nothing asked.
e2e_keys M-c
e2e_wait_gone '^OK'
ssh_dial agented
e2e_wait_screen '^CONNECT' 20
e2e_wait_screen '^remote\$'
e2e_screen_lacks 'password|passphrase' || e2e_fail "asked for something with the agent's key"
ssh_command 'echo "U=$LOGNAME"'
e2e_screen_matches '^U=agented *$' || e2e_fail "not logged in as agented"
e2e_keys -l exit
e2e_keys Enter
e2e_wait_screen '^NO CARRIER'

# A key with a passphrase: the wrong one asks again, the right one logs in.
e2e_keys M-c
e2e_wait_gone 'NO CARRIER'
ssh_dial keyed
e2e_wait_screen "Enter passphrase for key '$SSH_USER_HOME/.ssh/id_ecdsa':" 20
e2e_keys -l 'wrongphrase'
e2e_keys Enter
e2e_wait_screen "Bad passphrase, try again for '$SSH_USER_HOME/.ssh/id_ecdsa':"
e2e_keys -l 'phrase'
e2e_keys Enter
e2e_wait_screen '^CONNECT' 20
e2e_wait_screen '^remote\$'
e2e_screen_lacks 'wrongphrase' || e2e_fail "a typed passphrase shows on the screen"
ssh_command 'echo "U=$LOGNAME"'
e2e_screen_matches '^U=keyed *$' || e2e_fail "not logged in as keyed"
e2e_keys -l exit
e2e_keys Enter
e2e_wait_screen '^NO CARRIER'

# Keyboard-interactive: the host's own question, the answer not shown.
e2e_keys M-c
e2e_wait_gone 'NO CARRIER'
ssh_dial kbd
e2e_wait_screen '^Password: *$' 20
e2e_keys -l 'secret'
e2e_keys Enter
e2e_wait_screen '^CONNECT' 20
e2e_wait_screen '^remote\$'
e2e_screen_lacks 'secret' || e2e_fail "a keyboard-interactive answer shows on the screen"
ssh_command 'echo "U=$LOGNAME"'
e2e_screen_matches '^U=kbd *$' || e2e_fail "not logged in as kbd"
e2e_keys -l exit
e2e_keys Enter
e2e_wait_screen '^NO CARRIER'

# A guest: an empty password, which sshd takes as the "none" login without asking.
e2e_keys M-c
e2e_wait_gone 'NO CARRIER'
ssh_dial guest
e2e_wait_screen '^CONNECT' 20
e2e_screen_lacks 'password:' || e2e_fail "the guest was asked for a password"
e2e_wait_screen '^remote\$'
ssh_command 'echo "U=$LOGNAME"'
e2e_screen_matches '^U=guest *$' || e2e_fail "not logged in as guest"
e2e_keys -l exit
e2e_keys Enter
e2e_wait_screen '^NO CARRIER'

grep -q 'secret' "$E2E_DIR/stderr" && e2e_fail "the password reached Corvane's error output"
kill -TERM "$(e2e_corvane_pid)"
[ "$(e2e_wait_exit 10)" = 0 ] || e2e_fail "bad exit status"
cmp -s "$E2E_DIR/stty.before" "$E2E_DIR/stty.after" || e2e_fail "host terminal not restored"
echo PASS
