/*
 * Draws transfer progress as a box or a single line for a TransferContext and as a box for a
 * ZmodemContext. The first two are driven by the context's stage: the starting call opens and
 * fills the display, later calls overwrite the values, and the finishing call shows the outcome.
 * The ZMODEM box is driven by events instead and limits how often progress is drawn. All three
 * write at fixed offsets from the display's position, so labels, value rows and field widths have
 * to be changed together. What the displays must remember between calls is kept in the
 * TransferDisplay.
 */
#include "screens/transfer/status_displays.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "common/result_codes.h"
#include "platform/video/cp437.h"
#include "platform/video/video.h"
#include "screens/transfer/transfer_display.h"
#include "screens/transfer/transfer_clock.h"
#include "screens/ui/box.h"

namespace corvane {
namespace {

// The top bit of a text-mode attribute makes the cell blink: 0x1F becomes 0x9F.
constexpr uint8_t kBlink = 0x80;
constexpr uint32_t kAnimationTicks = 2;

// Counts both frame columns: the box spans C to C+40, and a full value ends at C+39, just inside
// the right edge.
constexpr int kBoxWidth = 41;
constexpr int kValueOffset = 22;  // values from column C+22 to C+39
constexpr int kValueWidth = 18;

// Indexed by protocol; a number past the end is shown as an empty name by the check in BoxStatus.
constexpr std::array<std::string_view, 7> kProtocolNames = {"XMODEM",    "YMODEM",      "YMODEM BATCH", "ASCII",
                                                            "1K-XMODEM", "1K-XMODEM-G", "YMODEM-G"};
// The last entry is blank and serves every block check value above 1.
constexpr std::array<std::string_view, 3> kBlockCheckTexts = {"CRC     ", "CHECKSUM", "        "};

// Entry i stands on row top+1+i, and the value rows in BoxStatus are written out to match: LAST
// MESSAGE is entry 8, its value on top+9.
constexpr std::array<std::string_view, 13> kBoxLabels = {"          PROTOCOL:",
                                                         "         FILE NAME:",
                                                         "         FILE SIZE:",
                                                         "       BLOCK CHECK:",
                                                         "TRANSFER DIRECTION:",
                                                         " BYTES TRANSFERRED:",
                                                         "BLOCKS TRANSFERRED:",
                                                         "    BLOCKS IN FILE:",
                                                         "      LAST MESSAGE:",
                                                         "        % COMPLETE:",
                                                         "  GRAPH % COMPLETE:",
                                                         "",
                                                         "   Press Ctrl-X to CANCEL Transfer"};
// There are no block counts here, so later rows differ from the other box: LAST MESSAGE is entry
// 6, its value on top+7.
constexpr std::array<std::string_view, 11> kZmodemLabels = {"          PROTOCOL:",
                                                            "         FILE NAME:",
                                                            "         FILE SIZE:",
                                                            "       BLOCK CHECK:",
                                                            "TRANSFER DIRECTION:",
                                                            " BYTES TRANSFERRED:",
                                                            "      LAST MESSAGE:",
                                                            "        % COMPLETE:",
                                                            "  GRAPH % COMPLETE:",
                                                            "",
                                                            "   Press Ctrl-X to CANCEL Transfer"};

std::string_view DirectionText(uint16_t direction) { return direction == 1 ? "Sending" : "Receiving"; }

// A result code's name without its "SWC".
std::string_view CodeText(int16_t code) { return ResultCodeName(code).substr(3); }

// Top and bottom are the same row, so the cells from left to right are cleared, both ends
// included.
void Blank(int row, int left, int right, uint8_t attr) { ScrollWindow(0, row, left, row, right, 0, attr); }

// A value written into a field of `width` cells: never past its end (a Linux file name can
// be longer than the field, and the box's frame and the screen beside it must stay), and the
// rest of the field blanked in `fill`, so that a shorter value leaves nothing of a longer one
// ("Transfer Error" over "Transfer Complete").
void PutField(int row, int col, std::string_view text, int width, uint8_t attr, uint8_t fill) {
  // The width must not be negative: the cast would make it a huge length and nothing would be cut.
  const std::string_view shown = text.substr(0, static_cast<size_t>(width));
  PutText(row, col, shown, attr);
  const int used = static_cast<int>(shown.size());
  // Transfer Error takes 14 cells, so in an 18-cell field 4 spaces follow; drawn in the fill
  // attribute, they do not blink with the text.
  if (used < width) PutText(row, col + used, std::string(static_cast<size_t>(width - used), ' '), fill);
}

void PutNumber(int row, int col, uint64_t value, int width, uint8_t attr, uint8_t fill) {
  PutField(row, col, std::to_string(value), width, attr, fill);
}

void PutCells(int row, int col, int count, uint8_t ch, uint8_t attr) {
  for (int i = 0; i < count; ++i) PutChar(row, col + i, ch, attr);
}

// Whether the context's progress is known: always when sending, and for a batch, whose
// header announces the size.
bool ShowsProgress(const TransferContext& c) { return c.direction == kDirectionSend || IsBatchProtocol(c.protocol); }

// Tenths of the file done, 0 to 10.
int FilledCells(const TransferContext& c) {
  if (c.bytesDone >= c.fileSize) return 10;  // an empty file too: complete from the start
  // The check above rules out a zero divisor. Multiplying first, in 64 bits, keeps the fraction:
  // 2500 of 4096 gives 25000 / 4096, which is 6 cells.
  return static_cast<int>(uint64_t{c.bytesDone} * 10 / c.fileSize);
}

bool Complete(const TransferContext& c) { return c.bytesDone >= c.fileSize; }

std::string Percent(uint64_t value, std::string_view suffix) { return std::to_string(value) + std::string(suffix); }

// The ending of a single-file download, whose size was unknown: the percentage counts up
// in tens while the bar fills.
template <class PutStep>
void Animate(PutStep&& putStep) {
  // Counting from 1 lets callers use i * 10 as the percentage; the bar cell is then one column
  // less than its start plus i. The status call does not return until all ten waits are over.
  for (int i = 1; i <= 10; ++i) {
    putStep(i);
    ClockOfTransfers().waitTicks(kAnimationTicks);
  }
}

// ZMODEM reports every subpacket, thousands a second on a fast line, and the screen is
// presented no more often than every 20 ms: progress is drawn at that pace, and what came
// meanwhile before a message, the close, or a file's last byte.
constexpr auto kProgressInterval = std::chrono::milliseconds(20);

bool ProgressDue(const TransferDisplay& d, const ZmodemContext& c, std::chrono::steady_clock::time_point now) {
  // An empty time, as left by each event other than progress, lets the next report through at
  // once.
  if (!d.progressDrawnAt) return true;
  // The size test keeps a file's last byte from being held back; with a size of 0 only the
  // interval counts.
  return now - *d.progressDrawnAt >= kProgressInterval || (c.fileSize > 0 && c.bytesDone >= c.fileSize);
}

void DrawZmodemProgress(const ZmodemContext& c, const TransferDisplay& d, int top, int values) {
  PutField(top + 4, values, c.usingCrc32 ? "CRC-32" : "CRC-16", kValueWidth, d.textAttr, d.frameAttr);
  PutField(top + 6, values, std::to_string(c.bytesDone), kValueWidth, d.textAttr, d.frameAttr);
  // With a size of 0 no percentage is drawn, and a count past the size leaves the last one
  // standing.
  if (c.fileSize != 0 && c.bytesDone <= c.fileSize) {
    // Divides by a hundredth of the size: 2500 of 4096 gives 2500 / 40 = 62. Below 100 bytes that
    // divisor would be 0, so the result is set to 100. Rounding can also overshoot, as with 199 /
    // 1 for a file of 199 bytes, hence the clamp.
    int64_t percent = c.fileSize < 100 ? 100 : int64_t{c.bytesDone} / (c.fileSize / 100);
    percent = std::clamp<int64_t>(percent, 0, 100);
    const int filled = static_cast<int>(percent / 10);
    PutField(top + 8, values, std::to_string(percent) + "%  ", kValueWidth, d.textAttr, d.frameAttr);
    if (filled > 0) PutCells(top + 9, values, filled, kCp437FullBlock, d.textAttr);
  }
}

}  // namespace

// Cuts after the last backslash, colon or slash: docs/a.txt shows as a.txt. When that last
// separator is the first character the name stays whole, so /notes is shown as /notes. The result
// is a view into the argument and lives no longer than its text.
std::string_view DisplayedFileName(std::string_view name) {
  const size_t last = name.find_last_of("\\:/");
  if (last == std::string_view::npos || last == 0) return name;
  return name.substr(last + 1);
}

int16_t BoxStatus(const TransferContext& c, TransferDisplay& d) {
  const int top = d.row;
  const int left = d.column;
  const int values = left + kValueOffset;
  if (c.stage == kStageStarting && !DisplayIsOpen(d)) {
    OpenDisplay(d, BoxRect{top, left, top + 14, left + kBoxWidth - 1});
    DrawBox(top, left, top + 14, left + kBoxWidth - 1, d.frameAttr, d.frameAttr, 0);
  }
  if (c.stage == kStageStarting) {
    // Clears the whole value column, because a batch's box still holds the previous file's values
    // and the block check is not rewritten until a block has been counted.
    ScrollWindow(0, top + 1, values, top + 11, values + kValueWidth - 1, 0, d.frameAttr);
    for (size_t i = 0; i < kBoxLabels.size(); ++i) {
      PutText(top + 1 + static_cast<int>(i), left + 2, kBoxLabels[i], d.textAttr);
    }
    const std::string_view name = c.protocol < kProtocolNames.size() ? kProtocolNames[c.protocol] : "";
    PutField(top + 1, values, name, kValueWidth, d.textAttr, d.frameAttr);
    PutField(top + 2, values, DisplayedFileName(c.fileName), kValueWidth, d.textAttr, d.frameAttr);
    PutNumber(top + 3, values, c.fileSize, kValueWidth, d.textAttr, d.frameAttr);
    PutField(top + 5, values, DirectionText(c.direction), kValueWidth, d.textAttr, d.frameAttr);
    PutNumber(top + 8, values, c.blocksInFile, kValueWidth, d.textAttr, d.frameAttr);
    PutField(top + 9, values, "NONE", kValueWidth, d.textAttr, d.frameAttr);
    PutField(top + 10, values, "0  %", kValueWidth, d.textAttr, d.frameAttr);
    PutCells(top + 11, values, 10, kCp437LightShade, d.barAttr);
  }
  if (c.blockNumber > 0) {
    PutField(top + 4, values, kBlockCheckTexts[c.blockCheck < 3 ? c.blockCheck : 2], kValueWidth, d.textAttr,
             d.frameAttr);
  }
  // The finishing call skips the counts, so those drawn before it stay on screen.
  if (c.stage != kStageFinished) {
    PutNumber(top + 6, values, c.bytesDone, kValueWidth, d.textAttr, d.frameAttr);
    PutNumber(top + 7, values, c.blocksDone, kValueWidth, d.textAttr, d.frameAttr);
  }
  // A code of 0 writes nothing, so an earlier message stays.
  if (c.lastCode != 0) {
    PutField(top + 9, values, CodeText(c.lastCode), kValueWidth, d.textAttr, d.frameAttr);
  }
  if (ShowsProgress(c)) {
    const int filled = FilledCells(c);
    // Below a tenth nothing is drawn and the starting 0 % stands. After that the figure moves by
    // single percents: 2500 of 4096 shows 61 % beside 6 cells.
    if (filled > 0) {
      PutField(top + 10, values,
               Complete(c) ? std::string("100 %") : Percent(uint64_t{c.bytesDone} * 100 / c.fileSize, " %"),
               kValueWidth, d.textAttr, d.frameAttr);
      PutCells(top + 11, values, filled, kCp437FullBlock, d.textAttr);
    }
  }
  if (c.stage == kStageFinished && DisplayIsOpen(d)) {
    const uint8_t blinking = d.textAttr | kBlink;
    if (c.lastCode == 0) {
      if (c.direction == kDirectionReceive && !IsBatchProtocol(c.protocol)) {
        Blank(top + 10, values, values + kValueWidth - 1, d.frameAttr);
        Animate([&](int i) {
          PutField(top + 10, values, Percent(static_cast<uint64_t>(i) * 10, " %"), kValueWidth, d.textAttr,
                   d.frameAttr);
          // Step 1 lands on the first bar cell, values, and step 10 on the last, values+9.
          PutChar(top + 11, values - 1 + i, kCp437FullBlock, d.textAttr);
        });
      }
      PutField(top + 1, values, "Transfer Complete", kValueWidth, blinking, d.frameAttr);
    } else {
      PutField(top + 1, values, "Transfer Error", kValueWidth, blinking, d.frameAttr);
    }
    // Holding here would stop a batch after each file; its display stays open instead, and the
    // next starting call refills it.
    if (!IsBatchProtocol(c.protocol)) HoldAndClose(d);
  }
  return 1;
}

// Shares one row among fixed fields: name 1 to 12, bytes 15 to 22, blocks 25 to 32, bar 35 to 44,
// percentage 46 to 50 and message 54 to 79, with vertical lines at 13, 23, 33 and 52. The widths
// given to PutField keep each value short of the next line, so a changed field needs its
// neighbours checked.
int16_t LineStatus(const TransferContext& c, TransferDisplay& d) {
  const int row = d.row;
  if (c.stage == kStageStarting && !DisplayIsOpen(d)) {
    OpenDisplay(d, BoxRect{row, 0, row, TextScreen::kColumns - 1});
  }
  if (c.stage == kStageStarting) {
    Blank(row, 0, TextScreen::kColumns - 1, d.frameAttr);
    for (int col : {13, 23, 33, 52}) PutChar(row, col, kCp437VerticalLine, d.frameAttr);
    PutField(row, 1, DisplayedFileName(c.fileName), 12, d.textAttr, d.frameAttr);
    PutCells(row, 35, 10, kCp437LightShade, d.barAttr);
  }
  if (c.blockNumber > 0) {
    PutNumber(row, 15, c.bytesDone, 8, d.textAttr, d.frameAttr);
    PutNumber(row, 25, c.blocksDone, 8, d.textAttr, d.frameAttr);
  }
  if (c.lastCode != 0) {
    PutField(row, 54, CodeText(c.lastCode), 26, d.textAttr, d.frameAttr);
  }
  if (ShowsProgress(c)) {
    const int filled = FilledCells(c);
    if (filled > 0) {
      // Moves in tens, unlike the box: 2500 of 4096 shows 60 %.
      PutField(row, 46, Complete(c) ? std::string("100 %") : Percent(static_cast<uint64_t>(filled) * 10, " %"), 5,
               d.textAttr, d.frameAttr);
      PutCells(row, 35, filled, kCp437FullBlock, d.textAttr);
    }
  }
  if (c.stage == kStageFinished && DisplayIsOpen(d)) {
    Blank(row, 54, 79, d.frameAttr);
    const uint8_t blinking = d.textAttr | kBlink;
    if (c.lastCode == 0) {
      if (c.direction == kDirectionReceive && !IsBatchProtocol(c.protocol)) {
        Animate([&](int i) {
          PutField(row, 46, Percent(static_cast<uint64_t>(i) * 10, " %"), 5, d.textAttr, d.frameAttr);
          // The bar begins at column 35, so step 1 needs 34 + 1.
          PutChar(row, 34 + i, kCp437FullBlock, d.textAttr);
        });
      }
      PutField(row, 54, "Transfer Complete", 26, blinking, d.frameAttr);
    } else {
      PutField(row, 54, "Transfer Error", 26, blinking, d.frameAttr);
    }
    if (!IsBatchProtocol(c.protocol)) HoldAndClose(d);
  }
  return 1;
}

int16_t ZmodemBoxStatus(ZmodemContext& c, uint16_t event, TransferDisplay& d) {
  const int top = d.row;
  const int left = d.column;
  const int values = left + kValueOffset;
  const int valuesEnd = values + kValueWidth - 1;
  if (event != kZmodemEventProgress) {
    // Progress held back earlier is drawn before the event acts, so that a message or the close
    // does not leave older figures standing.
    if (d.progressPending) DrawZmodemProgress(c, d, top, values);
    d.progressDrawnAt.reset();  // the next is drawn at once
    d.progressPending = false;
  }
  switch (event) {
    case kZmodemEventStart:
      if (!DisplayIsOpen(d)) OpenDisplay(d, BoxRect{top, left, top + 12, left + kBoxWidth - 1});
      DrawBox(top, left, top + 12, left + kBoxWidth - 1, d.frameAttr, d.frameAttr, 0);
      ScrollWindow(0, top + 1, values, top + 9, valuesEnd, 0, d.frameAttr);
      for (size_t i = 0; i < kZmodemLabels.size(); ++i) {
        PutText(top + 1 + static_cast<int>(i), left + 2, kZmodemLabels[i], d.textAttr);
      }
      PutField(top + 1, values, "ZMODEM", kValueWidth, d.textAttr, d.frameAttr);
      PutField(top + 5, values, DirectionText(c.direction), kValueWidth, d.textAttr, d.frameAttr);
      break;
    case kZmodemEventNewFile:
      // Rows 4 and 5 are left alone: the direction was written at the start, and each progress
      // draw rewrites the block check.
      for (int r : {2, 3, 6, 7, 8}) Blank(top + r, values, valuesEnd, d.frameAttr);
      PutCells(top + 9, values, 10, kCp437LightShade, d.barAttr);
      if (c.fileName) {
        PutField(top + 2, values, *c.fileName, kValueWidth, d.textAttr, d.frameAttr);
        // A negative size shows as 0; cast directly to unsigned 64 bits, -1 would print as
        // 18446744073709551615.
        PutNumber(top + 3, values, static_cast<uint64_t>(std::max<int32_t>(c.fileSize, 0)), kValueWidth, d.textAttr,
                  d.frameAttr);
      }
      break;
    case kZmodemEventProgress: {
      const auto now = std::chrono::steady_clock::now();
      if (!ProgressDue(d, c, now)) {
        // Only the flag is kept, not the figures: the later draw reads the context as it stands
        // then.
        d.progressPending = true;
        break;
      }
      DrawZmodemProgress(c, d, top, values);
      d.progressDrawnAt = now;
      d.progressPending = false;
      break;
    }
    case kZmodemEventMessage:
      Blank(top + 7, values, valuesEnd, d.frameAttr);
      if (c.message) {
        PutField(top + 7, values, *c.message, kValueWidth, d.textAttr, d.frameAttr);
        // Each text is used once, so a later message event without a new one leaves the row blank.
        // This reset is why the context is not const here.
        c.message.reset();
      }
      break;
    case kZmodemEventClose:
      HoldAndClose(d);
      break;
    default:
      break;
  }
  return 1;
}

}  // namespace corvane
