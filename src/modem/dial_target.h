#pragma once
// What a dial string names: a host (a name, an IPv4 address, or an IPv6 address in brackets)
// with an optional port, 23 when absent; or a telephone number for the phone book. A "raw:"
// prefix asks for a plain TCP connection without telnet; an "ssh:" prefix for an SSH login,
// "ssh:[user@]host[:port]" (port 22 when absent; no user: the caller's login name). Parsing
// is strict: anything else is refused rather than guessed at.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr uint16_t kTelnetPort = 23;
inline constexpr uint16_t kSshPort = 22;
inline constexpr std::string_view kRawPrefix = "raw:";
inline constexpr std::string_view kSshPrefix = "ssh:";

struct DialTarget {
  std::string host;  // a host name or an address literal (IPv6 without its brackets)
  uint16_t port = kTelnetPort;
  bool raw = false;    // plain TCP: no telnet
  bool ssh = false;    // an SSH login instead of telnet
  std::string user{};  // ssh: the login name; empty: the caller's own
  friend bool operator==(const DialTarget&, const DialTarget&) = default;
};

struct DialRequest {
  // kLast: "L" alone, the last number dialled again.
  enum class Kind { kInvalid, kEmpty, kHost, kNumber, kLast };
  Kind kind = Kind::kInvalid;
  DialTarget target;   // kHost
  std::string digits;  // kNumber: the number's digits only
  bool raw = false;    // kNumber: the "raw:" prefix was given
};

// The text after ATD: an optional T or P (tone or pulse) right after the D or standing
// alone, then the target; or "L" alone (ATDL), the last number again.
DialRequest ParseDialString(std::string_view dial);

// "[raw:]host[:port]" or "ssh:[user@]host[:port]"; none when malformed.
std::optional<DialTarget> ParseHostTarget(std::string_view text);

// Where the built-in modem takes incoming calls: "port", "address:port" or "[ipv6]:port",
// with an optional "raw:" prefix. The address is a literal or "localhost"; a port alone
// listens on the loopback address 127.0.0.1.
std::optional<DialTarget> ParseListenAddress(std::string_view text);

// 1 to 65535 in decimal digits only.
std::optional<uint16_t> ParsePort(std::string_view text);

// A DNS name: labels of letters, digits and hyphens, 1 to 63 characters, not starting or
// ending with a hyphen, at most 253 characters in all, the last label not all digits.
bool IsHostName(std::string_view name);
bool IsIpv4Literal(std::string_view text);
bool IsIpv6Literal(std::string_view text);
// An SSH login name as a dial string may give it: 1 to 64 letters, digits, '.', '_' and '-',
// not starting with '-'.
bool IsSshUserName(std::string_view name);

// The digits of a telephone number: "(555) 123-4567" gives "5551234567".
std::string NumberDigits(std::string_view number);

}  // namespace corvane
