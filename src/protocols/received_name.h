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
// - leading dots go: a remote system does not get to hide a file ("...x" gives "x");
// - case is kept: the receiver's file system decides whether it names an existing file.
// None when no name is left: empty, only dots, or a path ending in a separator.
std::optional<std::string> SafeReceivedName(std::string_view announced);

// The path to create for an announced name inside `directory` (empty: the current
// directory), or none when the name gives no plain name.
std::optional<std::string> ReceivedFilePath(std::string_view directory, std::string_view announced);

// Whether `name` is one of the program's own data files (settings, dialing directory, macro
// files, phone book, scrollback), compared as DOS compares names: without regard to case,
// trailing spaces ignored. A download into the home directory never writes one.
bool IsProgramDataFileName(std::string_view name);

// Whether `directory` (empty: the current one) is the program's home directory, the one
// named by CORVANE ("." when unset).
bool IsProgramHome(std::string_view directory);

// The names a received file may take, in order: the name itself (when `nameItself`), then
// name.1, name.2 ... name.999; the n-th of them (from 0), or none past the end.
std::optional<std::string> ReceivedNameCandidate(std::string_view name, bool nameItself, int n);

// Creates a new file for a received plain `name` in `directory`, never opening one that is
// there: under the name itself when `nameItself` and nothing of that name exists, else under
// the first of name.1, name.2 ... that is free; in the home directory never under a program
// data file's name. Opened for reading and writing. None when no name is free or the file
// cannot be created.
struct CreatedFile {
  int fd = -1;
  std::string name;  // the name used, without the directory
};
std::optional<CreatedFile> CreateReceivedFile(std::string_view directory, std::string_view name, bool nameItself);

// `directory` (empty: the current one) joined with `name`.
std::string InDirectory(std::string_view directory, std::string_view name);

}  // namespace corvane
