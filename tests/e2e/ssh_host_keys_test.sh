#!/usr/bin/env bash
# Host keys of SSH calls, against OpenSSH's sshd on loopback (see ssh_server.sh). A host not
# yet known: its key type and SHA256 fingerprint shown (the one ssh-keygen gives), and the
# question answered by typed lines: "n" refuses, a stray answer asks again, "o" trusts it for
# the call only, "a" writes it to ~/.ssh/known_hosts in OpenSSH's format (ssh itself then
# knows the host); a known host is not asked about; "+++" while the question waits ends the
# call; a changed host key is refused with the notice and the ssh-keygen line that clears it,
# and "host key refused" on row 0.
source "$CORVANE_E2E_LIB"
e2e_init
source "$(dirname "$CORVANE_E2E_LIB")/ssh_server.sh"
ssh_server_init
ssh_server_start
KNOWN="$SSH_USER_HOME/.ssh/known_hosts"
NAME="[127.0.0.1]:$SSH_PORT"
# A fingerprint as a pattern: base64 has '+' and '/'.
as_pattern() { printf '%s' "$1" | sed 's/[][\.*^$+?(){}|/]/\\&/g'; }
fingerprint=$(as_pattern "$(ssh-keygen -l -E sha256 -f "$SSH_DIR/host_key.pub" | cut -d' ' -f2)")

ssh_corvane
no_carrier_count() { e2e_screen | grep -c '^NO CARRIER'; }
no_carrier_at_least() { [ "$(no_carrier_count)" -ge "$1" ]; }
ask() {  # dials and waits for the question
  e2e_keys M-c
  e2e_wait_gone 'CONNECT|NO CARRIER|OK'
  ssh_dial tester
  e2e_wait_screen "The host \\[127\\.0\\.0\\.1\\]:$SSH_PORT is not known yet" 20
  e2e_wait_screen "^Its key: *\$"
  e2e_wait_screen "^  ssh-ed25519 $fingerprint *\$"
  e2e_wait_screen '\(O\)nce, \(A\)lways .* or \(N\)o, then Enter\? *$'
}
hang_up_remote() {
  e2e_keys -l exit
  e2e_keys Enter
  e2e_wait_screen '^NO CARRIER'
}

# No: refused, nothing written.
ask
e2e_keys -l n
e2e_keys Enter
e2e_wait_screen 'Host key not trusted'
e2e_wait_screen '^NO CARRIER'
[ -e "$KNOWN" ] && e2e_fail "known_hosts written after No"

# A stray answer asks again; Once connects without writing anything.
ask
e2e_keys -l yes
e2e_keys Enter
e2e_wait_screen 'Please answer O \(once\), A \(always\) or N \(no\), then Enter'
e2e_keys -l o
e2e_keys Enter
e2e_wait_screen 'Trusted for this call only'
e2e_wait_screen '^CONNECT' 20
e2e_wait_screen '^remote\$'
[ -e "$KNOWN" ] && e2e_fail "known_hosts written after Once"
hang_up_remote

# "+++" (Alt-H) while the question waits: the call ends, nothing accepted.
ask
e2e_keys M-h
e2e_wait_screen '^NO CARRIER' 15
e2e_screen_lacks '^CONNECT' || e2e_fail "connected without an answer"
[ -e "$KNOWN" ] && e2e_fail "known_hosts written after the escape"

# Always: saved, in a form OpenSSH's ssh reads.
ask
e2e_keys -l A
e2e_keys Enter
e2e_wait_screen 'Saved in ~/.ssh/known_hosts'
e2e_wait_screen '^CONNECT' 20
e2e_wait_screen '^remote\$'
hang_up_remote
ssh-keygen -F "$NAME" -f "$KNOWN" >/dev/null || e2e_fail "known_hosts has no entry for $NAME"
ssh -F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=yes -o UserKnownHostsFile="$KNOWN" \
  -o GlobalKnownHostsFile=/dev/null -o IdentitiesOnly=yes -i "$SSH_USER_HOME/.ssh/id_ed25519" \
  -p "$SSH_PORT" tester@127.0.0.1 true 2>"$E2E_DIR/ssh.err" ||
  e2e_fail "ssh does not take the known_hosts Corvane wrote: $(cat "$E2E_DIR/ssh.err")"

# Known now: no question.
e2e_keys M-c
e2e_wait_gone 'NO CARRIER'
ssh_dial tester
e2e_wait_screen '^CONNECT' 20
e2e_screen_lacks 'not known yet' || e2e_fail "asked about a known host"
hang_up_remote

# The host's key changes: refused, with the way to clear the old one.
cp "$KNOWN" "$E2E_DIR/known_hosts.before"
ssh_server_stop
ssh-keygen -q -t ed25519 -N '' -f "$SSH_DIR/other_key"
chown "$SSH_UID:$SSH_GID" "$SSH_DIR/other_key"
new_fingerprint=$(as_pattern "$(ssh-keygen -l -E sha256 -f "$SSH_DIR/other_key.pub" | cut -d' ' -f2)")
ssh_server_start "$SSH_DIR/other_key"
e2e_keys M-c
e2e_wait_gone 'NO CARRIER'
ssh_dial tester
e2e_wait_screen "WARNING: THE HOST KEY OF \\[127\\.0\\.0\\.1\\]:$SSH_PORT HAS CHANGED" 20
e2e_wait_screen "^  ssh-ed25519 $new_fingerprint *\$"
e2e_wait_screen "ssh-keygen -R '\\[127\\.0\\.0\\.1\\]:$SSH_PORT'"
e2e_wait_screen '^NO CARRIER'
e2e_wait_screen '^host key refused'  # why, on row 0 until the next key
e2e_screen_lacks '^CONNECT|Trust it' || e2e_fail "a changed key was taken or asked about"
cmp -s "$KNOWN" "$E2E_DIR/known_hosts.before" || e2e_fail "known_hosts changed after a refused key"

kill -TERM "$(e2e_corvane_pid)"
[ "$(e2e_wait_exit 10)" = 0 ] || e2e_fail "bad exit status"
echo PASS
