#include "platform/net/ssh_connection.h"

#include <libssh/libssh.h>
#include <pwd.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace corvane {
namespace {

// Channel data handed to libssh at once: a packet's worth.
constexpr uint32_t kWriteChunk = 32 * 1024;

SshStep StepOf(int rc) {
  switch (rc) {
    case SSH_AUTH_SUCCESS:
      return SshStep::kDone;
    case SSH_AUTH_DENIED:
      return SshStep::kDenied;
    case SSH_AUTH_PARTIAL:
      return SshStep::kPartial;
    case SSH_AUTH_INFO:
      return SshStep::kPrompts;
    case SSH_AUTH_AGAIN:
      return SshStep::kAgain;
    default:
      return SshStep::kFailed;
  }
}

SshStep ConnectStepOf(int rc) {
  if (rc == SSH_OK) return SshStep::kDone;
  if (rc == SSH_AGAIN) return SshStep::kAgain;
  return SshStep::kFailed;
}

// Tells libssh's private-key reader that no passphrase comes from here, and notes that one
// was wanted.
int NoPassphrase(const char* /*prompt*/, char* /*buf*/, size_t /*len*/, int /*echo*/, int /*verify*/, void* userdata) {
  *static_cast<bool*>(userdata) = true;
  return -1;
}

}  // namespace

struct SshConnection::Handles {
  ssh_session session = nullptr;
  ssh_channel channel = nullptr;  // freed with the session
  ssh_key offered = nullptr;      // the public key of the last offer
  ssh_key privateKey = nullptr;
  int fd = -1;

  ~Handles() {
    if (offered) ssh_key_free(offered);
    if (privateKey) ssh_key_free(privateKey);
    if (session) ssh_free(session);
  }
};

SshConnection::SshConnection(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}

SshConnection::~SshConnection() = default;

std::unique_ptr<SshConnection> SshConnection::Start(UniqueFd socket, const SshEndpoint& endpoint) {
  auto handles = std::make_unique<Handles>();
  handles->session = ssh_new();
  if (!handles->session) return nullptr;
  ssh_session s = handles->session;
  const int quiet = SSH_LOG_NOLOG;
  // The user's ssh_config is not read: a ProxyCommand or another host there must not change
  // what a dial string names.
  const bool processConfig = false;
  const unsigned int port = endpoint.port;
  const std::string knownHosts = endpoint.sshDirectory + "/known_hosts";
  if (ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &quiet) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &processConfig) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_HOST, endpoint.host.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_PORT, &port) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_USER, endpoint.user.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_SSH_DIR, endpoint.sshDirectory.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, knownHosts.c_str()) != SSH_OK) {
    return nullptr;
  }
  // From here libssh owns the socket and closes it with the session.
  socket_t fd = socket.Get();
  if (ssh_options_set(s, SSH_OPTIONS_FD, &fd) != SSH_OK) return nullptr;
  handles->fd = socket.Release();
  ssh_set_blocking(s, 0);
  return std::unique_ptr<SshConnection>(new SshConnection(std::move(handles)));
}

pollfd SshConnection::PollFd() const {
  short events = POLLIN;
  if (OutputWaiting()) events |= POLLOUT;
  return pollfd{handles_->fd, events, 0};
}

void SshConnection::Flush() { ssh_blocking_flush(handles_->session, 0); }

std::string SshConnection::Error() const {
  const char* text = ssh_get_error(handles_->session);
  return text ? text : "";
}

bool SshConnection::Alive() const {
  return ssh_is_connected(handles_->session) != 0 &&
         (ssh_get_status(handles_->session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0;
}

SshStep SshConnection::Handshake() { return ConnectStepOf(ssh_connect(handles_->session)); }

SshHostKey SshConnection::ServerKey() const {
  SshHostKey result;
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(handles_->session, &key) != SSH_OK || !key) return result;
  if (const char* type = ssh_key_type_to_char(ssh_key_type(key))) result.type = type;
  unsigned char* hash = nullptr;
  size_t length = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == SSH_OK) {
    if (char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length)) {
      result.fingerprint = text;
      ssh_string_free_char(text);
    }
    ssh_clean_pubkey_hash(&hash);
  }
  ssh_key_free(key);
  return result;
}

SshKnownHost SshConnection::CheckKnownHost() const {
  switch (ssh_session_is_known_server(handles_->session)) {
    case SSH_KNOWN_HOSTS_OK:
      return SshKnownHost::kKnown;
    case SSH_KNOWN_HOSTS_CHANGED:
      return SshKnownHost::kChanged;
    case SSH_KNOWN_HOSTS_OTHER:
      return SshKnownHost::kOtherType;
    case SSH_KNOWN_HOSTS_UNKNOWN:
      return SshKnownHost::kUnknown;
    case SSH_KNOWN_HOSTS_NOT_FOUND:
      return SshKnownHost::kNoFile;
    default:
      return SshKnownHost::kError;
  }
}

bool SshConnection::RememberHost() { return ssh_session_update_known_hosts(handles_->session) == SSH_OK; }

SshStep SshConnection::AuthNone() { return StepOf(ssh_userauth_none(handles_->session, nullptr)); }

SshAuthMethods SshConnection::AllowedMethods() const {
  const int methods = ssh_userauth_list(handles_->session, nullptr);
  SshAuthMethods result;
  result.none = (methods & SSH_AUTH_METHOD_NONE) != 0;
  result.password = (methods & SSH_AUTH_METHOD_PASSWORD) != 0;
  result.publicKey = (methods & SSH_AUTH_METHOD_PUBLICKEY) != 0;
  result.keyboardInteractive = (methods & SSH_AUTH_METHOD_INTERACTIVE) != 0;
  return result;
}

SshStep SshConnection::AuthAgent() { return StepOf(ssh_userauth_agent(handles_->session, nullptr)); }

SshStep SshConnection::OfferKey(const std::string& privateKeyPath) {
  if (!handles_->offered) {
    const std::string publicPath = privateKeyPath + ".pub";
    if (ssh_pki_import_pubkey_file(publicPath.c_str(), &handles_->offered) != SSH_OK) {
      handles_->offered = nullptr;
      return SshStep::kDenied;
    }
  }
  const SshStep step = StepOf(ssh_userauth_try_publickey(handles_->session, nullptr, handles_->offered));
  if (step != SshStep::kAgain && step != SshStep::kDone) {
    ssh_key_free(handles_->offered);
    handles_->offered = nullptr;
  }
  return step;
}

SshKeyLoad SshConnection::LoadKey(const std::string& privateKeyPath, const char* passphrase) {
  if (handles_->privateKey) {
    ssh_key_free(handles_->privateKey);
    handles_->privateKey = nullptr;
  }
  bool wanted = false;
  const int rc =
      ssh_pki_import_privkey_file(privateKeyPath.c_str(), passphrase, NoPassphrase, &wanted, &handles_->privateKey);
  if (rc == SSH_OK) return SshKeyLoad::kLoaded;
  handles_->privateKey = nullptr;
  // A wrong passphrase fails the same way as a missing one.
  if (wanted || passphrase != nullptr) return SshKeyLoad::kNeedsPassphrase;
  return SshKeyLoad::kUnusable;
}

SshStep SshConnection::AuthKey() {
  if (!handles_->privateKey) return SshStep::kDenied;
  const SshStep step = StepOf(ssh_userauth_publickey(handles_->session, nullptr, handles_->privateKey));
  if (step != SshStep::kAgain) {
    ssh_key_free(handles_->privateKey);
    handles_->privateKey = nullptr;
    if (handles_->offered) {
      ssh_key_free(handles_->offered);
      handles_->offered = nullptr;
    }
  }
  return step;
}

SshStep SshConnection::AuthKeyboardInteractive() {
  return StepOf(ssh_userauth_kbdint(handles_->session, nullptr, nullptr));
}

std::string SshConnection::KeyboardName() const {
  const char* text = ssh_userauth_kbdint_getname(handles_->session);
  return text ? text : "";
}

std::string SshConnection::KeyboardInstruction() const {
  const char* text = ssh_userauth_kbdint_getinstruction(handles_->session);
  return text ? text : "";
}

std::vector<SshPrompt> SshConnection::KeyboardPrompts() const {
  std::vector<SshPrompt> prompts;
  const int count = ssh_userauth_kbdint_getnprompts(handles_->session);
  for (int i = 0; i < count; ++i) {
    char echo = 0;
    const char* text = ssh_userauth_kbdint_getprompt(handles_->session, static_cast<unsigned>(i), &echo);
    prompts.push_back(SshPrompt{text ? text : "", echo != 0});
  }
  return prompts;
}

bool SshConnection::AnswerKeyboardPrompt(unsigned index, const char* answer) {
  return ssh_userauth_kbdint_setanswer(handles_->session, index, answer) == 0;
}

SshStep SshConnection::AuthPassword(const char* password) {
  return StepOf(ssh_userauth_password(handles_->session, nullptr, password));
}

SshStep SshConnection::OpenShell(const std::string& terminalType, int columns, int rows) {
  int rc = SSH_OK;
  if (shellStage_ == ShellStage::kOpen) {
    if (!handles_->channel) handles_->channel = ssh_channel_new(handles_->session);
    if (!handles_->channel) return SshStep::kFailed;
    rc = ssh_channel_open_session(handles_->channel);
    if (rc == SSH_OK) shellStage_ = ShellStage::kPty;
  }
  if (shellStage_ == ShellStage::kPty) {
    rc = ssh_channel_request_pty_size(handles_->channel, terminalType.c_str(), columns, rows);
    if (rc == SSH_OK) shellStage_ = ShellStage::kShell;
  }
  if (shellStage_ == ShellStage::kShell) {
    rc = ssh_channel_request_shell(handles_->channel);
    if (rc == SSH_OK) shellStage_ = ShellStage::kDone;
  }
  if (shellStage_ == ShellStage::kDone) return SshStep::kDone;
  return rc == SSH_AGAIN ? SshStep::kAgain : SshStep::kFailed;
}

bool SshConnection::ResizeTerminal(int columns, int rows) {
  if (shellStage_ != ShellStage::kDone) return false;
  return ssh_channel_change_pty_size(handles_->channel, columns, rows) == SSH_OK;
}

long SshConnection::Read(std::span<uint8_t> into) {
  ssh_channel channel = handles_->channel;
  if (!channel || into.empty()) return 0;
  const uint32_t size = static_cast<uint32_t>(std::min<size_t>(into.size(), UINT32_MAX));
  for (int stream = 0; stream < 2; ++stream) {
    const int n = ssh_channel_read_nonblocking(channel, into.data(), size, stream);
    if (n > 0) return n;
    if (n == SSH_ERROR) return -1;
  }
  const int status = ssh_get_status(handles_->session);
  if ((status & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) return -1;
  if (ssh_channel_is_eof(channel) || ssh_channel_is_closed(channel)) return -1;
  return 0;
}

bool SshConnection::DataBuffered() const {
  ssh_channel channel = handles_->channel;
  if (!channel) return false;
  return ssh_channel_poll(channel, 0) != 0 || ssh_channel_poll(channel, 1) != 0;
}

bool SshConnection::PumpAndCheckClosed() {
  ssh_channel channel = handles_->channel;
  if (!channel) return true;
  ssh_channel_poll(channel, 0);
  if ((ssh_get_status(handles_->session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) return true;
  return ssh_channel_is_closed(channel) || ssh_channel_is_eof(channel);
}

long SshConnection::Write(std::span<const uint8_t> from) {
  ssh_channel channel = handles_->channel;
  if (!channel) return -1;
  if (from.empty() || OutputWaiting()) return 0;
  const uint32_t window = ssh_channel_window_size(channel);
  const uint32_t size = static_cast<uint32_t>(std::min<size_t>({from.size(), window, kWriteChunk}));
  if (size == 0) return 0;
  const int n = ssh_channel_write(channel, from.data(), size);
  return n < 0 ? -1 : n;
}

bool SshConnection::CanWrite() const {
  return handles_->channel && !OutputWaiting() && ssh_channel_window_size(handles_->channel) > 0;
}

bool SshConnection::OutputWaiting() const { return (ssh_get_poll_flags(handles_->session) & SSH_WRITE_PENDING) != 0; }

void SshConnection::HangUp() {
  if (OutputWaiting()) {
    // The host has stopped taking what was sent: a reset, not a close that waits behind it.
    const linger reset{1, 0};
    ::setsockopt(handles_->fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  } else {
    ssh_disconnect(handles_->session);
    // libssh lets go of a socket it was given without closing it when it disconnects (it
    // closes one only when freed still holding it).
    if (ssh_get_fd(handles_->session) == SSH_INVALID_SOCKET && handles_->fd >= 0) ::close(handles_->fd);
  }
  handles_->fd = -1;
}

std::string UserLoginName() {
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name) return entry->pw_name;
  const char* user = std::getenv("USER");
  return user ? user : "";
}

std::string UserSshDirectory() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.ssh";
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return std::string(entry->pw_dir) + "/.ssh";
  return ".ssh";
}

bool SshAgentAvailable() {
  const char* socket = std::getenv("SSH_AUTH_SOCK");
  return socket && socket[0] != '\0';
}

bool KeyFilePresent(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace corvane
