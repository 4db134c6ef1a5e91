#!/usr/bin/env bash
# ZMODEM over an SSH call of the built-in modem, against OpenSSH's sshd on loopback (see
# ssh_server.sh): sz of 32 MiB in the remote shell starts the download by itself and the file
# arrives byte for byte; PgUp's ZMODEM upload to rz in the remote shell arrives whole; with a
# remote that reads nothing, an ASCII upload still ends and Alt-H hangs up at once.
source "$CORVANE_E2E_LIB"
e2e_init
source "$(dirname "$CORVANE_E2E_LIB")/ssh_server.sh"
ssh_server_init
ssh_server_start
ssh_trust_server
E2E_LOCAL="$E2E_DIR/local"
mkdir -p "$E2E_LOCAL"
head -c $((32 * 1024 * 1024)) /dev/urandom >"$SSH_REMOTE/big.bin"
head -c $((2 * 1024 * 1024 + 123)) /dev/urandom >"$E2E_LOCAL/up.bin"
chown "$SSH_UID:$SSH_GID" "$SSH_REMOTE/big.bin"
cd "$E2E_LOCAL" || exit 1

ssh_corvane
ssh_dial tester
e2e_wait_screen '^CONNECT' 20
e2e_wait_screen '^remote\$'

# sz: auto-start, 32 MiB.
e2e_keys -l 'sz big.bin'
e2e_keys Enter
e2e_wait_screen 'PROTOCOL: ZMODEM' 15
e2e_wait_screen 'LAST MESSAGE: Successful' 150
e2e_keys q
e2e_wait_gone 'PROTOCOL:' 10
e2e_same_file "$SSH_REMOTE/big.bin" "$E2E_LOCAL/big.bin" "the auto-started ZMODEM download over SSH"

# PgUp, ZMODEM, a name; rz starts on the remote once the upload waits for it.
e2e_wait_screen '^remote\$'
e2e_keys -l 'while [ ! -e go ]; do sleep 0.1; done; rz -y'
e2e_keys Enter
e2e_keys PPage
e2e_wait_screen 'Transfer Menu'
for ((i = 0; i < 7; i++)); do e2e_keys Down; done
e2e_keys Enter
e2e_wait_screen 'File Name=>'
e2e_keys -l up.bin
e2e_keys Enter
e2e_wait_screen 'PROTOCOL: ZMODEM'
touch "$SSH_REMOTE/go"
e2e_wait_screen 'LAST MESSAGE: Successful' 60
e2e_keys q
e2e_wait_gone 'PROTOCOL:' 10
e2e_same_file "$E2E_LOCAL/up.bin" "$SSH_REMOTE/up.bin" "the PgUp ZMODEM upload over SSH"

# A host that stops reading: the remote shell runs sleep while an ASCII upload of 3 MiB (more
# than the SSH window and the remote's terminal take) goes out. The upload still ends, and
# Alt-H then hangs up at once.
yes "a line of text that goes on" | head -c $((3 * 1024 * 1024)) >"$E2E_LOCAL/long.txt"
e2e_keys -l 'sleep 600'
e2e_keys Enter
e2e_wait_screen 'sleep 600'
e2e_keys PPage
e2e_wait_screen 'Transfer Menu'
for ((i = 0; i < 3; i++)); do e2e_keys Down; done
e2e_keys Enter
e2e_wait_screen 'File Name=>'
e2e_keys -l long.txt
e2e_keys Enter
e2e_until 120 sh -c "! ls -l /proc/$(e2e_corvane_pid)/fd | grep -q long.txt" || e2e_fail "the upload to a host that reads nothing never ended"
e2e_keys M-h
hung_up() { e2e_screen | sed -n '/^ATH0/,$p' | grep -q '^OK'; }
e2e_until 10 hung_up || e2e_fail "Alt-H did not hang up the call whose host reads nothing"
e2e_until 10 grep -q 'Disconnected from user tester' "$E2E_DIR/sshd.log" || e2e_fail "sshd did not see the hang-up"
e2e_keys A T Enter
e2e_until 10 sh -c "tmux -L $E2E_TMUX capture-pane -p | tail -4 | grep -q '^OK'" || e2e_fail "no OK after the hang-up"
kill -TERM "$(e2e_corvane_pid)"
[ "$(e2e_wait_exit 10)" = 0 ] || e2e_fail "bad exit status"
echo PASS
