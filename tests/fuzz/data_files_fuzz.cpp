// Fuzzes the readers of the dialing directory and the macro file with any bytes of any
// length, as a damaged or hostile dial.dat or corvane.mac would hold. After each read: every
// text of every entry ends within its buffer, a directory read back from its own file is the
// same, and the macro table holds exactly the file's first 1000 bytes, zeros after.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "directory/dial_directory.h"
#include "macros/macro_table.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

template <size_t N>
void CheckTerminated(const char (&field)[N]) {
  Check(corvane::FieldText(field).size() < N);
}

void CheckDirectory(const corvane::DialDirectory& d) {
  for (const corvane::DialEntry& e : d) {
    CheckTerminated(e.name);
    CheckTerminated(e.number);
    CheckTerminated(e.speedText);
    CheckTerminated(e.parityText);
    CheckTerminated(e.stopText);
    CheckTerminated(e.dataText);
  }
  corvane::DialDirectory again = corvane::BuiltInDirectory();
  corvane::DecodeDirectory(corvane::EncodeDirectory(d), again);
  Check(again == d);
}

const std::string& ScratchFile() {
  static const std::string path = [] {
    char name[] = "/tmp/corvane-data-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    Check(fd >= 0);
    close(fd);
    return std::string(name);
  }();
  return path;
}

void WriteScratch(std::span<const uint8_t> bytes) {
  std::FILE* f = std::fopen(ScratchFile().c_str(), "wb");
  Check(f != nullptr);
  if (!bytes.empty()) Check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);

  // The bytes as they stand, through the file; and tiled past a whole file, so that short
  // inputs reach every record.
  WriteScratch(input);
  corvane::DialDirectory fromFile = corvane::BuiltInDirectory();
  Check(corvane::LoadDirectory(ScratchFile(), fromFile));
  CheckDirectory(fromFile);
  if (size > 0) {
    std::vector<uint8_t> tiled(corvane::kDialFileBytes + 7);
    for (size_t i = 0; i < tiled.size(); ++i) tiled[i] = data[i % size];
    corvane::DialDirectory whole = corvane::BuiltInDirectory();
    corvane::DecodeDirectory(tiled, whole);
    CheckDirectory(whole);
  }

  corvane::MacroTable table;
  table.fill(0xEE);
  Check(corvane::LoadMacros(ScratchFile(), table));
  for (size_t i = 0; i < table.size(); ++i) Check(table[i] == (i < size ? data[i] : 0));
  return 0;
}
