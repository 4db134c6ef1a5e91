#pragma once
// A port device that hands over its call's last bytes, then loses the carrier, then has the
// modem's result: all of it waiting at once, as when a host closes right after sending.
// Header only, for the tests of what a loss of carrier divides (the terminal's runs, a
// transfer's lease).

#include <algorithm>
#include <string>
#include <vector>

#include "platform/serial/port_device.h"

namespace corvane::test {

class DroppedCallDevice final : public PortDevice {
 public:
  DroppedCallDevice(std::string call, std::string result) : call_(std::move(call)), result_(std::move(result)) {}
  int AddPollFds(std::vector<pollfd>&, bool) override { return call_.empty() && result_.empty() ? -1 : 0; }
  void AfterPoll(std::span<const pollfd>) override {}
  size_t Read(std::span<uint8_t> into) override {
    std::string& from = !call_.empty() ? call_ : lossTaken_ ? result_ : call_;
    const size_t n = std::min(into.size(), from.size());
    std::copy_n(from.begin(), n, into.begin());
    from.erase(0, n);
    return n;
  }
  size_t Write(std::span<const uint8_t> from) override { return from.size(); }
  void ApplyLine(const LineSettings&) override {}
  void SetModemControl(bool, bool) override {}
  ModemStatus ReadModemStatus() override { return ModemStatus{true, !lossTaken_}; }
  bool NeedsStatusPolling() const override { return false; }
  void Restore() override {}
  bool TakeCarrierLoss() override {
    if (lossTaken_ || !call_.empty()) return false;
    lossTaken_ = true;
    return true;
  }

 private:
  std::string call_;
  std::string result_;
  bool lossTaken_ = false;
};

}  // namespace corvane::test
