#pragma once
// Names announced by a remote sender (YMODEM block 0, ZMODEM ZFILE) decide only the file
// name, never the place: the announced path is cut to its last component, and a name that
// is still not a plain file name is refused, so a remote system can never write outside the
// receiving directory.

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The announced name reduced to its last component ("/" and "\" both separate, a DOS drive
// prefix such as "A:" goes too). None when nothing safe is left: an empty name, "." or "..",
// a name with a control character (0x00-0x1F, 0x7F) or longer than a Linux file name may be.
std::optional<std::string> SafeReceivedName(std::string_view announced);

// The path to create for an announced name inside `directory` (empty: the current
// directory), or none when the name cannot be made safe.
std::optional<std::string> ReceivedFilePath(std::string_view directory, std::string_view announced);

}  // namespace corvane
