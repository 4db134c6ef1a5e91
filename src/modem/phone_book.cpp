/*
 * Turns phone book text into entries and finds the host for a dialed number. LookUpNumberInFile
 * reads and parses the file anew at each call, so edits count at the next dial; it asks the parsed
 * entries first and the built-in boards after them. No state is kept between calls.
 */
#include "modem/phone_book.h"

#include "platform/system/file_replace.h"

namespace corvane {
namespace {

// A CR is cut only at the end, so a file with CR LF line ends parses like one with LF.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::vector<PhoneBookEntry> ParsePhoneBook(std::string_view text) {
  std::vector<PhoneBookEntry> book;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    // On a last line without a newline `end` is npos, and `end + 1` would wrap to 0: nothing would
    // be removed and the loop would never end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    // The first '=' splits the line, so a later one stays in the host part.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string digits = NumberDigits(Trim(line.substr(0, equals)));
    if (digits.empty()) continue;
    std::optional<DialTarget> target = ParseHostTarget(Trim(line.substr(equals + 1)));
    if (!target) continue;
    book.push_back(PhoneBookEntry{digits, std::move(*target)});
  }
  return book;
}

std::optional<DialTarget> LookUpNumber(const std::vector<PhoneBookEntry>& book, std::string_view digits) {
  for (const PhoneBookEntry& entry : book) {
    if (entry.digits == digits) return entry.target;
  }
  return std::nullopt;
}

std::optional<DialTarget> BuiltInBoardTarget(std::string_view digits) {
  for (const BuiltInBoard& board : kBuiltInBoards) {
    if (NumberDigits(board.number) == digits) return DialTarget{std::string(board.host), board.port, false};
  }
  return std::nullopt;
}

std::optional<DialTarget> LookUpNumberInFile(const std::string& path, std::string_view digits) {
  if (path.empty()) return BuiltInBoardTarget(digits);
  // Like the other data files: a regular file only, so that a FIFO or a device of that name
  // cannot hold the dial (and the whole modem) waiting for a writer.
  const SmallFile file = ReadSmallFile(path, kPhoneBookMaxBytes);
  if (!file.bytes) return BuiltInBoardTarget(digits);
  const std::string_view text(reinterpret_cast<const char*>(file.bytes->data()), file.bytes->size());
  std::optional<DialTarget> entry = LookUpNumber(ParsePhoneBook(text), digits);
  return entry ? entry : BuiltInBoardTarget(digits);
}

}  // namespace corvane
