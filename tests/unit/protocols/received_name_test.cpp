// Names announced by a remote sender: one table of hostile names, each sent to the YMODEM
// batch receiver and to the ZMODEM receiver, which must store it under the same plain name
// inside the receiving directory, or refuse it alike, and never write anywhere else.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "memory_line.h"
#include "common/result_codes.h"
#include "protocols/received_name.h"
#include "protocols/xymodem.h"
#include "protocols/xymodem_engine.h"
#include "protocols/zmodem_context.h"
#include "protocols/zmodem_file_info.h"
#include "protocols/zmodem_frames.h"
#include "zmodem_test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::MemoryLinePair;
using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kCan = 0x18;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kEot = 0x04;
const Bytes kData = {'h', 'i'};

// A YMODEM sender announcing `name` with `data` (block 0 grows to 1K for long names).
// Sets `refused` when the receiver cancels instead of acknowledging block 0.
void YmodemAnnounce(TransferLine& line, const std::string& name, bool& refused, const Bytes& data = kData) {
  auto expect = [&](uint8_t wanted) {
    for (int b = line.ReadByte(10000); b >= 0; b = line.ReadByte(10000)) {
      if (b == wanted) return true;
      if (b == kCan) return false;
    }
    return false;
  };
  auto block = [&](uint8_t number, Bytes payload) {
    payload.resize(payload.size() > 128 ? 1024 : 128, 0);
    Bytes frame(payload.size() + 5);
    frame.resize(xymodem::FrameBlock(frame, number, payload, true));
    line.Write(frame);
  };
  if (!expect('C')) return;
  Bytes header(name.begin(), name.end());
  header.push_back(0);
  const std::string size = std::to_string(data.size());
  header.insert(header.end(), size.begin(), size.end());
  block(0, header);
  if (!expect(kAck)) {
    refused = true;
    return;
  }
  expect('C');
  block(1, data);
  expect(kAck);
  line.Write(Bytes{kEot});
  expect(kNak);
  line.Write(Bytes{kEot});
  expect(kAck);
  expect('C');
  block(0, {});
  expect(kAck);
}

// A ZMODEM sender announcing `name` with kData; a ZSKIP ends the session at once.
// Sets `refused` when the receiver answers the ZFILE with ZSKIP.
void ZmodemAnnounce(TransferLine& line, const std::string& name, bool& refused) {
  ZEncoder encoder(false);
  ZDecoder decoder;
  auto next = [&]() -> int {
    for (;;) {
      const int byte = line.ReadByte(10000);
      if (byte < 0) return -1;
      const auto b = static_cast<uint8_t>(byte);
      if (decoder.Feed(std::span(&b, 1)).event == ZEvent::kHeader) return decoder.header.type;
    }
  };
  auto waitFor = [&](uint8_t type) {
    for (int t = next(); t >= 0; t = next()) {
      if (t == type) return true;
      if (t == kZSkip) {
        refused = true;
        return false;
      }
    }
    return false;
  };
  Bytes out;
  auto send = [&] {
    line.Write(out);
    out.clear();
  };
  ZFileInfo info;
  info.name = name;
  info.size = kData.size();
  if (!waitFor(kZRInit)) return;
  encoder.AppendBinaryHeader(out, ZHeader::WithFlags(kZFile, kZCBin), true);
  encoder.AppendSubpacket(out, EncodeFileInfo(info), kZCrcW, true);
  send();
  const bool accepted = waitFor(kZRPos);
  if (accepted) {
    encoder.AppendBinaryHeader(out, ZHeader::AtPosition(kZData, 0), true);
    encoder.AppendSubpacket(out, kData, kZCrcE, true);
    encoder.AppendBinaryHeader(out, ZHeader::AtPosition(kZEof, static_cast<uint32_t>(kData.size())), true);
    send();
    if (!waitFor(kZRInit)) return;
  }
  encoder.AppendHexHeader(out, ZHeader::AtPosition(kZFin, 0));
  send();
  if (refused || accepted) {
    for (int t = next(); t >= 0 && t != kZFin; t = next()) {
    }
    line.Write(Bytes{'O', 'O'});
  }
}

std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(ReceivedNames, OneRuleForBothReceivers) {
  ScratchDir outside("rname-out");
  std::string longUtf8;
  for (int i = 0; i < 200; ++i) longUtf8 += "\xC3\xA9";  // 200 x "é", 400 bytes
  std::string cutUtf8;
  while (cutUtf8.size() + 2 <= kMaxReceivedNameLength) cutUtf8 += "\xC3\xA9";
  struct Row {
    std::string announced;
    std::optional<std::string> stored;  // none: refused
  };
  const std::vector<Row> rows = {
      {"plain.txt", "plain.txt"},
      {"/d/f", "f"},
      {outside / "abs.txt", "abs.txt"},
      {"C:F", "F"},
      {"c:\\DOS\\FILE.TXT", "FILE.TXT"},
      {"..\\..\\win.ini", "win.ini"},
      {"../escape.txt", "escape.txt"},
      {"a/../../x", "x"},
      {"sub/dir/deep.txt", "deep.txt"},
      {"bad\x01na\x1bme\x7f", "bad_na_me_"},
      {"tab\there", "tab_here"},
      {"README.TXT", "README.TXT"},  // beside an existing readme.txt, which stays as it was
      {std::string(300, 'a') + ".zip", std::string(kMaxReceivedNameLength - 4, 'a') + ".zip"},
      {longUtf8, cutUtf8},
      {"", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"...", std::nullopt},
      {".bashrc", "bashrc"},
      {"dir/..hidden", "hidden"},
      {"dir/", std::nullopt},
      {"C:", std::nullopt},
      {"C:\\", std::nullopt},
  };
  for (const char* protocol : {"YMODEM", "ZMODEM"}) {
    const bool ymodem = protocol[0] == 'Y';
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(protocol) + " \"" + row.announced + "\"");
      ScratchDir parent("rname");
      const std::string in = parent / "in";
      ::mkdir(in.c_str(), 0755);
      WriteFile(in + "/readme.txt", {'o', 'l', 'd'});
      MemoryLinePair pair;
      int16_t reason = 0;
      int16_t result = 1;
      bool refused = false;
      if (ymodem) {
        TransferHandle receiver = TransferCreateOnLine(pair.A(), 38400, 2, kDirectionReceive, 0, reason, in);
        ASSERT_TRUE(receiver);
        pair.Run([&](TransferLine&) { result = YmodemBatchReceive(*receiver); },
                 [&](TransferLine& line) { YmodemAnnounce(line, row.announced, refused); });
      } else {
        ZmodemHandle receiver = ZmodemCreateOnLine(pair.A(), 115200, 0, kZmodemOptionNoKeyboardCancel, reason, in);
        ASSERT_TRUE(receiver);
        pair.Run([&](TransferLine&) { result = ZmodemReceive(*receiver); },
                 [&](TransferLine& line) { ZmodemAnnounce(line, row.announced, refused); });
      }
      std::set<std::string> expected = {"readme.txt"};
      if (row.stored) {
        EXPECT_EQ(result, SWCSUCCESSFUL) << ResultCodeName(result);
        EXPECT_EQ(SafeReceivedName(row.announced), row.stored);
        EXPECT_EQ(ReadFile(in + "/" + *row.stored), kData);
        expected.insert(*row.stored);
      } else if (ymodem && row.announced.empty()) {
        // An empty YMODEM block 0 is the end of the batch, not a name.
        EXPECT_EQ(result, SWCSUCCESSFUL) << ResultCodeName(result);
      } else {
        EXPECT_FALSE(SafeReceivedName(row.announced));
        EXPECT_TRUE(refused);
        // YMODEM has no way to skip a file and cancels; ZMODEM skips it and goes on.
        EXPECT_EQ(result, ymodem ? SWCUNABLETOOPENFILE : SWCZMFILESKIPPED) << ResultCodeName(result);
      }
      EXPECT_EQ(Listing(in), expected);
      EXPECT_EQ(ReadFile(in + "/readme.txt"), (Bytes{'o', 'l', 'd'}));
      // Nothing beside the receiving directory, nothing in the absolute path's directory.
      EXPECT_EQ(Listing(parent.Path()), std::set<std::string>{"in"});
      EXPECT_TRUE(fs::is_empty(outside.Path()));
    }
  }
}

TEST(ReceivedNames, ALinkInTheDirectoryIsNotFollowedNorReplaced) {
  ScratchDir outside("rname-link-out");
  ScratchDir in("rname-link");
  WriteFile(outside / "victim", Bytes{'o', 'k'});
  fs::create_symlink(outside / "victim", in / "victim");
  MemoryLinePair pair;
  int16_t reason = 0;
  auto receiver = TransferCreateOnLine(pair.A(), 38400, 2, kDirectionReceive, 0, reason, in.Path());
  int16_t result = 0;
  bool refused = false;
  pair.Run([&](TransferLine&) { result = YmodemBatchReceive(*receiver); },
           [&](TransferLine& line) { YmodemAnnounce(line, "victim", refused, Bytes{'x'}); });
  EXPECT_EQ(result, SWCSUCCESSFUL);
  EXPECT_EQ(ReadFile(outside / "victim"), (Bytes{'o', 'k'}));
  EXPECT_TRUE(fs::is_symlink(in / "victim"));
  EXPECT_EQ(ReadFile(in / "victim.1"), (Bytes{'x'}));
}

// The rule for a name that is taken, one table for both receivers, Corvane's own sender on
// the other side: a file here is never replaced, cut or appended to; only a verified start
// of the file offered is continued (ZMODEM's crash recovery; YMODEM cannot check one); the
// program's data files in its home directory are never written; a hidden name is saved
// visible; the new names count up past those taken.
TEST(ReceivedNames, TakenNamesAndDataFiles) {
  const Bytes offered = testing::RandomBytes(5000, 41);
  const Bytes other = testing::RandomBytes(3000, 42);
  const Bytes start(offered.begin(), offered.begin() + 2500);
  using Files = std::map<std::string, Bytes>;
  struct Row {
    const char* name;
    std::string offered;  // the sender's file name
    Files here;           // what the receiving directory holds before
    bool home;            // the receiving directory is the program's home
    Files ymodemAfter;    // what it holds after (the files named here), YMODEM
    Files zmodemAfter;    // and ZMODEM, when it differs
  };
  const std::vector<Row> rows = {
      {"free name", "f.bin", {}, true, {{"f.bin", offered}}, {}},
      {"same start here: resumed",
       "f.bin",
       {{"f.bin", start}},
       false,
       {{"f.bin", start}, {"f.bin.1", offered}},
       {{"f.bin", offered}, {"f.bin.1", {}}}},
      {"other content here: new name",
       "f.bin",
       {{"f.bin", other}},
       false,
       {{"f.bin", other}, {"f.bin.1", offered}},
       {}},
      {"longer file here: new name",
       "f.bin",
       {{"f.bin", testing::RandomBytes(9000, 43)}},
       false,
       {{"f.bin", testing::RandomBytes(9000, 43)}, {"f.bin.1", offered}},
       {}},
      {"name.1 taken too",
       "f.bin",
       {{"f.bin", other}, {"f.bin.1", start}},
       false,
       {{"f.bin", other}, {"f.bin.1", start}, {"f.bin.2", offered}},
       {}},
      {"settings file in the home",
       "corvane.def",
       {{"corvane.def", other}},
       true,
       {{"corvane.def", other}, {"corvane.def.1", offered}},
       {}},
      {"settings file absent from the home",
       "corvane.def",
       {},
       true,
       {{"corvane.def", {}}, {"corvane.def.1", offered}},
       {}},
      {"settings file elsewhere", "corvane.def", {}, false, {{"corvane.def", offered}}, {}},
      {"its start does not open a data file",
       "dial.dat",
       {{"dial.dat", start}},
       true,
       {{"dial.dat", start}, {"dial.dat.1", offered}},
       {}},
      {"phone book",
       "phonebook.txt",
       {{"phonebook.txt", other}},
       true,
       {{"phonebook.txt", other}, {"phonebook.txt.1", offered}},
       {}},
      {"macro file", "bbs.mac", {}, true, {{"bbs.mac", {}}, {"bbs.mac.1", offered}}, {}},
      {"scrollback",
       "corvane.sb",
       {{"corvane.sb", other}},
       true,
       {{"corvane.sb", other}, {"corvane.sb.1", offered}},
       {}},
      {"hidden name shown", ".bashrc", {{".bashrc", other}}, true, {{".bashrc", other}, {"bashrc", offered}}, {}},
      {"hidden name shown, visible one taken",
       ".profile",
       {{"profile", other}},
       true,
       {{"profile", other}, {"profile.1", offered}},
       {}},
  };
  for (const char* protocol : {"YMODEM", "ZMODEM"}) {
    const bool ymodem = protocol[0] == 'Y';
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(protocol) + ": " + row.name);
      ScratchDir from("rtaken-from");
      ScratchDir in("rtaken-in");
      ScratchDir elsewhere("rtaken-home");
      WriteFile(from / row.offered, offered);
      for (const auto& [name, bytes] : row.here) WriteFile(in / name, bytes);
      ::setenv("CORVANE", row.home ? in.Path().c_str() : elsewhere.Path().c_str(), 1);
      MemoryLinePair pair;
      int16_t reason = 0;
      int16_t sent = 1;
      int16_t received = 1;
      if (ymodem) {
        TransferHandle sender = TransferCreateOnLine(pair.A(), 38400, 2, kDirectionSend, 0, reason, from / row.offered);
        TransferHandle receiver = TransferCreateOnLine(pair.B(), 38400, 2, kDirectionReceive, 0, reason, in.Path());
        ASSERT_TRUE(sender && receiver);
        pair.Run([&](TransferLine&) { sent = YmodemBatchSend(*sender); },
                 [&](TransferLine&) { received = YmodemBatchReceive(*receiver); });
      } else {
        constexpr uint16_t kQuiet = kZmodemOptionNoKeyboardCancel;
        ZmodemHandle sender = ZmodemCreateOnLine(pair.A(), 115200, 1, kQuiet, reason, from / row.offered);
        ZmodemHandle receiver = ZmodemCreateOnLine(pair.B(), 115200, 0, kQuiet, reason, in.Path());
        ASSERT_TRUE(sender && receiver);
        pair.Run([&](TransferLine&) { sent = ZmodemSend(*sender); },
                 [&](TransferLine&) { received = ZmodemReceive(*receiver); });
      }
      ::unsetenv("CORVANE");
      EXPECT_EQ(sent, SWCSUCCESSFUL) << ResultCodeName(sent);
      EXPECT_EQ(received, SWCSUCCESSFUL) << ResultCodeName(received);
      // An empty expectation: no such file.
      const Files& after = !ymodem && !row.zmodemAfter.empty() ? row.zmodemAfter : row.ymodemAfter;
      std::set<std::string> listed;
      for (const auto& [name, bytes] : after) {
        if (bytes.empty()) {
          EXPECT_FALSE(fs::exists(in / name)) << name;
        } else {
          EXPECT_EQ(ReadFile(in / name), bytes) << name;
          listed.insert(name);
        }
      }
      EXPECT_EQ(Listing(in.Path()), listed);
    }
  }
}

// A name the user typed for a single-file download: an existing file the user agreed to
// overwrite is overwritten, but the program's data files in the home directory never are.
TEST(ReceivedNames, TypedNameNeverOverwritesADataFileOfTheHome) {
  ScratchDir home("rtyped");
  ScratchDir elsewhere("rtyped-else");
  const struct {
    const char* name;
    std::string typed;
    std::string opened;  // where the download goes
  } rows[] = {
      {"ordinary file, overwrite agreed", home / "mine.txt", home / "mine.txt"},
      {"settings file in the home", home / "corvane.def", home / "corvane.def.1"},
      {"macro file in the home, other case", home / "BBS.MAC", home / "BBS.MAC.1"},
      {"settings file elsewhere", elsewhere / "corvane.def", elsewhere / "corvane.def"},
  };
  ::setenv("CORVANE", home.Path().c_str(), 1);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile(row.typed, Bytes{'o', 'l', 'd'});
    MemoryLinePair pair;
    int16_t reason = 0;
    TransferHandle receiver = TransferCreateOnLine(pair.A(), 38400, 0, kDirectionReceive, 0, reason, row.typed);
    ASSERT_TRUE(receiver);
    EXPECT_EQ(receiver->fileName, row.opened);
    if (row.opened != row.typed) {
      EXPECT_EQ(ReadFile(row.typed), (Bytes{'o', 'l', 'd'}));
      EXPECT_TRUE(fs::exists(row.opened));
    } else {
      EXPECT_TRUE(ReadFile(row.typed).empty());
    }
  }
  ::unsetenv("CORVANE");
}

}  // namespace
}  // namespace corvane
