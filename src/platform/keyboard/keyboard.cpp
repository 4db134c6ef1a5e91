#include "platform/keyboard/keyboard.h"

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>

#include "platform/keyboard/key_decoder.h"
#include "platform/system/events.h"
#include "platform/timer/timer.h"

namespace corvane {
namespace {

// Roomier than the BIOS's 16 keys, for pasted text; a full buffer leaves the rest of the
// input unread in the host terminal until there is room again.
constexpr size_t kBufferKeys = 64;
// How far a search for a key taken out of turn reads ahead (see TakeFirstKey): a large paste
// waiting behind a held line, with a command key typed after it.
constexpr size_t kReadAheadKeys = size_t{8} << 20;
// One read can yield a key per byte plus the keys of a pending ESC that times out.
constexpr size_t kExpiryKeys = 2;

// What one read of the host terminal takes at most. Bytes read but not yet decoded (the
// buffer was full) wait here, as they would in the host terminal, so that pasted text costs
// one read per this many bytes instead of a poll and a read per key.
constexpr size_t kReadBytes = 1024;

struct KeyboardService {
  int fd = -1;
  KeyDecoder decoder;
  std::array<uint8_t, kReadBytes> input{};
  size_t inputPos = 0;
  size_t inputEnd = 0;
  KeyDecoder::Clock::time_point inputRead{};  // when the bytes in `input` were read
  std::deque<KeyCode> keys;                   // at most kBufferKeys, except while reading ahead
  size_t searched = 0;                        // the first this many keys are known not to be searched for
  std::deque<KeyCode> setAside;               // typed before a key taken out of turn
};

KeyboardService& Keyboard() {
  static KeyboardService service;
  return service;
}

void Push(KeyCode key, size_t limit = kBufferKeys) {
  KeyboardService& kb = Keyboard();
  if (kb.keys.size() >= limit) return;  // full: dropped, as the BIOS does
  kb.keys.push_back(key);
}

KeyCode Pop() {
  KeyboardService& kb = Keyboard();
  const KeyCode key = kb.keys.front();
  kb.keys.pop_front();
  if (kb.searched > 0) --kb.searched;
  return key;
}

void TakeDecodedKeys(size_t limit) {
  KeyboardService& kb = Keyboard();
  while (const auto key = kb.decoder.TakeKey()) Push(*key, limit);
}

// Decodes what the host terminal has sent, reading it without blocking, while the buffer
// has room (up to `limit` keys). A SIGINT is Ctrl-Break, queued as key code 0 like the one
// typed (Ctrl-\).
void Drain(size_t limit = kBufferKeys) {
  KeyboardService& kb = Keyboard();
  if (kb.keys.size() < limit && TakeInterrupt()) Push(kKeyCtrlBreak, limit);
  // The clock is read once a read of the host terminal, and at a drain only while a sequence
  // waits to expire and no byte read with it waits to be decoded: the terminal loop drains
  // at every pass, and a paste brings a drain for each key. The bytes of one read are fed as
  // read at that time, so their spacing decides what is a sequence, not the buffer's room.
  if (kb.decoder.Deadline() && kb.inputPos == kb.inputEnd) kb.decoder.Tick(KeyDecoder::Clock::now());
  TakeDecodedKeys(limit);
  while (kb.keys.size() + kExpiryKeys < limit) {
    if (kb.inputPos == kb.inputEnd) {
      if (kb.fd < 0) break;
      pollfd polled{kb.fd, POLLIN, 0};
      if (poll(&polled, 1, 0) <= 0) break;
      if ((polled.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) break;
      const ssize_t n = read(kb.fd, kb.input.data(), kb.input.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) {
        // The host terminal's input ended or failed: it is gone (closed, or its window
        // killed), which is a hang-up. Stop watching it rather than wake on it forever.
        kb.fd = -1;
        RequestHangUp();
        break;
      }
      kb.inputPos = 0;
      kb.inputEnd = static_cast<size_t>(n);
      kb.inputRead = KeyDecoder::Clock::now();
    }
    // A byte gives at most one key (with kExpiryKeys for a pending ESC), so this many fit.
    const size_t n = std::min(kb.inputEnd - kb.inputPos, limit - kb.keys.size() - kExpiryKeys);
    kb.decoder.Feed(std::span(kb.input).subspan(kb.inputPos, n), kb.inputRead);
    kb.inputPos += n;
    TakeDecodedKeys(limit);
    // A read that did not fill the input buffer took all the terminal had.
    if (kb.inputPos == kb.inputEnd && kb.inputEnd < kb.input.size()) break;
  }
}

// Milliseconds until a pending ESC resolves (rounded up), or `limit` when that is sooner.
int WaitLimit(int limit) {
  const auto deadline = Keyboard().decoder.Deadline();
  if (!deadline) return limit;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - KeyDecoder::Clock::now());
  const int ms = static_cast<int>(std::max<int64_t>(left.count(), 0));
  return limit < 0 ? ms : std::min(limit, ms);
}

bool HostSendsUtf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

}  // namespace

void StartKeyboard(int fd) {
  KeyboardService& kb = Keyboard();
  kb.fd = fd;
  kb.inputPos = kb.inputEnd = 0;
  kb.decoder = KeyDecoder(HostSendsUtf8());
}

uint16_t KeyReady() {
  Drain();
  const KeyboardService& kb = Keyboard();
  if (kb.keys.empty()) return 0;
  const KeyCode key = kb.keys.front();
  return key == kKeyCtrlBreak ? kKeyReadyCtrlBreak : key;
}

std::optional<KeyCode> TakeFirstKey(bool (*wanted)(KeyCode key)) {
  Drain(kReadAheadKeys);
  KeyboardService& kb = Keyboard();
  for (size_t i = kb.searched; i < kb.keys.size(); ++i) {
    if (!wanted(kb.keys[i])) continue;
    const KeyCode key = kb.keys[i];
    const auto at = kb.keys.begin() + static_cast<std::ptrdiff_t>(i);
    kb.setAside.insert(kb.setAside.end(), kb.keys.begin(), at);
    kb.keys.erase(kb.keys.begin(), at + 1);
    kb.searched = 0;
    return key;
  }
  kb.searched = kb.keys.size();
  return std::nullopt;
}

void ReturnKeysSetAside() {
  KeyboardService& kb = Keyboard();
  if (kb.setAside.empty()) return;
  kb.keys.insert(kb.keys.begin(), kb.setAside.begin(), kb.setAside.end());
  kb.searched = kb.setAside.size();  // all refused before
  kb.setAside.clear();
}

void DropKeysSetAside() { Keyboard().setAside.clear(); }

size_t TakeTypedKeys(std::span<KeyCode> into, bool (*typed)(KeyCode key)) {
  KeyboardService& kb = Keyboard();
  size_t taken = 0;
  while (taken < into.size()) {
    if (kb.keys.empty()) {
      Drain();
      if (kb.keys.empty()) break;
    }
    if (!typed(kb.keys.front())) break;
    into[taken++] = Pop();
  }
  return taken;
}

KeyCode ReadKey() {
  for (;;) {
    ProcessPendingSignals();
    if (KeyReady() != 0) {
      UpdateCounters();  // what the program does with the key reads current counters
      return Pop();
    }
    const int fd = Keyboard().fd;
    WaitReadable(std::span(&fd, fd >= 0 ? 1 : 0), WaitLimit(-1));
  }
}

void FlushKeys() {
  Drain();
  KeyboardService& kb = Keyboard();
  kb.keys.clear();
  kb.searched = 0;
}

void InjectKey(KeyCode key) { Push(key); }

void WaitForKeyOr(std::span<const int> otherFds, int timeoutMs) {
  if (KeyReady() != 0) return;
  std::array<int, 4> fds;
  fds.fill(-1);
  fds[0] = Keyboard().fd;
  std::copy_n(otherFds.begin(), std::min(otherFds.size(), fds.size() - 1), fds.begin() + 1);
  SleepUntilReadable(fds, WaitLimit(timeoutMs));
  UpdateCounters();  // what the program does on waking reads current counters
}

void ResetKeyboardForTest() {
  KeyboardService& kb = Keyboard();
  kb.fd = -1;
  kb.decoder = KeyDecoder(true);
  kb.inputPos = kb.inputEnd = 0;
  kb.keys.clear();
  kb.setAside.clear();
  kb.searched = 0;
  TakeInterrupt();
}

}  // namespace corvane
