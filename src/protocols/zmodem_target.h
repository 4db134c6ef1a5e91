#pragma once
// Where a file a ZMODEM sender offers goes, decided from what is known without touching a
// file: the local file of that name (if any), the sender's file information and its ZFILE
// options. The receiver then opens the file as decided.
//
// A download never replaces, cuts or appends to a file that is there: the only way into an
// existing file is crash recovery, where its content proves to be the start of the file
// offered; anything else that carries the name keeps it, and the file offered is saved under
// a new one. The sender's options may only make the receiver skip a file, never write more.

#include <cstdint>

#include "protocols/zmodem_file_info.h"

namespace corvane {

// The local file the offered name points at.
struct LocalFile {
  bool exists = false;
  bool regular = false;   // a plain file, not a link, directory, device or pipe
  bool reserved = false;  // a program data file of the home directory: never written
  uint64_t size = 0;
  uint64_t mtime = 0;
};

// The ZFILE header's options: ZF0 conversion, ZF1 management (with "skip unless present").
struct ZFileOptions {
  uint8_t conversion = 0;
  uint8_t management = 0;
};

enum class TargetAction : uint8_t {
  kCreate,        // a new file under the name offered
  kResume,        // continued after the part here once the sender's CRC of it agrees,
                  // else saved under a new name
  kCompareWhole,  // the same length here: identical (the sender's CRC of the whole file) is
                  // skipped, different is saved under a new name
  kNewName,       // saved under a new name beside what is here
  kSkip,          // not received (`skipCode` says why)
};

struct TargetDecision {
  TargetAction action = TargetAction::kCreate;
  int16_t skipCode = 0;
  friend bool operator==(const TargetDecision&, const TargetDecision&) = default;
};

TargetDecision DecideZmodemTarget(const LocalFile& local, const ZFileInfo& info, const ZFileOptions& options);

}  // namespace corvane
