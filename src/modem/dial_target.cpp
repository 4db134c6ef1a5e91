#include "modem/dial_target.h"

#include <arpa/inet.h>

#include <algorithm>

#include "common/ascii_case.h"

namespace corvane {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// What may stand in a telephone number besides digits.
bool IsNumberPunctuation(char c) {
  constexpr std::string_view kPunctuation = " -()./,*#+";
  return kPunctuation.find(c) != std::string_view::npos;
}

bool LooksLikeNumber(std::string_view text) {
  return std::any_of(text.begin(), text.end(), IsDigit) &&
         std::all_of(text.begin(), text.end(), [](char c) { return IsDigit(c) || IsNumberPunctuation(c); });
}

}  // namespace

std::optional<uint16_t> ParsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

bool IsHostName(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);  // the root, written out
  if (name.empty() || name.size() > 253) return false;
  std::string_view lastLabel;
  while (true) {
    const size_t dot = name.find('.');
    const std::string_view label = name.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    if (!std::all_of(label.begin(), label.end(), [](char c) { return IsLetter(c) || IsDigit(c) || c == '-'; })) {
      return false;
    }
    lastLabel = label;
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
  }
  // An all-digit last label would be taken for an address ("10.1" or "1234").
  return !std::all_of(lastLabel.begin(), lastLabel.end(), IsDigit);
}

bool IsIpv4Literal(std::string_view text) {
  if (text.empty() || text.size() > 15) return false;
  const std::string copy(text);
  in_addr address{};
  return inet_pton(AF_INET, copy.c_str(), &address) == 1;
}

bool IsIpv6Literal(std::string_view text) {
  if (text.empty() || text.size() > 45) return false;
  const std::string copy(text);
  in6_addr address{};
  return inet_pton(AF_INET6, copy.c_str(), &address) == 1;
}

bool IsSshUserName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.front() == '-') return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return IsLetter(c) || IsDigit(c) || c == '.' || c == '_' || c == '-'; });
}

namespace {

// "host[:port]", "[ipv6][:port]" or a bare IPv6 address.
std::optional<DialTarget> ParseHostPort(std::string_view text, uint16_t defaultPort) {
  DialTarget target;
  target.port = defaultPort;
  std::string_view host = text;
  std::string_view port;
  bool hasPort = false;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    const std::string_view after = text.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
      hasPort = true;
    }
    if (!IsIpv6Literal(host)) return std::nullopt;
  } else if (std::count(text.begin(), text.end(), ':') > 1) {
    // Only an IPv6 address has several colons; without brackets it takes no port.
    if (!IsIpv6Literal(text)) return std::nullopt;
  } else {
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      hasPort = true;
    }
    if (!IsIpv4Literal(host) && !IsHostName(host)) return std::nullopt;
  }
  if (hasPort) {
    const std::optional<uint16_t> number = ParsePort(port);
    if (!number) return std::nullopt;
    target.port = *number;
  }
  target.host = std::string(host);
  return target;
}

// What follows "ssh:": "[user@]host[:port]".
std::optional<DialTarget> ParseSshTarget(std::string_view text) {
  std::string_view user;
  const size_t at = text.find('@');
  if (at != std::string_view::npos) {
    user = text.substr(0, at);
    if (!IsSshUserName(user)) return std::nullopt;
    text.remove_prefix(at + 1);
  }
  std::optional<DialTarget> target = ParseHostPort(text, kSshPort);
  if (!target) return std::nullopt;
  target->ssh = true;
  target->user = std::string(user);
  return target;
}

}  // namespace

std::optional<DialTarget> ParseHostTarget(std::string_view text) {
  if (StartsWithNoCase(text, kSshPrefix)) return ParseSshTarget(text.substr(kSshPrefix.size()));
  const bool raw = StartsWithNoCase(text, kRawPrefix);
  if (raw) text.remove_prefix(kRawPrefix.size());
  std::optional<DialTarget> target = ParseHostPort(text, kTelnetPort);
  if (target) target->raw = raw;
  return target;
}

std::string NumberDigits(std::string_view number) {
  std::string digits;
  for (char c : number) {
    if (IsDigit(c)) digits += c;
  }
  return digits;
}

DialRequest ParseDialString(std::string_view dial) {
  DialRequest request;
  // The tone or pulse letter follows D at once ("ATDT", "ATDP") or stands alone before the
  // number ("ATD T 5551234"); "ATD towel.example.org" dials the host as written.
  auto isDialMode = [](char c) { return AsciiLower(c) == 't' || AsciiLower(c) == 'p'; };
  if (!dial.empty() && isDialMode(dial.front())) {
    dial.remove_prefix(1);
  } else {
    dial = Trim(dial);
    if (dial.size() >= 2 && isDialMode(dial[0]) && dial[1] == ' ') dial.remove_prefix(1);
  }
  dial = Trim(dial);
  if (dial.empty()) {
    request.kind = DialRequest::Kind::kEmpty;
    return request;
  }
  // A one-letter host name "l" is not worth the redial command: L alone is that.
  if (dial.size() == 1 && AsciiLower(dial.front()) == 'l') {
    request.kind = DialRequest::Kind::kLast;
    return request;
  }
  if (StartsWithNoCase(dial, kSshPrefix)) {
    // An SSH host is always a host: "ssh:555-0199" names a machine, not a phone book entry.
    if (std::optional<DialTarget> target = ParseSshTarget(Trim(dial.substr(kSshPrefix.size())))) {
      request.kind = DialRequest::Kind::kHost;
      request.target = std::move(*target);
    }
    return request;
  }
  const bool raw = StartsWithNoCase(dial, kRawPrefix);
  if (raw) dial = Trim(dial.substr(kRawPrefix.size()));
  // Digits and dots alone are an IPv4 address when they make one, else a telephone number.
  if (LooksLikeNumber(dial) && !IsIpv4Literal(dial)) {
    request.kind = DialRequest::Kind::kNumber;
    request.digits = NumberDigits(dial);
    request.raw = raw;
    return request;
  }
  if (std::optional<DialTarget> target = ParseHostPort(dial, kTelnetPort)) {
    request.kind = DialRequest::Kind::kHost;
    request.target = std::move(*target);
    request.target.raw = raw;
  }
  return request;
}

std::optional<DialTarget> ParseListenAddress(std::string_view text) {
  DialTarget address;
  constexpr std::string_view kRaw = kRawPrefix;
  if (text.size() >= kRaw.size() && text.substr(0, kRaw.size()) == kRaw) {
    address.raw = true;
    text.remove_prefix(kRaw.size());
  }
  if (std::optional<uint16_t> port = ParsePort(text)) {
    address.host = "127.0.0.1";
    address.port = *port;
    return address;
  }
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::optional<uint16_t> port = ParsePort(text.substr(colon + 1));
  std::string_view host = text.substr(0, colon);
  if (!port || host.empty()) return std::nullopt;
  if (host.front() == '[') {
    if (host.size() < 2 || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
    if (!IsIpv6Literal(host)) return std::nullopt;
  } else if (host == "localhost") {
    host = "127.0.0.1";
  } else if (!IsIpv4Literal(host)) {
    return std::nullopt;
  }
  address.host = std::string(host);
  address.port = *port;
  return address;
}

}  // namespace corvane
