#pragma once
// Names announced by a remote sender (YMODEM block 0, ZMODEM ZFILE) decide only the file
// name, never the place. Both receivers use this one rule, so a remote system can never
// write outside the receiving directory, whatever the protocol.

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The longest name a Linux file system takes, in bytes.
inline constexpr size_t kMaxReceivedNameLength = 255;

// The announced name reduced to a plain file name:
// - the path goes, only the last component stays ("/" and "\" both separate, so "/d/f",
//   "../f" and "C:\DIR\F" give "f" and "F"), and so does a DOS drive ("C:F" gives "F");
// - every control character (0x00-0x1F, 0x7F) becomes "_";
// - a name longer than kMaxReceivedNameLength is cut to fit, keeping its extension and
//   whole UTF-8 characters;
// - case is kept: the receiver's file system decides whether it names an existing file.
// None when no name is left: empty, ".", "..", or a path ending in a separator.
std::optional<std::string> SafeReceivedName(std::string_view announced);

// The path to create for an announced name inside `directory` (empty: the current
// directory), or none when the name gives no plain name.
std::optional<std::string> ReceivedFilePath(std::string_view directory, std::string_view announced);

}  // namespace corvane
