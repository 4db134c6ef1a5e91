#pragma once
// DOS file-name rules on Linux: DOS found a file whatever the letter case of its name, with
// trailing spaces ignored. Data files are looked up that way in their directory.

#include <string>
#include <string_view>

namespace corvane {

// `path` itself when it exists; else the entry of its directory whose name matches the last
// component without regard to case and trailing spaces; else `path` unchanged (so that a
// file created there gets the name the program asked for).
std::string FindFileNoCase(std::string_view path);

}  // namespace corvane
