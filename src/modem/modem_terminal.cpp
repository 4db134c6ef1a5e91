/*
 * Keeps one process-wide terminal type and row count behind a mutex and wakes registered watches
 * when either changes. A setter drops invalid or unchanged values; otherwise it stores the value,
 * raises the generation and writes to every watch's descriptor. A woken reader should call Clear
 * before CurrentModemTerminal, so that a change arriving in between leaves the descriptor readable
 * again.
 */
#include "modem/modem_terminal.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "modem/modem_terminal_watch.h"

namespace corvane {
namespace {

constexpr size_t kTypeMax = 40;

struct TerminalState {
  std::mutex mutex;
  ModemTerminal terminal;
  std::vector<int> watchers;
};

TerminalState& State() {
  static TerminalState state;
  return state;
}

// Called with the mutex held.
void NotifyWatchers(TerminalState& state) {
  ++state.terminal.generation;
  const uint64_t one = 1;
  for (int fd : state.watchers) {
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
  }
}

}  // namespace

void SetModemTerminalType(std::string_view type) {
  if (type.empty() || type.size() > kTypeMax) return;
  // Space is refused too, and bytes from 0x80 up fail whether char is signed or not.
  if (!std::all_of(type.begin(), type.end(), [](char c) { return c > ' ' && c < 0x7F; })) return;
  TerminalState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.terminal.type == type) return;
  state.terminal.type = std::string(type);
  NotifyWatchers(state);
}

void SetModemWindowRows(int rows) {
  if (rows < 1 || rows > 255) return;
  TerminalState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.terminal.rows == rows) return;
  state.terminal.rows = static_cast<uint16_t>(rows);
  NotifyWatchers(state);
}

ModemTerminal CurrentModemTerminal() {
  TerminalState& state = State();
  std::lock_guard lock(state.mutex);
  return state.terminal;
}

ModemTerminalWatch::ModemTerminalWatch() : fd_(MakeEventFd()) {
  if (!fd_.Valid()) return;
  TerminalState& state = State();
  std::lock_guard lock(state.mutex);
  state.watchers.push_back(fd_.Get());
}

ModemTerminalWatch::~ModemTerminalWatch() {
  if (!fd_.Valid()) return;
  TerminalState& state = State();
  std::lock_guard lock(state.mutex);
  // Unregistering under the mutex comes before the member closes the descriptor, so NotifyWatchers
  // cannot write to a closed or reused number.
  std::erase(state.watchers, fd_.Get());
}

void ModemTerminalWatch::Clear() {
  if (!fd_.Valid()) return;
  uint64_t value = 0;
  [[maybe_unused]] ssize_t n = ::read(fd_.Get(), &value, sizeof value);
}

}  // namespace corvane
