#include "protocols/port_transfer_line.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/keyboard/keyboard.h"
#include "platform/serial/port.h"
#include "platform/system/events.h"
#include "platform/video/video.h"

namespace corvane {
namespace {

TransferBreakQuestion g_breakQuestion = nullptr;

}  // namespace

void SetTransferBreakQuestion(TransferBreakQuestion question) { g_breakQuestion = question; }

bool AskTransferBreakQuestion() { return g_breakQuestion != nullptr && g_breakQuestion(); }

namespace {

// How long a read on a lost line sleeps at most before it answers that nothing came: an
// engine's wait on it ends at its next look at the line, without spinning meanwhile.
constexpr int kLostLineWaitMs = 50;

}  // namespace

int PortTransferLine::ReadByte(int timeoutMs) {
  uint8_t byte = 0;
  return ReadSome(std::span(&byte, 1), timeoutMs) == 1 ? byte : -1;
}

// Once the line is lost nothing more on it is the transfer's: what the built-in modem says
// after its carrier (NO CARRIER) is left for the terminal, and the transfer's output would
// only reach the modem's command interpreter.
size_t PortTransferLine::ReadSome(std::span<uint8_t> into, int timeoutMs) {
  if (LineLost()) {
    if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, kLostLineWaitMs)));
    return 0;
  }
  return lease_.Read(into, timeoutMs);
}

void PortTransferLine::Write(std::span<const uint8_t> bytes) {
  if (!LineLost()) lease_.Write(bytes);
}

void PortTransferLine::Drain(int timeoutMs) {
  if (!LineLost()) lease_.Drain(timeoutMs);
}

void PortTransferLine::PurgeInput() { lease_.PurgeInput(); }

bool PortTransferLine::CarrierPresent() { return GetModemStatus(port_).dcd; }

bool PortTransferLine::LineLost() {
  return corvane::LineLost(port_) || CarrierLossCount(port_) != carrierLossesAtStart_;
}

std::optional<uint16_t> PortTransferLine::TakeKey() {
  if (abortConfirmed_) return kKeyCtrlX;
  const uint64_t now = NowMs();
  if (keyLookedMs_ && now - *keyLookedMs_ < kKeyLookMs) return std::nullopt;
  ProcessPendingSignals();
  MaybeFlushDisplay();
  if (KeyReady() == 0) {
    keyLookedMs_ = now;
    return std::nullopt;
  }
  keyLookedMs_.reset();  // keys typed together are taken one after another
  const KeyCode key = ReadKey();
  if (key != kKeyCtrlBreak) return key;
  if (!AskTransferBreakQuestion()) return std::nullopt;  // the transfer goes on
  abortConfirmed_ = true;
  return kKeyCtrlX;
}

uint64_t PortTransferLine::NowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace corvane
