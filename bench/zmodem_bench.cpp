// ZMODEM throughput and CPU against lrzsz, like for like, over the link the tests use: a
// pseudo-terminal (the near side, where Corvane opens its port), noisy_relay (without noise)
// and a socketpair to the far program. Each Corvane row has an lrzsz row beside it with the
// lrzsz program in Corvane's place, on the same side of the same link:
//   send      corvane->rz  Corvane sends on the pseudo-terminal, rz receives behind the relay
//             sz->rz       sz sends on the pseudo-terminal, rz receives behind the relay
//   receive   sz->corvane  sz sends behind the relay, Corvane receives on the pseudo-terminal
//             sz->rz       sz sends behind the relay, rz receives on the pseudo-terminal
// For a 32 MiB random file, and a 32 MiB escape-heavy one (80% of its bytes are those every
// ZMODEM sender escapes: 18 10 11 13 90 91 93). The runs of a pair alternate, each pair
// starting with the other program than the pair before.
// Time runs from the start to the end of the sending side's session (lrzsz's final "OO"
// lost on a pseudo-terminal is not counted). CPU is user + system of the sending and of the
// receiving program; the relay's own CPU is in neither. Every received file is compared
// with the sent one. The ratio lines set Corvane against the lrzsz program in its place:
// from the medians of each, then the median and range of each pair's own ratios.
//
//   zmodem_bench [--runs N] [--mib N] [--only send|receive|random|escapes] [--link relay|socat]
//                [--data random|escapes] [--speed BPS] [--queues RX,TX] [--each yes]
// noisy_relay is found beside the build's tests (CORVANE_NOISY_RELAY overrides). With
// --link socat the relay is socat (pty,raw,echo=0 to an EXEC'd lrzsz), the link the
// program's transfer_keys_bench.sh uses, and the time is the one that bench takes: the far
// lrzsz program's life, from a time stamp its shell writes just before it starts to one
// just after it has ended (neither the relay's start nor its end is counted). --speed sets
// the line speed of Corvane's port (default 115200; the port refuses more): the engines scale
// their waits by it, and on a serial line or a telnet call, not here, their writes.
// --queues the sizes of its receive and transmit queues (default 256 KiB each). --each yes
// also prints every pair's own figures, to tell a slow spell of the machine from a slow program.
// --cores NEAR:RELAY:FAR pins the bench itself (Corvane's engine and its port's I/O thread,
// or the lrzsz program in Corvane's place) to the cores NEAR, the relay to RELAY and the far
// lrzsz program to FAR, each a list as taskset takes it ("2,3:4:5").
//   zmodem_bench --on-line PATH (--receive-into DIR | --send-file FILE) [--speed BPS] [--queues RX,TX]
// runs one transfer of the engine alone on an existing line whose far side the caller starts.

#include <fcntl.h>
#include <sched.h>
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
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/line_settings.h"
#include "platform/serial/port.h"
#include "platform/serial/tty_device.h"
#include "protocols/zmodem_context.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

std::string RelayPath() {
  if (const char* env = std::getenv("CORVANE_NOISY_RELAY")) return env;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "tests" / "tools" / "noisy_relay").string();
}

bool g_socatLink = false;
uint32_t g_speed = 115200;
// The queues of Corvane's port; --queues RX,TX sets them (the program opens its ports with
// its settings' 12000 and 4000).
uint32_t g_rxQueue = 256 * 1024;
uint32_t g_txQueue = 256 * 1024;

// --cores: empty when not pinned.
std::string g_nearCores, g_relayCores, g_farCores;

// A core list as taskset takes it ("2,3", "4-6") as a CPU set; false when it is not one.
bool ParseCores(const std::string& list, cpu_set_t& set) {
  CPU_ZERO(&set);
  size_t at = 0;
  while (at < list.size()) {
    unsigned first = 0, last = 0;
    int used = 0;
    if (std::sscanf(list.c_str() + at, "%u%n", &first, &used) != 1) return false;
    at += static_cast<size_t>(used);
    last = first;
    if (at < list.size() && list[at] == '-') {
      if (std::sscanf(list.c_str() + at + 1, "%u%n", &last, &used) != 1) return false;
      at += 1 + static_cast<size_t>(used);
    }
    for (unsigned c = first; c <= last && c < CPU_SETSIZE; ++c) CPU_SET(c, &set);
    if (at < list.size() && list[at] == ',') ++at;
  }
  return CPU_COUNT(&set) > 0;
}

// Pins the calling process (and what it starts) to `list`; nothing when it is empty.
void PinTo(const std::string& list) {
  cpu_set_t set;
  if (!list.empty() && ParseCores(list, set)) ::sched_setaffinity(0, sizeof set, &set);
}

double CpuSeconds(const rusage& r) {
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}
double SelfCpu() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return CpuSeconds(r);
}

// The bytes a ZMODEM sender always escapes (ZDLE, DLE, XON, XOFF and their 8-bit forms).
constexpr uint8_t kEscaped[] = {0x18, 0x10, 0x11, 0x13, 0x90, 0x91, 0x93};

std::vector<uint8_t> MakeData(size_t size, bool escapes) {
  std::mt19937 rng(12345);
  std::vector<uint8_t> data(size);
  for (auto& b : data) {
    const uint32_t r = rng();
    b = escapes && (r % 10) < 8 ? kEscaped[(r >> 8) % std::size(kEscaped)] : static_cast<uint8_t>(r >> 16);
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
    const std::string pin = g_farCores.empty() ? std::string() : "taskset -c " + g_farCores + " ";
    std::string shell =
        "cd " + dir + " && date +%s.%N >" + timeFile + ".start && " + pin + "/usr/bin/time -f %U/%S -o " + timeFile;
    for (const std::string& word : command) shell += " " + word;
    shell += "; date +%s.%N >" + timeFile + ".end";
    // -t 0: gone as soon as lrzsz is (its output is relayed before socat sees its end),
    // not half a second later, which the waits for the relay would spend.
    args = {"/usr/bin/socat", "-t", "0", "pty,raw,echo=0,link=" + link, "SYSTEM:" + shell};
  } else {
    // The Corvane side closes its line before the relay is waited for, and the time runs to
    // the relay's end: no waiting for a reader there.
    args = {RelayPath(), "--link", link, "--cd", dir, "--no-wait", "--"};
    if (!g_farCores.empty()) args.insert(args.end(), {"/usr/bin/taskset", "-c", g_farCores});
    args.insert(args.end(), {"/usr/bin/time", "-f", "%U/%S", "-o", timeFile});
    args.insert(args.end(), command.begin(), command.end());
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    PinTo(g_relayCores);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  for (int i = 0; i < 2000 && ::access(link.c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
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
  PortHandle port = CommOpenDevice(std::move(device), g_rxQueue, g_txQueue);
  if (port) ConfigureLine(*port, g_speed, kParityNone, 8, 1);
  return port;
}

struct Sample {
  double seconds = 0;
  double senderCpu = 0;
  double receiverCpu = 0;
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

// An lrzsz program on the near side: stdin and stdout on the pseudo-terminal at `line`.
pid_t StartNear(const std::string& line, const std::string& dir, std::vector<std::string> command) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(line.c_str(), O_RDWR | O_NOCTTY);
    ::dup2(fd, 0);
    ::dup2(fd, 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv;
    for (auto& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits for `pid`; its own CPU seconds.
double WaitCpu(pid_t pid) {
  int status = 0;
  rusage r{};
  ::wait4(pid, &status, 0, &r);
  return CpuSeconds(r);
}

// One transfer of Corvane's engine on `port`: sends the file `path`, or receives into the
// directory `path`, with the CPU it took. The context comes back so that the caller decides
// whether its end (the port's settings put back) is timed.
struct EngineRun {
  ZmodemHandle context;
  int16_t code = 0;
  double cpu = 0;
};
EngineRun RunEngine(Port& port, bool send, const std::string& path) {
  EngineRun run;
  const double cpu0 = SelfCpu();
  run.context = ZmodemCreate(port, send ? 1 : 0, kZmodemOptionNoKeyboardCancel, run.code, path);
  if (run.context) run.code = send ? ZmodemSend(*run.context) : ZmodemReceive(*run.context);
  run.cpu = SelfCpu() - cpu0;
  return run;
}

Sample CorvaneToRz(const std::string& work, const std::vector<uint8_t>& data) {
  const auto [from, into] = PrepareDirs(work, data);
  Sample s;
  const auto start = Clock::now();
  const pid_t relay = StartRelay(work + "/line", into, work + "/time", {"rz", "-q"});
  PortHandle port = OpenLine(work + "/line");
  EngineRun run = RunEngine(*port, true, from + "/f.bin");
  s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  s.senderCpu = run.cpu;
  ZmodemDestroy(std::move(run.context));
  CommClose(std::move(port), 0);
  int status = 0;
  ::waitpid(relay, &status, 0);
  s.receiverCpu = TimedCpu(work + "/time");
  s.seconds = FarSeconds(work + "/time", s.seconds);
  s.identical = run.code == 0 && SameFile(into + "/f.bin", data);
  return s;
}

// The reference for CorvaneToRz: sz in Corvane's place on the pseudo-terminal.
Sample SzNearToRz(const std::string& work, const std::vector<uint8_t>& data) {
  const auto [from, into] = PrepareDirs(work, data);
  Sample s;
  const auto start = Clock::now();
  const std::string line = work + "/line";
  const pid_t relay = StartRelay(line, into, work + "/time", {"rz", "-q"});
  const pid_t sz = StartNear(line, from, {"sz", "-q", "f.bin"});
  s.senderCpu = WaitCpu(sz);
  s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // sz's closing flush on the pseudo-terminal may have thrown its "OO" away, and rz would
  // wait 30 s for it: said again here, harmless if rz has gone.
  if (const int fd = ::open(line.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK); fd >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(fd, "OO", 2);
    ::close(fd);
  }
  int status = 0;
  ::waitpid(relay, &status, 0);
  s.receiverCpu = TimedCpu(work + "/time");
  s.seconds = FarSeconds(work + "/time", s.seconds);
  s.identical = SameFile(into + "/f.bin", data);
  return s;
}

Sample SzToCorvane(const std::string& work, const std::vector<uint8_t>& data) {
  const auto [from, into] = PrepareDirs(work, data);
  Sample s;
  const auto start = Clock::now();
  const pid_t relay = StartRelay(work + "/line", from, work + "/time", {"sz", "-q", "f.bin"});
  PortHandle port = OpenLine(work + "/line");
  EngineRun run = RunEngine(*port, false, into);
  s.receiverCpu = run.cpu;
  // The relay does not wait for the line to be closed: sz's end is the time, as in the
  // reference, without the closing of the port.
  int status = 0;
  ::waitpid(relay, &status, 0);
  s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ZmodemDestroy(std::move(run.context));
  CommClose(std::move(port), 0);
  s.senderCpu = TimedCpu(work + "/time");
  s.seconds = FarSeconds(work + "/time", s.seconds);
  s.identical = run.code == 0 && SameFile(into + "/f.bin", data);
  return s;
}

// The reference for SzToCorvane: rz in Corvane's place on the pseudo-terminal.
Sample SzToRzNear(const std::string& work, const std::vector<uint8_t>& data) {
  const auto [from, into] = PrepareDirs(work, data);
  Sample s;
  const auto start = Clock::now();
  const std::string line = work + "/line";
  const pid_t relay = StartRelay(line, from, work + "/time", {"sz", "-q", "f.bin"});
  const pid_t rz = StartNear(line, into, {"rz", "-q"});
  int status = 0;
  ::waitpid(relay, &status, 0);  // sz's session is over
  s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  s.receiverCpu = WaitCpu(rz);
  s.senderCpu = TimedCpu(work + "/time");
  s.seconds = FarSeconds(work + "/time", s.seconds);
  s.identical = SameFile(into + "/f.bin", data);
  return s;
}

// --on-line: one transfer of the engine alone on a line the caller made and whose far side
// it starts (transfer_keys_bench.sh, with the far side it gives the program). Prints the
// engine's result code and its CPU seconds.
int RunOnLine(const std::string& line, const std::string& receiveInto, const std::string& sendFile) {
  PortHandle port = OpenLine(line);
  if (!port) {
    std::fprintf(stderr, "zmodem_bench: cannot open %s\n", line.c_str());
    return 1;
  }
  // From here on what the far side sends is kept: the caller may start it.
  std::printf("open\n");
  std::fflush(stdout);
  const bool send = !sendFile.empty();
  EngineRun run = RunEngine(*port, send, send ? sendFile : receiveInto);
  ZmodemDestroy(std::move(run.context));
  CommClose(std::move(port), 0);
  std::printf("engine %d cpu %.3f\n", run.code, run.cpu);
  return run.code == 0 ? 0 : 1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Summary {
  double seconds, senderCpu, receiverCpu;
  int identical;
};

void PrintRow(const char* data, const char* direction, const char* name, size_t bytes, const Summary& m, int runs) {
  std::printf("%-8s %-8s %-12s %8.1f %8.3f %11.3f %13.3f %5d/%d\n", data, direction, name,
              static_cast<double>(bytes) / 1e6 / m.seconds, m.seconds, m.senderCpu, m.receiverCpu, m.identical, runs);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  size_t mib = 32;
  std::string only;
  std::string dataKinds = "random escapes";
  std::string onLine, receiveInto, sendFile;
  bool each = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--each") == 0) each = std::strcmp(argv[i + 1], "yes") == 0;
    if (std::strcmp(argv[i], "--mib") == 0) mib = static_cast<size_t>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    if (std::strcmp(argv[i], "--link") == 0) g_socatLink = std::strcmp(argv[i + 1], "socat") == 0;
    if (std::strcmp(argv[i], "--data") == 0) dataKinds = argv[i + 1];
    if (std::strcmp(argv[i], "--speed") == 0) g_speed = static_cast<uint32_t>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--on-line") == 0) onLine = argv[i + 1];
    if (std::strcmp(argv[i], "--receive-into") == 0) receiveInto = argv[i + 1];
    if (std::strcmp(argv[i], "--send-file") == 0) sendFile = argv[i + 1];
    if (std::strcmp(argv[i], "--cores") == 0) {
      const std::string cores = argv[i + 1];
      const size_t a = cores.find(':'), b = cores.find(':', a == std::string::npos ? a : a + 1);
      cpu_set_t set;
      if (a == std::string::npos || b == std::string::npos || !ParseCores(g_nearCores = cores.substr(0, a), set) ||
          !ParseCores(g_relayCores = cores.substr(a + 1, b - a - 1), set) ||
          !ParseCores(g_farCores = cores.substr(b + 1), set)) {
        std::fprintf(stderr, "zmodem_bench: --cores wants NEAR:RELAY:FAR core lists, as 2,3:4:5\n");
        return 1;
      }
    }
    if (std::strcmp(argv[i], "--queues") == 0) {
      unsigned rx = 0, tx = 0;
      if (std::sscanf(argv[i + 1], "%u,%u", &rx, &tx) == 2) g_rxQueue = rx, g_txQueue = tx;
    }
  }
  if (!IsAcceptedSpeed(g_speed)) {
    std::fprintf(stderr, "zmodem_bench: a port does not take %u bit/s (1 to %u)\n", g_speed, kMaxSpeed);
    return 1;
  }
  PinTo(g_nearCores);
  if (!onLine.empty()) return RunOnLine(onLine, receiveInto, sendFile);
  std::string work = (std::filesystem::temp_directory_path() / "zmodem-bench-XXXXXX").string();
  if (::mkdtemp(work.data()) == nullptr) return 1;
  std::printf("%-8s %-8s %-12s %8s %8s %11s %13s %s\n", "data", "corvane", "case", "MB/s", "s", "sender CPU",
              "receiver CPU", "identical");
  using Run = Sample (*)(const std::string&, const std::vector<uint8_t>&);
  struct Pair {
    const char* direction;  // what Corvane does
    const char* corvaneName;
    Run corvane;
    Run lrzsz;  // the lrzsz program in Corvane's place
  } pairs[] = {{"send", "corvane->rz", CorvaneToRz, SzNearToRz}, {"receive", "sz->corvane", SzToCorvane, SzToRzNear}};
  for (bool escapes : {false, true}) {
    const char* dataName = escapes ? "escapes" : "random";
    if (!only.empty() && only != dataName && (only == "random" || only == "escapes")) continue;
    if (dataKinds.find(dataName) == std::string::npos) continue;
    const std::vector<uint8_t> data = MakeData(mib << 20, escapes);
    for (const Pair& p : pairs) {
      if (!only.empty() && only != p.direction && (only == "send" || only == "receive")) continue;
      std::vector<Sample> samples[2];
      // Each pair of runs starts with the other program than the pair before, so that
      // neither always runs on a machine warmed or disturbed by the other.
      for (int r = 0; r < runs; ++r) {
        if (r % 2 == 0) {
          samples[0].push_back(p.corvane(work, data));
          samples[1].push_back(p.lrzsz(work, data));
        } else {
          samples[1].push_back(p.lrzsz(work, data));
          samples[0].push_back(p.corvane(work, data));
        }
      }
      Summary m[2];
      for (int k = 0; k < 2; ++k) {
        std::vector<double> t, sc, rc;
        int same = 0;
        for (const Sample& s : samples[k]) {
          t.push_back(s.seconds);
          sc.push_back(s.senderCpu);
          rc.push_back(s.receiverCpu);
          same += s.identical ? 1 : 0;
        }
        m[k] = {Median(t), Median(sc), Median(rc), same};
      }
      const bool send = std::strcmp(p.direction, "send") == 0;
      PrintRow(dataName, p.direction, p.corvaneName, data.size(), m[0], runs);
      PrintRow(dataName, p.direction, "sz->rz", data.size(), m[1], runs);
      const double corvaneCpu = send ? m[0].senderCpu : m[0].receiverCpu;
      const double lrzszCpu = send ? m[1].senderCpu : m[1].receiverCpu;
      std::printf("%-8s %-8s corvane/%s  speed %.2fx  CPU %.2fx\n", dataName, p.direction, send ? "sz" : "rz",
                  m[1].seconds / m[0].seconds, lrzszCpu > 0 ? corvaneCpu / lrzszCpu : 0.0);
      // The machine's speed drifts between pairs more than the programs differ: each pair's
      // own ratios, their median and their range.
      std::vector<double> speedRatios, cpuRatios;
      for (int r = 0; r < runs; ++r) {
        const Sample& c = samples[0][static_cast<size_t>(r)];
        const Sample& l = samples[1][static_cast<size_t>(r)];
        const double cCpu = send ? c.senderCpu : c.receiverCpu;
        const double lCpu = send ? l.senderCpu : l.receiverCpu;
        if (c.seconds > 0) speedRatios.push_back(l.seconds / c.seconds);
        if (lCpu > 0) cpuRatios.push_back(cCpu / lCpu);
        if (each) {
          std::printf("%-8s %-8s pair %-3d    corvane %.3f s  CPU %.3f/%.3f   lrzsz %.3f s  CPU %.3f/%.3f\n", dataName,
                      p.direction, r + 1, c.seconds, c.senderCpu, c.receiverCpu, l.seconds, l.senderCpu, l.receiverCpu);
        }
      }
      const auto range = [](const std::vector<double>& v) {
        if (v.empty()) return std::pair{0.0, 0.0};
        const auto [low, high] = std::minmax_element(v.begin(), v.end());
        return std::pair{*low, *high};
      };
      const auto [speedLow, speedHigh] = range(speedRatios);
      const auto [cpuLow, cpuHigh] = range(cpuRatios);
      std::printf("%-8s %-8s per pair     speed %.2fx (%.2f-%.2f)  CPU %.2fx (%.2f-%.2f)\n", dataName, p.direction,
                  Median(speedRatios), speedLow, speedHigh, Median(cpuRatios), cpuLow, cpuHigh);
    }
  }
  std::filesystem::remove_all(work);
  return 0;
}
