// Where an offered ZMODEM file goes, decided without files: each row a local file (or none),
// what the sender announced and its ZFILE options, and the decision. Nothing here is ever
// replaced, cut or appended to: the only way into an existing file is a resume, which the
// receiver still checks against the sender's CRC.

#include <gtest/gtest.h>

#include "common/result_codes.h"
#include "protocols/zmodem_frames.h"
#include "protocols/zmodem_target.h"

namespace corvane {
namespace {

// No local file: every field keeps its empty or default value.
constexpr LocalFile kAbsent{};
// An ordinary file that exists. The "a link or a device" row differs from it in the second flag,
// which is false there.
constexpr LocalFile Here(uint64_t size, uint64_t mtime) { return {true, true, false, size, mtime}; }
// Works on a copy, so it can wrap both kAbsent and Here(...). A reserved name leads to kNewName
// whether or not a file exists there.
constexpr LocalFile Reserved(LocalFile file) {
  file.reserved = true;
  return file;
}

// The name is the same in every row; only size and date vary.
ZFileInfo Offer(uint64_t size, uint64_t mtime) {
  ZFileInfo info;
  info.name = "f.bin";
  info.size = size;
  info.mtime = mtime;
  return info;
}

// Leaves size and date at their defaults. A local file of 140 bytes may then still be resumed,
// while against Offer(100, 50) it is too long and gives kNewName.
ZFileInfo NoSize() {
  ZFileInfo info;
  info.name = "f.bin";
  return info;
}

// Where no option, link or reserved name settles the matter, size does: a local file no longer
// than the offered one may be resumed (40 or 100 against 100), a longer one stays and the download
// gets a new name (140 against 100).
TEST(ZmodemTarget, DecisionTable) {
  using A = TargetAction;
  const struct {
    const char* name;
    LocalFile local;
    ZFileInfo info;
    // The first value is the conversion option, such as kZCResum, and the second the management
    // option, such as kZMProt, or 0 for none.
    ZFileOptions options;
    // Rows that do not skip leave out the skip code, which then has its default value and is
    // compared too.
    TargetDecision expected;
  } rows[] = {
      {"absent: created", kAbsent, Offer(100, 50), {kZCBin, 0}, {A::kCreate}},
      {"absent, skip unless here", kAbsent, Offer(100, 50), {kZCBin, kZMSkNoLoc}, {A::kSkip, SWCZMFILESKIPPED}},
      {"absent data file name: new name", Reserved(kAbsent), Offer(100, 50), {kZCBin, kZMClob}, {A::kNewName}},
      {"data file here, its start: new name", Reserved(Here(40, 50)), Offer(100, 50), {kZCResum, 0}, {A::kNewName}},
      {"a link or a device: new name", {true, false, false, 0, 0}, Offer(100, 50), {kZCBin, kZMClob}, {A::kNewName}},
      {"no option: shorter here may resume", Here(40, 50), Offer(100, 50), {kZCBin, 0}, {A::kResume}},
      {"no option: empty here may resume", Here(0, 50), Offer(100, 50), {kZCBin, 0}, {A::kResume}},
      {"no option: longer here stays", Here(140, 50), Offer(100, 50), {kZCBin, 0}, {A::kNewName}},
      {"no option, no size: may resume", Here(140, 50), NoSize(), {kZCBin, 0}, {A::kResume}},
      {"resume asked", Here(40, 50), Offer(100, 50), {kZCResum, 0}, {A::kResume}},
      {"resume asked, longer here", Here(140, 50), Offer(100, 50), {kZCResum, kZMClob}, {A::kNewName}},
      {"replace not followed", Here(40, 50), Offer(100, 50), {kZCBin, kZMClob}, {A::kResume}},
      {"replace not followed, longer here", Here(400, 50), Offer(100, 50), {kZCBin, kZMClob}, {A::kNewName}},
      {"append not followed", Here(40, 50), Offer(100, 50), {kZCBin, kZMApnd}, {A::kResume}},
      {"append not followed, longer here", Here(400, 50), Offer(100, 50), {kZCBin, kZMApnd}, {A::kNewName}},
      {"newer or longer: longer", Here(40, 50), Offer(100, 50), {kZCBin, kZMNewL}, {A::kResume}},
      {"newer or longer: newer", Here(400, 50), Offer(100, 60), {kZCBin, kZMNewL}, {A::kNewName}},
      {"newer or longer: neither, smaller",
       Here(400, 50),
       Offer(100, 50),
       {kZCBin, kZMNewL},
       {A::kSkip, SWCZMNEWFILESMALLER}},
      {"newer or longer: neither, same", Here(100, 50), Offer(100, 50), {kZCBin, kZMNewL}, {A::kSkip, SWCZMEXNEWER}},
      {"newer: newer", Here(100, 50), Offer(100, 60), {kZCBin, kZMNew}, {A::kResume}},
      {"newer: older", Here(100, 60), Offer(100, 50), {kZCBin, kZMNew}, {A::kSkip, SWCZMEXNEWER}},
      {"crc: same length compares", Here(100, 50), Offer(100, 50), {kZCBin, kZMCrc}, {A::kCompareWhole}},
      {"crc: shorter here may resume", Here(90, 50), Offer(100, 50), {kZCBin, kZMCrc}, {A::kResume}},
      {"crc: empty here", Here(0, 50), Offer(0, 50), {kZCBin, kZMCrc}, {A::kResume}},
      {"different: same date and length",
       Here(100, 50),
       Offer(100, 50),
       {kZCBin, kZMDiff},
       {A::kSkip, SWCZMDATELENMATCH}},
      {"different: other date", Here(100, 50), Offer(100, 51), {kZCBin, kZMDiff}, {A::kResume}},
      {"protect", Here(100, 50), Offer(100, 50), {kZCBin, kZMProt}, {A::kSkip, SWCFILEEXISTS}},
      {"change name", Here(100, 50), Offer(100, 50), {kZCBin, kZMChng}, {A::kNewName}},
  };
  for (const auto& row : rows) {
    // The checks are EXPECTs, so one run goes through the whole table and names each row that is
    // wrong.
    SCOPED_TRACE(row.name);
    const TargetDecision got = DecideZmodemTarget(row.local, row.info, row.options);
    // Cast to int so that a mismatch is printed as two numbers; a scoped enum has no output
    // operator of its own.
    EXPECT_EQ(static_cast<int>(got.action), static_cast<int>(row.expected.action));
    EXPECT_EQ(got.skipCode, row.expected.skipCode);
  }
}

}  // namespace
}  // namespace corvane
