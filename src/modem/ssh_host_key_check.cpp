/*
 * Decides what happens to a server's host key and writes the texts for it. DecideHostKey maps the
 * known_hosts result to an action, ReadTrustAnswer reads the reply to HostKeyQuestion, and
 * HostKeyRefusal explains a refusal. Nothing here keeps state or does input or output: SshCall
 * shows the strings and acts on the results.
 */
#include "modem/ssh_host_key_check.h"

#include "modem/dial_target.h"

namespace corvane {

HostKeyAction DecideHostKey(SshKnownHost status) {
  switch (status) {
    case SshKnownHost::kKnown:
      return HostKeyAction::kAccept;
    case SshKnownHost::kUnknown:
    case SshKnownHost::kNoFile:
      return HostKeyAction::kAsk;
    case SshKnownHost::kChanged:
    case SshKnownHost::kOtherType:
    case SshKnownHost::kError:
      break;
  }
  // Shared by the refused cases and by a value outside the list, so a status added to the enum
  // later is refused until it gets a case.
  return HostKeyAction::kRefuse;
}

// The whole line must match and blanks are not cut: "Once" gives kOnce, while "yes" and "o " stay
// kUndecided and SshCall asks again.
TrustAnswer ReadTrustAnswer(std::string_view line) {
  std::string word;
  for (char c : line) word += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (word == "o" || word == "once") return TrustAnswer::kOnce;
  if (word == "a" || word == "always") return TrustAnswer::kAlways;
  if (word == "n" || word == "no") return TrustAnswer::kNo;
  return TrustAnswer::kUndecided;
}

std::string KnownHostName(std::string_view host, uint16_t port) {
  std::string name;
  if (port == kSshPort) return name.assign(host);
  name += '[';
  name += host;
  name += "]:";
  name += std::to_string(port);
  return name;
}

namespace {

std::string KeyLine(std::string_view lead, const SshHostKey& key) {
  // The key on a line of its own: the longest type and a fingerprint fit in 80 columns.
  std::string line(lead);
  line += "\r\n  ";
  line += key.type.empty() ? "(unknown type)" : key.type;
  line += ' ';
  line += key.fingerprint.empty() ? "(no fingerprint)" : key.fingerprint;
  line += "\r\n";
  return line;
}

}  // namespace

std::string HostKeyQuestion(std::string_view host, uint16_t port, const SshHostKey& key) {
  std::string text = "\r\nThe host " + KnownHostName(host, port) + " is not known yet.\r\n";
  text += KeyLine("Its key:", key);
  text += "Compare it with the fingerprint the board publishes before you trust it.\r\n";
  text += "Trust it (O)nce, (A)lways (saved in ~/.ssh/known_hosts) or (N)o, then Enter? ";
  return text;
}

std::string HostKeyRefusal(std::string_view host, uint16_t port, const SshHostKey& key, SshKnownHost status) {
  const std::string name = KnownHostName(host, port);
  if (status == SshKnownHost::kError) {
    return "\r\nThe known hosts file (~/.ssh/known_hosts) cannot be read: the key of " + name +
           " cannot be checked.\r\n";
  }
  std::string text = "\r\nWARNING: THE HOST KEY OF " + name + " HAS CHANGED.\r\n";
  // This replaces the warning above instead of adding to it.
  if (status == SshKnownHost::kOtherType) {
    text = "\r\nWARNING: " + name + " sent a key of another type than the one known for it.\r\n";
  }
  text += "Someone may be listening in on the call, or the host was given a new key.\r\n";
  text += KeyLine("It sent this key:", key);
  text += "The call is refused. If you know the host's key was changed, remove the old one with\r\n";
  // The quotes keep the shell from taking the brackets of a name such as [bbs.example.org]:2323 as
  // a file pattern.
  text += "  ssh-keygen -R '" + name + "'\r\n";
  text += "and dial again.\r\n";
  return text;
}

}  // namespace corvane
