// line_stamp: copies its input to its output line by line, each line prefixed with the time
// its end arrived ("1798998259.359672 " then the line), the wall clock as seconds with
// microseconds (the clock bash's $EPOCHREALTIME reads). The input is read in blocks as it
// comes, the time taken as each read returns, and what a block completes is written at once,
// so a reader downstream learns when a line arrived however long it then takes to read it.
// A line split across blocks gets the time of the block that ends it; a last line without a
// newline at the end of the input is written with the time of its last block.
//
// Usage: line_stamp <in >out (a bench tool; exits 0 at the end of the input, 1 on an error).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

// The wall clock now as "seconds.microseconds ".
std::string Stamp() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char text[40];
  const int n = std::snprintf(text, sizeof text, "%lld.%06ld ", static_cast<long long>(now.tv_sec), now.tv_nsec / 1000);
  return std::string(text, static_cast<std::size_t>(n));
}

// Writes all of DATA to the output, through short writes and signals.
bool WriteAll(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(STDOUT_FILENO, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int main() {
  std::string pending;        // the start of a line whose end has not come yet
  std::string pending_stamp;  // the time of its last block
  std::string out;
  char block[65536];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::fprintf(stderr, "line_stamp: read: %s\n", std::strerror(errno));
      return 1;
    }
    if (n == 0) break;
    const std::string stamp = Stamp();
    std::string_view data(block, static_cast<std::size_t>(n));
    out.clear();
    for (std::size_t end; (end = data.find('\n')) != std::string_view::npos;) {
      out += stamp;
      out += pending;
      out.append(data.substr(0, end + 1));
      pending.clear();
      data.remove_prefix(end + 1);
    }
    if (!data.empty()) {
      pending.append(data);
      pending_stamp = stamp;
    }
    if (!WriteAll(out)) return 1;
  }
  if (!pending.empty() && !WriteAll(pending_stamp + pending + '\n')) return 1;
  return 0;
}
