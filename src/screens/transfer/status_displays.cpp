#include "screens/transfer/status_displays.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "common/result_codes.h"
#include "platform/video/cp437.h"
#include "platform/video/video.h"
#include "screens/transfer/status_display.h"
#include "screens/transfer/transfer_clock.h"
#include "screens/ui/box.h"

namespace corvane {
namespace {

constexpr uint8_t kBlink = 0x80;
constexpr uint32_t kAnimationTicks = 2;

constexpr int kBoxWidth = 41;
constexpr int kValueOffset = 22;  // values from column C+22 to C+39
constexpr int kValueWidth = 18;

constexpr std::array<std::string_view, 7> kProtocolNames = {
    "XMODEM", "YMODEM", "YMODEM BATCH", "ASCII", "1K-XMODEM", "1K-XMODEM-G", "YMODEM-G"};
constexpr std::array<std::string_view, 3> kBlockCheckTexts = {"CRC     ", "CHECKSUM", "        "};

constexpr std::array<std::string_view, 13> kBoxLabels = {
    "          PROTOCOL:", "         FILE NAME:", "         FILE SIZE:", "       BLOCK CHECK:",
    "TRANSFER DIRECTION:", " BYTES TRANSFERRED:", "BLOCKS TRANSFERRED:", "    BLOCKS IN FILE:",
    "      LAST MESSAGE:", "        % COMPLETE:", "  GRAPH % COMPLETE:", "",
    "   Press Ctrl-X to CANCEL Transfer"};
constexpr std::array<std::string_view, 11> kZmodemLabels = {
    "          PROTOCOL:", "         FILE NAME:", "         FILE SIZE:", "       BLOCK CHECK:",
    "TRANSFER DIRECTION:", " BYTES TRANSFERRED:", "      LAST MESSAGE:", "        % COMPLETE:",
    "  GRAPH % COMPLETE:", "", "   Press Ctrl-X to CANCEL Transfer"};

uint8_t Attr(uint16_t attr) { return static_cast<uint8_t>(attr); }

std::string_view DirectionText(uint16_t direction) { return direction == 1 ? "Sending" : "Receiving"; }

// A result code's name without its "SWC".
std::string_view CodeText(int16_t code) { return ResultCodeName(code).substr(3); }

void Blank(int row, int left, int right, uint16_t attr) { ScrollWindow(0, row, left, row, right, 0, Attr(attr)); }

// A value written into a field of `width` cells: never past its end (a Linux file name can
// be longer than the field, and the box's frame and the screen beside it must stay).
void PutField(int row, int col, std::string_view text, int width, uint16_t attr) {
  PutText(row, col, text.substr(0, static_cast<size_t>(width)), Attr(attr));
}

void PutNumber(int row, int col, uint64_t value, int width, uint16_t attr) {
  PutField(row, col, std::to_string(value), width, attr);
}

void PutCells(int row, int col, int count, uint8_t ch, uint16_t attr) {
  for (int i = 0; i < count; ++i) PutChar(row, col + i, ch, Attr(attr));
}

// Whether the context's progress is known: always when sending, and for a batch, whose
// header announces the size.
bool ShowsProgress(const TransferContext& c) { return c.direction == kDirectionSend || IsBatchProtocol(c.protocol); }

// Tenths of the file done, 0 to 10.
int FilledCells(const TransferContext& c) {
  if (c.bytesDone >= c.fileSize) return 10;  // an empty file too: complete from the start
  return static_cast<int>(uint64_t{c.bytesDone} * 10 / c.fileSize);
}

bool Complete(const TransferContext& c) { return c.bytesDone >= c.fileSize; }

std::string Percent(uint64_t value, std::string_view suffix) { return std::to_string(value) + std::string(suffix); }

// The ending of a single-file download, whose size was unknown: the percentage counts up
// in tens while the bar fills.
template <class PutStep>
void Animate(PutStep&& putStep) {
  for (int i = 1; i <= 10; ++i) {
    putStep(i);
    ClockOfTransfers().waitTicks(kAnimationTicks);
  }
}

// ZMODEM reports every subpacket, thousands a second on a fast line, and the screen is
// presented no more often than every 20 ms: progress is drawn at that pace, and what came
// meanwhile before a message, the close, or a file's last byte.
constexpr auto kProgressInterval = std::chrono::milliseconds(20);

struct ProgressPacing {
  const ZmodemContext* context = nullptr;
  std::optional<std::chrono::steady_clock::time_point> drawnAt;  // none: the next is drawn
  bool pending = false;  // progress came that is not drawn yet
};

ProgressPacing& Pacing() {
  static ProgressPacing pacing;
  return pacing;
}

bool ProgressDue(const ProgressPacing& pacing, const ZmodemContext& c, std::chrono::steady_clock::time_point now) {
  if (!pacing.drawnAt) return true;
  return now - *pacing.drawnAt >= kProgressInterval || (c.fileSize > 0 && c.bytesDone >= c.fileSize);
}

void DrawZmodemProgress(const ZmodemContext& c, int top, int values, int valuesEnd) {
  PutField(top + 4, values, c.usingCrc32 ? "CRC-32" : "CRC-16", kValueWidth, c.textAttr);
  Blank(top + 6, values, valuesEnd, c.frameAttr);
  PutField(top + 6, values, std::to_string(c.bytesDone), kValueWidth, c.textAttr);
  if (c.fileSize != 0 && c.bytesDone <= c.fileSize) {
    int64_t percent = c.fileSize < 100 ? 100 : int64_t{c.bytesDone} / (c.fileSize / 100);
    percent = std::clamp<int64_t>(percent, 0, 100);
    const int filled = static_cast<int>(percent / 10);
    PutField(top + 8, values, std::to_string(percent) + "%  ", kValueWidth, c.textAttr);
    if (filled > 0) PutCells(top + 9, values, filled, kCp437FullBlock, c.textAttr);
  }
}

}  // namespace

std::string_view DisplayedFileName(std::string_view name) {
  const size_t last = name.find_last_of("\\:/");
  if (last == std::string_view::npos || last == 0) return name;
  return name.substr(last + 1);
}

int16_t BoxStatus(TransferContext& c) {
  const StatusDisplayFields display = DisplayFieldsOf(c);
  const int top = c.displayRow;
  const int left = c.displayColumn;
  const int values = left + kValueOffset;
  if (c.stage == kStageStarting && !DisplayIsOpen(display)) {
    OpenDisplay(display, BoxRect{top, left, top + 14, left + kBoxWidth - 1});
    DrawBox(top, left, top + 14, left + kBoxWidth - 1, Attr(c.frameAttr), Attr(c.frameAttr), 0);
  }
  if (c.stage == kStageStarting) {
    ScrollWindow(0, top + 1, values, top + 11, values + kValueWidth - 1, 0, Attr(c.frameAttr));
    for (size_t i = 0; i < kBoxLabels.size(); ++i) {
      PutText(top + 1 + static_cast<int>(i), left + 2, kBoxLabels[i], Attr(c.textAttr));
    }
    const std::string_view name = c.protocol < kProtocolNames.size() ? kProtocolNames[c.protocol] : "";
    PutField(top + 1, values, name, kValueWidth, c.textAttr);
    PutField(top + 2, values, DisplayedFileName(c.fileName), kValueWidth, c.textAttr);
    PutNumber(top + 3, values, c.fileSize, kValueWidth, c.textAttr);
    PutField(top + 5, values, DirectionText(c.direction), kValueWidth, c.textAttr);
    PutNumber(top + 8, values, c.blocksInFile, kValueWidth, c.textAttr);
    PutField(top + 9, values, "NONE", kValueWidth, c.textAttr);
    PutField(top + 10, values, "0  %", kValueWidth, c.textAttr);
    PutCells(top + 11, values, 10, kCp437LightShade, c.barAttr);
  }
  if (c.blockNumber > 0) {
    PutField(top + 4, values, kBlockCheckTexts[c.blockCheck < 3 ? c.blockCheck : 2], kValueWidth, c.textAttr);
  }
  if (c.stage != kStageFinished) {
    PutNumber(top + 6, values, c.bytesDone, kValueWidth, c.textAttr);
    PutNumber(top + 7, values, c.blocksDone, kValueWidth, c.textAttr);
  }
  if (c.lastCode != 0) {
    Blank(top + 9, values, values + kValueWidth - 1, c.frameAttr);
    PutField(top + 9, values, CodeText(c.lastCode), kValueWidth, c.textAttr);
  }
  if (ShowsProgress(c)) {
    const int filled = FilledCells(c);
    if (filled > 0) {
      PutField(top + 10, values,
               Complete(c) ? std::string("100 %") : Percent(uint64_t{c.bytesDone} * 100 / c.fileSize, " %"),
               kValueWidth, c.textAttr);
      PutCells(top + 11, values, filled, kCp437FullBlock, c.textAttr);
    }
  }
  if (c.stage == kStageFinished && DisplayIsOpen(display)) {
    const uint16_t blinking = c.textAttr | kBlink;
    if (c.lastCode == 0) {
      if (c.direction == kDirectionReceive && !IsBatchProtocol(c.protocol)) {
        Blank(top + 10, values, values + kValueWidth - 1, c.frameAttr);
        Animate([&](int i) {
          PutField(top + 10, values, Percent(static_cast<uint64_t>(i) * 10, " %"), kValueWidth, c.textAttr);
          PutChar(top + 11, values - 1 + i, kCp437FullBlock, Attr(c.textAttr));
        });
      }
      PutField(top + 1, values, "Transfer Complete", kValueWidth, blinking);
    } else {
      PutField(top + 1, values, "Transfer Error", kValueWidth, blinking);
    }
    if (!IsBatchProtocol(c.protocol)) HoldAndClose(display);
  }
  return 1;
}

int16_t LineStatus(TransferContext& c) {
  const StatusDisplayFields display = DisplayFieldsOf(c);
  const int row = c.displayRow;
  if (c.stage == kStageStarting && !DisplayIsOpen(display)) {
    OpenDisplay(display, BoxRect{row, 0, row, TextScreen::kColumns - 1});
  }
  if (c.stage == kStageStarting) {
    Blank(row, 0, TextScreen::kColumns - 1, c.frameAttr);
    for (int col : {13, 23, 33, 52}) PutChar(row, col, kCp437VerticalLine, Attr(c.frameAttr));
    PutField(row, 1, DisplayedFileName(c.fileName), 12, c.textAttr);
    PutCells(row, 35, 10, kCp437LightShade, c.barAttr);
  }
  if (c.blockNumber > 0) {
    PutNumber(row, 15, c.bytesDone, 8, c.textAttr);
    PutNumber(row, 25, c.blocksDone, 8, c.textAttr);
  }
  if (c.lastCode != 0) {
    Blank(row, 54, 79, c.frameAttr);
    PutField(row, 54, CodeText(c.lastCode), 26, c.textAttr);
  }
  if (ShowsProgress(c)) {
    const int filled = FilledCells(c);
    if (filled > 0) {
      PutField(row, 46, Complete(c) ? std::string("100 %") : Percent(static_cast<uint64_t>(filled) * 10, " %"), 5,
               c.textAttr);
      PutCells(row, 35, filled, kCp437FullBlock, c.textAttr);
    }
  }
  if (c.stage == kStageFinished && DisplayIsOpen(display)) {
    Blank(row, 54, 79, c.frameAttr);
    const uint16_t blinking = c.textAttr | kBlink;
    if (c.lastCode == 0) {
      if (c.direction == kDirectionReceive && !IsBatchProtocol(c.protocol)) {
        Animate([&](int i) {
          PutField(row, 46, Percent(static_cast<uint64_t>(i) * 10, " %"), 5, c.textAttr);
          PutChar(row, 34 + i, kCp437FullBlock, Attr(c.textAttr));
        });
      }
      PutField(row, 54, "Transfer Complete", 26, blinking);
    } else {
      PutField(row, 54, "Transfer Error", 26, blinking);
    }
    if (!IsBatchProtocol(c.protocol)) HoldAndClose(display);
  }
  return 1;
}

int16_t ZmodemBoxStatus(ZmodemContext& c, uint16_t event) {
  const StatusDisplayFields display = DisplayFieldsOf(c);
  const int top = c.displayRow;
  const int left = c.displayColumn;
  const int values = left + kValueOffset;
  const int valuesEnd = values + kValueWidth - 1;
  ProgressPacing& pacing = Pacing();
  if (pacing.context != &c) pacing = {&c, std::nullopt, false};
  if (event != kZmodemEventProgress && pacing.pending) DrawZmodemProgress(c, top, values, valuesEnd);
  if (event != kZmodemEventProgress) pacing = {&c, std::nullopt, false};  // the next is drawn at once
  switch (event) {
    case kZmodemEventStart:
      if (!DisplayIsOpen(display)) OpenDisplay(display, BoxRect{top, left, top + 12, left + kBoxWidth - 1});
      DrawBox(top, left, top + 12, left + kBoxWidth - 1, Attr(c.frameAttr), Attr(c.frameAttr), 0);
      ScrollWindow(0, top + 1, values, top + 9, valuesEnd, 0, Attr(c.frameAttr));
      for (size_t i = 0; i < kZmodemLabels.size(); ++i) {
        PutText(top + 1 + static_cast<int>(i), left + 2, kZmodemLabels[i], Attr(c.textAttr));
      }
      PutField(top + 1, values, "ZMODEM", kValueWidth, c.textAttr);
      PutField(top + 5, values, DirectionText(c.direction), kValueWidth, c.textAttr);
      break;
    case kZmodemEventNewFile:
      for (int r : {2, 3, 6, 7, 8}) Blank(top + r, values, valuesEnd, c.frameAttr);
      PutCells(top + 9, values, 10, kCp437LightShade, c.barAttr);
      if (c.fileName) {
        PutField(top + 2, values, *c.fileName, kValueWidth, c.textAttr);
        PutNumber(top + 3, values, static_cast<uint64_t>(std::max<int32_t>(c.fileSize, 0)), kValueWidth, c.textAttr);
      }
      break;
    case kZmodemEventProgress: {
      const auto now = std::chrono::steady_clock::now();
      if (!ProgressDue(pacing, c, now)) {
        pacing.pending = true;
        break;
      }
      DrawZmodemProgress(c, top, values, valuesEnd);
      pacing = {&c, now, false};
      break;
    }
    case kZmodemEventMessage:
      Blank(top + 7, values, valuesEnd, c.frameAttr);
      if (c.message) {
        PutField(top + 7, values, *c.message, kValueWidth, c.textAttr);
        c.message.reset();
      }
      break;
    case kZmodemEventClose:
      HoldAndClose(display);
      break;
    default:
      break;
  }
  return 1;
}

}  // namespace corvane
