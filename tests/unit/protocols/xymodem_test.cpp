// The XMODEM and YMODEM engines over the in-memory line: Corvane's sender against its
// receiver, and each against small scripted peers, in virtual time.

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "memory_line.h"
#include "common/result_codes.h"
#include "platform/serial/port.h"
#include "platform/serial/tty_device.h"
#include "protocols/crc.h"
#include "protocols/xymodem.h"
#include "protocols/xymodem_engine.h"
#include "protocols/ymodem_header.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::MemoryLinePair;
using testing::Side;
using Bytes = std::vector<uint8_t>;

// These control bytes are compared with the raw bytes that MemoryLinePair records for a side, so
// they must be the wire values of the protocol and not symbols of the engines.
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kEot = 0x04;

// The directory and its contents go when the object leaves scope, so a test has to read the
// received files before that. Tests that declare two of them keep the sent and the received file
// of the same name apart.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the unique name over the six X's, so the pattern has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/corvane-xy.XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempDir() {
    // With an error_code, remove_all reports a failure instead of throwing; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

Bytes RandomBytes(size_t size, uint32_t seed) {
  // The output of mt19937 is fixed by the standard for a given seed, so a failing test sees the
  // same bytes on its next run. One byte is taken from each draw.
  std::mt19937 rng(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::string& path) {
  // A file that cannot be opened gives an empty vector, the same as a file of length zero.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// What a single-file receiver keeps: the data and the sender's zero padding of its last block.
Bytes Padded(const Bytes& data, bool oneK) {
  size_t size = data.size();
  // With 1K blocks only the tail after the last whole 1024 is rounded up to 128: 1025 gives 1024 +
  // 128 = 1152, and 5000 gives 4096 + 1024 = 5120. Without them the whole size is rounded: 129
  // gives 256. Size 0 stays 0 in both cases.
  size_t padded = oneK ? size / 1024 * 1024 + (size % 1024 + 127) / 128 * 128 : (size + 127) / 128 * 128;
  Bytes out = data;
  out.resize(padded, 0);
  return out;
}

// Every status call, recorded per context.
struct StatusEvent {
  uint16_t stage;
  uint16_t protocol;
  int16_t lastCode;
  std::string fileName;
  uint16_t blockCheck;
};
// Both engines of a pair record into the one map, told apart by the address of their context. The
// lock covers the insertion of a new key as well as the appending of events.
std::mutex gStatusMutex;
std::map<const TransferContext*, std::vector<StatusEvent>> gStatus;

int16_t RecordStatus(TransferContext& c) {
  // The fields are copied at the time of the call, because the engine goes on changing the
  // context. Transfers that run with this function reach their normal end, so the returned 1 does
  // not stop them.
  std::lock_guard lock(gStatusMutex);
  gStatus[&c].push_back({c.stage, c.protocol, c.lastCode, c.fileName, c.blockCheck});
  return 1;
}

// Records the context's status calls from now on (a new context may reuse an old address).
void Watch(TransferContext& c) {
  std::lock_guard lock(gStatusMutex);
  gStatus[&c].clear();
  c.statusFn = RecordStatus;
}

// Returns a copy taken under the lock, so the list can outlive the context. The lookup inserts an
// empty list for a context that was not seen before, so "no calls" shows as an empty vector.
std::vector<StatusEvent> StatusOf(const TransferContext& c) {
  std::lock_guard lock(gStatusMutex);
  return gStatus[&c];
}

bool SawCode(const std::vector<StatusEvent>& events, int16_t code) {
  for (const auto& e : events) {
    if (e.lastCode == code) return true;
  }
  return false;
}

// Holds copies of what the two engines left behind, since RunPair destroys both contexts before it
// returns. The code fields start at 0, so they mean something only when the engines have run.
struct Outcome {
  int16_t sent = 0;
  int16_t received = 0;
  std::vector<StatusEvent> senderStatus;
  std::vector<StatusEvent> receiverStatus;
};

// Corvane's sender on side A, its receiver on side B.
Outcome RunPair(MemoryLinePair& pair, uint16_t protocol, const std::string& sendName, const std::string& receiveName) {
  Outcome outcome;
  int16_t reason = 0;
  // The same protocol number and speed go to both ends and the options are 0; tests that need
  // unequal ends or an option create their contexts themselves. For a batch, sendName may be a
  // pattern and receiveName is a directory.
  TransferHandle sender = TransferCreateOnLine(pair.A(), 38400, protocol, kDirectionSend, 0, reason, sendName);
  TransferHandle receiver = TransferCreateOnLine(pair.B(), 38400, protocol, kDirectionReceive, 0, reason, receiveName);
  if (!sender || !receiver) {
    // A fatal ASSERT needs a function that returns void, so the failure is recorded by hand. It is
    // needed because the codes in the default outcome are 0 and say nothing of the failed
    // creation.
    ADD_FAILURE() << "context not created: " << ResultCodeName(reason);
    return outcome;
  }
  Watch(*sender);
  Watch(*receiver);
  pair.Run([&](TransferLine&) { outcome.sent = EngineFor(protocol, kDirectionSend)(*sender); },
           [&](TransferLine&) { outcome.received = EngineFor(protocol, kDirectionReceive)(*receiver); });
  // The events are found by context address, so they are taken while both contexts still exist.
  outcome.senderStatus = StatusOf(*sender);
  outcome.receiverStatus = StatusOf(*receiver);
  // Both contexts are gone before the caller compares files, so the comparison does not depend on
  // anything a live receiver still holds.
  TransferDestroy(std::move(sender));
  TransferDestroy(std::move(receiver));
  return outcome;
}

// Chooses the padding rule for Padded: the tests expect plain XMODEM to use 128-byte blocks alone,
// and the other protocols to use 1024-byte blocks with a tail in 128.
bool IsOneK(uint16_t protocol) { return protocol != kProtocolXmodem; }

// ---------------------------------------------------------------------------------------
// Single-file protocols: every size class that meets a block boundary.

struct SingleCase {
  const char* name;
  uint16_t protocol;
  size_t size;
};

class SingleFileRoundTrip : public ::testing::TestWithParam<SingleCase> {};

TEST_P(SingleFileRoundTrip, ReceiverKeepsDataAndZeroPadding) {
  const SingleCase& row = GetParam();
  TempDir dir;
  // Size and protocol together make the seed, so the two 5000-byte rows (protocols 0 and 1) send
  // different data, and each row still repeats exactly.
  const Bytes data = RandomBytes(row.size, static_cast<uint32_t>(row.size + row.protocol));
  WriteFile(dir / "out.bin", data);
  MemoryLinePair pair;
  const Outcome outcome = RunPair(pair, row.protocol, dir / "out.bin", dir / "in.bin");
  EXPECT_EQ(outcome.sent, SWCSUCCESSFUL) << ResultCodeName(outcome.sent);
  EXPECT_EQ(outcome.received, SWCSUCCESSFUL) << ResultCodeName(outcome.received);
  EXPECT_EQ(ReadFile(dir / "in.bin"), Padded(data, IsOneK(row.protocol)));
}

// The sizes lie on and beside the block limits: 1023 and 1024 both arrive as 1024 bytes, 1025 as
// 1152. The 300000-byte row takes 292 blocks of 1024 and 8 of 128, 300 in all, so the one-byte
// block number has to wrap past 255.
INSTANTIATE_TEST_SUITE_P(Sizes, SingleFileRoundTrip,
                         ::testing::Values(SingleCase{"xmodem_1", 0, 1}, SingleCase{"xmodem_128", 0, 128},
                                           SingleCase{"xmodem_129", 0, 129}, SingleCase{"xmodem_5000", 0, 5000},
                                           SingleCase{"x1k_empty", 4, 0}, SingleCase{"x1k_127", 4, 127},
                                           SingleCase{"x1k_1023", 4, 1023}, SingleCase{"x1k_1024", 4, 1024},
                                           SingleCase{"x1k_1025", 4, 1025}, SingleCase{"ymodem_menu_5000", 1, 5000},
                                           SingleCase{"x1kg_3000", 5, 3000}, SingleCase{"x1kg_300k", 5, 300000}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Batch protocols: exact files, several per batch, empty ones, names kept.

struct BatchCase {
  const char* name;
  uint16_t protocol;
  std::vector<size_t> sizes;
};

class BatchRoundTrip : public ::testing::TestWithParam<BatchCase> {};

TEST_P(BatchRoundTrip, EveryMatchArrivesExactly) {
  const BatchCase& row = GetParam();
  TempDir out;
  TempDir in;
  std::vector<Bytes> files;
  // Built by appending: GCC 12 misreports "f" + std::to_string(i) + ".bin" at -O2.
  const auto name = [](size_t i) {
    std::string text = "f";
    text += std::to_string(i);
    text += ".bin";
    return text;
  };
  for (size_t i = 0; i < row.sizes.size(); ++i) {
    // A seed per index gives the files different contents, so data stored under the wrong name
    // would fail the comparison.
    files.push_back(RandomBytes(row.sizes[i], static_cast<uint32_t>(i + 7)));
    WriteFile(out / name(i), files.back());
  }
  WriteFile(out / "skip.txt", Bytes{1, 2, 3});  // does not match the pattern
  ::chmod((out / "f0.bin").c_str(), 0444);      // read-only files are sent too
  MemoryLinePair pair;
  const Outcome outcome = RunPair(pair, row.protocol, out / "*.bin", in.Path());
  EXPECT_EQ(outcome.sent, SWCSUCCESSFUL) << ResultCodeName(outcome.sent);
  EXPECT_EQ(outcome.received, SWCSUCCESSFUL) << ResultCodeName(outcome.received);
  // The comparison is with the unpadded data: block 0 announces the size, and the receiver has to
  // cut the padding of the last block. A 129-byte file travels as two 128-byte blocks and must
  // still come out as 129 bytes.
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(ReadFile(in / name(i)), files[i]) << "file " << i;
  }
  EXPECT_FALSE(fs::exists(in / "skip.txt"));
}

INSTANTIATE_TEST_SUITE_P(Batches, BatchRoundTrip,
                         ::testing::Values(BatchCase{"ymodem_one", 2, {5000}},
                                           BatchCase{"ymodem_three", 2, {0, 1024, 70000}},
                                           BatchCase{"ymodem_tails", 2, {1, 129, 1025, 2047}},
                                           BatchCase{"ymodemg_three", 6, {3, 4096, 100000}},
                                           BatchCase{"ymodemg_empty", 6, {0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(YmodemBatch, PatternWithoutMatchFailsBeforeAnyStatusCall) {
  TempDir dir;
  MemoryLinePair pair;
  int16_t reason = 0;
  TransferHandle sender = TransferCreateOnLine(pair.A(), 38400, 2, kDirectionSend, 0, reason, dir / "*.zip");
  // Creation succeeds although nothing matches, because a batch sender opens no file at that
  // point; the missing match comes back from the engine itself. The peer can do nothing at all,
  // since the sender has to fail before it reads or writes the line.
  ASSERT_TRUE(sender);
  Watch(*sender);
  int16_t result = 0;
  pair.Run([&](TransferLine&) { result = YmodemBatchSend(*sender); }, [](TransferLine&) {});
  EXPECT_EQ(result, SWCUNABLETOOPENFILE);
  EXPECT_TRUE(StatusOf(*sender).empty());
  EXPECT_TRUE(pair.Written(Side::kA).empty());
}

TEST(YmodemBatch, ReceivedFileKeepsAnnouncedTime) {
  TempDir out;
  TempDir in;
  WriteFile(out / "dated.txt", Bytes(300, 'x'));
  // The first entry is the access time, which UTIME_OMIT leaves alone; the second sets the
  // modification time to a moment far in the past, so a file that merely got the time of its
  // creation cannot pass.
  const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, (out / "dated.txt").c_str(), times, 0);
  MemoryLinePair pair;
  const Outcome outcome = RunPair(pair, 2, out / "dated.txt", in.Path());
  ASSERT_EQ(outcome.received, SWCSUCCESSFUL);
  struct stat st {};
  ASSERT_EQ(::stat((in / "dated.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);
}

// ---------------------------------------------------------------------------------------
// Status protocol.

TEST(StatusProtocol, SingleFileStagesRunZeroOneTwo) {
  TempDir dir;
  WriteFile(dir / "a", RandomBytes(3000, 1));
  MemoryLinePair pair;
  const Outcome outcome = RunPair(pair, 4, dir / "a", dir / "b");
  for (const auto* events : {&outcome.senderStatus, &outcome.receiverStatus}) {
    // Three events are the least that hold a start, a running stage and a finish; the fatal check
    // also keeps front() and back() away from an empty vector.
    ASSERT_GE(events->size(), 3u);
    EXPECT_EQ(events->front().stage, kStageStarting);
    EXPECT_EQ(events->back().stage, kStageFinished);
    EXPECT_EQ(events->back().lastCode, 0);
    // The loop leaves out the first and the last event, which were checked above. Writing i + 1 <
    // size() avoids subtracting from an unsigned size.
    for (size_t i = 1; i + 1 < events->size(); ++i) EXPECT_EQ((*events)[i].stage, kStageRunning);
  }
}

TEST(StatusProtocol, BatchEndsWithAnExtraFinishAsProtocolOne) {
  TempDir out;
  TempDir in;
  WriteFile(out / "a.bin", RandomBytes(2000, 1));
  WriteFile(out / "b.bin", RandomBytes(10, 2));
  MemoryLinePair pair;
  const Outcome outcome = RunPair(pair, 2, out / "*.bin", in.Path());
  for (const auto* events : {&outcome.senderStatus, &outcome.receiverStatus}) {
    std::vector<std::pair<uint16_t, uint16_t>> ends;  // (stage, protocol) of the stage-0 and -2 calls
    std::vector<std::string> names;
    for (const auto& e : *events) {
      if (e.stage != kStageRunning) ends.emplace_back(e.stage, e.protocol);
      if (e.stage == kStageStarting) names.push_back(e.fileName);
    }
    // Each of the two files gives a start and a finish as protocol 2. The last pair is the finish
    // of the batch as a whole, reported as protocol 1 and without a start of its own, which is why
    // only two names are collected.
    const std::vector<std::pair<uint16_t, uint16_t>> expected = {{0, 2}, {2, 2}, {0, 2}, {2, 2}, {2, 1}};
    EXPECT_EQ(ends, expected);
    EXPECT_EQ(names, (std::vector<std::string>{"a.bin", "b.bin"}));
  }
}

// ---------------------------------------------------------------------------------------
// Start rules, checks and block sizes, read from the bytes on the line.

struct Frame {
  uint8_t header;
  uint8_t number;
};

// The data blocks in what a sender wrote (for a clean line and a known check length).
std::vector<Frame> FramesIn(const Bytes& wire, size_t checkLength) {
  // The walk jumps from block to block by length, so a data byte of 0x01 or 0x02 is not taken for
  // a header. That holds only with the right check length: 1 for a checksum, 2 for a CRC. A wrong
  // one puts the walk out of step after the first block.
  std::vector<Frame> frames;
  size_t i = 0;
  while (i < wire.size()) {
    const uint8_t h = wire[i];
    if (h == 0x01 || h == 0x02) {
      frames.push_back({h, wire[i + 1]});
      // The 3 stands for header, number and complemented number. With a CRC, a 1024-byte block
      // therefore takes 3 + 1024 + 2 = 1029 bytes and a 128-byte block 133.
      i += 3 + (h == 0x01 ? 128 : 1024) + checkLength;
    } else {
      ++i;
    }
  }
  return frames;
}

TEST(StartRules, ReceiversInviteWithCOrG) {
  const std::vector<std::pair<uint16_t, uint8_t>> rows = {{0, 'C'}, {1, 'C'}, {4, 'C'}, {2, 'C'}, {5, 'G'}, {6, 'G'}};
  for (const auto& [protocol, invite] : rows) {
    SCOPED_TRACE(protocol);
    TempDir dir;
    MemoryLinePair pair;
    int16_t reason = 0;
    // A batch receiver is given a directory, because the names come over the line; a single-file
    // receiver needs the name of its file.
    auto receiver = TransferCreateOnLine(pair.B(), 38400, protocol, kDirectionReceive, 0, reason,
                                         IsBatchProtocol(protocol) ? dir.Path() : dir / "x");
    ASSERT_TRUE(receiver);
    int16_t result = 0;
    pair.Run([](TransferLine&) {}, [&](TransferLine&) { result = EngineFor(protocol, kDirectionReceive)(*receiver); });
    EXPECT_EQ(result, SWCTIMEDOUT);
    const Bytes wire = pair.Written(Side::kB);
    // Four invitations three seconds apart, then NAK until the retry limit: 60 s in all.
    const Bytes expected = {invite, invite, invite, invite, kNak, kNak, kNak, kNak, kNak, kNak,
                            kCan,   kCan,   kCan,   kCan,   8,    8,    8,    8,    8};
    // The ten requests are the retry limit of 10. Four invitations of 3 s take 12 s, which leaves
    // 48 s for the six NAKs. The receiver then cancels with four CANs and five backspaces, in case
    // the peer is still there.
    EXPECT_EQ(wire, expected);
    // An exact comparison is possible because the line runs in virtual time; the minute does not
    // pass on the real clock.
    EXPECT_EQ(pair.NowMs(), 60000u);
  }
}

TEST(StartRules, ReceiverFallsBackToChecksumWhenCGoesUnanswered) {
  // 128-byte blocks of 132 bytes, and 1024-byte blocks with the checksum, as lrzsz sends
  // them to a receiver that asked with NAK.
  for (uint16_t protocol : {0, 4}) {
    SCOPED_TRACE(protocol);
    TempDir dir;
    const Bytes data = RandomBytes(2100, 3);
    WriteFile(dir / "a", data);
    MemoryLinePair pair;
    // The sender never sees the receiver's "C" (an old sender that knows only NAK).
    pair.SetFault(Side::kB, [](uint64_t, uint8_t byte) { return testing::ByteFault{.drop = byte == 'C'}; });
    const Outcome outcome = RunPair(pair, protocol, dir / "a", dir / "b");
    EXPECT_EQ(outcome.received, SWCSUCCESSFUL);
    EXPECT_EQ(ReadFile(dir / "b"), Padded(data, IsOneK(protocol)));
    const size_t blocks128 = protocol == 0 ? 17 : 1;  // 2100 = 16 x 128 + 52, or 2 x 1024 + 52
    const size_t blocks1k = protocol == 0 ? 0 : 2;
    // The check length is 1 here: once the receiver has gone over to NAK, the sender must use the
    // checksum. Walking with 2 would lose step with the blocks.
    EXPECT_EQ(FramesIn(pair.Written(Side::kA), 1).size(), blocks128 + blocks1k);
    // Protocol 0 gives 17 x 132 + 2 = 2246 bytes, protocol 4 gives 132 + 2 x 1028 + 2 = 2190. A
    // block sent twice or a CRC in place of the checksum would change the total.
    EXPECT_EQ(pair.Written(Side::kA).size(), blocks128 * 132 + blocks1k * 1028 + 2);  // and EOT twice
    // What the display shows: "CHECKSUM".
    ASSERT_FALSE(outcome.receiverStatus.empty());
    EXPECT_EQ(outcome.receiverStatus.back().blockCheck, kBlockCheckChecksum);
    EXPECT_EQ(outcome.senderStatus.back().blockCheck, kBlockCheckChecksum);
  }
}

TEST(StartRules, PresetChecksumInvitesWithNakAtOnce) {
  TempDir dir;
  MemoryLinePair pair;
  int16_t reason = 0;
  auto receiver = TransferCreateOnLine(pair.B(), 38400, 0, kDirectionReceive, 0, reason, dir / "x");
  // The check has to be set between creation and the start of the engine: creation leaves it
  // unknown, and an unknown check makes the receiver begin with "C". The peer stays silent, so
  // only the first byte written matters.
  receiver->blockCheck = kBlockCheckChecksum;
  pair.Run([](TransferLine&) {}, [&](TransferLine&) { XmodemReceive(*receiver); });
  EXPECT_EQ(pair.Written(Side::kB).front(), kNak);
}

TEST(StartRules, NewContextsTakeTheDefaultStatusFunction) {
  MemoryLinePair pair;
  int16_t reason = 0;
  SetDefaultTransferStatus(RecordStatus);
  auto with = TransferCreateOnLine(pair.A(), 2400, 2, kDirectionSend, 0, reason, "*");
  // Cleared at once, for two reasons: the first context must keep the function it took at
  // creation, and the default belongs to the program, so it would reach contexts of later tests
  // too.
  SetDefaultTransferStatus(nullptr);
  auto without = TransferCreateOnLine(pair.A(), 2400, 2, kDirectionSend, 0, reason, "*");
  ASSERT_TRUE(with->statusFn);
  // target() gives a pointer to the stored function pointer, or null if the std::function holds
  // another type, hence the check before it is dereferenced.
  const auto* bound = with->statusFn.target<int16_t (*)(TransferContext&)>();
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(*bound, &RecordStatus);
  EXPECT_FALSE(without->statusFn);
}

TEST(Streaming, GReceiverServesASenderThatWaitsForAcks) {
  // lrzsz's sx takes "G" for "C": it sends a block and waits for its ACK. Corvane's plain
  // 1K sender does the same; the G receiver must notice and acknowledge.
  TempDir dir;
  const Bytes data = RandomBytes(5000, 15);
  WriteFile(dir / "a", data);
  MemoryLinePair pair;
  int16_t reason = 0;
  // RunPair would give both ends the same protocol; this test needs protocol 4, which waits for
  // ACKs, against the streaming protocol 5.
  auto sender = TransferCreateOnLine(pair.A(), 38400, 4, kDirectionSend, 0, reason, dir / "a");
  auto receiver = TransferCreateOnLine(pair.B(), 38400, 5, kDirectionReceive, 0, reason, dir / "b");
  int16_t sent = -1;
  int16_t received = -1;
  pair.Run([&](TransferLine&) { sent = Xmodem1kSend(*sender); },
           [&](TransferLine&) { received = Xmodem1kGReceive(*receiver); });
  EXPECT_EQ(sent, SWCSUCCESSFUL);
  EXPECT_EQ(received, SWCSUCCESSFUL);
  TransferDestroy(std::move(receiver));
  EXPECT_EQ(ReadFile(dir / "b"), Padded(data, true));
}

TEST(Streaming, LostEndOfBatchAfterACompleteFileStillEndsWell) {
  // lrzsz's sb loses its last block at exit on a pseudo-terminal; here the line drops it.
  TempDir out;
  TempDir in;
  const Bytes data = RandomBytes(3000, 14);
  WriteFile(out / "a.bin", data);
  MemoryLinePair pair;
  // Block 0 (133), two STX blocks (2 x 1029), eight SOH blocks (8 x 133), two EOTs.
  const uint64_t endBlock = 133 + 2 * 1029 + 8 * 133 + 2;
  pair.SetFault(Side::kA, [=](uint64_t index, uint8_t) { return testing::ByteFault{.drop = index >= endBlock}; });
  const Outcome outcome = RunPair(pair, 6, out / "a.bin", in.Path());
  EXPECT_EQ(outcome.received, SWCSUCCESSFUL) << ResultCodeName(outcome.received);
  EXPECT_EQ(outcome.sent, SWCSUCCESSFUL) << ResultCodeName(outcome.sent);
  EXPECT_EQ(ReadFile(in / "a.bin"), data);
}

TEST(StartRules, OneKSenderSendsWholeBlocksThenTheTailIn128) {
  // 5000 bytes = 4 x 1024 + 904: four STX blocks, then eight SOH blocks.
  TempDir dir;
  WriteFile(dir / "a", RandomBytes(5000, 4));
  MemoryLinePair pair;
  const Outcome outcome = RunPair(pair, 1, dir / "a", dir / "b");
  ASSERT_EQ(outcome.sent, SWCSUCCESSFUL);
  const auto frames = FramesIn(pair.Written(Side::kA), 2);
  ASSERT_EQ(frames.size(), 12u);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].header, i < 4 ? 0x02 : 0x01) << i;
    // Without a block 0 the numbers start at 1, and they run on from the 1024-byte blocks into the
    // 128-byte ones. The cast matches the one-byte field.
    EXPECT_EQ(frames[i].number, static_cast<uint8_t>(i + 1)) << i;
  }
}

TEST(Streaming, GSenderNeverWaitsForAcks) {
  TempDir dir;
  WriteFile(dir / "a", RandomBytes(50000, 5));
  MemoryLinePair pair;
  const Outcome outcome = RunPair(pair, 5, dir / "a", dir / "b");
  ASSERT_EQ(outcome.sent, SWCSUCCESSFUL);
  // All the receiver said: the invitation, then NAK and ACK for the two EOTs.
  EXPECT_EQ(pair.Written(Side::kB), (Bytes{'G', kNak, kAck}));
  // 50000 = 48 x 1024 + 848, and 848 bytes need seven blocks of 128. So 55 blocks went out without
  // one ACK between them.
  EXPECT_EQ(FramesIn(pair.Written(Side::kA), 2).size(), 48u + 7u);
}

TEST(Streaming, AnyBadBlockEndsTheTransfer) {
  for (uint16_t protocol : {5, 6}) {
    SCOPED_TRACE(protocol);
    TempDir out;
    TempDir in;
    WriteFile(out / "a.bin", RandomBytes(20000, 6));
    MemoryLinePair pair;
    // Four 1K blocks of 1029 bytes fill bytes 0 to 4115, or 133 to 4248 when block 0 goes first.
    // Byte 5000 is thus in the data of the fifth block for both protocols, and the same file
    // length can be expected from both.
    pair.SetFault(Side::kA, [](uint64_t index, uint8_t) {
      return testing::ByteFault{.flip = static_cast<uint8_t>(index == 5000 ? 0x10 : 0)};
    });
    const bool batch = IsBatchProtocol(protocol);
    const Outcome outcome =
        RunPair(pair, protocol, batch ? out / "*.bin" : out / "a.bin", batch ? in.Path() : in / "a.bin");
    // A streaming sender does not wait for an answer and so cannot repeat a block. The receiver
    // reports the damage itself and cancels, which the sender sees as an abort from the remote
    // end.
    EXPECT_EQ(outcome.received, SWCBADBLOCKCHECK);
    EXPECT_EQ(outcome.sent, SWCREMOTEABORT);
    // What was written before the bad block stays: four good 1024-byte blocks.
    EXPECT_EQ(ReadFile(in / "a.bin").size(), 4096u);
  }
}

// ---------------------------------------------------------------------------------------
// Damage that the acknowledged protocols repair.

TEST(Repair, LostAckMakesARepeatedBlockThatIsAckedAndIgnored) {
  TempDir dir;
  const Bytes data = RandomBytes(3000, 7);
  WriteFile(dir / "a", data);
  MemoryLinePair pair;
  // The receiver's first ACK (its second byte, after "C") never arrives.
  pair.SetFault(Side::kB, [](uint64_t index, uint8_t) { return testing::ByteFault{.drop = index == 1}; });
  const Outcome outcome = RunPair(pair, 4, dir / "a", dir / "b");
  EXPECT_EQ(outcome.received, SWCSUCCESSFUL);
  // The sender, missing its ACK, sends the same block again. If the receiver wrote it a second
  // time, the file would be 1024 bytes too long, so the comparison shows that the repeat was
  // dropped.
  EXPECT_EQ(ReadFile(dir / "b"), Padded(data, true));
  EXPECT_TRUE(SawCode(outcome.receiverStatus, SWCREXMITACKEDBLOCK));
}

struct FaultCase {
  const char* name;
  // Position in the sender's output, counted from 0. Block 0 takes 0 to 132 and block 1 takes 133
  // to 1161, so 134 is the number of block 1, 500 lies in its data, and 1162 is the header of
  // block 2.
  uint64_t index;
  // A flip names the bits to invert: 0x06 turns the header 0x02 into 0x04, which is EOT, and 0x04
  // turns block number 1 into 5. The receiver must not end the file at such a false EOT.
  testing::ByteFault fault;
  int16_t seen;  // a code the receiver shows on the way (0: any)
};

class RepairedFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(RepairedFault, FileArrivesWhole) {
  const FaultCase& row = GetParam();
  TempDir out;
  TempDir in;
  const Bytes data = RandomBytes(6000, 8);
  WriteFile(out / "a.bin", data);
  MemoryLinePair pair;
  pair.SetFault(Side::kA,
                [&](uint64_t index, uint8_t) { return index == row.index ? row.fault : testing::ByteFault{}; });
  const Outcome outcome = RunPair(pair, 2, out / "a.bin", in.Path());
  EXPECT_EQ(outcome.sent, SWCSUCCESSFUL);
  EXPECT_EQ(outcome.received, SWCSUCCESSFUL);
  EXPECT_EQ(ReadFile(in / "a.bin"), data);
  if (row.seen != 0) {
    EXPECT_TRUE(SawCode(outcome.receiverStatus, row.seen)) << ResultCodeName(row.seen);
  }
}

// Byte 133 starts block 1 (after block 0: SOH 0 FF 128 data 2 CRC).
INSTANTIATE_TEST_SUITE_P(Faults, RepairedFault,
                         ::testing::Values(FaultCase{"flipped_data", 500, {.flip = 0x01}, SWCBADBLOCKCHECK},
                                           FaultCase{"dropped_data", 500, {.drop = true}, SWCTIMEDOUT},
                                           FaultCase{"flipped_number", 134, {.flip = 0x04}, SWCBADBLOCKNUMBER},
                                           FaultCase{"header_to_eot", 133, {.flip = 0x06}, 0},
                                           FaultCase{"stall_mid_block", 500, {.delayMs = 1500}, SWCTIMEDOUT},
                                           FaultCase{"garbled_header", 1162, {.flip = 0x40}, SWCBLOCKFRAMINGERROR}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Repair, RandomNoiseEndsIdenticalOrWithACode) {
  for (uint16_t protocol : {0, 4, 2}) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(::testing::Message() << "protocol " << protocol << " seed " << seed);
      TempDir out;
      TempDir in;
      const Bytes data = RandomBytes(40000, seed);
      WriteFile(out / "a.bin", data);
      MemoryLinePair pair;
      for (Side side : {Side::kA, Side::kB}) {
        // The generator is shared through a pointer because the fault function is a std::function
        // and may be copied; a copied generator would repeat its draws. Each direction gets its
        // own seed, so the two noise patterns differ.
        auto rng = std::make_shared<std::mt19937>(seed * 31 + static_cast<int>(side));
        pair.SetFault(side, [rng](uint64_t, uint8_t) {
          std::uniform_int_distribution<int> d(0, 999);
          testing::ByteFault f;
          // One roll in 0 to 999 decides the fate of a byte: 0 drops it, 1 inverts one of its
          // eight bits, 2 doubles it. That is about three damaged bytes in a thousand, in both
          // directions.
          const int roll = d(*rng);
          if (roll == 0) f.drop = true;
          if (roll == 1) f.flip = static_cast<uint8_t>(1u << ((*rng)() % 8));
          if (roll == 2) f.duplicate = true;
          return f;
        });
      }
      const bool batch = IsBatchProtocol(protocol);
      const Outcome outcome = RunPair(pair, protocol, out / "a.bin", batch ? in.Path() : in / "a.bin");
      // Giving up with a code is an accepted end under this much noise, so other results are not
      // checked. What must not happen is a reported success with a file that differs.
      if (outcome.received == SWCSUCCESSFUL) {
        EXPECT_EQ(ReadFile(in / "a.bin"), batch ? data : Padded(data, IsOneK(protocol)));
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Cancels and time-outs.

constexpr uint16_t kCtrlX = 0x2D18;
// What an engine writes when it gives up: four CANs, then five backspaces. A receiver whose
// invitations stay unanswered ends with the same bytes.
const Bytes kCancelSequence = {kCan, kCan, kCan, kCan, 8, 8, 8, 8, 8};

bool EndsWith(const Bytes& bytes, const Bytes& tail) {
  // The size is compared first, because end() - tail.size() would point before the start of a
  // shorter output.
  return bytes.size() >= tail.size() && std::equal(tail.begin(), tail.end(), bytes.end() - tail.size());
}

TEST(Cancel, CtrlXOnTheSenderSendsCancelSequence) {
  TempDir dir;
  WriteFile(dir / "a", RandomBytes(20000, 9));
  MemoryLinePair pair;
  pair.PushKey(Side::kA, 0x1E61, 2);  // "a" is read and dropped
  pair.PushKey(Side::kA, kCtrlX, 4);
  const Outcome outcome = RunPair(pair, 4, dir / "a", dir / "b");
  // The two ends name the same event differently: the side with the key reports a local abort,
  // while its peer sees only the cancel bytes and reports a remote one.
  EXPECT_EQ(outcome.sent, SWCLOCALABORT);
  EXPECT_EQ(outcome.received, SWCREMOTEABORT);
  EXPECT_TRUE(EndsWith(pair.Written(Side::kA), kCancelSequence));
  EXPECT_EQ(outcome.senderStatus.back().lastCode, SWCLOCALABORT);
}

TEST(Cancel, CtrlXInTheMiddleOfABlockIsAbort) {
  TempDir dir;
  WriteFile(dir / "a", RandomBytes(20000, 10));
  MemoryLinePair pair;
  // Block 2 stalls half-way; the key arrives while the receiver waits for the rest.
  pair.SetFault(Side::kA,
                [](uint64_t index, uint8_t) { return testing::ByteFault{.delayMs = index == 1029 + 500 ? 500u : 0u}; });
  // The key is set for position 1029 + 400, a hundred bytes before the delayed byte, so it is
  // already waiting when block 2 stalls. An abort inside a block is reported as SWCABORT, not as
  // the SWCLOCALABORT seen between blocks.
  pair.PushKey(Side::kB, kCtrlX, 1029 + 400);
  const Outcome outcome = RunPair(pair, 4, dir / "a", dir / "b");
  EXPECT_EQ(outcome.received, SWCABORT);
  EXPECT_EQ(outcome.sent, SWCREMOTEABORT);
  EXPECT_TRUE(EndsWith(pair.Written(Side::kB), kCancelSequence));
  EXPECT_EQ(ReadFile(dir / "b").size(), 1024u);  // the good block stays
}

TEST(Cancel, KeyboardIgnoredWithOptionTwo) {
  TempDir dir;
  const Bytes data = RandomBytes(3000, 11);
  WriteFile(dir / "a", data);
  MemoryLinePair pair;
  pair.PushKey(Side::kA, kCtrlX, 2);
  int16_t reason = 0;
  // The option goes to the sender alone, the side that gets the key. Since RunPair passes no
  // options, both contexts are created here.
  auto sender = TransferCreateOnLine(pair.A(), 38400, 4, kDirectionSend, kOptionNoKeyboardCancel, reason, dir / "a");
  auto receiver = TransferCreateOnLine(pair.B(), 38400, 4, kDirectionReceive, 0, reason, dir / "b");
  int16_t sent = -1;
  int16_t received = -1;
  pair.Run([&](TransferLine&) { sent = Xmodem1kSend(*sender); },
           [&](TransferLine&) { received = Xmodem1kReceive(*receiver); });
  EXPECT_EQ(sent, SWCSUCCESSFUL);
  EXPECT_EQ(received, SWCSUCCESSFUL);
}

// A peer that writes `bytes` once it has read its first byte.
std::function<void(TransferLine&)> AnswerWith(Bytes bytes) {
  // The returned function holds its own copy of the bytes, so it can be stored in a table row and
  // run later. Its first read waits for the invitation, up to 30 s of virtual time.
  return [bytes](TransferLine& line) {
    line.ReadByte(30000);
    line.Write(bytes);
    // The peer goes on reading until the line has been quiet for two seconds, so it takes in what
    // the engine still writes and stays connected meanwhile. A negative result is the time-out.
    while (line.ReadByte(2000) >= 0) {
    }
  };
}

TEST(Cancel, PeerCancelsOrFallsSilent) {
  struct Row {
    const char* name;
    uint16_t direction;
    std::function<void(TransferLine&)> peer;
    int16_t expected;
    uint64_t maxMs;
    uint32_t speed = 38400;  // the waits grow on a slow line; the tries do not
  };
  // A sender that sends its first block and then nothing, still connected.
  const auto silentAfterOneBlock = [](TransferLine& l) {
    l.ReadByte(30000);
    Bytes block(1029);
    // FrameBlock returns the length it used, and the buffer is cut to that. With the CRC chosen by
    // the last argument, 1024 data bytes fill the 1029 exactly.
    block.resize(xymodem::FrameBlock(block, 1, Bytes(1024, 'x'), true));
    l.Write(block);
    // The 60 s wait is longer than the engine's pause between two tries, so the peer outlasts the
    // retries and the engine has to end by its own limit.
    while (l.ReadByte(60000) >= 0) {
    }
  };
  const Bytes startThenCancel = {'C', kCan, kCan};
  // The rows cover both directions. Two CANs count as a cancel, while a single one may be line
  // noise, so the receiver goes on asking until it times out. The times are upper bounds in
  // virtual milliseconds, higher for 2400 bit/s because the block time-out grows there.
  const std::vector<Row> rows = {
      {"receiver_cancels_sender", kDirectionSend,
       [](TransferLine& l) {
         l.Write(Bytes{'C', kCan, kCan});
         while (l.ReadByte(2000) >= 0) {
         }
       },
       SWCREMOTEABORT, 5000},
      {"sender_cancels_receiver", kDirectionReceive, AnswerWith({kCan, kCan}), SWCREMOTEABORT, 5000},
      {"one_can_is_noise", kDirectionReceive, AnswerWith({kCan}), SWCTIMEDOUT, 61000},
      {"receiver_never_invites", kDirectionSend, [](TransferLine&) {}, SWCNOREMOTERESPONSE, 80000},
      {"receiver_goes_silent", kDirectionSend, [](TransferLine& l) { l.Write(Bytes{'C'}); }, SWCTIMEDOUT, 81000},
      {"sender_never_starts", kDirectionReceive, [](TransferLine&) {}, SWCTIMEDOUT, 60000},
      {"sender_goes_silent_after_a_block", kDirectionReceive, silentAfterOneBlock, SWCTIMEDOUT, 90000},
      {"sender_goes_silent_after_a_block_at_2400", kDirectionReceive, silentAfterOneBlock, SWCTIMEDOUT, 130000, 2400},
      {"receiver_goes_silent_at_2400", kDirectionSend, [](TransferLine& l) { l.Write(Bytes{'C'}); }, SWCTIMEDOUT,
       110000, 2400},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteFile(dir / "a", RandomBytes(4000, 12));
    MemoryLinePair pair;
    int16_t reason = 0;
    // The engine under test sits on side A in both directions, and the scripted peer takes side B.
    // The sending rows use the file written above; the receiving rows get a name that does not
    // exist yet.
    auto context = TransferCreateOnLine(pair.A(), row.speed, 4, row.direction, 0, reason,
                                        row.direction == kDirectionSend ? dir / "a" : dir / "b");
    ASSERT_TRUE(context);
    int16_t result = 0;
    uint64_t endMs = 0;  // the engine's end (a silent peer may wait on after it)
    pair.Run(
        [&](TransferLine&) {
          result = EngineFor(4, row.direction)(*context);
          endMs = pair.NowMs();
        },
        row.peer);
    EXPECT_EQ(result, row.expected) << ResultCodeName(result);
    EXPECT_LE(endMs, row.maxMs);
  }
}

TEST(Cancel, CarrierLossEndsWhenWatched) {
  TempDir dir;
  WriteFile(dir / "a", RandomBytes(20000, 13));
  MemoryLinePair pair;
  pair.DropCarrier(Side::kA, 3);
  int16_t reason = 0;
  // The option 1 makes the sender watch the carrier. The receiver has no such option, and its
  // result is left unchecked, as it merely loses its peer.
  auto sender = TransferCreateOnLine(pair.A(), 38400, 4, kDirectionSend, 1, reason, dir / "a");
  auto receiver = TransferCreateOnLine(pair.B(), 38400, 4, kDirectionReceive, 0, reason, dir / "b");
  int16_t sent = 0;
  pair.Run([&](TransferLine&) { sent = Xmodem1kSend(*sender); }, [&](TransferLine&) { Xmodem1kReceive(*receiver); });
  EXPECT_EQ(sent, SWCNOCARRIER);
}

TEST(ReceivedSize, BatchFileEndingShortOfItsSizeIsNoSuccess) {
  // The sender announces 300 bytes but sends one 128-byte block and EOT.
  TempDir in;
  MemoryLinePair pair;
  int16_t reason = 0;
  auto receiver = TransferCreateOnLine(pair.A(), 38400, 2, kDirectionReceive, 0, reason, in.Path());
  int16_t result = 0;
  pair.Run([&](TransferLine&) { result = YmodemBatchReceive(*receiver); },
           [](TransferLine& line) {
             auto frame = [&](uint8_t n, Bytes payload) {
               // A short payload is filled with zeros to a whole 128-byte block, which with
               // header, two number bytes and CRC makes the 133 bytes of the frame. In block 0
               // these zeros also end the size text.
               payload.resize(128, 0);
               Bytes f(133);
               xymodem::FrameBlock(f, n, payload, true);
               line.Write(f);
             };
             line.ReadByte(5000);
             // Block 0 carries the name "s", a NUL and the size as decimal digits.
             frame(0, Bytes{'s', 0, '3', '0', '0'});
             // Block 0 gets two answers, an ACK and then a new invitation for the data, hence two
             // reads; with one, the script would run a byte ahead of the receiver from here on.
             line.ReadByte(5000);
             line.ReadByte(5000);
             frame(1, Bytes(128, 'z'));
             line.ReadByte(5000);
             // The first EOT is answered with NAK and has to be sent again before the receiver
             // takes it as the end of the file.
             line.Write(Bytes{kEot});
             line.ReadByte(5000);
             line.Write(Bytes{kEot});
             while (line.ReadByte(2000) >= 0) {
             }
           });
  // 128 of the announced 300 bytes arrived, so an orderly EOT is not enough for success. The part
  // that did arrive is kept at its true length, not filled up to 300.
  EXPECT_EQ(result, SWCEOTDETECTED);
  EXPECT_EQ(ReadFile(in / "s").size(), 128u);
}

// ---------------------------------------------------------------------------------------
// Block 0.

TEST(YmodemHeader, ParsesWhatSendersWrite) {
  struct Row {
    const char* name;
    std::string block;
    std::string file;
    std::optional<uint64_t> size;
    uint64_t mtime;
  };
  // The length is given because the text contains NULs, where the constructor from a plain C
  // string would stop, after "esc.bin". The block is then filled with zeros to 128 bytes.
  std::string sb(
      "esc.bin\0"
      "20000 15312444617 100644 0 1 20000\0",
      44);
  sb.resize(128, '\0');
  sb[126] = 0x9D;  // lrzsz's record count after the info string
  // The time is written in octal, so the expected value is an octal literal with the same digits.
  // A size that is absent or not a number must come back as nullopt, which is not the same as an
  // announced size of 0.
  const std::vector<Row> rows = {
      {"lrzsz_sb", sb, "esc.bin", 20000, 015312444617},
      {"name_only", std::string("f.txt\0\0", 7), "f.txt", std::nullopt, 0},
      {"size_only",
       std::string("f.txt\0"
                   "12\0",
                   9),
       "f.txt", 12, 0},
      {"end_of_batch", std::string(128, '\0'), "", std::nullopt, 0},
      {"junk_size", std::string("f\0x12\0", 6), "f", std::nullopt, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto info = ParseYmodemHeader(Bytes(row.block.begin(), row.block.end()));
    // The block that ends a batch is valid as well: it parses, with an empty name. Only a block
    // that cannot be read as a header gives no result.
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, row.file);
    EXPECT_EQ(info->size, row.size);
    EXPECT_EQ(info->mtime, row.mtime);
  }
  EXPECT_FALSE(ParseYmodemHeader(Bytes(128, 'a')));  // no NUL at all
}

TEST(YmodemHeader, LongNamesTakeA1024ByteBlock) {
  EXPECT_EQ(BuildYmodemHeader({"a.txt", 5, 0})->size(), 128u);
  EXPECT_EQ(BuildYmodemHeader({std::string(200, 'n'), 5, 0})->size(), 1024u);
  // The time 8 is chosen well for a round trip: in octal it is written "10", so a builder and a
  // parser that disagreed on the base would not give 8 back.
  const auto built = BuildYmodemHeader({"a.txt", 1234, 8});
  const auto parsed = ParseYmodemHeader(*built);
  EXPECT_EQ(parsed->name, "a.txt");
  EXPECT_EQ(parsed->size, 1234u);
  EXPECT_EQ(parsed->mtime, 8u);
}

// ---------------------------------------------------------------------------------------
// Creation and the port's settings, on a real port over a pseudo-terminal.

struct PtyPort {
  int master = -1;
  PortHandle port;
  // A failure at any step leaves the port null and the object still fit for destruction, so a test
  // should check the port before it uses it.
  PtyPort(uint32_t rxQueue) {
    int slave = -1;
    char name[128];
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    ::close(slave);
    int16_t reason = 0;
    auto device = TtyDevice::Open(name, reason);
    if (device) port = CommOpenDevice(std::move(device), rxQueue, 4096);
  }
  ~PtyPort() {
    // The port is released by hand because members are destroyed after the destructor's body:
    // otherwise the master end would be closed while the port was still open on the other end.
    port.reset();
    if (master >= 0) ::close(master);
  }
};

TEST(Create, FailuresComeBackAsCodes) {
  TempDir dir;
  WriteFile(dir / "a", Bytes(10, 1));
  struct Row {
    const char* name;
    uint32_t rxQueue;
    uint16_t protocol;
    uint16_t direction;
    std::string file;
    int16_t expected;
  };
  // The limit for the queue is one whole block with its CRC: 1029 bytes for 1K and 133 for
  // 128-byte blocks, so 1028 is one too few. An expected 0 means that creation succeeds, as for
  // the batch sender whose pattern matches nothing.
  const std::vector<Row> rows = {
      {"queue_too_small_1k", 1028, 4, kDirectionReceive, dir / "b", SWCRECEIVEQUEUETOOSMALL},
      {"queue_holds_1k", 1029, 4, kDirectionReceive, dir / "b", 0},
      {"queue_holds_128", 133, 0, kDirectionReceive, dir / "b", 0},
      {"missing_file", 4096, 0, kDirectionSend, dir / "missing", SWCUNABLETOOPENFILE},
      {"unwritable", 4096, 0, kDirectionReceive, dir / "no/such/dir", SWCUNABLETOOPENFILE},
      {"batch_opens_nothing", 4096, 2, kDirectionSend, dir / "*.nothing", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PtyPort pty(row.rxQueue);
    ASSERT_TRUE(pty.port);
    int16_t reason = 0;
    auto context = TransferCreate(*pty.port, row.protocol, row.direction, 0, reason, row.file);
    EXPECT_EQ(context == nullptr, row.expected != 0);
    if (!context) {
      EXPECT_EQ(reason, row.expected);
      continue;
    }
    EXPECT_EQ(context->blockSize, row.protocol == 0 ? 128 : 1024);
    // Creation does not settle the check; CRC or checksum is decided when the engines exchange the
    // first invitation.
    EXPECT_EQ(context->blockCheck, kBlockCheckUnknown);
    EXPECT_EQ(context->retryLimit, 10);
    EXPECT_EQ(TransferDestroy(std::move(context)), 0);
  }
}

TEST(Create, SingleFileSendTakesTheFileLength) {
  TempDir dir;
  WriteFile(dir / "a", Bytes(3000, 1));
  PtyPort pty(4096);
  int16_t reason = 0;
  auto context = TransferCreate(*pty.port, 4, kDirectionSend, 0, reason, dir / "a");
  ASSERT_TRUE(context);
  EXPECT_EQ(context->fileSize, 3000u);
  EXPECT_EQ(context->bytesLeft, 3000u);
  // The count is in units of the full block size, rounded up: 3000 / 1024 gives 3. It is not the
  // number of blocks on the line, where the tail goes out in 128-byte blocks.
  EXPECT_EQ(context->blocksInFile, 3u);
}

TEST(Create, PortSettingsAreSetForTheTransferAndPutBack) {
  TempDir dir;
  PtyPort pty(4096);
  ASSERT_TRUE(pty.port);
  // These settings are wrong for a binary transfer on purpose: seven data bits would lose the top
  // bit, and XON/XOFF would take two byte values out of the data. They have to be set before
  // creation, which replaces them.
  ASSERT_EQ(ConfigureLine(*pty.port, 2400, kParityEven, 7, 1), 0);
  SetXonXoff(*pty.port, 1);
  SetDcdFlow(*pty.port, 1);
  int16_t reason = 0;
  auto context = TransferCreate(*pty.port, 1, kDirectionReceive, 0, reason, dir / "b");
  ASSERT_TRUE(context);
  EXPECT_EQ(GetLineSettings(*pty.port).parity, kParityNone);
  EXPECT_EQ(GetLineSettings(*pty.port).dataBits, 8);
  EXPECT_FALSE(XonXoffEnabled(*pty.port));
  EXPECT_FALSE(DcdFlowEnabled(*pty.port));
  EXPECT_EQ(context->blockTimeout, 12);  // 1024 bytes at 2400 bit/s
  // Destroying the context puts the settings back, even though no engine ran, so the checks below
  // need nothing but this call.
  TransferDestroy(std::move(context));
  EXPECT_EQ(GetLineSettings(*pty.port).parity, kParityEven);
  EXPECT_EQ(GetLineSettings(*pty.port).dataBits, 7);
  EXPECT_TRUE(XonXoffEnabled(*pty.port));
  EXPECT_TRUE(DcdFlowEnabled(*pty.port));
}

// The values fit three times the time of a block at ten bits a byte, cut to whole seconds, with 8
// as the least: 1024 x 30 / 2400 = 12.8 gives 12, at 300 bit/s 102.4 gives 102, and 128 x 30 /
// 2400 = 1.6 is raised to 8.
TEST(Create, BlockTimeoutFormula) {
  EXPECT_EQ(BlockTimeoutSeconds(1024, 2400), 12);
  EXPECT_EQ(BlockTimeoutSeconds(128, 2400), 8);
  EXPECT_EQ(BlockTimeoutSeconds(1024, 300), 102);
  EXPECT_EQ(BlockTimeoutSeconds(1024, 115200), 8);
}

}  // namespace
}  // namespace corvane
