#pragma once
// One SSH connection through libssh, over a TCP socket the caller has connected: every step
// non-blocking (each returns kAgain until the socket has moved it on), so that the port's
// I/O thread only ever polls the socket. Host keys are checked against the OpenSSH
// known_hosts file of the user's ~/.ssh; what to do about the outcome, which method of
// authentication comes next and what the user is asked are the caller's decisions.

#include <poll.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/unique_fd.h"

namespace corvane {

struct SshEndpoint {
  std::string host;  // as dialled: the name known_hosts records
  uint16_t port = 22;
  std::string user;
  std::string sshDirectory;  // the user's ~/.ssh
};

enum class SshStep { kDone, kAgain, kDenied, kPartial, kPrompts, kFailed };

// How the server's key stands in known_hosts.
enum class SshKnownHost { kKnown, kChanged, kOtherType, kUnknown, kNoFile, kError };

struct SshHostKey {
  std::string type;         // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa", ...
  std::string fingerprint;  // "SHA256:" and the unpadded base64 of the key's SHA-256
};

struct SshPrompt {
  std::string text;
  bool echo = false;
};

// Which methods the server still lets the user try.
struct SshAuthMethods {
  bool none = false;
  bool password = false;
  bool publicKey = false;
  bool keyboardInteractive = false;
};

enum class SshKeyLoad { kLoaded, kNeedsPassphrase, kUnusable };

class SshConnection {
 public:
  // Takes the connected socket; none when libssh cannot make a session.
  static std::unique_ptr<SshConnection> Start(UniqueFd socket, const SshEndpoint& endpoint);
  ~SshConnection();
  SshConnection(const SshConnection&) = delete;
  SshConnection& operator=(const SshConnection&) = delete;

  // The socket and what to wait for on it: POLLIN always, POLLOUT while output waits.
  pollfd PollFd() const;
  // Moves output that waits on to the socket.
  void Flush();
  std::string Error() const;

  // False once the connection broke or the server ended it.
  bool Alive() const;

  SshStep Handshake();
  SshHostKey ServerKey() const;
  SshKnownHost CheckKnownHost() const;
  // Records the server's key in known_hosts; false when the file cannot be written.
  bool RememberHost();

  SshStep AuthNone();
  SshAuthMethods AllowedMethods() const;
  SshStep AuthAgent();
  // Whether the server would take the public key beside a private key file ("x.pub").
  SshStep OfferKey(const std::string& privateKeyPath);
  // Loads the private key of the last offer; no passphrase (null) for a key without one.
  SshKeyLoad LoadKey(const std::string& privateKeyPath, const char* passphrase);
  SshStep AuthKey();
  // kPrompts: the server asks; answer each of KeyboardPrompts, then call again.
  SshStep AuthKeyboardInteractive();
  std::string KeyboardName() const;
  std::string KeyboardInstruction() const;
  std::vector<SshPrompt> KeyboardPrompts() const;
  bool AnswerKeyboardPrompt(unsigned index, const char* answer);
  SshStep AuthPassword(const char* password);

  // The session channel, a pseudo-terminal of the type and size, and the shell.
  SshStep OpenShell(const std::string& terminalType, int columns, int rows);
  bool ResizeTerminal(int columns, int rows);

  // Channel data: the bytes read (stdout and stderr alike), 0 when none waits, -1 once the
  // remote has closed and everything it sent was read.
  long Read(std::span<uint8_t> into);
  // True while channel data read from the socket waits in libssh.
  bool DataBuffered() const;
  // Takes in what the socket holds (window changes, the remote's close) without reading the
  // channel's data; true once the remote has closed the channel or the connection is gone.
  bool PumpAndCheckClosed();
  // The bytes the channel took: fewer (or 0) while the remote's window is full or output
  // waits for the socket; -1 when the connection broke.
  long Write(std::span<const uint8_t> from);
  bool OutputWaiting() const;
  // True when Write would take a byte now: the remote's window is open and no output waits.
  bool CanWrite() const;
  // An orderly close (a disconnect message) unless output still waits, which is dropped
  // with a reset of the connection.
  void HangUp();

 private:
  struct Handles;
  explicit SshConnection(std::unique_ptr<Handles> handles);

  enum class ShellStage { kOpen, kPty, kShell, kDone };

  std::unique_ptr<Handles> handles_;
  ShellStage shellStage_ = ShellStage::kOpen;
};

// The user's login name and ~/.ssh ($HOME when set, else the password database).
std::string UserLoginName();
std::string UserSshDirectory();
// The SSH agent's socket from SSH_AUTH_SOCK; empty when there is none.
bool SshAgentAvailable();
// Whether a regular file is there (a private key beside its ".pub").
bool KeyFilePresent(const std::string& path);

}  // namespace corvane
