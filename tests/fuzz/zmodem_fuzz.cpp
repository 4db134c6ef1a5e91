// Fuzzes what a remote ZMODEM sender controls: the frame decoder (header hunt, hex and
// binary headers, escaped subpackets, fed in uneven pieces), and the whole receiver reading
// the input as its line, writing into a scratch directory that is the program's home and
// holds a file of the user's. The first byte picks which and how the input is split.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "protocols/received_name.h"
#include "protocols/transfer_line.h"
#include "protocols/zmodem_context.h"
#include "protocols/zmodem_frames.h"

namespace {

using namespace corvane;

// A line whose received bytes are the fuzz input, a piece at a time; what the receiver
// writes goes nowhere, and the clock moves only when the receiver waits for nothing.
class FuzzLine final : public TransferLine {
 public:
  FuzzLine(std::span<const uint8_t> input, size_t piece) : input_(input), piece_(piece) {}
  int ReadByte(int timeoutMs) override {
    if (pos_ < input_.size()) return input_[pos_++];
    now_ += static_cast<uint64_t>(timeoutMs > 0 ? timeoutMs : 1);
    return -1;
  }
  size_t ReadSome(std::span<uint8_t> into, int timeoutMs) override {
    if (pos_ >= input_.size()) {
      now_ += static_cast<uint64_t>(timeoutMs > 0 ? timeoutMs : 1);
      return 0;
    }
    const size_t n = std::min({into.size(), piece_, input_.size() - pos_});
    std::copy_n(input_.data() + pos_, n, into.data());
    pos_ += n;
    return n;
  }
  void Write(std::span<const uint8_t>) override {}
  void Drain(int) override {}
  void PurgeInput() override { pos_ = input_.size(); }
  bool CarrierPresent() override { return true; }
  std::optional<uint16_t> TakeKey() override { return std::nullopt; }
  uint64_t NowMs() override { return now_; }

 private:
  std::span<const uint8_t> input_;
  size_t piece_;
  size_t pos_ = 0;
  uint64_t now_ = 0;
};

void FuzzDecoder(std::span<const uint8_t> input, size_t piece, bool dropControls) {
  ZDecoder decoder;
  decoder.SetDropRawControls(dropControls);
  while (!input.empty()) {
    std::span<const uint8_t> chunk = input.first(std::min(piece, input.size()));
    while (!chunk.empty()) {
      const ZDecoder::Result r = decoder.Feed(chunk);
      if (r.used == 0 && r.event == ZEvent::kNone) std::abort();  // no progress would hang an engine
      if (r.event == ZEvent::kSubpacket && decoder.data.size() > kZMaxSubpacket) std::abort();
      if (r.event == ZEvent::kError && decoder.error >= 0) std::abort();
      chunk = chunk.subspan(r.used);
      input = input.subspan(r.used);
    }
  }
}

const std::string& ScratchDirectory() {
  static const std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zmodem-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    // The home directory: the program's data file names are never written there.
    ::setenv("CORVANE", pattern.c_str(), 1);
    return pattern;
  }();
  return dir;
}

void FuzzReceiver(std::span<const uint8_t> input, size_t piece) {
  const std::string& dir = ScratchDirectory();
  namespace fs = std::filesystem;
  static constexpr std::string_view kKept = "the user's own file";
  const std::string kept = dir + "/keep.bin";
  if (FILE* f = std::fopen(kept.c_str(), "wb")) {
    std::fwrite(kKept.data(), 1, kKept.size(), f);
    std::fclose(f);
  }
  FuzzLine line(input, piece);
  int16_t rc = 0;
  ZmodemHandle context = ZmodemCreateOnLine(line, 115200, 0, kZmodemOptionNoKeyboardCancel, rc, dir);
  if (!context) std::abort();
  ZmodemReceive(*context);
  ZmodemDestroy(std::move(context));
  // A file that was there is never replaced, cut or written into other than after its
  // own content (a resume); nothing arrives hidden or under a data file's name.
  std::string content;
  if (FILE* f = std::fopen(kept.c_str(), "rb")) {
    char buffer[64];
    const size_t n = std::fread(buffer, 1, sizeof buffer, f);
    content.assign(buffer, n);
    std::fclose(f);
  }
  if (!content.starts_with(kKept)) std::abort();
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with('.') || IsProgramDataFileName(name)) std::abort();
  }
  // Whatever arrived stays inside the directory; clear it for the next input.
  for (const auto& entry : fs::directory_iterator(dir, error)) fs::remove_all(entry.path(), error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::span<const uint8_t> input(data + 1, size - 1);
  const size_t piece = 1 + (mode >> 2) * 37;
  if ((mode & 3) == 3) {
    FuzzReceiver(input, piece);
  } else {
    FuzzDecoder(input, piece, (mode & 1) != 0);
  }
  return 0;
}
