// Fuzzes the readers of the dialing directory, the macro file and the settings file with any
// bytes of any length, as a damaged or hostile dial.dat, corvane.mac or corvane.def would
// hold. After each read: every text of every entry ends within its buffer, a directory read
// back from its own file is the same, the macro table holds exactly the file's first 1000
// bytes, zeros after, and the settings hold only values their lookups know (a terminated setup
// string, a parity code of the five, 5 to 8 data bits, an emulation) and read back the same
// from their own file.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "screens/config/setting_values.h"
#include "screens/config/settings_file.h"
#include "screens/directory/dial_directory.h"
#include "screens/macros/macro_table.h"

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

void CheckSettings(const corvane::Settings& s) {
  Check(corvane::FieldText(s.modemSetup).size() < corvane::kModemSetupSize);
  Check(corvane::IsParityCode(s.parity));
  Check(s.dataBits >= 5 && s.dataBits <= 8);
  Check(s.emulation <= corvane::kEmulationVt52);
  corvane::Settings again;
  corvane::DecodeSettings(corvane::EncodeSettings(s), again);
  Check(again.baudRate == s.baudRate && again.parity == s.parity && again.stopBits == s.stopBits &&
        again.dataBits == s.dataBits && again.comPort == s.comPort && again.emulation == s.emulation &&
        corvane::FieldText(again.modemSetup) == corvane::FieldText(s.modemSetup) && again.tallScreen == s.tallScreen);
}

// The file every input goes through; removed when the fuzzer ends, so that no run leaves one
// behind in /tmp.
struct ScratchPath {
  ScratchPath() {
    char name[] = "/tmp/corvane-data-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    Check(fd >= 0);
    close(fd);
    path = name;
  }
  ~ScratchPath() { unlink(path.c_str()); }
  ScratchPath(const ScratchPath&) = delete;
  ScratchPath& operator=(const ScratchPath&) = delete;
  std::string path;
};

const std::string& ScratchFile() {
  static const ScratchPath scratch;
  return scratch.path;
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
  Check(corvane::LoadDirectory(ScratchFile(), fromFile).read);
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
  Check(corvane::LoadMacros(ScratchFile(), table).read);
  for (size_t i = 0; i < table.size(); ++i) Check(table[i] == (i < size ? data[i] : 0));

  corvane::Settings settings;
  corvane::LoadSettings(settings, ScratchFile());
  CheckSettings(settings);
  return 0;
}
