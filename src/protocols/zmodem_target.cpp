#include "protocols/zmodem_target.h"

#include "common/result_codes.h"
#include "protocols/zmodem_frames.h"

namespace corvane {
namespace {

TargetDecision Skip(int16_t code) { return {TargetAction::kSkip, code}; }

}  // namespace

TargetDecision DecideZmodemTarget(const LocalFile& local, const ZFileInfo& info, const ZFileOptions& options) {
  const uint8_t management = options.management & kZMMask;
  if (!local.exists) {
    if ((options.management & kZMSkNoLoc) != 0) return Skip(SWCZMFILESKIPPED);
    return {TargetAction::kCreate};
  }
  // Never write through a link or into a device or pipe that happens to carry the name.
  if (!local.regular) return Skip(SWCUNABLETOOPENFILE);
  // A local file longer than the one coming is rewritten from the start, and cut to the
  // sent length at the end; one shorter is continued once its content proves the same.
  const TargetDecision resume{info.size && local.size > *info.size ? TargetAction::kReplace : TargetAction::kResume};
  if (options.conversion == kZCResum) return resume;
  const bool newer = info.mtime != 0 && info.mtime > local.mtime;
  const bool sameDateAndLength = info.mtime == local.mtime && info.size == local.size;
  switch (management) {
    case kZMClob:
      return {TargetAction::kReplace};
    case kZMApnd:
      return {TargetAction::kAppend};
    case kZMNewL:
      if (!newer && info.size.value_or(0) <= local.size) {
        return Skip(info.size.value_or(0) < local.size ? SWCZMNEWFILESMALLER : SWCZMEXNEWER);
      }
      return {TargetAction::kReplace};
    case kZMNew:
      return newer ? TargetDecision{TargetAction::kReplace} : Skip(SWCZMEXNEWER);
    case kZMCrc:
      // Same length: the sender's CRC of the whole file decides (after opening).
      if (info.size == local.size && local.size > 0) return {TargetAction::kCompareWhole};
      return {TargetAction::kReplace};
    case kZMDiff:
      return sameDateAndLength ? Skip(SWCZMDATELENMATCH) : TargetDecision{TargetAction::kReplace};
    case kZMProt:
      return Skip(SWCFILEEXISTS);
    case kZMChng:
      return {TargetAction::kRename};
    default:
      return resume;
  }
}

}  // namespace corvane
