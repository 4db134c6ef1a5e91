// The flow-control decisions alone: which received bytes are kept, when the remote is held
// and let go, what holds our output.

#include "platform/serial/flow_control.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

constexpr uint32_t kCapacity = 12000;  // high water 8400, low water 3600
// The fields are CTS, then DCD.
constexpr ModemStatus kLinesUp{true, true};
constexpr ModemStatus kCtsLow{false, true};
constexpr ModemStatus kDcdLow{true, false};

TEST(FlowControl, ReceivedBytesKeptOrTakenOut) {
  // `in` is what arrives, `kept` what should reach the receive queue, and `heldByXoff` whether our
  // output is stopped afterwards.
  struct Row {
    const char* name;
    bool xonXoff;
    bool dcdFlow;
    ModemStatus lines;
    std::string in;
    std::string kept;
    bool heldByXoff;
  };
  // DC3 is 0x13 and DC1 is 0x11. With both modes on and no carrier, "a" is dropped but the DC3
  // behind it is still obeyed, so dropping data must not skip the search for control bytes.
  const Row rows[] = {
      {"off: DC1 and DC3 are data", false, false, kLinesUp,
       "a\x13"
       "b\x11",
       "a\x13"
       "b\x11",
       false},
      {"DC3 holds output and leaves the data", true, false, kLinesUp,
       "a\x13"
       "b",
       "ab", true},
      {"DC1 after DC3 lets it go", true, false, kLinesUp,
       "a\x13"
       "b\x11"
       "c",
       "abc", false},
      {"DC3 after DC1 holds", true, false, kLinesUp, "\x11\x13", "", true},
      {"no carrier under DCD flow: all dropped", false, true, kDcdLow, "abc", "", false},
      {"no carrier: DC3 still steers output", true, true, kDcdLow, "a\x13", "", true},
      {"carrier present under DCD flow: kept", false, true, kLinesUp, "abc", "abc", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FlowControl flow;
    flow.SetXonXoff(row.xonXoff, 0, kCapacity);
    flow.SetDcdFlow(row.dcdFlow, row.lines);
    std::vector<uint8_t> bytes(row.in.begin(), row.in.end());
    // Filtering is needed only when a byte could be removed: under XON/XOFF, or under DCD flow
    // while the carrier is away.
    EXPECT_EQ(flow.FiltersInput(), row.xonXoff || (row.dcdFlow && !row.lines.dcd));
    // FilterReceived moves the kept bytes to the front in place and returns their count; the
    // vector keeps its size. For "a", DC3, "b" it returns 2, and only the first two bytes, "ab",
    // are meaningful. Without filtering the full count stands.
    const size_t kept = flow.FiltersInput() ? flow.FilterReceived(bytes) : bytes.size();
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept)), row.kept);
    EXPECT_EQ(flow.HeldByXoff(), row.heldByXoff);
    // DataHeld is wider than HeldByXoff: a missing carrier under DCD flow holds output as well.
    EXPECT_EQ(flow.DataHeld(), row.heldByXoff || (row.dcdFlow && !row.lines.dcd));
  }
}

// A script of queue levels: each step reports the receive queue after bytes came in or were
// taken, and what the remote is told then.
TEST(FlowControl, TheRemoteIsHeldAtHighWaterAndLetGoBelowLowWater) {
  enum class Op { kReceived, kTaken, kControlSent, kXonXoffOff, kRtsCtsOff };
  struct Step {
    Op op;
    // This is the level of the queue after the step, not the number of bytes moved; steps that
    // don't report a level leave it 0.
    uint32_t count;
    std::optional<uint8_t> pending;  // the control byte waiting afterwards
    bool rtsUp;
  };
  struct Row {
    const char* name;
    bool xonXoff;
    bool rtsCts;
    std::vector<Step> steps;
  };
  // With 12000 bytes, 8399 is still quiet and 8400 triggers the hold; on the way down 3600 still
  // holds and 3599 releases. The wide gap between the marks keeps the remote from being stopped
  // and started for every few bytes. A DC3 already sent is not repeated at 9000 and must be
  // matched by a DC1, even when the mode is switched off, or the remote would stay stopped. One
  // still waiting can just be withdrawn.
  const Row rows[] = {
      {"xon/xoff: DC3 at 70%, DC1 below 30%",
       true,
       false,
       {{Op::kReceived, 8399, std::nullopt, true},
        {Op::kReceived, 8400, kXoff, true},
        {Op::kControlSent, 0, std::nullopt, true},
        {Op::kReceived, 9000, std::nullopt, true},
        {Op::kTaken, 3600, std::nullopt, true},
        {Op::kTaken, 3599, kXon, true}}},
      {"xon/xoff: a DC3 not yet sent is taken back, no DC1 owed",
       true,
       false,
       {{Op::kReceived, 8400, kXoff, true}, {Op::kTaken, 100, std::nullopt, true}}},
      {"xon/xoff turned off after our DC3: the remote gets its DC1",
       true,
       false,
       {{Op::kReceived, 8400, kXoff, true},
        {Op::kControlSent, 0, std::nullopt, true},
        {Op::kXonXoffOff, 0, kXon, true}}},
      {"rts/cts: RTS drops at 70% and rises below 30%",
       false,
       true,
       {{Op::kReceived, 8399, std::nullopt, true},
        {Op::kReceived, 8400, std::nullopt, false},
        {Op::kTaken, 3600, std::nullopt, false},
        {Op::kTaken, 3599, std::nullopt, true}}},
      {"rts/cts turned off raises a dropped RTS",
       false,
       true,
       {{Op::kReceived, 9000, std::nullopt, false}, {Op::kRtsCtsOff, 0, std::nullopt, true}}},
      {"no flow control: nothing is told",
       false,
       false,
       {{Op::kReceived, kCapacity, std::nullopt, true}, {Op::kTaken, 0, std::nullopt, true}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // One object serves all steps of a row, since each expectation depends on what earlier steps
    // left behind.
    FlowControl flow;
    flow.SetXonXoff(row.xonXoff, 0, kCapacity);
    flow.SetRtsCts(row.rtsCts, kLinesUp, 0, kCapacity);
    int index = 0;
    for (const Step& step : row.steps) {
      SCOPED_TRACE(index++);
      // Rts is asked with the same argument before and after the step, so a difference comes from
      // the step alone.
      const bool rtsBefore = flow.Rts(true);
      // ControlSent returns nothing, so for that step the default value is checked below and must
      // report no change of RTS.
      FlowChange change;
      switch (step.op) {
        case Op::kReceived:
          change = flow.AfterReceived(step.count, kCapacity);
          break;
        case Op::kTaken:
          change = flow.AfterTaken(step.count, kCapacity);
          break;
        case Op::kControlSent:
          flow.ControlSent();
          break;
        case Op::kXonXoffOff:
          change = flow.SetXonXoff(false, 0, kCapacity);
          break;
        case Op::kRtsCtsOff:
          change = flow.SetRtsCts(false, kLinesUp, 0, kCapacity);
          break;
      }
      EXPECT_EQ(flow.PendingControl(), step.pending);
      EXPECT_EQ(flow.Rts(true), step.rtsUp);
      // At 8400 RTS goes from up to down and the flag must be set; at 3600 it stays down, so the
      // flag must be clear.
      EXPECT_EQ(change.rts, rtsBefore != step.rtsUp) << "a change of RTS is reported exactly when it moves";
    }
  }
}

TEST(FlowControl, WhatHoldsOutput) {
  struct Row {
    const char* name;
    bool xonXoff, rtsCts, dcdFlow;
    ModemStatus lines;
    std::string received;  // through FilterReceived first
    bool queued;
    bool control;  // a DC3 of ours waits
    bool wantsToSend;
  };
  // Our own control byte passes the remote's DC3; if it waited, two ends that had stopped each
  // other could both wait for good. Low CTS under RTS/CTS stops even that byte, queued data or
  // not.
  const Row rows[] = {
      {"nothing queued", false, false, false, kLinesUp, "", false, false, false},
      {"data queued, line free", false, false, false, kLinesUp, "", true, false, true},
      {"CTS low under RTS/CTS holds data", false, true, false, kCtsLow, "", true, false, false},
      {"CTS low without RTS/CTS does not", false, false, false, kCtsLow, "", true, false, true},
      {"DCD low under DCD flow holds data", false, false, true, kDcdLow, "", true, false, false},
      {"the remote's DC3 holds data", true, false, false, kLinesUp, "\x13", true, false, false},
      {"our DC3 goes out past the remote's DC3", true, false, false, kLinesUp, "\x13", true, true, true},
      {"CTS low holds our DC3 too", true, true, false, kCtsLow, "", false, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FlowControl flow;
    flow.SetXonXoff(row.xonXoff, 0, kCapacity);
    flow.SetRtsCts(row.rtsCts, row.lines, 0, kCapacity);
    flow.SetDcdFlow(row.dcdFlow, row.lines);
    flow.SetLines(row.lines);
    std::vector<uint8_t> bytes(row.received.begin(), row.received.end());
    // The returned count is ignored: the call is made only for its effect on the hold, and rows
    // with nothing received pass an empty buffer.
    flow.FilterReceived(bytes);
    // A full queue is above the high-water mark, so a DC3 becomes pending; ControlSent is never
    // called, so it is still waiting at the check. This works only in rows with XON/XOFF on.
    if (row.control) flow.AfterReceived(kCapacity, kCapacity);
    EXPECT_EQ(flow.WantsToSend(row.queued), row.wantsToSend);
  }
}

}  // namespace
}  // namespace corvane
