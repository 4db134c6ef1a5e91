/*
 * Writes scrollback rows to a file in one of two forms chosen by its name. SaveScrollback drops
 * the blank rows at the end, builds the whole file in memory and only then hands it to
 * ReplaceFileContents. The text form is UTF-8 without colours; the ANSI form keeps the CP437 bytes
 * and adds colour sequences.
 */
#include "scrollback/scrollback_save.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/system/file_replace.h"
#include "platform/video/cp437.h"
#include "platform/video/host_colours.h"

namespace corvane {
namespace {

uint8_t Char(const ScrollbackRow& row, int col) { return row[2 * static_cast<size_t>(col)]; }
uint8_t Attr(const ScrollbackRow& row, int col) { return row[2 * static_cast<size_t>(col) + 1]; }
bool IsBlank(uint8_t ch) { return ch == 0 || ch == ' '; }

// A coloured background or the blink bit makes a row of blanks count as content; the foreground
// alone does not.
bool IsBlankRow(const ScrollbackRow& row) {
  for (int col = 0; col < kScrollbackColumns; ++col) {
    if (!IsBlank(Char(row, col)) || (Attr(row, col) & 0xF0) != 0) return false;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
  std::array<char, 4> bytes;
  out.append(bytes.data(), EncodeUtf8(cp, bytes));
}

void AppendSgr(std::string& out, uint8_t attr) {
  // The leading 0 clears bold and blink left by the previous attribute, as the lines below only
  // ever switch them on.
  out += "\x1b[0;";
  if (attr & 0x08) out += "1;";
  if (attr & 0x80) out += "5;";
  out += std::to_string(30 + PcToAnsiColour(attr & 0x07));
  out += ';';
  out += std::to_string(40 + PcToAnsiColour((attr >> 4) & 0x07));
  out += 'm';
}

}  // namespace

bool IsAnsiFileName(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view ext = name.substr(name.size() - 4);
  return ext[0] == '.' && (ext[1] | 0x20) == 'a' && (ext[2] | 0x20) == 'n' && (ext[3] | 0x20) == 's';
}

// The result is a view into the caller's rows, which must outlive it; it is empty when every row
// is blank.
std::span<const ScrollbackRow> WithoutTrailingBlankRows(std::span<const ScrollbackRow> rows) {
  size_t n = rows.size();
  while (n > 0 && IsBlankRow(rows[n - 1])) --n;
  return rows.first(n);
}

std::string ScrollbackText(std::span<const ScrollbackRow> rows) {
  std::string out;
  for (const ScrollbackRow& row : rows) {
    int end = kScrollbackColumns;
    while (end > 0 && IsBlank(Char(row, end - 1))) --end;
    for (int col = 0; col < end; ++col) AppendUtf8(out, Cp437ToUnicode(Char(row, col)));
    out += '\n';
  }
  return out;
}

std::string ScrollbackAnsi(std::span<const ScrollbackRow> rows) {
  std::string out;
  for (const ScrollbackRow& row : rows) {
    // The trailing blanks of the last cell's attribute: erased, not written.
    const uint8_t tailAttr = Attr(row, kScrollbackColumns - 1);
    int end = kScrollbackColumns;
    while (end > 0 && IsBlank(Char(row, end - 1)) && Attr(row, end - 1) == tailAttr) --end;
    uint8_t current = tailAttr;
    // The colour is set before the erase, so that the erased cells take the tail's background.
    AppendSgr(out, current);
    if (end < kScrollbackColumns) out += "\x1b[K";
    for (int col = 0; col < end; ++col) {
      if (Attr(row, col) != current) {
        current = Attr(row, col);
        AppendSgr(out, current);
      }
      const uint8_t ch = Char(row, col);
      // Codes below 0x20 are glyphs in CP437, but a terminal would act on them as controls.
      out += static_cast<char>(ch < 0x20 ? ' ' : ch);
    }
    // A row whose last cell is not blank fills all 80 columns, and an 80-column screen is relied
    // on to move on by itself.
    if (end < kScrollbackColumns) out += "\r\n";
  }
  out += "\x1b[0m";
  return out;
}

ScrollbackSaveResult SaveScrollback(const std::string& path, std::span<const ScrollbackRow> rows) {
  const std::span<const ScrollbackRow> kept = WithoutTrailingBlankRows(rows);
  const std::string bytes = IsAnsiFileName(path) ? ScrollbackAnsi(kept) : ScrollbackText(kept);
  // Cleared so that an error left by an earlier call is not reported as the reason here.
  errno = 0;
  if (!ReplaceFileContents(path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))) {
    return {false, 0, errno != 0 ? std::strerror(errno) : "cannot be written"};
  }
  return {true, kept.size(), {}};
}

}  // namespace corvane
