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
    return {local.reserved ? TargetAction::kNewName : TargetAction::kCreate};
  }
  // A program data file, or a link, directory, device or pipe that carries the name, is
  // never written: the file goes beside it.
  if (local.reserved || !local.regular) return {TargetAction::kNewName};
  // Only a local file no longer than the one coming can be its start.
  const TargetDecision resume{info.size && local.size > *info.size ? TargetAction::kNewName : TargetAction::kResume};
  if (options.conversion == kZCResum) return resume;
  const bool newer = info.mtime != 0 && info.mtime > local.mtime;
  const bool sameDateAndLength = info.mtime == local.mtime && info.size == local.size;
  switch (management) {
    case kZMNewL:
      if (!newer && info.size.value_or(0) <= local.size) {
        return Skip(info.size.value_or(0) < local.size ? SWCZMNEWFILESMALLER : SWCZMEXNEWER);
      }
      return resume;
    case kZMNew:
      return newer ? resume : Skip(SWCZMEXNEWER);
    case kZMCrc:
      // Same length: the sender's CRC of the whole file decides (after opening).
      if (info.size == local.size && local.size > 0) return {TargetAction::kCompareWhole};
      return resume;
    case kZMDiff:
      return sameDateAndLength ? Skip(SWCZMDATELENMATCH) : resume;
    case kZMProt:
      return Skip(SWCFILEEXISTS);
    case kZMChng:
      return {TargetAction::kNewName};
    default:
      // Replace (ZMCLOB) and append (ZMAPND) are not followed: the file here stays as it is.
      return resume;
  }
}

}  // namespace corvane
