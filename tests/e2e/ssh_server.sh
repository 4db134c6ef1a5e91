# Shared by the SSH end-to-end tests (sourced after lib.sh and e2e_init): OpenSSH's sshd run
# by the test on a free loopback port with its own host key, sshd_config and authorized
# keys in the test's directory, no system service. Its users exist only for it: sshd runs in
# a mount namespace of its own where /etc/passwd and /etc/shadow are the test's copies with
# its users added, all of them the unprivileged uid sshd runs as (nobody, or the current user
# when not root): "tester" logs in with ~/.ssh/id_ed25519, "keyed" with ~/.ssh/id_ecdsa (its
# passphrase "phrase"), "agented" with a key only the SSH agent holds ($SSH_AGENT_KEY),
# "member" with the password "secret", "kbd" with the same password asked by PAM through
# keyboard-interactive, "guest" with an empty password; /etc/group there makes sshd's own
# group the "tty" group, so that it can hand a session its pseudo-terminal, and
# /etc/pam.d/sshd checks passwords with pam_unix against the shadow copy. The system's files are never changed.
#
# Corvane runs with HOME=$SSH_USER_HOME, so that its ~/.ssh (known_hosts, keys) is the test's.
#
#   ssh_server_init             keys and files; $SSH_PORT, $SSH_USER_HOME, $SSH_REMOTE; $SSH_IPV6
#                               not empty when sshd listens on [::1] too
#   ssh_server_start [KEY]      sshd with host key KEY (default $E2E_DIR/sshd/host_key)
#   ssh_server_stop             ends it
#   ssh_agent_start             an SSH agent with $SSH_AGENT_KEY at $SSH_AGENT_SOCK
#   ssh_trust_server            the host key in ~/.ssh/known_hosts, as "ssh" would put it
#   ssh_corvane [ENV=V..]       Corvane on the built-in modem with that HOME
#   ssh_dial USER               ATDT ssh:USER@127.0.0.1:$SSH_PORT
#   ssh_remote_prompt_count     how many "remote$ " prompts the screen shows

# A failing test shows what sshd said.
ssh_on_exit() {
  local status=$?
  if [ "$status" != 0 ] && [ -s "$E2E_DIR/sshd.log" ]; then
    echo "--- sshd log ---" >&2
    tail -30 "$E2E_DIR/sshd.log" >&2
  fi
  e2e_cleanup
}
trap ssh_on_exit EXIT

SSHD=/usr/sbin/sshd
[ -x "$SSHD" ] || e2e_fail "sshd not installed (openssh-server, see scripts/install-deps.sh)"

ssh_server_init() {
  SSH_DIR="$E2E_DIR/sshd"
  SSH_REMOTE="$E2E_DIR/remote"
  SSH_USER_HOME="$E2E_DIR/userhome"
  mkdir -p "$SSH_DIR/keys" "$SSH_REMOTE" "$SSH_USER_HOME/.ssh"
  chmod 755 "$E2E_DIR" "$SSH_DIR" "$SSH_DIR/keys"
  chmod 700 "$SSH_USER_HOME/.ssh"
  if [ "$(id -u)" = 0 ]; then
    SSH_UID=$(id -u nobody)
    SSH_GID=$(id -g nobody)
    SSH_AS=(setpriv --reuid="$SSH_UID" --regid="$SSH_GID" --clear-groups)
    SSH_NS=(unshare --mount --propagation private)
  else
    SSH_UID=$(id -u)
    SSH_GID=$(id -g)
    SSH_AS=()
    SSH_NS=(unshare --user --map-current-user --mount --propagation private)
  fi
  "${SSH_NS[@]}" true 2>/dev/null || { echo "SKIP: no mount namespace for the test's sshd"; exit 0; }
  ssh-keygen -q -t ed25519 -N '' -C corvane-test-host -f "$SSH_DIR/host_key"
  ssh-keygen -q -t ed25519 -N '' -C corvane-test-user -f "$SSH_USER_HOME/.ssh/id_ed25519"
  ssh-keygen -q -t ecdsa -N phrase -C corvane-test-keyed -f "$SSH_USER_HOME/.ssh/id_ecdsa"
  SSH_AGENT_KEY="$E2E_DIR/agent_key"
  ssh-keygen -q -t ed25519 -N '' -C corvane-test-agent -f "$SSH_AGENT_KEY"
  cp "$SSH_USER_HOME/.ssh/id_ed25519.pub" "$SSH_DIR/keys/tester"
  cp "$SSH_USER_HOME/.ssh/id_ecdsa.pub" "$SSH_DIR/keys/keyed"
  cp "$SSH_AGENT_KEY.pub" "$SSH_DIR/keys/agented"
  cat >"$SSH_REMOTE/.profile" <<'PROFILE'
PS1='remote$ '
export PS1
PROFILE
  local hash user names='^(tester|keyed|agented|member|kbd|guest):'
  hash=$(openssl passwd -6 -salt corvanetest secret)
  {
    grep -vE "$names" /etc/passwd
    for user in tester keyed agented member kbd guest; do echo "$user:x:$SSH_UID:$SSH_GID:test:$SSH_REMOTE:/bin/sh"; done
  } >"$SSH_DIR/passwd"
  {
    grep -vE "$names" /etc/shadow 2>/dev/null | sed 's/^\([^:]*\):[^:]*:/\1:*:/'
    for user in tester keyed agented; do echo "$user:*:19000:0:99999:7:::"; done
    echo "member:$hash:19000:0:99999:7:::"
    echo "kbd:$hash:19000:0:99999:7:::"
    echo "guest::19000:0:99999:7:::"
  } >"$SSH_DIR/shadow"
  # sshd gives a session's pseudo-terminal to the "tty" group; here that is sshd's own group,
  # which the terminal already has.
  awk -F: -v OFS=: -v gid="$SSH_GID" '$1 == "tty" { $3 = gid } $3 == gid && $1 != "tty" { next } { print }' \
    /etc/group >"$SSH_DIR/group"
  cat >"$SSH_DIR/pam" <<'PAM'
auth required pam_unix.so nullok
account required pam_permit.so
session required pam_permit.so
password required pam_deny.so
PAM
  chmod 644 "$SSH_DIR/passwd" "$SSH_DIR/shadow" "$SSH_DIR/group" "$SSH_DIR/pam"
  chown -R "$SSH_UID:$SSH_GID" "$SSH_DIR" "$SSH_REMOTE"
  chmod 600 "$SSH_DIR/host_key"
  SSH_PORT=$(e2e_free_port)
  # The IPv6 loopback address too, where the machine has it.
  SSH_IPV6=""
  grep -q '^0\{31\}1 ' /proc/net/if_inet6 2>/dev/null && SSH_IPV6="ListenAddress [::1]:$SSH_PORT"
  cat >"$SSH_DIR/sshd_config" <<CONFIG
Port $SSH_PORT
ListenAddress 127.0.0.1
$SSH_IPV6
HostKey $SSH_DIR/host_key
PidFile none
UsePAM yes
PubkeyAuthentication yes
AuthorizedKeysFile $SSH_DIR/keys/%u
PasswordAuthentication yes
PermitEmptyPasswords yes
KbdInteractiveAuthentication yes
AllowUsers tester keyed agented member kbd guest
StrictModes no
PrintMotd no
PrintLastLog no
UseDNS no
MaxStartups 20
Match User member
  KbdInteractiveAuthentication no
Match User kbd
  PasswordAuthentication no
CONFIG
}

ssh_server_start() {
  local key="${1:-$SSH_DIR/host_key}"
  "${SSH_NS[@]}" sh -c "mount --bind '$SSH_DIR/passwd' /etc/passwd && mount --bind '$SSH_DIR/shadow' /etc/shadow &&
    mount --bind '$SSH_DIR/group' /etc/group && mount --bind '$SSH_DIR/pam' /etc/pam.d/sshd &&
    exec ${SSH_AS[*]} $SSHD -D -e -f '$SSH_DIR/sshd_config' -h '$key'" 2>>"$E2E_DIR/sshd.log" &
  SSH_SERVER_PID=$!
  E2E_PIDS="$E2E_PIDS $SSH_SERVER_PID"
  e2e_until 10 e2e_port_listening "$SSH_PORT" || { cat "$E2E_DIR/sshd.log" >&2; e2e_fail "sshd did not listen"; }
}

ssh_server_stop() {
  kill "$SSH_SERVER_PID" 2>/dev/null
  wait "$SSH_SERVER_PID" 2>/dev/null
  e2e_until 10 sh -c "! awk -v port=':$(printf '%04X' "$SSH_PORT")' 'toupper(\$2) ~ port \"\$\" && \$4 == \"0A\" { f = 1 } END { exit !f }' /proc/net/tcp" ||
    e2e_fail "sshd did not stop"
}

# An SSH agent holding $SSH_AGENT_KEY; its socket in $SSH_AGENT_SOCK.
ssh_agent_start() {
  SSH_AGENT_SOCK="$E2E_DIR/agent.sock"
  ssh-agent -D -a "$SSH_AGENT_SOCK" >/dev/null 2>&1 &
  E2E_PIDS="$E2E_PIDS $!"
  e2e_until 10 test -S "$SSH_AGENT_SOCK" || e2e_fail "ssh-agent did not start"
  SSH_AUTH_SOCK="$SSH_AGENT_SOCK" ssh-add -q "$SSH_AGENT_KEY" 2>/dev/null || e2e_fail "ssh-add failed"
}

ssh_trust_server() {
  local key
  key=$(cut -d' ' -f1,2 "$SSH_DIR/host_key.pub")
  echo "[127.0.0.1]:$SSH_PORT $key" >>"$SSH_USER_HOME/.ssh/known_hosts"
  echo "[::1]:$SSH_PORT $key" >>"$SSH_USER_HOME/.ssh/known_hosts"
}

ssh_corvane() { e2e_start_builtin_modem HOME="$SSH_USER_HOME" "$@"; }

ssh_dial() {
  e2e_keys -l "ATDT ssh:$1@127.0.0.1:$SSH_PORT"
  e2e_keys Enter
}

ssh_remote_prompt_count() { e2e_screen | grep -c '^remote\$'; }
ssh_prompts_at_least() { [ "$(ssh_remote_prompt_count)" -ge "$1" ]; }
# Types a command line in the remote shell and waits for the prompt after it.
ssh_command() {
  local before
  before=$(ssh_remote_prompt_count)
  e2e_keys -l "$1"
  e2e_keys Enter
  e2e_until "${2:-10}" ssh_prompts_at_least $((before + 1)) || e2e_fail "no prompt after '$1'"
}
