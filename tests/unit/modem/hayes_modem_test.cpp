#include "modem/hayes_modem.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <vector>

#include "unit/modem/modem_test_support.h"

namespace corvane {
namespace {

using testing::Answer;
using testing::ManualClock;
using testing::OptionsWith;
using testing::Type;

const std::string kSetupString = "ATZ S11=50" + std::string(30, ' ');

struct CommandRow {
  const char* name;
  std::string input;
  std::string expected;
};

const std::vector<CommandRow> kCommandRows = {
    {"AT answers OK", "AT\r", "AT\r\r\nOK\r\n"},
    {"lower case", "at\r", "at\r\r\nOK\r\n"},
    {"text before AT is echoed and ignored", "xyzAT\r", "xyzAT\r\r\nOK\r\n"},
    {"line feed after the CR is ignored", "AT\r\nAT\r", "AT\r\r\nOK\r\nAT\r\r\nOK\r\n"},
    {"the default setup string", kSetupString + "\r", kSetupString + "\r\r\nOK\r\n"},
    {"echo off", "ATE0\rAT\r", "ATE0\r\r\nOK\r\n\r\nOK\r\n"},
    {"echo back on", "ATE0\rATE1\rAT\r", "ATE0\r\r\nOK\r\n\r\nOK\r\nAT\r\r\nOK\r\n"},
    {"numeric results", "ATV0\rAT\rATJ\r", "ATV0\r0\rAT\r0\rATJ\r4\r"},
    {"quiet", "ATQ1\rAT\rATQ0\r", "ATQ1\rAT\rATQ0\r\r\nOK\r\n"},
    {"reset restores echo and verbose", "ATE0V0\rATZ\rAT\r", "ATE0V0\r0\r\r\nOK\r\nAT\r\r\nOK\r\n"},
    {"several commands", "ATE1 V1 Q0 X4 M1 L2 &C1 &D2\r", "ATE1 V1 Q0 X4 M1 L2 &C1 &D2\r\r\nOK\r\n"},
    {"factory defaults", "AT&F\r", "AT&F\r\r\nOK\r\n"},
    {"register set and query", "ATS7=30\rATS7?\r", "ATS7=30\r\r\nOK\r\nATS7?\r\r\n030\r\n\r\nOK\r\n"},
    {"register query in numeric mode", "ATV0S12?\r", "ATV0S12?\r050\r\n0\r"},
    {"setup string sets S11", kSetupString + "\rATS11?\r", kSetupString + "\r\r\nOK\r\nATS11?\r\r\n050\r\n\r\nOK\r\n"},
    {"reset restores registers", "ATS7=9Z\rATS7?\r", "ATS7=9Z\r\r\nOK\r\nATS7?\r\r\n050\r\n\r\nOK\r\n"},
    {"empty register value is 0", "ATS0=\rATS0?\r", "ATS0=\r\r\nOK\r\nATS0?\r\r\n000\r\n\r\nOK\r\n"},
    {"register value too large", "ATS0=256\r", "ATS0=256\r\r\nERROR\r\n"},
    {"register number too large", "ATS32=1\r", "ATS32=1\r\r\nERROR\r\n"},
    {"register number missing", "ATS=1\r", "ATS=1\r\r\nERROR\r\n"},
    {"four-digit number", "ATS0=0001\r", "ATS0=0001\r\r\nERROR\r\n"},
    {"terminator register above 127", "ATS3=200\r", "ATS3=200\r\r\nERROR\r\n"},
    {"dial without a line", "ATDT5551234\r", "ATDT5551234\r\r\nNO CARRIER\r\n"},
    {"dial an empty number", "ATDT\r", "ATDT\r\r\nNO CARRIER\r\n"},
    {"dial a malformed host", "ATDT bad_host:23\r", "ATDT bad_host:23\r\r\nERROR\r\n"},
    {"dial a host with a bad port", "ATDT bbs.example.org:0\r", "ATDT bbs.example.org:0\r\r\nERROR\r\n"},
    {"auto answer without a listening address", "ATS0=1\rATS0?\r", "ATS0=1\r\r\nOK\r\nATS0?\r\r\n001\r\n\r\nOK\r\n"},
    {"answer without a call", "ATA\r", "ATA\r\r\nNO CARRIER\r\n"},
    {"on line without a connection", "ATO\r", "ATO\r\r\nNO CARRIER\r\n"},
    {"hang up", "ATH\rATH0\r", "ATH\r\r\nOK\r\nATH0\r\r\nOK\r\n"},
    {"hang up with a bad argument", "ATH2\r", "ATH2\r\r\nERROR\r\n"},
    {"unknown command", "ATJ\r", "ATJ\r\r\nERROR\r\n"},
    {"unknown extended command", "AT&W\r", "AT&W\r\r\nERROR\r\n"},
    {"echo with a bad argument", "ATE2\r", "ATE2\r\r\nERROR\r\n"},
    {"an error stops the line", "ATE0JE1\rAT\r", "ATE0JE1\r\r\nERROR\r\n\r\nOK\r\n"},
    {"identification", "ATI\r", "ATI\r\r\nCorvane built-in modem\r\n\r\nOK\r\n"},
    {"backspace edits the line", "ATJ\b\r", "ATJ\b \b\r\r\nOK\r\n"},
    {"backspace over T starts again", "AT\b\bAT\r", "AT\b \b\b \bAT\r\r\nOK\r\n"},
    {"control characters are ignored", "AT\x01\x02\r", "AT\r\r\nOK\r\n"},
    {"A/ repeats the last line", "ATS7=20\rA/", "ATS7=20\r\r\nOK\r\nA/\r\nOK\r\n"},
    {"A/ repeats a query", "ATS12?\rA/", "ATS12?\r\r\n050\r\n\r\nOK\r\nA/\r\n050\r\n\r\nOK\r\n"},
    {"overlong line", "AT" + std::string(300, 'E') + "\rAT\r",
     "AT" + std::string(300, 'E') + "\r\r\nERROR\r\nAT\r\r\nOK\r\n"},
    {"longest line", "AT" + std::string(kModemCommandLineMax, ' ') + "\r",
     "AT" + std::string(kModemCommandLineMax, ' ') + "\r\r\nOK\r\n"},
    {"an overlong line is not repeated", "AT\rAT" + std::string(300, ' ') + "\rA/",
     "AT\r\r\nOK\r\nAT" + std::string(300, ' ') + "\r\r\nERROR\r\nA/\r\nOK\r\n"},
    {"a changed terminator", "ATS3=33\rAT!", "ATS3=33\r!\nOK!\nAT!!\nOK!\n"},
};

TEST(HayesModem, CommandLines) {
  for (const CommandRow& row : kCommandRows) {
    SCOPED_TRACE(row.name);
    ManualClock clock;
    HayesModem modem(OptionsWith(clock));
    Type(modem, row.input);
    EXPECT_EQ(Answer(modem), row.expected);
  }
}

TEST(HayesModem, CarrierDetectFollowsTheConnectionUnlessForcedOn) {
  ManualClock clock;
  HayesModem modem(OptionsWith(clock));
  EXPECT_FALSE(modem.ReadModemStatus().dcd);
  EXPECT_TRUE(modem.ReadModemStatus().cts);
  Type(modem, "AT&C0\r");
  EXPECT_TRUE(modem.ReadModemStatus().dcd);
  Type(modem, "AT&F\r");
  EXPECT_FALSE(modem.ReadModemStatus().dcd);
}

TEST(HayesModem, IdleModemAsksForNothing) {
  ManualClock clock;
  HayesModem modem(OptionsWith(clock));
  std::vector<pollfd> fds;
  EXPECT_EQ(modem.AddPollFds(fds, false), -1);
  EXPECT_TRUE(fds.empty());
}

TEST(HayesModem, OutputDescriptorIsReadableWhileAnswersWait) {
  ManualClock clock;
  HayesModem modem(OptionsWith(clock));
  Type(modem, "AT\r");
  std::vector<pollfd> fds;
  modem.AddPollFds(fds, false);
  ASSERT_EQ(fds.size(), 1u);
  ASSERT_EQ(::poll(fds.data(), fds.size(), 0), 1);
  EXPECT_TRUE(fds[0].revents & POLLIN);
  Answer(modem);
  fds[0].revents = 0;
  EXPECT_EQ(::poll(fds.data(), fds.size(), 0), 0);
  fds.clear();
  modem.AddPollFds(fds, false);
  EXPECT_TRUE(fds.empty());
}

TEST(HayesModem, ReadyToTakeBytesWakesThePortAtOnce) {
  ManualClock clock;
  HayesModem modem(OptionsWith(clock));
  std::vector<pollfd> fds;
  modem.AddPollFds(fds, true);
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_EQ(fds[0].events, POLLOUT);
  EXPECT_EQ(::poll(fds.data(), fds.size(), 0), 1);
}

TEST(HayesModem, ProgramThatNeverReadsIsHeldBack) {
  ManualClock clock;
  HayesModem modem(OptionsWith(clock));
  const std::string flood(100000, 'x');
  const size_t taken = modem.Write(std::span(reinterpret_cast<const uint8_t*>(flood.data()), flood.size()));
  EXPECT_LT(taken, flood.size());
  EXPECT_EQ(modem.PendingOutput(), taken);
  std::vector<pollfd> fds;
  modem.AddPollFds(fds, true);
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_EQ(fds[0].events, POLLIN) << "no wake-up for writing while it cannot take more";
  EXPECT_EQ(Answer(modem), flood.substr(0, taken));
}

TEST(HayesModem, DroppingDtrKeepsCommandMode) {
  ManualClock clock;
  HayesModem modem(OptionsWith(clock));
  modem.SetModemControl(false, true);
  modem.SetModemControl(true, true);
  Type(modem, "AT\r");
  EXPECT_EQ(Answer(modem), "AT\r\r\nOK\r\n");
}

}  // namespace
}  // namespace corvane
