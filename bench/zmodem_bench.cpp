// ZMODEM throughput and CPU against lrzsz, over the link the tests use: a pseudo-terminal,
// noisy_relay (without noise) and a socketpair to the lrzsz program. In one run, for a
// 32 MiB random file and a 32 MiB escape-heavy one:
//   corvane->rz   Corvane sends, rz receives behind the relay
//   sz->corvane   sz sends behind the relay, Corvane receives
//   sz->rz        the reference: sz behind the relay, rz on the pseudo-terminal
// Time runs from the start to the end of the sending side's session (lrzsz's lost final
// "OO" on a pseudo-terminal is not counted). CPU is user + system of each side; the
// relay's own CPU is in neither. Every received file is compared with the sent one.
//
//   zmodem_bench [--runs N] [--mib N] [--only corvane->rz|sz->corvane|sz->rz] [--link relay|socat]
//                [--data random|escapes] [--speed BPS]
// noisy_relay is found beside the build's tests (CORVANE_NOISY_RELAY overrides). With
// --link socat the relay is socat (pty,raw,echo=0 to an EXEC'd lrzsz), the link the
// program's transfer_keys_bench.sh uses, and the time is the one that bench takes: the far
// lrzsz program's life, from a time stamp its shell writes just before it starts to one
// just after it has ended (neither the relay's start nor its end is counted).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/port.h"
#include "platform/serial/tty_device.h"
#include "platform/transfer/zmodem_context.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

std::string RelayPath() {
  if (const char* env = std::getenv("CORVANE_NOISY_RELAY")) return env;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "tests" / "tools" / "noisy_relay").string();
}

bool g_socatLink = false;
// The line speed set on Corvane's port (default 115200): the engines scale their write sizes
// and waits by it, so a comparison with the program takes the program's.
uint32_t g_speed = 115200;

double CpuSeconds(const rusage& r) {
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}
double SelfCpu() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return CpuSeconds(r);
}

std::vector<uint8_t> MakeData(size_t size, bool escapes) {
  static constexpr uint8_t kHard[] = {0x18, 0x11, 0x13, 0x7F, 0xFF};
  std::mt19937 rng(12345);
  std::vector<uint8_t> data(size);
  for (auto& b : data) {
    const uint32_t r = rng();
    b = escapes && (r % 10) < 8 ? kHard[(r >> 8) % 5] : static_cast<uint8_t>(r >> 16);
  }
  return data;
}

bool SameFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return got == data;
}

// Starts noisy_relay with the lrzsz command (timed by /usr/bin/time into `timeFile`).
pid_t StartRelay(const std::string& link, const std::string& dir, const std::string& timeFile,
                 std::vector<std::string> command) {
  ::unlink(link.c_str());
  for (const char* stamp : {".start", ".end"}) ::unlink((timeFile + stamp).c_str());
  std::vector<std::string> args;
  if (g_socatLink) {
    // socat's SYSTEM runs the line through sh; the paths are mkdtemp's, free of socat's
    // address separators and quotes (which socat takes out).
    std::string shell =
        "cd " + dir + " && date +%s.%N >" + timeFile + ".start && /usr/bin/time -f %U/%S -o " + timeFile;
    for (const std::string& word : command) shell += " " + word;
    shell += "; date +%s.%N >" + timeFile + ".end";
    // -t 0: gone as soon as lrzsz is (its output is relayed before socat sees its end),
    // not half a second later, which the waits for the relay would spend.
    args = {"/usr/bin/socat", "-t", "0", "pty,raw,echo=0,link=" + link, "SYSTEM:" + shell};
  } else {
    // The Corvane side closes its line before the relay is waited for, and the time runs to
    // the relay's end: no waiting for a reader there.
    args = {RelayPath(), "--link", link, "--cd", dir, "--no-wait", "--", "/usr/bin/time", "-f", "%U/%S", "-o",
            timeFile};
    args.insert(args.end(), command.begin(), command.end());
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  for (int i = 0; i < 2000 && ::access(link.c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return pid;
}

// With --link socat: the far program's life from its shell's stamps, else `measured`.
double FarSeconds(const std::string& timeFile, double measured) {
  if (!g_socatLink) return measured;
  double start = 0, end = 0;
  std::ifstream(timeFile + ".start") >> start;
  std::ifstream(timeFile + ".end") >> end;
  return end - start;
}

double TimedCpu(const std::string& timeFile) {
  std::ifstream in(timeFile);
  double user = 0, sys = 0;
  in >> user;
  in.ignore(1);  // the '/'
  in >> sys;
  return user + sys;
}

PortHandle OpenLine(const std::string& path) {
  int16_t reason = 0;
  std::unique_ptr<TtyDevice> device = TtyDevice::Open(path, reason);
  if (!device) return nullptr;
  PortHandle port = CommOpenDevice(std::move(device), 256 * 1024, 256 * 1024);
  if (port) ConfigureLine(*port, g_speed, kParityNone, 8, 1);
  return port;
}

struct Sample {
  double seconds = 0;
  double corvaneCpu = 0;  // or the second lrzsz program's, in the reference
  double lrzszCpu = 0;
  bool identical = false;
};

// "from" holding f.bin with `data`, and "into" without it, inside `work`.
std::pair<std::string, std::string> PrepareDirs(const std::string& work, const std::vector<uint8_t>& data) {
  std::string from = work + "/from", into = work + "/into";
  std::filesystem::create_directories(from);
  std::filesystem::create_directories(into);
  std::filesystem::remove(into + "/f.bin");
  std::ofstream(from + "/f.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return {from, into};
}

Sample CorvaneToRz(const std::string& work, const std::vector<uint8_t>& data) {
  const auto [from, into] = PrepareDirs(work, data);
  Sample s;
  const auto start = Clock::now();
  const pid_t relay = StartRelay(work + "/line", into, work + "/time", {"rz", "-q"});
  PortHandle port = OpenLine(work + "/line");
  const double cpu0 = SelfCpu();
  int16_t rc = 0;
  ZmodemHandle context = ZmodemCreate(*port, 1, kZmodemOptionNoKeyboardCancel, rc, from + "/f.bin");
  const int16_t code = context ? ZmodemSend(*context) : rc;
  s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  s.corvaneCpu = SelfCpu() - cpu0;
  ZmodemDestroy(std::move(context));
  CommClose(std::move(port), 0);
  int status = 0;
  ::waitpid(relay, &status, 0);
  s.lrzszCpu = TimedCpu(work + "/time");
  s.seconds = FarSeconds(work + "/time", s.seconds);
  s.identical = code == 0 && SameFile(into + "/f.bin", data);
  return s;
}

Sample SzToCorvane(const std::string& work, const std::vector<uint8_t>& data) {
  const auto [from, into] = PrepareDirs(work, data);
  Sample s;
  const auto start = Clock::now();
  const pid_t relay = StartRelay(work + "/line", from, work + "/time", {"sz", "-q", "f.bin"});
  PortHandle port = OpenLine(work + "/line");
  const double cpu0 = SelfCpu();
  int16_t rc = 0;
  ZmodemHandle context = ZmodemCreate(*port, 0, kZmodemOptionNoKeyboardCancel, rc, into);
  const int16_t code = context ? ZmodemReceive(*context) : rc;
  s.corvaneCpu = SelfCpu() - cpu0;
  ZmodemDestroy(std::move(context));
  CommClose(std::move(port), 0);
  int status = 0;
  ::waitpid(relay, &status, 0);
  s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  s.lrzszCpu = TimedCpu(work + "/time");
  s.seconds = FarSeconds(work + "/time", s.seconds);
  s.identical = code == 0 && SameFile(into + "/f.bin", data);
  return s;
}

Sample SzToRz(const std::string& work, const std::vector<uint8_t>& data) {
  const auto [from, into] = PrepareDirs(work, data);
  Sample s;
  const auto start = Clock::now();
  const pid_t relay = StartRelay(work + "/line", from, work + "/time", {"sz", "-q", "f.bin"});
  const std::string line = work + "/line";
  const pid_t rz = ::fork();
  if (rz == 0) {
    const int fd = ::open(line.c_str(), O_RDWR | O_NOCTTY);
    ::dup2(fd, 0);
    ::dup2(fd, 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    if (::chdir(into.c_str()) != 0) ::_exit(127);
    ::execlp("rz", "rz", "-q", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(relay, &status, 0);  // sz's session is over
  s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  rusage before{}, after{};
  getrusage(RUSAGE_CHILDREN, &before);
  ::waitpid(rz, &status, 0);
  getrusage(RUSAGE_CHILDREN, &after);
  s.corvaneCpu = CpuSeconds(after) - CpuSeconds(before);  // rz
  s.lrzszCpu = TimedCpu(work + "/time");                  // sz
  s.seconds = FarSeconds(work + "/time", s.seconds);
  s.identical = SameFile(into + "/f.bin", data);
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  size_t mib = 32;
  std::string only;
  std::string dataKinds = "random escapes";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--link") == 0) g_socatLink = std::strcmp(argv[i + 1], "socat") == 0;
    if (std::strcmp(argv[i], "--data") == 0) dataKinds = argv[i + 1];
    if (std::strcmp(argv[i], "--speed") == 0) g_speed = static_cast<uint32_t>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--mib") == 0) mib = static_cast<size_t>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
  }
  std::string work = (std::filesystem::temp_directory_path() / "zmodem-bench-XXXXXX").string();
  if (::mkdtemp(work.data()) == nullptr) return 1;
  std::printf("%-10s %-13s %9s %9s %12s %12s %s\n", "data", "case", "MB/s", "s", "corvane CPU", "lrzsz CPU",
              "identical");
  for (bool escapes : {false, true}) {
    if (dataKinds.find(escapes ? "escapes" : "random") == std::string::npos) continue;
    const std::vector<uint8_t> data = MakeData(mib << 20, escapes);
    struct Case {
      const char* name;
      Sample (*run)(const std::string&, const std::vector<uint8_t>&);
    } cases[] = {{"corvane->rz", CorvaneToRz}, {"sz->corvane", SzToCorvane}, {"sz->rz", SzToRz}};
    for (const Case& c : cases) {
      if (!only.empty() && only != c.name) continue;
      std::vector<double> seconds, cpuA, cpuB;
      int identical = 0;
      for (int r = 0; r < runs; ++r) {
        const Sample s = c.run(work, data);
        seconds.push_back(s.seconds);
        cpuA.push_back(s.corvaneCpu);
        cpuB.push_back(s.lrzszCpu);
        identical += s.identical ? 1 : 0;
      }
      const double t = Median(seconds);
      const bool reference = std::strcmp(c.name, "sz->rz") == 0;
      std::printf("%-10s %-13s %9.1f %9.3f %12.3f %12.3f %d/%d%s\n", escapes ? "escapes" : "random", c.name,
                  static_cast<double>(data.size()) / 1e6 / t, t, Median(cpuA), Median(cpuB), identical, runs,
                  reference ? "  (\"corvane CPU\" column: rz)" : "");
    }
  }
  std::filesystem::remove_all(work);
  return 0;
}
