// The title's slide as a terminal receives it: Corvane started on a pseudo-terminal of a
// given size, its output read and fed to libvterm (the consuming terminal, when installed),
// each burst of output counted as a frame. Reports frames per second over the slide, bytes
// per frame and Corvane's CPU time (from /proc/<pid>/schedstat) as a share of one core, for
// the 256-colour and the direct-colour paths at several sizes. The slide's own pace is the
// reference: 213 steps of two texts at 5 ms a text, shown at most 60 times a second.
//
// Usage: title_slide_bench [path/to/corvane]

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if __has_include(<vterm.h>)
#include <vterm.h>
#define CORVANE_HAVE_VTERM 1
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kBurstGap = std::chrono::milliseconds(3);
constexpr int kQuietMs = 500;  // the slide is over: the title waits for its key

double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  in >> ns;
  return ns / 1e9;
}

struct Result {
  int frames = 0;
  double seconds = 0;
  size_t bytes = 0;
  double cpu = 0;
  bool ok = false;
};

Result RunSlide(const std::string& bin, int cols, int rows, const char* colorterm, const std::string& home) {
  Result r;
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return r;
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("CORVANE", home.c_str(), 1);
    if (colorterm) {
      setenv("COLORTERM", colorterm, 1);
    } else {
      unsetenv("COLORTERM");
    }
    execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
#ifdef CORVANE_HAVE_VTERM
  VTerm* vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
#endif
  std::vector<char> buffer(1 << 16);
  Clock::time_point first{};
  Clock::time_point last{};
  bool any = false;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    const int ready = poll(&p, 1, any ? kQuietMs : 10000);
    if (ready <= 0) break;
    const ssize_t n = read(master, buffer.data(), buffer.size());
    if (n <= 0) break;
    const Clock::time_point now = Clock::now();
    if (!any || now - last > kBurstGap) ++r.frames;
    if (!any) first = now;
    any = true;
    last = now;
    r.bytes += static_cast<size_t>(n);
#ifdef CORVANE_HAVE_VTERM
    vterm_input_write(vt, buffer.data(), static_cast<size_t>(n));
#endif
  }
  r.cpu = CpuSeconds(pid);
  r.seconds = std::chrono::duration<double>(last - first).count();
  r.ok = any;
  // The key ends the title; then the program is ended as SIGTERM ends it.
  [[maybe_unused]] const ssize_t w = write(master, "\r", 1);
  pollfd p{master, POLLIN, 0};
  while (poll(&p, 1, 300) > 0 && read(master, buffer.data(), buffer.size()) > 0) {
  }
  kill(pid, SIGTERM);
  while (poll(&p, 1, 300) > 0 && read(master, buffer.data(), buffer.size()) > 0) {
  }
  waitpid(pid, nullptr, 0);
  close(master);
#ifdef CORVANE_HAVE_VTERM
  vterm_free(vt);
#endif
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string bin = argc > 1 ? argv[1] : "build/release/corvane";
  std::string home = (std::filesystem::temp_directory_path() / "title-bench-XXXXXX").string();
  if (::mkdtemp(home.data()) == nullptr) return 1;
  struct Config {
    int cols, rows;
    const char* colorterm;
  } configs[] = {
      {80, 25, nullptr}, {80, 25, "truecolor"}, {160, 50, "truecolor"}, {240, 75, "truecolor"}, {240, 75, nullptr}};
  std::printf("%-8s %-10s %7s %7s %7s %9s %10s %8s\n", "size", "colours", "frames", "s", "fps", "KB/frame", "CPU s",
              "CPU %");
  for (const Config& c : configs) {
    const Result r = RunSlide(bin, c.cols, c.rows, c.colorterm, home);
    if (!r.ok) {
      std::printf("%dx%d: no output from %s\n", c.cols, c.rows, bin.c_str());
      return 1;
    }
    char size[16];
    std::snprintf(size, sizeof size, "%dx%d", c.cols, c.rows);
    std::printf("%-8s %-10s %7d %7.2f %7.1f %9.2f %10.3f %7.1f%%\n", size, c.colorterm ? "direct" : "256", r.frames,
                r.seconds, r.seconds > 0 ? r.frames / r.seconds : 0.0, r.bytes / 1024.0 / std::max(r.frames, 1), r.cpu,
                r.seconds > 0 ? 100 * r.cpu / r.seconds : 0.0);
  }
  std::filesystem::remove_all(home);
  return 0;
}
