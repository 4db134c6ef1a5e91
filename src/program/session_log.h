#pragma once
// The session log's file: every byte received, appended raw as it arrives (an ANSI session
// replays with cat). The name comes only from the user (Alt-L's default, --log); the file is
// opened for appending, created readable by its owner alone (what a board sends can be
// private), and only a regular file is taken, so that a FIFO or a terminal can never hold up
// the line's bytes.

#include <cstdint>
#include <span>
#include <string>

#include "platform/system/unique_fd.h"

namespace corvane {

class SessionLog {
 public:
  // Opens `path` for appending (a relative one taken from the current directory and kept
  // absolute), stopping a log that was on. Returns an empty string when the log is on, else
  // why it is not ("Permission denied", "not a regular file").
  std::string Start(const std::string& path);
  // Closes the file; the log is off. Nothing is held back: every Append has been written.
  void Stop();
  bool IsOn() const { return fd_.Valid(); }
  // Writes the bytes at the end of the file, whole, at once. False when the write failed: the
  // log is then off, and Failure() says why ("No space left on device").
  bool Append(std::span<const uint8_t> bytes);
  // The file of the log that is on, or of the last one (kept after Stop, and after a failure).
  const std::string& Path() const { return path_; }
  const std::string& Failure() const { return failure_; }

 private:
  UniqueFd fd_;
  std::string path_;
  std::string failure_;
};

}  // namespace corvane
