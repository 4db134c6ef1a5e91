#pragma once
// A port device that hands over its call's last bytes, then loses the carrier, then has the
// modem's result: all of it waiting at once, as when a host closes right after sending. Or,
// for a dial that failed, the modem's result and then why, in words of the device's making.
// Header only, for the tests of what a loss of carrier divides (the terminal's runs, a
// transfer's lease) and of the program's notice of a failed dial.

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/serial/port_device.h"

namespace corvane::test {

class DroppedCallDevice final : public PortDevice {
 public:
  DroppedCallDevice(std::string call, std::string result) : call_(std::move(call)), result_(std::move(result)) {}
  // No call, no carrier to lose: the result, then `reason`.
  static std::unique_ptr<DroppedCallDevice> FailedDial(std::string result, std::string reason) {
    auto device = std::make_unique<DroppedCallDevice>(std::string(), std::move(result));
    device->lossTaken_ = true;
    device->reason_ = std::move(reason);
    return device;
  }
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
  bool ApplyLine(const LineSettings&) override { return true; }
  void SetModemControl(bool, bool) override {}
  ModemStatus ReadModemStatus() override { return ModemStatus{true, !lossTaken_}; }
  bool NeedsStatusPolling() const override { return false; }
  void Restore() override {}
  bool TakeCarrierLoss() override {
    if (lossTaken_ || !call_.empty()) return false;
    lossTaken_ = true;
    return true;
  }
  bool TakeCallFailure(std::string& reason) override {
    if (reason_.empty() || !result_.empty()) return false;
    reason = std::exchange(reason_, std::string());
    return true;
  }

 private:
  std::string call_;
  std::string result_;
  bool lossTaken_ = false;
  std::string reason_;  // why the dial failed
};

}  // namespace corvane::test
