// ZMODEM against lrzsz over a real pseudo-terminal (lrzsz behind a socketpair, see
// noisy_relay): Corvane receiving from sz with its options, Corvane sending to rz with its
// options, crash recovery, and the fault table with seeded line noise in both directions and
// with Corvane on both sides. Every row compares the files byte for byte.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/result_codes.h"
#include "protocols/zmodem_context.h"
#include "zmodem_test_support.h"

namespace corvane {
namespace {

using testing::EscapeHeavyBytes;
using testing::FileExists;
using testing::FileMtime;
using testing::OpenLinePort;
using testing::RandomBytes;
using testing::ReadFile;
using testing::Relay;
using testing::ScratchDir;
using testing::SetFileMtime;
using testing::WriteFile;

// Set by WriteSources on each source. It lies far in the past, so an arrived file with this date
// got it from the sender, not from being written just now.
constexpr int64_t kMtime = 1500000000;

// kRandom is evenly spread bytes; kEscapes draws about 8 bytes in 10 from the fixed list in
// EscapeHeavyBytes.
enum class Shape { kRandom, kEscapes };
struct FileSpec {
  std::string name;
  size_t size;
  Shape shape = Shape::kRandom;
};

// The same size, shape and seed give the same bytes on each run, so a failing row can be repeated.
std::vector<uint8_t> Content(const FileSpec& file, uint32_t seed) {
  return file.shape == Shape::kRandom ? RandomBytes(file.size, seed) : EscapeHeavyBytes(file.size, seed);
}

// The messages the engine showed, in order (the status function is a plain function).
std::mutex gMessagesMutex;
// Shared by every transfer in the process, because RecordStatus has no Outcome to write to.
// ReceiveFrom and SendTo empty it before a transfer and collect from it afterwards.
std::vector<std::string> gMessages;
// Copies the text out and then resets context.message, so a later message event without new text
// adds nothing. It returns 1 for every event, recorded or not.
int16_t RecordStatus(ZmodemContext& context, uint16_t event) {
  if (event == kZmodemEventMessage && context.message) {
    std::lock_guard lock(gMessagesMutex);
    gMessages.push_back(*context.message);
    context.message.reset();
  }
  return 1;
}
// The exchange hands over the list and leaves an empty one in a single step under the lock, so one
// call serves both to clear and to collect.
std::vector<std::string> TakeMessages() {
  std::lock_guard lock(gMessagesMutex);
  return std::exchange(gMessages, {});
}
// Matches a whole message, not a part of one: "Successful" is not found inside a longer text.
bool Showed(const std::vector<std::string>& messages, const std::string& text) {
  return std::find(messages.begin(), messages.end(), text) != messages.end();
}

// The defaults are what a caller gets when the port or the context could not be opened; an EXPECT
// has already failed by then.
struct Outcome {
  int16_t code = 0;
  int peerStatus = -1;
  std::vector<std::string> messages;
};

// Corvane receives into `into` from `command` run in `from`.
Outcome ReceiveFrom(const ScratchDir& scratch, const std::string& from, const std::string& into,
                    const std::vector<std::string>& command, const std::vector<std::string>& noise = {}) {
  const std::string link = scratch / "line";
  // The relay has to come first: its constructor waits for the link that OpenLinePort then opens.
  // On an early return its destructor stops the process.
  Relay relay(link, from, noise, command);
  Outcome outcome;
  PortHandle port = OpenLinePort(link);
  EXPECT_TRUE(port);
  if (!port) return outcome;
  int16_t rc = 0;
  // The 0 goes with ZmodemReceive and a directory as the last argument; SendTo passes 1 and a file
  // pattern instead.
  ZmodemHandle context = ZmodemCreate(*port, 0, kZmodemOptionNoKeyboardCancel, rc, into);
  EXPECT_TRUE(context);
  if (!context) return outcome;
  context->statusFn = RecordStatus;
  // Drops whatever an earlier transfer left, so the outcome holds the messages of this one only.
  TakeMessages();
  outcome.code = ZmodemReceive(*context);
  // The context was created on *port, so it goes before the port does. Relay::Wait has no time
  // limit and is called only after this side has let go of the line.
  ZmodemDestroy(std::move(context));
  CommClose(std::move(port), 0);
  // This is the exit status of the relay process, the child that Relay forked, and the tests read
  // it as the result of sz or rz.
  outcome.peerStatus = relay.Wait();
  outcome.messages = TakeMessages();
  return outcome;
}

// Corvane sends `pattern` to `command` run in `into`.
Outcome SendTo(const ScratchDir& scratch, const std::string& pattern, const std::string& into,
               const std::vector<std::string>& command, const std::vector<std::string>& noise = {}) {
  const std::string link = scratch / "line";
  // Same order as in ReceiveFrom: relay, port, context, transfer, and then context, port and relay
  // again on the way out.
  Relay relay(link, into, noise, command);
  Outcome outcome;
  PortHandle port = OpenLinePort(link);
  EXPECT_TRUE(port);
  if (!port) return outcome;
  int16_t rc = 0;
  // `rc` is printed with the failure below, since a null context alone does not say why the
  // pattern or the port was refused.
  ZmodemHandle context = ZmodemCreate(*port, 1, kZmodemOptionNoKeyboardCancel, rc, pattern);
  EXPECT_TRUE(context) << rc;
  if (!context) return outcome;
  context->statusFn = RecordStatus;
  TakeMessages();
  outcome.code = ZmodemSend(*context);
  ZmodemDestroy(std::move(context));
  CommClose(std::move(port), 0);
  outcome.peerStatus = relay.Wait();
  outcome.messages = TakeMessages();
  return outcome;
}

// The two directories of a transfer inside `scratch`: what is sent and where it arrives.
std::pair<std::string, std::string> MakeFromAndInto(const ScratchDir& scratch) {
  std::string from = scratch / "from";
  std::string into = scratch / "into";
  ::mkdir(from.c_str(), 0755);
  ::mkdir(into.c_str(), 0755);
  return {from, into};
}

// Writes each file into `dir` with its content for seeds counted up from `firstSeed`, dated kMtime.
void WriteSources(const std::string& dir, const std::vector<FileSpec>& files, uint32_t firstSeed) {
  // Each file gets its own seed: from a first seed of 1, one.bin to four.bin use 1 to 4. With one
  // shared seed a shorter random file would be the start of a longer one, and mixed-up contents
  // would be harder to notice.
  uint32_t seed = firstSeed;
  for (const FileSpec& file : files) {
    WriteFile(dir + "/" + file.name, Content(file, seed++));
    // Has to follow the write, which would stamp the file with the present time again.
    SetFileMtime(dir + "/" + file.name, kMtime);
  }
}

class ZmodemInterop : public ::testing::Test {
 protected:
  // GTEST_SKIP in SetUp keeps the test body from running, so no relay is started on a machine
  // without the programs.
  void SetUp() override {
    if (!testing::HaveLrzsz()) GTEST_SKIP() << "lrzsz is not installed";
  }
};

// --- Corvane receiving from sz ------------------------------------------------------------

// A row of files sent with lrzsz options.
struct FilesRow {
  // Becomes the last part of the test's name, so it must be unique within its table and hold only
  // letters, digits and underscores.
  const char* name;
  // Passed to sz or rz right after "-q"; for sz the file names follow them.
  std::vector<std::string> options;
  std::vector<FileSpec> files;
};

// The parameter interface is added separately because ZmodemInterop already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class ReceiveFromSz : public ZmodemInterop, public ::testing::WithParamInterface<FilesRow> {};

// Sends all files of the row in one session and checks the code, the peer's exit status, the final
// message and then each file's content and date.
TEST_P(ReceiveFromSz, FilesArriveIdentical) {
  const FilesRow& row = GetParam();
  ScratchDir scratch("zrx");
  const auto [from, into] = MakeFromAndInto(scratch);
  std::vector<std::string> command = {"sz", "-q"};
  command.insert(command.end(), row.options.begin(), row.options.end());
  WriteSources(from, row.files, 1);
  // Bare names are enough, because the relay runs sz inside `from`.
  for (const FileSpec& file : row.files) command.push_back(file.name);
  const Outcome outcome = ReceiveFrom(scratch, from, into, command);
  EXPECT_EQ(outcome.code, SWCSUCCESSFUL);
  EXPECT_EQ(outcome.peerStatus, 0);
  EXPECT_TRUE(Showed(outcome.messages, "Successful"));
  for (const FileSpec& file : row.files) {
    SCOPED_TRACE(file.name);
    EXPECT_EQ(ReadFile(into + "/" + file.name), ReadFile(from + "/" + file.name));
    // This also proves that empty.bin arrived: ReadFile returns no bytes for a missing file just
    // as for an empty one, but FileMtime returns -1 for a missing file.
    EXPECT_EQ(FileMtime(into + "/" + file.name), kMtime);
  }
}

// The batch sizes 1, 1024 and 1025 lie below, at and just past 1024 bytes, the usual length of a
// ZMODEM data subpacket. 2 << 20 is 2 MiB and 32 << 20 is 32 MiB.
const FilesRow kFromSzRows[] = {
    {"plain", {}, {{"a.bin", 100000}}},
    {"escape_all", {"-e"}, {{"esc.bin", 300000, Shape::kEscapes}}},
    {"crc16", {"-o"}, {{"o.bin", 200000}}},
    {"subpackets_8k", {"-8"}, {{"big.bin", 2 << 20}}},
    {"window_4096", {"-w", "4096"}, {{"w.bin", 300000}}},
    {"batch", {}, {{"one.bin", 1}, {"two.bin", 1024}, {"three.bin", 1025}, {"four.bin", 70000, Shape::kEscapes}}},
    {"empty_file", {}, {{"empty.bin", 0}}},
    {"random_32m", {}, {{"r32.bin", 32 << 20}}},
    {"escapes_32m", {}, {{"e32.bin", 32 << 20, Shape::kEscapes}}},
};
// The lambda puts the row's name in place of an index, giving names such as
// Sz/ReceiveFromSz.FilesArriveIdentical/plain to filter by.
INSTANTIATE_TEST_SUITE_P(Sz, ReceiveFromSz, ::testing::ValuesIn(kFromSzRows),
                         [](const auto& info) { return std::string(info.param.name); });

// --- sz file-management options against an existing file -----------------------------

struct ManagementRow {
  const char* name;
  std::vector<std::string> options;
  // The file here is never replaced or appended to: it stays, and the one offered is skipped
  // or saved beside it.
  enum Expect { kKept, kBeside } expect;
};

class SzManagement : public ZmodemInterop, public ::testing::WithParamInterface<ManagementRow> {};

// Offers f.bin where a different f.bin already exists and checks that no sz option gets the old
// one changed.
TEST_P(SzManagement, ExistingFileStaysAsItWas) {
  const ManagementRow& row = GetParam();
  ScratchDir scratch("zmg");
  const auto [from, into] = MakeFromAndInto(scratch);
  const std::vector<uint8_t> incoming = RandomBytes(5000, 7);
  // Shorter than the 5000 bytes offered, so by size alone it could be a partial download. Only its
  // content shows that it is not the start of `incoming`.
  const std::vector<uint8_t> old = {'o', 'l', 'd', '!'};
  WriteFile(from + "/f.bin", incoming);
  WriteFile(into + "/f.bin", old);
  std::vector<std::string> command = {"sz", "-q"};
  command.insert(command.end(), row.options.begin(), row.options.end());
  command.push_back("f.bin");
  const Outcome outcome = ReceiveFrom(scratch, from, into, command);
  // A file left out ends the session with its reason rather than "Successful".
  EXPECT_EQ(outcome.code, row.expect == ManagementRow::kKept ? SWCFILEEXISTS : SWCSUCCESSFUL);
  // Leaving the file out is no error for sz: it ends with 0 in both kinds of row.
  EXPECT_EQ(outcome.peerStatus, 0);
  // Checked before the switch because it holds for both expectations.
  EXPECT_EQ(ReadFile(into + "/f.bin"), old);
  switch (row.expect) {
    case ManagementRow::kKept:
      EXPECT_TRUE(Showed(outcome.messages, "File Exists"));
      // A skipped file must not turn up under the next free name either.
      EXPECT_FALSE(std::filesystem::exists(into + "/f.bin.1"));
      break;
    case ManagementRow::kBeside:
      // The offered file goes to the old name with ".1" added, and it must be complete there.
      EXPECT_EQ(ReadFile(into + "/f.bin.1"), incoming);
      break;
  }
}

// Only -p makes Corvane leave the offered file out. The other four rows, the requests to overwrite
// and to append among them, end with f.bin untouched and the download in f.bin.1.
const ManagementRow kManagementRows[] = {
    {"none", {}, ManagementRow::kBeside},       {"clobber_not_followed", {"-y"}, ManagementRow::kBeside},
    {"protect", {"-p"}, ManagementRow::kKept},  {"append_not_followed", {"-+"}, ManagementRow::kBeside},
    {"rename", {"-E"}, ManagementRow::kBeside},
};
INSTANTIATE_TEST_SUITE_P(Sz, SzManagement, ::testing::ValuesIn(kManagementRows),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Crash recovery, receiving -------------------------------------------------------------

struct ResumeRow {
  const char* name;
  // Empty in one row, where the resume must come from the receiver's own decision instead of a
  // request by sz.
  std::vector<std::string> options;  // of sz
  // What lies in `into` before the transfer, measured against a source of 1000000 bytes: its first
  // 300000, 300000 unrelated ones, 1500000 unrelated ones, or all of it.
  enum Local { kGoodPrefix, kWrongPrefix, kLonger, kComplete } local;
};

class ReceiveResume : public ZmodemInterop, public ::testing::WithParamInterface<ResumeRow> {};

// Puts one of four local files in the way of r.bin and checks where the download ends up and
// whether it was reported as a recovery.
TEST_P(ReceiveResume, EndsIdentical) {
  const ResumeRow& row = GetParam();
  ScratchDir scratch("zrs");
  const auto [from, into] = MakeFromAndInto(scratch);
  const std::vector<uint8_t> source = RandomBytes(1000000, 11);
  WriteFile(from + "/r.bin", source);
  std::vector<uint8_t> local;
  switch (row.local) {
    case ResumeRow::kGoodPrefix:
      local.assign(source.begin(), source.begin() + 300000);
      break;
    case ResumeRow::kWrongPrefix:
      // As long as the good prefix, so the length cannot tell the two apart; only comparing
      // content can.
      local = RandomBytes(300000, 99);
      break;
    case ResumeRow::kLonger:
      // With 1500000 bytes against 1000000 offered, this cannot be the start of the source
      // whatever it contains.
      local = RandomBytes(1500000, 98);
      break;
    case ResumeRow::kComplete:
      // Nothing is left to transfer here, yet the case still counts as a resume and must report
      // one.
      local = source;
      break;
  }
  WriteFile(into + "/r.bin", local);
  std::vector<std::string> command = {"sz", "-q"};
  command.insert(command.end(), row.options.begin(), row.options.end());
  command.push_back("r.bin");
  const Outcome outcome = ReceiveFrom(scratch, from, into, command);
  EXPECT_EQ(outcome.code, SWCSUCCESSFUL);
  EXPECT_EQ(outcome.peerStatus, 0);
  // True only where the local bytes are the start of the source, including the whole of it.
  const bool resumes = row.local == ResumeRow::kGoodPrefix || row.local == ResumeRow::kComplete;
  // A file here that is not the start of the one offered stays; the download goes beside it.
  EXPECT_EQ(ReadFile(into + "/r.bin"), resumes ? source : local);
  if (!resumes) {
    EXPECT_EQ(ReadFile(into + "/r.bin.1"), source);
  }
  // Compared as equal to `resumes`, so the message must be missing when the download went beside
  // the old file, not just present when it resumed.
  EXPECT_EQ(Showed(outcome.messages, "Crash Recovery"), resumes);
}

const ResumeRow kResumeRows[] = {
    {"sender_asks_good_prefix", {"-r"}, ResumeRow::kGoodPrefix},
    {"receiver_decides_good_prefix", {}, ResumeRow::kGoodPrefix},
    {"wrong_prefix_kept", {"-r"}, ResumeRow::kWrongPrefix},
    {"longer_local_file_kept", {"-r"}, ResumeRow::kLonger},
    {"complete_copy", {"-r"}, ResumeRow::kComplete},
};
INSTANTIATE_TEST_SUITE_P(Sz, ReceiveResume, ::testing::ValuesIn(kResumeRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Corvane killed half way through a download, then started again against a fresh sz.
TEST_F(ZmodemInterop, KilledHalfWayResumesAtThePartialLength) {
  ScratchDir scratch("zkill");
  const auto [from, into] = MakeFromAndInto(scratch);
  const std::vector<uint8_t> source = RandomBytes(6 << 20, 17);
  WriteFile(from + "/k.bin", source);
  {
    // The block ends this relay, and the first sz with it, before ReceiveFrom starts another on
    // the same link name.
    Relay relay(scratch / "line", from, {}, {"sz", "-q", "k.bin"});
    const pid_t child = ::fork();
    // The child ends through _exit, which runs no destructors. Otherwise its copies of `relay` and
    // `scratch` would signal the relay and delete the directory that the parent still uses.
    if (child == 0) {
      PortHandle port = OpenLinePort(scratch / "line");
      int16_t rc = 0;
      ZmodemHandle context = port ? ZmodemCreate(*port, 0, kZmodemOptionNoKeyboardCancel, rc, into) : nullptr;
      if (context) ZmodemReceive(*context);
      ::_exit(0);
    }
    // Waiting on the file growing: it is what the test is about.
    struct stat st {};
    // Looks once a millisecond, 60000 times at most, and stops as soon as 1 MiB of the 6 MiB is on
    // disk.
    for (int i = 0; i < 60000; ++i) {
      if (::stat((into + "/k.bin").c_str(), &st) == 0 && st.st_size >= (1 << 20)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, SIGKILL);
    // Reaping the child makes sure that it is gone, so the length read below can no longer change.
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  const size_t partial = ReadFile(into + "/k.bin").size();
  // These two checks keep the test meaningful: with nothing written, or with the whole file
  // already there, the second run would have no partial download to continue.
  ASSERT_GT(partial, 0u);
  ASSERT_LT(partial, source.size());
  const Outcome outcome = ReceiveFrom(scratch, from, into, {"sz", "-q", "k.bin"});
  EXPECT_EQ(outcome.code, SWCSUCCESSFUL);
  EXPECT_EQ(ReadFile(into + "/k.bin"), source);
  EXPECT_TRUE(Showed(outcome.messages, "Crash Recovery"));
}

// --- Corvane sending to rz -----------------------------------------------------------------

class SendToRz : public ZmodemInterop, public ::testing::WithParamInterface<FilesRow> {};

// The reverse of ReceiveFromSz, with the same row type. rz is given no names, as it takes them
// from the sender.
TEST_P(SendToRz, FilesArriveIdentical) {
  const FilesRow& row = GetParam();
  ScratchDir scratch("ztx");
  const auto [from, into] = MakeFromAndInto(scratch);
  // Seeds start at 21 here, so the contents differ from those sent in the receiving tests.
  WriteSources(from, row.files, 21);
  std::vector<std::string> command = {"rz", "-q"};
  command.insert(command.end(), row.options.begin(), row.options.end());
  // No shell is involved, so Corvane itself has to expand the pattern. Every name in the rows has
  // a dot and is therefore matched.
  const Outcome outcome = SendTo(scratch, from + "/*.*", into, command);
  EXPECT_EQ(outcome.code, SWCSUCCESSFUL);
  EXPECT_EQ(outcome.peerStatus, 0);
  for (const FileSpec& file : row.files) {
    // Files arrive under lower-case names: ONE.BIN in `from` is looked for as one.bin in `into`.
    std::string lower = file.name;
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char may hold.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    SCOPED_TRACE(lower);
    EXPECT_EQ(ReadFile(into + "/" + lower), ReadFile(from + "/" + file.name));
    // For empty.bin this is the check that fails if the file never arrived, as in ReceiveFromSz.
    EXPECT_EQ(FileMtime(into + "/" + lower), kMtime);
  }
}

// The batch mixes upper, mixed and lower case with the sizes 0, 1, 1024 and 1025, so an empty file
// has to pass within a longer session.
const FilesRow kToRzRows[] = {
    {"plain", {}, {{"a.bin", 100000}}},
    {"escape_all", {"-e"}, {{"esc.bin", 300000, Shape::kEscapes}}},
    {"batch_lower_cased", {}, {{"ONE.BIN", 1}, {"Two.bin", 1024}, {"three.bin", 1025}, {"empty.bin", 0}}},
    {"random_32m", {}, {{"r32.bin", 32 << 20}}},
    {"escapes_32m", {}, {{"e32.bin", 32 << 20, Shape::kEscapes}}},
};
INSTANTIATE_TEST_SUITE_P(Rz, SendToRz, ::testing::ValuesIn(kToRzRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Gives rz the first 300000 of 1000000 bytes and -r. If Corvane continued from any other offset
// than the one rz asks for, the joined file would differ from the source.
TEST_F(ZmodemInterop, SendToRzResumesPartialFile) {
  ScratchDir scratch("ztr");
  const auto [from, into] = MakeFromAndInto(scratch);
  const std::vector<uint8_t> source = RandomBytes(1000000, 5);
  WriteFile(from + "/r.bin", source);
  WriteFile(into + "/r.bin", std::vector<uint8_t>(source.begin(), source.begin() + 300000));
  const Outcome outcome = SendTo(scratch, from + "/r.bin", into, {"rz", "-q", "-r"});
  EXPECT_EQ(outcome.code, SWCSUCCESSFUL);
  EXPECT_EQ(outcome.peerStatus, 0);
  EXPECT_EQ(ReadFile(into + "/r.bin"), source);
}

TEST_F(ZmodemInterop, SendToRzRenamesBesideExistingFile) {
  ScratchDir scratch("zte");
  const auto [from, into] = MakeFromAndInto(scratch);
  const std::vector<uint8_t> source = RandomBytes(5000, 6);
  WriteFile(from + "/f.bin", source);
  WriteFile(into + "/f.bin", {'o', 'l', 'd'});
  const Outcome outcome = SendTo(scratch, from + "/f.bin", into, {"rz", "-q", "-E"});
  EXPECT_EQ(outcome.code, SWCSUCCESSFUL);
  // rz numbers from 0, so the new file is f.bin.0, whereas Corvane as receiver starts with
  // f.bin.1.
  EXPECT_EQ(ReadFile(into + "/f.bin.0"), source);
}

// --- The fault table -------------------------------------------------------------------------

const std::vector<std::string> kMixed = {"--flip", "1e-5", "--drop", "1e-5", "--dup", "1e-5", "--burst", "1e-5"};

// One kind of line noise. `noise` goes to the relay, `peerOptions` to sz or rz, and `shape` picks
// the content; NoisyCorvaneBoth has no peer program and uses no options.
struct NoiseRow {
  const char* name;
  std::vector<std::string> noise;
  std::vector<std::string> peerOptions;
  Shape shape = Shape::kRandom;
};

// Takes the list by value, so the row in the table stays as it is for the next seed. With seed 2,
// {"--flip", "1e-6"} becomes --flip 1e-6 --seed 2 --skip 200, each word its own argument.
std::vector<std::string> WithSeed(std::vector<std::string> noise, int seed) {
  noise.push_back("--seed");
  noise.push_back(std::to_string(seed));
  noise.push_back("--skip");
  noise.push_back("200");  // let the session start
  return noise;
}

// The last two rows copy kMixed while the program starts up. That works because kMixed is defined
// earlier in this same file, so it must stay above this table.
const NoiseRow kNoiseRows[] = {
    {"flip_1e6", {"--flip", "1e-6"}, {}},
    {"flip_1e5", {"--flip", "1e-5"}, {}},
    {"flip_1e4", {"--flip", "1e-4"}, {}},
    {"drop_1e5", {"--drop", "1e-5"}, {}},
    {"dup_1e5", {"--dup", "1e-5"}, {}},
    {"burst_1e5", {"--burst", "1e-5"}, {}},
    {"mixed_1e5", kMixed, {}},
    {"mixed_1e5_escape_all", kMixed, {"-e"}, Shape::kEscapes},
};

// An identical file with success, or a named failure: never success for a different file.
void ExpectHonest(const Outcome& outcome, const std::vector<uint8_t>& sent, const std::string& receivedPath) {
  if (outcome.code == SWCSUCCESSFUL) {
    EXPECT_EQ(ReadFile(receivedPath), sent);
  } else {
    // A failure has to be one of the negative codes; zero or a positive value other than success
    // is not accepted as a named failure.
    EXPECT_LT(outcome.code, 0);
  }
}

class NoisyFromSz : public ZmodemInterop, public ::testing::WithParamInterface<NoiseRow> {};

TEST_P(NoisyFromSz, RecoversOrNamesTheFailure) {
  const NoiseRow& row = GetParam();
  // The seed sets both the content and the noise, so the number in the trace is enough to repeat a
  // failing run.
  for (int seed = 1; seed <= 2; ++seed) {
    SCOPED_TRACE(seed);
    // A new directory for each seed: an n.bin left by the run before would be taken for a partial
    // or different local file.
    ScratchDir scratch("znr");
    const auto [from, into] = MakeFromAndInto(scratch);
    const std::vector<uint8_t> data = Content({"n.bin", 2 << 20, row.shape}, seed);
    WriteFile(from + "/n.bin", data);
    std::vector<std::string> command = {"sz", "-q"};
    command.insert(command.end(), row.peerOptions.begin(), row.peerOptions.end());
    command.push_back("n.bin");
    const Outcome outcome = ReceiveFrom(scratch, from, into, command, WithSeed(row.noise, seed));
    ExpectHonest(outcome, data, into + "/n.bin");
    // Corvane receiving recovers from every one of these.
    EXPECT_EQ(outcome.code, SWCSUCCESSFUL);
  }
}
INSTANTIATE_TEST_SUITE_P(Noise, NoisyFromSz, ::testing::ValuesIn(kNoiseRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The row lrzsz's own receiver fails (about 1 in 6 recover): sz -e under mixed noise.
TEST_F(ZmodemInterop, EscapeAllUnderMixedNoiseRecoversEverySeed) {
  // Six seeds that the table does not use. The content is plain random here, while the table's
  // mixed_1e5_escape_all row uses kEscapes.
  for (int seed = 11; seed <= 16; ++seed) {
    SCOPED_TRACE(seed);
    ScratchDir scratch("zne");
    const auto [from, into] = MakeFromAndInto(scratch);
    const std::vector<uint8_t> data = RandomBytes(2 << 20, seed);
    WriteFile(from + "/n.bin", data);
    const Outcome outcome = ReceiveFrom(scratch, from, into, {"sz", "-q", "-e", "n.bin"}, WithSeed(kMixed, seed));
    EXPECT_EQ(outcome.code, SWCSUCCESSFUL);
    EXPECT_EQ(ReadFile(into + "/n.bin"), data);
  }
}

class NoisyToRz : public ZmodemInterop, public ::testing::WithParamInterface<NoiseRow> {};

TEST_P(NoisyToRz, RecoversOrNamesTheFailure) {
  const NoiseRow& row = GetParam();
  for (int seed = 1; seed <= 2; ++seed) {
    SCOPED_TRACE(seed);
    ScratchDir scratch("znt");
    const auto [from, into] = MakeFromAndInto(scratch);
    const std::vector<uint8_t> data = Content({"n.bin", 2 << 20, row.shape}, seed);
    WriteFile(from + "/n.bin", data);
    std::vector<std::string> command = {"rz", "-q"};
    command.insert(command.end(), row.peerOptions.begin(), row.peerOptions.end());
    // Unlike the receiving tests, this one does not demand success, only that both sides agree
    // about it.
    const Outcome outcome = SendTo(scratch, from + "/n.bin", into, command, WithSeed(row.noise, seed));
    // lrzsz's rz may give up on its own; then Corvane must not claim success.
    if (outcome.peerStatus == 0 && outcome.code == SWCSUCCESSFUL) {
      EXPECT_EQ(ReadFile(into + "/n.bin"), data);
    } else {
      // With peerStatus 1 and a success code this fails. With peerStatus 0 and an error code it
      // passes, since Corvane made no false claim.
      EXPECT_NE(outcome.code, SWCSUCCESSFUL) << "rz failed but Corvane reported success";
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Noise, NoisyToRz, ::testing::ValuesIn(kNoiseRows),
                         [](const auto& info) { return std::string(info.param.name); });

class NoisyCorvaneBoth : public ZmodemInterop, public ::testing::WithParamInterface<NoiseRow> {};

// Runs sender and receiver in this one process, joined by the relay, so each fault hits Corvane's
// own code at both ends.
TEST_P(NoisyCorvaneBoth, RecoversOrNamesTheFailure) {
  const NoiseRow& row = GetParam();
  for (int seed = 1; seed <= 2; ++seed) {
    SCOPED_TRACE(seed);
    ScratchDir scratch("znb");
    const auto [from, into] = MakeFromAndInto(scratch);
    const std::vector<uint8_t> data = Content({"n.bin", 2 << 20, row.shape}, seed);
    WriteFile(from + "/n.bin", data);
    // This form of Relay starts no peer program; it offers two links, one for each side.
    Relay relay(scratch / "a", scratch / "b", WithSeed(row.noise, seed));
    PortHandle a = OpenLinePort(scratch / "a");
    PortHandle b = OpenLinePort(scratch / "b");
    ASSERT_TRUE(a && b);
    int16_t rc = 0;
    ZmodemHandle sender = ZmodemCreate(*a, 1, kZmodemOptionNoKeyboardCancel, rc, from + "/n.bin");
    ZmodemHandle receiver = ZmodemCreate(*b, 0, kZmodemOptionNoKeyboardCancel, rc, into);
    // Checked before the thread exists: an ASSERT returns from the test, and destroying a
    // std::thread that was not joined ends the whole process.
    ASSERT_TRUE(sender && receiver);
    int16_t sent = -1;
    // Both sides must run at once, since each waits for the other's answers. `sent` is written on
    // the thread and read only after join, so it needs no lock.
    std::thread sending([&] { sent = ZmodemSend(*sender); });
    const int16_t received = ZmodemReceive(*receiver);
    // Has to come before the destroys, because the thread works on *sender until it ends.
    sending.join();
    ZmodemDestroy(std::move(sender));
    ZmodemDestroy(std::move(receiver));
    CommClose(std::move(a), 0);
    CommClose(std::move(b), 0);
    // ExpectHonest reads only the code, so the other two fields are fillers. The check after it is
    // stricter and accepts no failure at all.
    ExpectHonest(Outcome{received, 0, {}}, data, into + "/n.bin");
    EXPECT_EQ(received, SWCSUCCESSFUL);
    EXPECT_EQ(sent, SWCSUCCESSFUL);
  }
}
INSTANTIATE_TEST_SUITE_P(Noise, NoisyCorvaneBoth, ::testing::ValuesIn(kNoiseRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
