// Where an offered ZMODEM file goes, decided without files: each row a local file (or none),
// what the sender announced and its ZFILE options, and the decision.

#include <gtest/gtest.h>

#include "common/result_codes.h"
#include "protocols/zmodem_frames.h"
#include "protocols/zmodem_target.h"

namespace corvane {
namespace {

constexpr LocalFile kAbsent{};
constexpr LocalFile Here(uint64_t size, uint64_t mtime) { return {true, true, size, mtime}; }

ZFileInfo Offer(uint64_t size, uint64_t mtime) {
  ZFileInfo info;
  info.name = "f.bin";
  info.size = size;
  info.mtime = mtime;
  return info;
}

TEST(ZmodemTarget, DecisionTable) {
  using A = TargetAction;
  const struct {
    const char* name;
    LocalFile local;
    ZFileInfo info;
    ZFileOptions options;
    TargetDecision expected;
  } rows[] = {
      {"absent: created", kAbsent, Offer(100, 50), {kZCBin, 0}, {A::kCreate}},
      {"absent, skip unless here", kAbsent, Offer(100, 50), {kZCBin, kZMSkNoLoc}, {A::kSkip, SWCZMFILESKIPPED}},
      {"a link or a device", {true, false, 0, 0}, Offer(100, 50), {kZCBin, kZMClob}, {A::kSkip, SWCUNABLETOOPENFILE}},
      {"no option: shorter here resumes", Here(40, 50), Offer(100, 50), {kZCBin, 0}, {A::kResume}},
      {"no option: longer here rewritten", Here(140, 50), Offer(100, 50), {kZCBin, 0}, {A::kReplace}},
      {"resume asked", Here(40, 50), Offer(100, 50), {kZCResum, 0}, {A::kResume}},
      {"resume asked, longer here", Here(140, 50), Offer(100, 50), {kZCResum, kZMClob}, {A::kReplace}},
      {"replace", Here(40, 50), Offer(100, 50), {kZCBin, kZMClob}, {A::kReplace}},
      {"append", Here(40, 50), Offer(100, 50), {kZCBin, kZMApnd}, {A::kAppend}},
      {"newer or longer: longer", Here(40, 50), Offer(100, 50), {kZCBin, kZMNewL}, {A::kReplace}},
      {"newer or longer: newer", Here(400, 50), Offer(100, 60), {kZCBin, kZMNewL}, {A::kReplace}},
      {"newer or longer: neither, smaller", Here(400, 50), Offer(100, 50), {kZCBin, kZMNewL},
       {A::kSkip, SWCZMNEWFILESMALLER}},
      {"newer or longer: neither, same", Here(100, 50), Offer(100, 50), {kZCBin, kZMNewL}, {A::kSkip, SWCZMEXNEWER}},
      {"newer: newer", Here(100, 50), Offer(100, 60), {kZCBin, kZMNew}, {A::kReplace}},
      {"newer: older", Here(100, 60), Offer(100, 50), {kZCBin, kZMNew}, {A::kSkip, SWCZMEXNEWER}},
      {"crc: same length compares", Here(100, 50), Offer(100, 50), {kZCBin, kZMCrc}, {A::kCompareWhole}},
      {"crc: other length replaces", Here(90, 50), Offer(100, 50), {kZCBin, kZMCrc}, {A::kReplace}},
      {"crc: empty here replaces", Here(0, 50), Offer(0, 50), {kZCBin, kZMCrc}, {A::kReplace}},
      {"different: same date and length", Here(100, 50), Offer(100, 50), {kZCBin, kZMDiff},
       {A::kSkip, SWCZMDATELENMATCH}},
      {"different: other date", Here(100, 50), Offer(100, 51), {kZCBin, kZMDiff}, {A::kReplace}},
      {"protect", Here(100, 50), Offer(100, 50), {kZCBin, kZMProt}, {A::kSkip, SWCFILEEXISTS}},
      {"change name", Here(100, 50), Offer(100, 50), {kZCBin, kZMChng}, {A::kRename}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TargetDecision got = DecideZmodemTarget(row.local, row.info, row.options);
    EXPECT_EQ(static_cast<int>(got.action), static_cast<int>(row.expected.action));
    EXPECT_EQ(got.skipCode, row.expected.skipCode);
  }
}

}  // namespace
}  // namespace corvane
