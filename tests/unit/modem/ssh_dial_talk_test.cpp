// A dial whose call talks with the user before it connects (an SSH login), in the Hayes
// interpreter alone on a line of the test's own: typed bytes go to the call instead of ending
// the dial, "+++" ends it, and the wait for carrier (S7) stands still while the user is asked
// and starts again once answered. Virtual time, no socket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem/hayes_interpreter.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

struct TalkLine final : HayesLine {
  std::string program;  // echo and results
  std::string toCall;   // the user's bytes for the call
  std::string actions;  // dial, hangup
  void ToProgram(std::string_view bytes) override { program += bytes; }
  void ToRemote(std::span<const uint8_t>) override {}
  void ToCall(std::span<const uint8_t> bytes) override { toCall.append(bytes.begin(), bytes.end()); }
  std::optional<DialTarget> LookUpNumber(std::string_view) override { return std::nullopt; }
  bool Dial(const DialTarget&) override {
    actions += "dial ";
    return true;
  }
  bool CallerWaiting() override { return false; }
  void Answer() override {}
  void HangUp() override { actions += "hangup "; }
  bool Listen(bool) override { return true; }
};

class SshDialTalk : public ::testing::Test {
 protected:
  void Type(std::string_view text) {
    for (char c : text) modem_.ProgramByte(static_cast<uint8_t>(c), now_);
  }
  void Wait(std::chrono::milliseconds ms) {
    now_ += ms;
    modem_.Tick(now_);
  }
  // ATS7=10, then a dial that reaches its host and starts talking.
  void DialTalking() {
    Type("ATS7=10\r");
    Type("ATDT ssh:guest@bbs.example.org\r");
    ASSERT_TRUE(modem_.Dialing());
    line_.program.clear();
    modem_.CallTalksToUser(false, now_);
  }

  TalkLine line_;
  HayesInterpreter modem_{line_, 2s};
  ModemClock::time_point now_ = ModemClock::time_point() + 1h;
};

TEST_F(SshDialTalk, TypedBytesGoToTheCall) {
  DialTalking();
  Type("o\rsecret\r");
  EXPECT_TRUE(modem_.Dialing()) << "a key ended the dial";
  EXPECT_EQ(line_.toCall, "o\rsecret\r");
  EXPECT_EQ(line_.program, "") << "the modem echoed an answer";
  modem_.CallConnected(now_);
  EXPECT_TRUE(modem_.OnLine());
  EXPECT_NE(line_.program.find("CONNECT"), std::string::npos);
}

TEST_F(SshDialTalk, WithoutTalkAKeyStillEndsTheDial) {
  Type("ATDT ssh:guest@bbs.example.org\r");
  line_.program.clear();
  Type("x");
  EXPECT_FALSE(modem_.Dialing());
  EXPECT_EQ(line_.program, "\r\nNO CARRIER\r\n");
  EXPECT_EQ(line_.toCall, "");
}

TEST_F(SshDialTalk, TheEscapeEndsTheDial) {
  DialTalking();
  Wait(1100ms);  // the guard time before
  Type("+++");
  Wait(500ms);
  EXPECT_TRUE(modem_.Dialing()) << "ended before the guard time after";
  Wait(600ms);
  EXPECT_FALSE(modem_.Dialing());
  EXPECT_EQ(line_.program, "\r\nNO CARRIER\r\n");
  EXPECT_EQ(line_.toCall, "") << "the escape's characters reached the call";
  EXPECT_EQ(line_.actions, "dial hangup ");
  // An answer with '+' in it is not an escape: the characters reach the call.
  DialTalking();
  Type("a+b++c\r");
  Wait(2s);
  EXPECT_TRUE(modem_.Dialing());
  EXPECT_EQ(line_.toCall, "a+b++c\r");
}

TEST_F(SshDialTalk, TheWaitForCarrierStandsStillWhileTheUserIsAsked) {
  DialTalking();
  Wait(9s);
  modem_.CallTalksToUser(true, now_);  // a question comes
  EXPECT_FALSE(modem_.Deadline().has_value()) << "S7 runs while the user is asked";
  Wait(60s);
  EXPECT_TRUE(modem_.Dialing()) << "S7 ended the dial while the user was asked";
  modem_.CallTalksToUser(false, now_);  // answered: S7 again from here
  Wait(9s);
  EXPECT_TRUE(modem_.Dialing());
  Wait(1s);
  EXPECT_FALSE(modem_.Dialing());
  EXPECT_EQ(line_.program, "\r\nNO ANSWER\r\n");
}

TEST_F(SshDialTalk, TalkStartsTheWaitAgain) {
  Type("ATS7=10\r");
  Type("ATDT ssh:guest@bbs.example.org\r");
  Wait(8s);  // the TCP connection took a while
  modem_.CallTalksToUser(false, now_);
  Wait(9s);
  EXPECT_TRUE(modem_.Dialing()) << "the login was given only what the connection left of S7";
  Wait(1s);
  EXPECT_FALSE(modem_.Dialing());
}

TEST_F(SshDialTalk, DtrEndsATalkingDial) {
  DialTalking();
  modem_.DtrDropped();
  EXPECT_FALSE(modem_.Dialing());
  EXPECT_EQ(line_.program, "\r\nNO CARRIER\r\n");
  EXPECT_EQ(line_.actions, "dial hangup ");
}

}  // namespace
}  // namespace corvane
