#pragma once
// Where a file a ZMODEM sender offers goes, decided from what is known without touching a
// file: the local file of that name (if any), the sender's file information and its ZFILE
// options. The receiver then opens the file as decided.

#include <cstdint>

#include "protocols/zmodem_file_info.h"

namespace corvane {

// The local file the offered name points at.
struct LocalFile {
  bool exists = false;
  bool regular = false;  // a plain file, not a link, directory, device or pipe
  uint64_t size = 0;
  uint64_t mtime = 0;
};

// The ZFILE header's options: ZF0 conversion, ZF1 management (with "skip unless present").
struct ZFileOptions {
  uint8_t conversion = 0;
  uint8_t management = 0;
};

enum class TargetAction : uint8_t {
  kCreate,        // a new file (or the existing one cut to nothing)
  kReplace,       // the existing file cut to nothing and written anew
  kAppend,        // written after what the existing file holds
  kResume,        // continued after the part here once the sender's CRC agrees
  kCompareWhole,  // the same length here: the sender's CRC of the whole file decides
  kRename,        // a new name beside the existing file
  kSkip,          // not received (`skipCode` says why)
};

struct TargetDecision {
  TargetAction action = TargetAction::kCreate;
  int16_t skipCode = 0;
  friend bool operator==(const TargetDecision&, const TargetDecision&) = default;
};

TargetDecision DecideZmodemTarget(const LocalFile& local, const ZFileInfo& info, const ZFileOptions& options);

}  // namespace corvane
