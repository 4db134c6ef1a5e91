// The ZMODEM engines over the in-memory line: Corvane to Corvane with file shapes and
// injected faults, the receiver against scripted senders (every header kind, escapes,
// subpacket limits, cancels), crash recovery, creation, messages and events.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "memory_line.h"
#include "common/result_codes.h"
#include "protocols/crc.h"
#include "protocols/zmodem_context.h"
#include "protocols/zmodem_file_info.h"
#include "protocols/zmodem_frames.h"
#include "zmodem_test_support.h"

namespace corvane {
namespace {

using testing::ByteFault;
using testing::EscapeHeavyBytes;
using testing::FileMtime;
using testing::MemoryLinePair;
using testing::RandomBytes;
using testing::ReadFile;
using testing::ScratchDir;
using testing::SetFileMtime;
using testing::Side;
using testing::WriteFile;

// Passed where no key press is needed. The cancel test passes 0 for the options instead, since its
// Ctrl-X has to be read.
constexpr uint16_t kQuiet = kZmodemOptionNoKeyboardCancel;

// Events and messages of one context, in the log its status function is bound to.
struct EventLog {
  // In order of arrival. Message events are recorded here too, besides their text in `messages`.
  std::vector<uint16_t> events;
  std::vector<std::string> messages;
};
// The text is copied out and then reset, so one message is logged once even if a further message
// event arrives with no new text. The event number is stored before that check, which keeps
// `events` complete.
int16_t LogStatus(ZmodemContext& context, uint16_t event, EventLog& log) {
  log.events.push_back(event);
  if (event == kZmodemEventMessage && context.message) {
    log.messages.push_back(*context.message);
    context.message.reset();
  }
  return 1;
}
// The lambda holds a reference to the log, not a copy, so the log has to exist for as long as the
// context may still report an event.
void Watch(ZmodemContext& context, EventLog& log) {
  context.statusFn = [&log](ZmodemContext& c, uint16_t event) { return LogStatus(c, event, log); };
}
// Compares whole texts, so "Cancel" would not find "Remote Cancel".
bool Has(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// All headers one side wrote, decoded.
std::vector<ZHeader> HeadersIn(const std::vector<uint8_t>& bytes) {
  // Feed reports how many bytes it used, and the loop cuts just that many off the front, so
  // several headers in one stream come out one by one. The header is copied at once because the
  // decoder has a single `header` member for whichever header it decodes next.
  std::vector<ZHeader> headers;
  ZDecoder decoder;
  std::span<const uint8_t> rest(bytes);
  while (!rest.empty()) {
    const ZDecoder::Result r = decoder.Feed(rest);
    rest = rest.subspan(r.used);
    if (r.event == ZEvent::kHeader) headers.push_back(decoder.header);
  }
  return headers;
}
size_t CountType(const std::vector<ZHeader>& headers, uint8_t type) {
  return static_cast<size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const ZHeader& h) { return h.type == type; }));
}

struct Transfer {
  // Both codes keep the value 1 when RunPair returns early because a context could not be created.
  int16_t sent = 1;
  int16_t received = 1;
  EventLog senderLog, receiverLog;
  std::vector<uint8_t> senderWrote, receiverWrote;
};

// Corvane sends `pattern` on side A, Corvane receives into `into` on side B.
Transfer RunPair(MemoryLinePair& pair, const std::string& pattern, const std::string& into) {
  // One `rc` serves both creations and is not looked at; the handles themselves tell whether
  // creation worked. The written bytes are taken after Run has returned, when both engines have
  // finished, so the logs and streams cover the whole session.
  Transfer t;
  int16_t rc = 0;
  // The argument after the speed sets the direction: 1 makes a sender of the files matching the
  // pattern, 0 a receiver into the directory.
  ZmodemHandle sender = ZmodemCreateOnLine(pair.A(), 115200, 1, kQuiet, rc, pattern);
  ZmodemHandle receiver = ZmodemCreateOnLine(pair.B(), 115200, 0, kQuiet, rc, into);
  if (!sender || !receiver) return t;
  Watch(*sender, t.senderLog);
  Watch(*receiver, t.receiverLog);
  pair.Run([&](TransferLine&) { t.sent = ZmodemSend(*sender); },
           [&](TransferLine&) { t.received = ZmodemReceive(*receiver); });
  t.senderWrote = pair.Written(Side::kA);
  t.receiverWrote = pair.Written(Side::kB);
  return t;
}

class ZmodemEngine : public ::testing::Test {
 protected:
  // Has to stay declared before the two paths: members are initialised in order of declaration,
  // and both paths are built from it.
  ScratchDir scratch_{"zeng"};
  std::string from_ = scratch_ / "from";
  std::string into_ = scratch_ / "into";
  void SetUp() override {
    ::mkdir(from_.c_str(), 0755);
    ::mkdir(into_.c_str(), 0755);
  }
};

// --- Corvane to Corvane: file shapes ---------------------------------------------------

TEST_F(ZmodemEngine, FileShapesArriveIdentical) {
  // The sizes 1023, 1024 and 1025 lie just below, on and just above one 1024-byte subpacket;
  // 300000 needs many, and the escape-heavy data grows on the wire.
  const struct {
    const char* name;
    std::vector<uint8_t> data;
  } rows[] = {
      {"one.bin", RandomBytes(1, 1)},      {"k1023.bin", RandomBytes(1023, 2)}, {"k1024.bin", RandomBytes(1024, 3)},
      {"k1025.bin", RandomBytes(1025, 4)}, {"big.bin", RandomBytes(300000, 5)}, {"esc.bin", EscapeHeavyBytes(70000, 6)},
  };
  for (const auto& row : rows) {
    WriteFile(from_ + "/" + row.name, row.data);
    // A fixed time in the past, so a received file that merely carried the time of the transfer
    // would fail the comparison below.
    SetFileMtime(from_ + "/" + row.name, 1234567890);
  }
  // Kept out of the table because it gets no fixed time, but the pattern *.bin matches it, so it
  // is sent with the others.
  WriteFile(from_ + "/empty.bin", {});
  MemoryLinePair pair;
  const Transfer t = RunPair(pair, from_ + "/*.bin", into_);
  EXPECT_EQ(t.sent, SWCSUCCESSFUL);
  EXPECT_EQ(t.received, SWCSUCCESSFUL);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ReadFile(into_ + "/" + row.name), row.data);
    EXPECT_EQ(FileMtime(into_ + "/" + row.name), 1234567890);
  }
  // Existence is checked separately, so the result does not depend on what ReadFile returns for a
  // file that is not there.
  EXPECT_TRUE(testing::FileExists(into_ + "/empty.bin"));
  EXPECT_TRUE(ReadFile(into_ + "/empty.bin").empty());
  // Events: 0 first, each file 2 before its progress, "Successful" last; never 3.
  for (const EventLog* log : {&t.senderLog, &t.receiverLog}) {
    // An ASSERT, because front() on an empty vector is undefined.
    ASSERT_FALSE(log->events.empty());
    EXPECT_EQ(log->events.front(), kZmodemEventStart);
    // Seven is the six table rows plus empty.bin.
    EXPECT_EQ(std::count(log->events.begin(), log->events.end(), kZmodemEventNewFile), 7);
    // RunPair does not call ZmodemDestroy, the call that reports the close event.
    EXPECT_EQ(std::count(log->events.begin(), log->events.end(), kZmodemEventClose), 0);
    ASSERT_FALSE(log->messages.empty());
    EXPECT_EQ(log->messages.back(), "Successful");
  }
  // bin32 headers towards a receiver offering CANFC32, 1024-byte subpackets.
  const std::string wire(t.senderWrote.begin(), t.senderWrote.end());
  // The literal is split because a hex escape takes in all hex digits that follow it: written in
  // one piece, \x18C would be read as a single character.
  EXPECT_NE(wire.find("*\x18"
                      "C"),
            std::string::npos);
}

TEST_F(ZmodemEngine, SenderAnnouncesLowerCaseNamesWithSizeTimeAndMode) {
  // The pattern *.txt is lower case while the file on disk is not, so this also needs matching
  // that ignores case. The received copy is then looked up as upper.txt.
  WriteFile(from_ + "/UPPER.TXT", RandomBytes(5000, 9));
  SetFileMtime(from_ + "/UPPER.TXT", 1500000000);
  ::chmod((from_ + "/UPPER.TXT").c_str(), 0444);  // read-only files are sent too
  MemoryLinePair pair;
  const Transfer t = RunPair(pair, from_ + "/*.txt", into_);
  EXPECT_EQ(t.received, SWCSUCCESSFUL);
  EXPECT_EQ(ReadFile(into_ + "/upper.txt"), ReadFile(from_ + "/UPPER.TXT"));
  const std::string wire(t.senderWrote.begin(), t.senderWrote.end());
  // The fields are size, time in octal, mode in octal, serial number 0, files left and bytes left:
  // 1500000000 is 13132027400 in octal, and 100444 is a regular file with mode 0444. The length 43
  // is 10 bytes for the name with its NUL and 33 for the rest; it must be given because the text
  // contains NULs. The split keeps "\0" and "50" from merging into one octal escape.
  EXPECT_NE(wire.find(std::string("upper.txt\0"
                                  "5000 13132027400 100444 0 1 5000\0",
                                  43)),
            std::string::npos);
}

// --- Corvane to Corvane: faults ---------------------------------------------------------

struct FaultRow {
  const char* name;
  Side from;
  // Called with a byte's index in the stream of side `from` and its value. The result says what
  // happens to that byte; a ByteFault with zero or false fields leaves it alone.
  std::function<ByteFault(uint64_t, uint8_t)> fault;
};

TEST_F(ZmodemEngine, FaultsEndIdentical) {
  const std::vector<uint8_t> data = RandomBytes(200000, 42);
  WriteFile(from_ + "/f.bin", data);
  // Indexes count from 0 over what the side writes, protocol bytes included. A hex header here is
  // 21 bytes (two pads, ZDLE, the kind letter, 14 hex digits, CR, LF, XON), so `i < 21` removes
  // the receiver's first ZRINIT and index 30 falls in the header after it. The row many_flips hits
  // 7, 20018, 40029 and so on, so repeated data can be damaged again.
  const FaultRow rows[] = {
      {"flip_in_data", Side::kA, [](uint64_t i, uint8_t) { return ByteFault{.flip = uint8_t(i == 50000 ? 0x04 : 0)}; }},
      {"flip_in_zfile", Side::kA, [](uint64_t i, uint8_t) { return ByteFault{.flip = uint8_t(i == 40 ? 0x10 : 0)}; }},
      {"drop_in_data", Side::kA, [](uint64_t i, uint8_t) { return ByteFault{.drop = i == 90000}; }},
      {"duplicate_in_data", Side::kA, [](uint64_t i, uint8_t) { return ByteFault{.duplicate = i == 120000}; }},
      {"many_flips", Side::kA,
       [](uint64_t i, uint8_t) { return ByteFault{.flip = uint8_t(i % 20011 == 7 ? 0x80 : 0)}; }},
      {"stall_past_timeout", Side::kA,
       [](uint64_t i, uint8_t) { return ByteFault{.delayMs = i == 60000 ? 15000u : 0u}; }},
      {"flip_in_zrpos", Side::kB, [](uint64_t i, uint8_t) { return ByteFault{.flip = uint8_t(i == 30 ? 0x01 : 0)}; }},
      {"drop_first_zrinit", Side::kB, [](uint64_t i, uint8_t) { return ByteFault{.drop = i < 21}; }},
  };
  for (const FaultRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A new directory for each row: with f.bin left over from the row before, the receiver would
    // go into crash recovery instead of a plain transfer.
    ScratchDir dir("zflt");
    MemoryLinePair pair;
    pair.SetFault(row.from, row.fault);
    const Transfer t = RunPair(pair, from_ + "/f.bin", dir.Path());
    EXPECT_EQ(t.received, SWCSUCCESSFUL);
    EXPECT_EQ(t.sent, SWCSUCCESSFUL);
    EXPECT_EQ(ReadFile(dir / "f.bin"), data);
  }
}

TEST_F(ZmodemEngine, DamagedSubpacketIsAnsweredWithZrposOfLastGoodOffset) {
  const std::vector<uint8_t> data = RandomBytes(20000, 3);
  WriteFile(from_ + "/f.bin", data);
  MemoryLinePair pair;
  // Byte 5000 of the sender's stream lies in the fifth subpacket (offset 4096 to 5120).
  pair.SetFault(Side::kA, [](uint64_t i, uint8_t) { return ByteFault{.flip = uint8_t(i == 5000 ? 0x20 : 0)}; });
  const Transfer t = RunPair(pair, from_ + "/f.bin", into_);
  EXPECT_EQ(t.received, SWCSUCCESSFUL);
  EXPECT_EQ(ReadFile(into_ + "/f.bin"), data);
  // Positions the receiver asked for, in the order sent: first the start of the file, then the
  // place to repeat from.
  std::vector<uint32_t> zrpos;
  for (const ZHeader& h : HeadersIn(t.receiverWrote)) {
    if (h.type == kZRPos) zrpos.push_back(h.Position());
  }
  // Exactly two, so a single damaged byte must cost a single repeat. It is an ASSERT because both
  // entries are indexed below.
  ASSERT_EQ(zrpos.size(), 2u);
  EXPECT_EQ(zrpos[0], 0u);
  EXPECT_GT(zrpos[1], 0u);
  // Only whole subpackets count as received, so the position is a multiple of 1024. It stays below
  // 5000 because headers and escapes also use up stream bytes: stream byte 5000 belongs to an
  // earlier data offset.
  EXPECT_EQ(zrpos[1] % 1024, 0u);
  EXPECT_LT(zrpos[1], 5000u);
  EXPECT_TRUE(Has(t.receiverLog.messages, "CRC Error"));
}

// --- Crash recovery over the memory line --------------------------------------------

TEST_F(ZmodemEngine, ResumeCases) {
  const std::vector<uint8_t> source = RandomBytes(100000, 8);
  WriteFile(from_ + "/r.bin", source);
  // `local` is what r.bin holds in the receiving directory before the transfer, and `recovers`
  // whether "Crash Recovery" must be reported.
  const struct {
    const char* name;
    std::vector<uint8_t> local;
    bool recovers;
    bool beside;  // the local file stays as it was and the file goes to r.bin.1
  } rows[] = {
      {"good_prefix", std::vector<uint8_t>(source.begin(), source.begin() + 33333), true, false},
      {"wrong_prefix", RandomBytes(33333, 77), false, true},
      {"longer_file", RandomBytes(150000, 78), false, true},
      {"complete_copy", source, true, false},
      {"empty_file", {}, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir dir("zres");
    WriteFile(dir / "r.bin", row.local);
    MemoryLinePair pair;
    const Transfer t = RunPair(pair, from_ + "/r.bin", dir.Path());
    EXPECT_EQ(t.received, SWCSUCCESSFUL);
    // With `beside` set the old file must be untouched. In the other rows r.bin itself ends up
    // equal to the source, whether it was continued, already complete or empty.
    EXPECT_EQ(ReadFile(dir / "r.bin"), row.beside ? row.local : source);
    EXPECT_EQ(std::filesystem::exists(dir / "r.bin.1"), row.beside);
    if (row.beside) {
      EXPECT_EQ(ReadFile(dir / "r.bin.1"), source);
    }
    EXPECT_EQ(Has(t.receiverLog.messages, "Crash Recovery"), row.recovers);
    const std::vector<ZHeader> asked = HeadersIn(t.receiverWrote);
    // The receiver asks for a CRC only when its own file could be a beginning of the one offered.
    // 33333 bytes against 100000 is asked about, whether the content fits or not, and so is the
    // complete copy; 150000 bytes is too long and an empty file has nothing to compare.
    EXPECT_EQ(CountType(asked, kZCrc) > 0, !row.local.empty() && row.local.size() <= source.size());
  }
}

TEST_F(ZmodemEngine, TransferCutOffHalfWayResumesWhenStartedAgain) {
  const std::vector<uint8_t> source = RandomBytes(600000, 31);
  WriteFile(from_ + "/cut.bin", source);
  {
    // The line dies after 300 kB: both sides give up, the part received stays on disk.
    MemoryLinePair pair;
    // Bytes up to index 300000 arrive and the rest are lost, repeats included, so neither side can
    // finish.
    pair.SetFault(Side::kA, [](uint64_t i, uint8_t) { return ByteFault{.drop = i > 300000}; });
    const Transfer t = RunPair(pair, from_ + "/cut.bin", into_);
    EXPECT_NE(t.received, SWCSUCCESSFUL);
    EXPECT_NE(t.sent, SWCSUCCESSFUL);
  }
  const std::vector<uint8_t> partial = ReadFile(into_ + "/cut.bin");
  ASSERT_GT(partial.size(), 0u);
  ASSERT_LT(partial.size(), source.size());
  // The part on disk must be a true beginning of the source. If damaged data had been written, the
  // second run would save a new file beside it instead of resuming.
  EXPECT_TRUE(std::equal(partial.begin(), partial.end(), source.begin()));
  MemoryLinePair pair;
  const Transfer t = RunPair(pair, from_ + "/cut.bin", into_);
  EXPECT_EQ(t.received, SWCSUCCESSFUL);
  EXPECT_EQ(ReadFile(into_ + "/cut.bin"), source);
  EXPECT_TRUE(Has(t.receiverLog.messages, "Crash Recovery"));
  // The data resumed at the partial length.
  bool resumedThere = false;
  // Some ZRPOS must name exactly the partial length; a restart from 0 would also deliver the right
  // file but would fail here.
  for (const ZHeader& h : HeadersIn(t.receiverWrote))
    resumedThere |= h.type == kZRPos && h.Position() == partial.size();
  EXPECT_TRUE(resumedThere);
}

// --- The receiver against scripted senders ------------------------------------------------

// Bytes a scripted sender puts on the line.
class Script {
 public:
  // With escapeControls set, the encoder escapes control characters in general, not just those
  // ZMODEM has to protect.
  explicit Script(bool escapeControls = false) : encoder_(escapeControls) {}
  // The adding methods return the script itself, so parts can be chained in wire order.
  Script& Hex(const ZHeader& h) {
    encoder_.AppendHexHeader(bytes, h);
    return *this;
  }
  Script& Bin(const ZHeader& h, bool crc32) {
    encoder_.AppendBinaryHeader(bytes, h, crc32);
    return *this;
  }
  Script& Sub(std::span<const uint8_t> data, uint8_t end, bool crc32) {
    encoder_.AppendSubpacket(bytes, data, end, crc32);
    return *this;
  }
  // Bypasses the encoder: no escaping and no CRC are added, which allows hand-built subpackets and
  // bare cancel sequences.
  Script& Raw(std::vector<uint8_t> raw) {
    bytes.insert(bytes.end(), raw.begin(), raw.end());
    return *this;
  }
  std::vector<uint8_t> bytes;

 private:
  ZEncoder encoder_;
};

// Sets name and size only; the other fields keep the defaults of ZFileInfo.
std::vector<uint8_t> Info(const std::string& name, uint64_t size) {
  ZFileInfo info;
  info.name = name;
  info.size = size;
  return EncodeFileInfo(info);
}

// Runs Corvane's receiver against a sender that waits for each of `expect` (a header type
// from the receiver) and then writes the matching script part.
struct Step {
  uint8_t waitFor;  // header type the receiver must send first
  std::vector<uint8_t> send;
};
struct Scripted {
  int16_t code = 1;
  // Headers the receiver wrote during the whole session, decoded after the run.
  std::vector<ZHeader> answers;
  EventLog log;
};
Scripted RunScripted(const std::string& into, const std::vector<Step>& steps,
                     const std::function<void(MemoryLinePair&)>& setup = {}) {
  MemoryLinePair pair;
  if (setup) setup(pair);
  Scripted result;
  int16_t rc = 0;
  ZmodemHandle receiver = ZmodemCreateOnLine(pair.B(), 115200, 0, kQuiet, rc, into);
  Watch(*receiver, result.log);
  pair.Run(
      [&](TransferLine& line) {
        // One decoder serves all steps, so its state carries over from step to step.
        ZDecoder decoder;
        for (const Step& step : steps) {
          for (;;) {
            // When no byte comes within 60 seconds the script ends early, and the remaining steps
            // are not sent. The test then notices through the result code or the files.
            const int byte = line.ReadByte(60000);
            if (byte < 0) return;
            const uint8_t b = static_cast<uint8_t>(byte);
            // Bytes are fed singly so that reading stops right at the end of the awaited header
            // and leaves what follows for the next step. Headers of other types are read and
            // passed over, so the steps must be in the order in which the receiver sends its
            // headers.
            if (decoder.Feed(std::span(&b, 1)).event == ZEvent::kHeader && decoder.header.type == step.waitFor) break;
          }
          line.Write(step.send);
        }
      },
      [&](TransferLine&) { result.code = ZmodemReceive(*receiver); });
  result.answers = HeadersIn(pair.Written(Side::kB));
  return result;
}

// A whole one-file session from a scripted sender: the header kind, and what the data
// subpackets look like on the wire.
std::vector<Step> OneFile(const std::string& name, const std::vector<uint8_t>& data, ZHeaderKind kind,
                          size_t subpacket = 1024, bool escapeControls = false) {
  // Subpackets follow the kind of header before them: CRC-32 after a bin32 header, CRC-16 after
  // bin16 and hex ones.
  const bool crc32 = kind == ZHeaderKind::kBin32;
  auto header = [&](Script& s, const ZHeader& h) -> Script& {
    return kind == ZHeaderKind::kHex ? s.Hex(h) : s.Bin(h, crc32);
  };
  Script file(escapeControls);
  header(file, ZHeader::WithFlags(kZFile, kZCBin));
  // ZCRCW ends the frame and asks for an answer, which is the ZRPOS the next step waits for.
  file.Sub(Info(name, data.size()), kZCrcW, crc32);
  Script body(escapeControls);
  header(body, ZHeader::AtPosition(kZData, 0));
  // The `at == 0` test lets empty data through once, as a single empty subpacket. For 20000 bytes
  // in pieces of 1024 the loop sends 19 full subpackets ending in ZCRCG and a last one of 544
  // ending in ZCRCE.
  for (size_t at = 0; at < data.size() || at == 0; at += subpacket) {
    const size_t n = std::min(subpacket, data.size() - at);
    // ZCRCG continues without waiting for an answer; ZCRCE on the last piece ends the frame, so
    // the ZEOF header can follow directly.
    body.Sub(std::span(data).subspan(at, n), at + n >= data.size() ? kZCrcE : kZCrcG, crc32);
    if (n == 0) break;
  }
  header(body, ZHeader::AtPosition(kZEof, static_cast<uint32_t>(data.size())));
  Script fin;
  fin.Hex(ZHeader::AtPosition(kZFin, 0));
  // The four exchanges: file offer after ZRINIT, data after ZRPOS, ZFIN after the ZRINIT that
  // accepts the file, and the closing "OO" after the receiver's own ZFIN.
  return {{kZRInit, file.bytes}, {kZRPos, body.bytes}, {kZRInit, fin.bytes}, {kZFin, {'O', 'O'}}};
}

TEST_F(ZmodemEngine, ReceiverTakesEveryHeaderKindAndSubpacketSize) {
  const std::vector<uint8_t> data = EscapeHeavyBytes(20000, 4);
  const struct {
    const char* name;
    ZHeaderKind kind;
    size_t subpacket;
    bool escapeControls;
  } rows[] = {
      {"hex_headers", ZHeaderKind::kHex, 1024, false},      {"bin16", ZHeaderKind::kBin16, 1024, false},
      {"bin32", ZHeaderKind::kBin32, 1024, false},          {"bin32_8192", ZHeaderKind::kBin32, 8192, false},
      {"bin16_escape_all", ZHeaderKind::kBin16, 512, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir dir("zkind");
    const Scripted s = RunScripted(dir.Path(), OneFile("k.bin", data, row.kind, row.subpacket, row.escapeControls));
    EXPECT_EQ(s.code, SWCSUCCESSFUL);
    EXPECT_EQ(ReadFile(dir / "k.bin"), data);
    // ZRINIT offers full duplex, overlapped I/O and CRC-32.
    ASSERT_FALSE(s.answers.empty());
    EXPECT_EQ(s.answers.front().type, kZRInit);
    // Tested for equality, so an additional flag in the offer fails as well.
    EXPECT_EQ(s.answers.front().Flag(0), kZCanFdx | kZCanOvio | kZCanFc32);
  }
}

TEST_F(ZmodemEngine, ReceiverDecodesRubEscapesAndIgnoresRawFlowControl) {
  // ZDLE l and ZDLE m stand for 0x7F and 0xFF; raw XON/XOFF inside data are line noise.
  const std::vector<uint8_t> data = {'a', 0x7F, 'b', 0xFF, 'c'};
  Script file;
  file.Bin(ZHeader::WithFlags(kZFile, kZCBin), true).Sub(Info("rub.bin", data.size()), kZCrcW, true);
  Script body;
  body.Bin(ZHeader::AtPosition(kZData, 0), true);
  // Built by hand because the encoder would escape the flow control bytes. The raw 0x11, 0x13 and
  // 0x91 (XON with the high bit set) must vanish, leaving the five bytes of `data`.
  std::vector<uint8_t> wire = {'a', 0x11, kZDle, 'l', 'b', 0x13, kZDle, 'm', 0x91, 'c', kZDle, kZCrcE};
  // The CRC covers the decoded data and the end marker, but neither the ZDLE bytes nor the raw
  // flow control. It is complemented and sent low byte first.
  const uint32_t crc = ~Crc32Update(Crc32Update(kCrc32Initial, data), kZCrcE);
  for (int i = 0; i < 4; ++i) {
    const auto byte = static_cast<uint8_t>(crc >> (8 * i));
    // A CRC byte may happen to equal a control character, and an unescaped XON or XOFF would be
    // dropped. Such bytes go out as ZDLE and the byte with bit 0x40 flipped: 0x11 becomes ZDLE
    // 0x51. Masking with 0x7F catches the forms with the high bit set.
    if (byte == kZDle || (byte & 0x7F) == 0x10 || (byte & 0x7F) == 0x11 || (byte & 0x7F) == 0x13 ||
        (byte & 0x7F) == 0x0D) {
      wire.push_back(kZDle);
      wire.push_back(byte ^ 0x40);
    } else {
      wire.push_back(byte);
    }
  }
  body.Raw(wire).Bin(ZHeader::AtPosition(kZEof, 5), true);
  Script fin;
  fin.Hex(ZHeader::AtPosition(kZFin, 0));
  const Scripted s =
      RunScripted(into_, {{kZRInit, file.bytes}, {kZRPos, body.bytes}, {kZRInit, fin.bytes}, {kZFin, {'O', 'O'}}});
  EXPECT_EQ(s.code, SWCSUCCESSFUL);
  EXPECT_EQ(ReadFile(into_ + "/rub.bin"), data);
}

TEST_F(ZmodemEngine, OverlongSubpacketIsAnsweredWithZrpos) {
  const std::vector<uint8_t> data = RandomBytes(9000, 5);
  Script file;
  file.Bin(ZHeader::WithFlags(kZFile, kZCBin), true).Sub(Info("long.bin", data.size()), kZCrcW, true);
  Script tooLong;
  // All 9000 bytes in one subpacket with a correct CRC, so the length alone is the reason for
  // refusal.
  tooLong.Bin(ZHeader::AtPosition(kZData, 0), true).Sub(data, kZCrcE, true);
  Script good;
  // The same data within the limit: 8192 bytes, then the remaining 808.
  good.Bin(ZHeader::AtPosition(kZData, 0), true)
      .Sub(std::span(data).first(8192), kZCrcG, true)
      .Sub(std::span(data).subspan(8192), kZCrcE, true)
      .Bin(ZHeader::AtPosition(kZEof, 9000), true);
  Script fin;
  fin.Hex(ZHeader::AtPosition(kZFin, 0));
  const Scripted s = RunScripted(into_, {{kZRInit, file.bytes},
                                         {kZRPos, tooLong.bytes},
                                         {kZRPos, good.bytes},
                                         {kZRInit, fin.bytes},
                                         {kZFin, {'O', 'O'}}});
  EXPECT_EQ(s.code, SWCSUCCESSFUL);
  EXPECT_EQ(ReadFile(into_ + "/long.bin"), data);
  // One ZRPOS to start the file and one in answer to the overlong subpacket.
  EXPECT_EQ(CountType(s.answers, kZRPos), 2u);
}

TEST_F(ZmodemEngine, FiveCansAbortTheReceiver) {
  Script file;
  file.Bin(ZHeader::WithFlags(kZFile, kZCBin), true).Sub(Info("c.bin", 5000), kZCrcW, true);
  Script cancel;
  // The cancel comes in the middle of a subpacket, after two data bytes and with no end marker or
  // CRC. CAN and ZDLE are the same byte, 0x18, so the receiver must tell a run of five from an
  // escape sequence.
  cancel.Bin(ZHeader::AtPosition(kZData, 0), true).Raw({'x', 'y', 0x18, 0x18, 0x18, 0x18, 0x18, 0x08, 0x08});
  const Scripted s = RunScripted(into_, {{kZRInit, file.bytes}, {kZRPos, cancel.bytes}});
  EXPECT_EQ(s.code, SWCREMOTEABORT);
  EXPECT_TRUE(Has(s.log.messages, "Remote Cancel"));
}

TEST_F(ZmodemEngine, ZmcrcSkipsAnIdenticalFileAndSavesADifferentOneBesideIt) {
  const std::vector<uint8_t> data = RandomBytes(3000, 12);
  for (bool identical : {true, false}) {
    SCOPED_TRACE(identical ? "identical" : "different");
    ScratchDir dir("zmcrc");
    // The local file is 3000 bytes long in both cases, so only the CRC can tell them apart.
    WriteFile(dir / "m.bin", identical ? data : RandomBytes(3000, 13));
    Script file;
    file.Bin(ZHeader::WithFlags(kZFile, kZCBin, kZMCrc), true).Sub(Info("m.bin", data.size()), kZCrcW, true);
    Script crc;
    // The sender's answer to the receiver's ZCRC: the CRC of the complete file in the position
    // field.
    crc.Bin(ZHeader::AtPosition(kZCrc, Crc32(data)), true);
    Script body;
    body.Bin(ZHeader::AtPosition(kZData, 0), true).Sub(data, kZCrcE, true).Bin(ZHeader::AtPosition(kZEof, 3000), true);
    Script fin;
    fin.Hex(ZHeader::AtPosition(kZFin, 0));
    // An identical file is answered with ZSKIP and the sender goes straight to ZFIN; a different
    // one gets a ZRPOS and the normal data exchange.
    const std::vector<Step> steps =
        identical
            ? std::vector<Step>{{kZRInit, file.bytes}, {kZCrc, crc.bytes}, {kZSkip, fin.bytes}, {kZFin, {'O', 'O'}}}
            : std::vector<Step>{{kZRInit, file.bytes},
                                {kZCrc, crc.bytes},
                                {kZRPos, body.bytes},
                                {kZRInit, fin.bytes},
                                {kZFin, {'O', 'O'}}};
    const Scripted s = RunScripted(dir.Path(), steps);
    // A file left out is the session's result, not "Successful".
    EXPECT_EQ(s.code, identical ? SWCZMDATELENMATCH : SWCSUCCESSFUL);
    // Calls RandomBytes again with the same arguments and relies on getting the same bytes as
    // before.
    EXPECT_EQ(ReadFile(dir / "m.bin"), identical ? data : RandomBytes(3000, 13));
    if (!identical) {
      EXPECT_EQ(ReadFile(dir / "m.bin.1"), data);
    }
    EXPECT_EQ(std::filesystem::exists(dir / "m.bin.1"), !identical);
    EXPECT_EQ(CountType(s.answers, kZSkip), identical ? 1u : 0u);
  }
}

TEST_F(ZmodemEngine, RemoteCommandsAreRefused) {
  Script command;
  command.Hex(ZHeader::WithFlags(kZCommand, 0));
  const std::string text = "rm -rf /tmp/nothing";
  // The extra byte is the terminating NUL, which std::string guarantees after its characters. The
  // hex header calls for CRC-16, hence `false`.
  command.Sub(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size() + 1), kZCrcW, false);
  Script fin;
  fin.Hex(ZHeader::AtPosition(kZFin, 0));
  // The receiver has to answer with ZCOMPL even when it refuses; without that header the script
  // would not go on to ZFIN.
  const Scripted s = RunScripted(into_, {{kZRInit, command.bytes}, {kZCompl, fin.bytes}, {kZFin, {'O', 'O'}}});
  EXPECT_EQ(s.code, SWCSUCCESSFUL);
  ASSERT_EQ(CountType(s.answers, kZCompl), 1u);
}

TEST_F(ZmodemEngine, SilentSenderTimesOut) {
  // With no steps the sender's side returns at once without writing a byte.
  const Scripted s = RunScripted(into_, {});
  EXPECT_EQ(s.code, SWCTIMEDOUT);
  EXPECT_TRUE(Has(s.log.messages, "Timed Out"));
  // The offer must be repeated several times before the receiver gives up.
  EXPECT_GE(CountType(s.answers, kZRInit), 4u);
}

// A peer that stays connected but falls silent at some point: the other side ends by its
// retry limit, with the time-out, in virtual time well inside what the limits allow.
TEST_F(ZmodemEngine, SilentPeerEndsByTheRetryLimit) {
  // Well above the 300000 bytes of the last row, so that silence falls inside the data.
  WriteFile(from_ + "/big.bin", RandomBytes(700000, 51));
  const struct {
    const char* name;
    Side silent;          // the side whose bytes stop arriving
    uint64_t afterBytes;  // after this many of its bytes
  } rows[] = {
      {"receiver silent from its first ZRINIT on", Side::kB, 30},
      {"receiver silent after its ZRPOS", Side::kB, 60},
      {"sender silent after its ZFILE", Side::kA, 120},
      {"sender silent in the middle of the data", Side::kA, 300000},
  };
  // The time limits checked below are the same for both speeds, so a wait that grew long on a slow
  // line would fail.
  for (uint32_t speed : {2400u, 115200u}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      SCOPED_TRACE(speed);
      ScratchDir dir("zsilent");
      MemoryLinePair pair;
      pair.SetFault(row.silent, [&](uint64_t i, uint8_t) { return ByteFault{.drop = i >= row.afterBytes}; });
      int16_t rc = 0;
      ZmodemHandle sender = ZmodemCreateOnLine(pair.A(), speed, 1, kQuiet, rc, from_ + "/big.bin");
      ZmodemHandle receiver = ZmodemCreateOnLine(pair.B(), speed, 0, kQuiet, rc, dir.Path());
      EventLog sent, received;
      Watch(*sender, sent);
      Watch(*receiver, received);
      int16_t sentCode = 0, receivedCode = 0;
      uint64_t senderEndMs = 0, receiverEndMs = 0;
      pair.Run(
          [&](TransferLine&) {
            // The time is taken as soon as each engine returns, because the two sides may end far
            // apart.
            sentCode = ZmodemSend(*sender);
            senderEndMs = pair.NowMs();
          },
          [&](TransferLine&) {
            receivedCode = ZmodemReceive(*receiver);
            receiverEndMs = pair.NowMs();
          });
      // The side that still hears the other ends by its own limit on waiting.
      const bool senderHears = row.silent == Side::kB;
      // When the receiver's bytes are dropped, the sender's code, end time and log are checked;
      // when the sender's are dropped, the receiver's. That is the side left waiting for bytes
      // that do not come.
      const int16_t hearingCode = senderHears ? sentCode : receivedCode;
      const uint64_t hearingEndMs = senderHears ? senderEndMs : receiverEndMs;
      const EventLog& hearingLog = senderHears ? sent : received;
      EXPECT_EQ(hearingCode, SWCTIMEDOUT) << ResultCodeName(hearingCode);
      // The receiver's limit is a minute of silence, however slow the line; the sender's is
      // its tries of ZFILE or of the window wait.
      EXPECT_LE(hearingEndMs, senderHears ? 200000u : 100000u);
      const auto timedOut = std::count(hearingLog.messages.begin(), hearingLog.messages.end(), "Timed Out");
      // Bounds the repeated messages too, so a side may not report time-outs without end.
      EXPECT_LE(timedOut, 22);
      // Neither side reports success.
      EXPECT_NE(sentCode, SWCSUCCESSFUL);
      EXPECT_NE(receivedCode, SWCSUCCESSFUL);
    }
  }
}

// --- Keyboard cancel ---------------------------------------------------------------------

TEST_F(ZmodemEngine, CtrlXCancelsWithTenCansAndTenBackspaces) {
  WriteFile(from_ + "/f.bin", RandomBytes(200000, 1));
  for (Side who : {Side::kA, Side::kB}) {
    SCOPED_TRACE(who == Side::kA ? "sender" : "receiver");
    ScratchDir dir("zcan");
    MemoryLinePair pair;
    pair.PushKey(who, 'a', 0);  // other keys are read and dropped
    // The sender reads little (headers), the receiver the data.
    pair.PushKey(who, kZmodemCancelKey, who == Side::kA ? 40 : 30000);
    int16_t rc = 0;
    // The options are 0 on both sides, because kQuiet would switch off the key this test depends
    // on.
    ZmodemHandle sender = ZmodemCreateOnLine(pair.A(), 115200, 1, 0, rc, from_ + "/f.bin");
    ZmodemHandle receiver = ZmodemCreateOnLine(pair.B(), 115200, 0, 0, rc, dir.Path());
    int16_t sent = 0, received = 0;
    pair.Run([&](TransferLine&) { sent = ZmodemSend(*sender); },
             [&](TransferLine&) { received = ZmodemReceive(*receiver); });
    const int16_t local = who == Side::kA ? sent : received;
    const int16_t remote = who == Side::kA ? received : sent;
    if (who == Side::kA) {
      EXPECT_EQ(local, SWCLOCALABORT);
    } else {
      // The receiver may end with either of two codes; both have the text "Local Cancel".
      EXPECT_TRUE(local == SWCABORT || local == SWCLOCALABORT) << local;
    }
    EXPECT_EQ(remote, SWCREMOTEABORT);
    const std::vector<uint8_t> wrote = pair.Written(who);
    std::vector<uint8_t> tail(10, 0x18);
    tail.insert(tail.end(), 10, 0x08);
    // Must stop the test on a short stream, since `wrote.end() - 20` below would point before its
    // beginning.
    ASSERT_GE(wrote.size(), tail.size());
    // The cancel sequence must be the last thing the side wrote: nothing may follow it.
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), wrote.end() - 20));
  }
}

// --- Creation ------------------------------------------------------------------------------

TEST_F(ZmodemEngine, CreateCountsMatchesAndRefusesNoneOrEmpty) {
  MemoryLinePair pair;
  int16_t rc = 0;
  EXPECT_FALSE(ZmodemCreateOnLine(pair.A(), 115200, 1, 0, rc, from_ + "/*.zip"));
  EXPECT_EQ(rc, SWCUNABLETOOPENFILE);
  WriteFile(from_ + "/a.zip", {});
  WriteFile(from_ + "/b.zip", {});
  // Reset so that the next check cannot pass on the code left from the first attempt.
  rc = 0;
  // Two files match now, but both are empty. Matches without a single byte to send are refused
  // like no match at all.
  EXPECT_FALSE(ZmodemCreateOnLine(pair.A(), 115200, 1, 0, rc, from_ + "/*.zip"));
  EXPECT_EQ(rc, SWCUNABLETOOPENFILE);
  WriteFile(from_ + "/C.ZIP", RandomBytes(300, 1));
  ::chmod((from_ + "/C.ZIP").c_str(), 0444);
  ZmodemHandle context = ZmodemCreateOnLine(pair.A(), 115200, 1, 0, rc, from_ + "/*.zip");
  ASSERT_TRUE(context);
  // One file with content is enough, and the two empty ones are then counted as well. C.ZIP is
  // found in spite of its upper case name and read-only mode, and supplies all 300 bytes.
  EXPECT_EQ(context->files.size(), 3u);
  EXPECT_EQ(context->totalBytes, 300u);
  EXPECT_EQ(context->cancelKey, 0x2D18);
  EXPECT_FALSE(context->statusFn) << "no display until the program binds one";
  // Receiving needs no file.
  EXPECT_TRUE(ZmodemCreateOnLine(pair.B(), 115200, 0, 0, rc, into_));
}

TEST(ZmodemMessages, TableOfTexts) {
  const struct {
    int16_t code;
    const char* text;
  } rows[] = {
      {SWCTIMEDOUT, "Timed Out"},
      {SWCNOCARRIER, "No Carrier"},
      {SWCBADBLOCKCHECK, "CRC Error"},
      {SWCLOCALABORT, "Local Cancel"},
      {SWCREMOTEABORT, "Remote Cancel"},
      {SWCZMBADHEXDIGIT, "Bad Hex Digit"},
      {SWCZMBADESCAPE, "Bad ESC Seq."},
      {SWCZMGARBLEDPACKET, "Packet Garbled"},
      {SWCSUCCESSFUL, "Successful"},
      // Codes without a text of their own have words too, never a bare number.
      {SWCUNABLETOOPENFILE, "Cannot Open File"},
      {SWCFILEEXISTS, "File Exists"},
      {SWCFILEWRITEERROR, "Disk Write Error"},
      {SWCABORT, "Local Cancel"},
      {SWCZMFILESKIPPED, "File Skipped"},
      {-2, "Undefined Error"},
  };
  // The last row, -2, stands for a code the table of texts does not know and must give the general
  // text.
  for (const auto& row : rows) EXPECT_EQ(ZmodemMessageText(row.code), row.text) << row.code;
}

TEST(ZmodemDestroy, CallsCloseEventOnce) {
  MemoryLinePair pair;
  int16_t rc = 0;
  // Created with an empty target path, which the receiver must accept at creation.
  ZmodemHandle context = ZmodemCreateOnLine(pair.B(), 115200, 0, 0, rc, "");
  ASSERT_TRUE(context);
  EventLog log;
  Watch(*context, log);
  ZmodemDestroy(std::move(context));
  // Comparing the whole list proves both that the close event came once and that nothing else was
  // reported.
  EXPECT_EQ(log.events, std::vector<uint16_t>{kZmodemEventClose});
}

TEST(ZmodemFileInfo, RoundTripAndMissingFields) {
  // Time and mode are octal literals, as on the wire. All six fields have different values, so two
  // swapped fields would show.
  ZFileInfo info{"name.bin", 12345, 015312444617, 0100644, 3, 99999};
  const std::optional<ZFileInfo> back = DecodeFileInfo(EncodeFileInfo(info));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "name.bin");
  EXPECT_EQ(back->size, 12345u);
  EXPECT_EQ(back->mtime, 015312444617u);
  EXPECT_EQ(back->mode, 0100644u);
  EXPECT_EQ(back->filesLeft, 3u);
  EXPECT_EQ(back->bytesLeft, 99999u);
  // The length 7 is needed to keep the two NULs; without it the string would stop at the first
  // one. It is a name followed by an empty field list.
  const std::string onlyName("x.txt\0\0", 7);
  const std::optional<ZFileInfo> bare =
      DecodeFileInfo(std::span(reinterpret_cast<const uint8_t*>(onlyName.data()), onlyName.size()));
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->size);
  // An empty name makes the whole block invalid, even though a size follows it.
  EXPECT_FALSE(DecodeFileInfo(std::vector<uint8_t>{0, '1', 0}));
  const std::string huge(
      "y\0"
      "99999999999999999999999999 1",
      30);
  // The size has far more digits than the 20 of the largest 64-bit value. Decoding must still
  // succeed and keep the name, with the size left out rather than wrapped round to some smaller
  // number.
  const std::optional<ZFileInfo> overflow =
      DecodeFileInfo(std::span(reinterpret_cast<const uint8_t*>(huge.data()), huge.size()));
  ASSERT_TRUE(overflow);
  EXPECT_FALSE(overflow->size);
}

}  // namespace
}  // namespace corvane
