#include "screens/config/settings_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "screens/config/setting_values.h"
#include "platform/system/file_replace.h"

namespace corvane {
namespace {

constexpr size_t kModemSetupMaxLength = kModemSetupSize - 1;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void PutU16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// Reads little-endian fields in order; once a field runs past the end, nothing more is read.
class FieldReader {
 public:
  explicit FieldReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool U16(uint16_t& out) {
    if (!Has(2)) return false;
    out = static_cast<uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
  }

  bool U32(uint32_t& out) {
    if (!Has(4)) return false;
    out = 0;
    for (size_t i = 0; i < 4; ++i) out |= static_cast<uint32_t>(bytes_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return true;
  }

  // Up to and including the NUL, at most `size` bytes; without a NUL in them the text is
  // their first size - 1 characters.
  bool Text(std::span<char> out) {
    if (!ok_) return false;
    const auto rest = bytes_.subspan(pos_);
    const auto field = rest.first(std::min(out.size(), rest.size()));
    const auto nul = std::ranges::find(field, uint8_t{0});
    size_t length = 0;
    if (nul != field.end()) {
      length = static_cast<size_t>(nul - field.begin());
      pos_ += length + 1;
    } else if (field.size() == out.size()) {
      length = out.size() - 1;
      pos_ += out.size();
    } else {
      ok_ = false;  // the file ends inside the string
      return false;
    }
    std::ranges::fill(out, '\0');
    std::copy_n(field.begin(), length, out.begin());
    return true;
  }

 private:
  bool Has(size_t n) {
    ok_ = ok_ && pos_ + n <= bytes_.size();
    return ok_;
  }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace

std::vector<uint8_t> EncodeSettings(const Settings& s) {
  const size_t length = strnlen(s.modemSetup, kModemSetupMaxLength);
  std::vector<uint8_t> out;
  out.reserve(kSettingsFileMaxSize);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(s.baudRate >> (8 * i)));
  PutU16(out, s.parity);
  PutU16(out, s.stopBits);
  PutU16(out, s.dataBits);
  PutU16(out, s.comPort);
  PutU16(out, s.emulation);
  out.insert(out.end(), s.modemSetup, s.modemSetup + length);
  out.push_back(0);
  PutU16(out, s.tallScreen);
  return out;
}

void DecodeSettings(std::span<const uint8_t> bytes, Settings& s) {
  FieldReader in(bytes);
  uint16_t value = 0;
  if (!in.U32(s.baudRate)) return;
  if (!in.U16(value)) return;
  if (IsParityCode(value)) s.parity = value;
  if (!in.U16(s.stopBits)) return;
  if (!in.U16(value)) return;
  if (value >= 5 && value <= 8) s.dataBits = value;
  if (!in.U16(s.comPort)) return;
  if (!in.U16(value)) return;
  if (value <= kEmulationVt52) s.emulation = value;
  char setup[kModemSetupSize];
  if (!in.Text(setup)) return;
  std::memcpy(s.modemSetup, setup, sizeof setup);
  in.U16(s.tallScreen);
}

void LoadSettings(Settings& settings, const std::string& path) {
  // Read access is all it needs: a file the user may read but not write (read-only, on a
  // read-only mount, owned by someone else) is still the user's settings.
  const SmallFile file = ReadSmallFile(path, kSettingsFileMaxSize);
  if (file.bytes) DecodeSettings(*file.bytes, settings);
}

void SaveSettings(const Settings& settings, const std::string& path) {
  File file(std::fopen(path.c_str(), "w+b"));
  if (!file) return;
  const std::vector<uint8_t> bytes = EncodeSettings(settings);
  std::fwrite(bytes.data(), 1, bytes.size(), file.get());
}

}  // namespace corvane
