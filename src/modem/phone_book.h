#pragma once
// The modem's phone book: a plain text file in the home directory that maps telephone
// numbers to internet hosts, one entry a line:
//
//   555-1234 = bbs.example.org:2323
//   (555) 777-0000 = raw:10.0.0.5:5000     a plain TCP host, no telnet
//   # comments and blank lines are ignored
//
// Numbers are compared by their digits only. The first entry of a number wins; lines that
// do not parse are skipped. The numbers of the five built-in boards reach their telnet
// hosts when the file does not name them, so a fresh install can dial them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modem/dial_target.h"

namespace corvane {

inline constexpr std::string_view kPhoneBookFileName = "phonebook.txt";
// A phone book is a short text; a longer file is read only this far.
inline constexpr size_t kPhoneBookMaxBytes = 256 * 1024;

// A long-running BBS reachable by telnet, with the telephone number that stands for it.
struct BuiltInBoard {
  std::string_view name;    // up to 24 characters
  std::string_view number;  // 14 characters: "(area)local " with one trailing space
  std::string_view host;
  uint16_t port;
};
inline constexpr std::array<BuiltInBoard, 5> kBuiltInBoards{{
    {"Vertrauen", "(714)555-0101 ", "vert.synchro.net", 23},
    {"Level 29", "(626)555-0102 ", "bbs.fozztexx.com", 23},
    {"The Particles! BBS", "(717)555-0103 ", "particlesbbs.dyndns.org", 6400},
    {"Black Flag", "(212)555-0104 ", "blackflag.acid.org", 23},
    {"20 For Beers", "(708)555-0105 ", "20forbeers.com", 1337},
}};

// The host of the built-in board whose number has these digits, or none.
std::optional<DialTarget> BuiltInBoardTarget(std::string_view digits);

struct PhoneBookEntry {
  std::string digits;
  DialTarget target;
};

std::vector<PhoneBookEntry> ParsePhoneBook(std::string_view text);

// The entry of `digits` (digits only, as NumberDigits gives them), or none.
std::optional<DialTarget> LookUpNumber(const std::vector<PhoneBookEntry>& book, std::string_view digits);

// Reads the file and looks the number up; a number the file does not name (or a missing
// file, or one that is not a regular file) falls back to the built-in boards; none when
// neither knows it. Never waits: a FIFO of that name is not read.
std::optional<DialTarget> LookUpNumberInFile(const std::string& path, std::string_view digits);

}  // namespace corvane
