#pragma once
// The modem's phone book: a plain text file in the home directory that maps telephone
// numbers to internet hosts, one entry a line:
//
//   555-1234 = bbs.example.org:2323
//   (555) 777-0000 = raw:10.0.0.5:5000     a plain TCP host, no telnet
//   # comments and blank lines are ignored
//
// Numbers are compared by their digits only. The first entry of a number wins; lines that
// do not parse are skipped.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/modem/dial_target.h"

namespace corvane {

inline constexpr std::string_view kPhoneBookFileName = "phonebook.txt";
// A phone book is a short text; a longer file is read only this far.
inline constexpr size_t kPhoneBookMaxBytes = 256 * 1024;

struct PhoneBookEntry {
  std::string digits;
  DialTarget target;
};

std::vector<PhoneBookEntry> ParsePhoneBook(std::string_view text);

// The entry of `digits` (digits only, as NumberDigits gives them), or none.
std::optional<DialTarget> LookUpNumber(const std::vector<PhoneBookEntry>& book, std::string_view digits);

// Reads the file and looks the number up; none when the file or the number is missing.
std::optional<DialTarget> LookUpNumberInFile(const std::string& path, std::string_view digits);

}  // namespace corvane
