// noisy_relay: a serial line with seeded noise, for transfer tests.
//
//   noisy_relay --link PATH [--cd DIR] [noise options] -- COMMAND [ARGS...]
//   noisy_relay --link PATH --link-b PATH2 [noise options]
//
// Makes a pseudo-terminal (raw) and links PATH to it; the program under test opens PATH.
// The other end is either COMMAND, run in DIR with its stdin and stdout on a socketpair
// (where lrzsz's closing tcflush cannot lose bytes, unlike on a pseudo-terminal), or a
// second pseudo-terminal linked at PATH2. Bytes are relayed both ways, damaged at the given
// rates (probability per byte, per direction):
//   --flip R     flip one random bit           --drop R    drop the byte
//   --dup R      send the byte twice           --insert R  add a random byte before it
//   --burst R    replace the byte by 8..64 random bytes
//   --seed N     random seed (default 1); the same seed and input give the same damage
//   --only a2b | b2a   damage one direction only ("a" is the PATH side)
//   --skip N     leave the first N bytes of each direction alone (lets a session start)
// With COMMAND the relay ends when COMMAND has ended and its output is delivered, with
// COMMAND's exit status (128 + signal when killed). On SIGTERM it kills COMMAND and ends.
// Before closing the line it waits until the program under test has read what was
// delivered; --no-wait skips that, for a caller that has closed the line already and only
// wants the relay gone at once (a benchmark timing the far side's session).
// Counts of the damage done go to stderr at the end.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

volatile sig_atomic_t gStop = 0;
void OnTerm(int) { gStop = 1; }

struct Noise {
  double flip = 0, drop = 0, dup = 0, insert = 0, burst = 0;
  uint64_t skip = 0;
};

struct Counts {
  uint64_t bytes = 0, flips = 0, drops = 0, dups = 0, inserts = 0, bursts = 0;
};

// One direction: bytes read from `from`, damaged, waiting to be written to `to`.
struct Pipe {
  int from = -1;
  int to = -1;
  bool damage = true;
  bool eof = false;
  std::vector<uint8_t> pending;
  size_t sent = 0;
  Counts counts;
};

void Damage(Pipe& pipe, const Noise& noise, std::mt19937_64& rng, const uint8_t* data, size_t n) {
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  for (size_t i = 0; i < n; ++i) {
    uint8_t byte = data[i];
    const bool exempt = !pipe.damage || pipe.counts.bytes < noise.skip;
    ++pipe.counts.bytes;
    if (!exempt) {
      if (noise.drop > 0 && chance(rng) < noise.drop) {
        ++pipe.counts.drops;
        continue;
      }
      if (noise.burst > 0 && chance(rng) < noise.burst) {
        ++pipe.counts.bursts;
        const int len = 8 + static_cast<int>(rng() % 57);
        for (int k = 0; k < len; ++k) pipe.pending.push_back(static_cast<uint8_t>(rng()));
        continue;
      }
      if (noise.insert > 0 && chance(rng) < noise.insert) {
        ++pipe.counts.inserts;
        pipe.pending.push_back(static_cast<uint8_t>(rng()));
      }
      if (noise.flip > 0 && chance(rng) < noise.flip) {
        ++pipe.counts.flips;
        byte ^= static_cast<uint8_t>(1u << (rng() % 8));
      }
      if (noise.dup > 0 && chance(rng) < noise.dup) {
        ++pipe.counts.dups;
        pipe.pending.push_back(byte);
      }
    }
    pipe.pending.push_back(byte);
  }
}

bool MakeRawPty(int& master, int& slave, std::string& name) {
  char path[128];
  if (openpty(&master, &slave, path, nullptr, nullptr) != 0) return false;
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  name = path;
  return true;
}

bool Link(const std::string& target, const std::string& link) {
  unlink(link.c_str());
  return symlink(target.c_str(), link.c_str()) == 0;
}

int Usage() {
  std::fprintf(
      stderr,
      "usage: noisy_relay --link PATH [--cd DIR] [--flip R] [--drop R] [--dup R] [--insert R] [--burst R]\n"
      "                   [--seed N] [--only a2b|b2a] [--skip N] [--no-wait] (-- COMMAND ARGS... | --link-b PATH2)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Noise noise;
  uint64_t seed = 1;
  std::string link, linkB, dir, only;
  bool waitForReader = true;
  std::vector<char*> command;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--") {
      for (int k = i + 1; k < argc; ++k) command.push_back(argv[k]);
      break;
    } else if (arg == "--link" && (v = value())) {
      link = v;
    } else if (arg == "--link-b" && (v = value())) {
      linkB = v;
    } else if (arg == "--cd" && (v = value())) {
      dir = v;
    } else if (arg == "--flip" && (v = value())) {
      noise.flip = std::atof(v);
    } else if (arg == "--drop" && (v = value())) {
      noise.drop = std::atof(v);
    } else if (arg == "--dup" && (v = value())) {
      noise.dup = std::atof(v);
    } else if (arg == "--insert" && (v = value())) {
      noise.insert = std::atof(v);
    } else if (arg == "--burst" && (v = value())) {
      noise.burst = std::atof(v);
    } else if (arg == "--seed" && (v = value())) {
      seed = std::strtoull(v, nullptr, 10);
    } else if (arg == "--no-wait") {
      waitForReader = false;
    } else if (arg == "--skip" && (v = value())) {
      noise.skip = std::strtoull(v, nullptr, 10);
    } else if (arg == "--only" && (v = value())) {
      only = v;
    } else {
      return Usage();
    }
  }
  if (link.empty() || (command.empty() == linkB.empty())) return Usage();
  command.push_back(nullptr);

  signal(SIGTERM, OnTerm);
  signal(SIGINT, OnTerm);
  signal(SIGPIPE, SIG_IGN);

  int masterA = -1, slaveA = -1;
  std::string nameA;
  if (!MakeRawPty(masterA, slaveA, nameA) || !Link(nameA, link)) {
    std::perror("noisy_relay: pty");
    return 2;
  }
  int peer = -1;
  int slaveB = -1;
  pid_t child = -1;
  if (!linkB.empty()) {
    std::string nameB;
    if (!MakeRawPty(peer, slaveB, nameB) || !Link(nameB, linkB)) {
      std::perror("noisy_relay: pty");
      return 2;
    }
  } else {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      std::perror("noisy_relay: socketpair");
      return 2;
    }
    child = fork();
    if (child == 0) {
      dup2(pair[1], 0);
      dup2(pair[1], 1);
      if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
      execvp(command[0], command.data());
      _exit(127);
    }
    close(pair[1]);
    peer = pair[0];
    fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) | O_NONBLOCK);
  }

  std::mt19937_64 rng(seed);
  Pipe pipes[2];
  pipes[0].from = masterA;  // a2b
  pipes[0].to = peer;
  pipes[1].from = peer;  // b2a
  pipes[1].to = masterA;
  pipes[0].damage = only != "b2a";
  pipes[1].damage = only != "a2b";

  int status = 0;
  bool childDone = child < 0;
  std::vector<uint8_t> buffer(65536);
  while (!gStop) {
    if (!childDone) {
      const pid_t done = waitpid(child, &status, WNOHANG);
      if (done == child) childDone = true;
    }
    // With a command: done once it ended and everything it wrote has been delivered.
    if (child >= 0 && childDone && pipes[1].eof && pipes[1].sent == pipes[1].pending.size()) break;
    pollfd fds[2] = {{masterA, 0, 0}, {peer, 0, 0}};
    for (int d = 0; d < 2; ++d) {
      Pipe& p = pipes[d];
      pollfd& in = p.from == masterA ? fds[0] : fds[1];
      pollfd& out = p.to == masterA ? fds[0] : fds[1];
      if (!p.eof && p.pending.size() - p.sent < (1u << 20)) in.events |= POLLIN;
      if (p.sent < p.pending.size()) out.events |= POLLOUT;
    }
    const int ready = poll(fds, 2, childDone ? 50 : 20);
    bool stalled = false;
    if (ready < 0 && errno != EINTR) break;
    for (int d = 0; d < 2; ++d) {
      Pipe& p = pipes[d];
      const pollfd& in = p.from == masterA ? fds[0] : fds[1];
      if (!p.eof && (in.revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = read(p.from, buffer.data(), buffer.size());
        if (n > 0) {
          Damage(p, noise, rng, buffer.data(), static_cast<size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          // The pseudo-terminal side reads EIO while nobody has it open; that is no end.
          if (p.from != masterA) p.eof = true;
        }
      }
      if (p.sent < p.pending.size()) {
        const ssize_t n = write(p.to, p.pending.data() + p.sent, p.pending.size() - p.sent);
        if (n > 0) p.sent += static_cast<size_t>(n);
        else stalled = true;
        if (p.sent == p.pending.size()) {
          p.pending.clear();
          p.sent = 0;
        }
      }
    }
    if (fds[0].revents & POLLHUP) usleep(2000);  // nobody has the line open yet
    // A pseudo-terminal master can report room while its slave's reader has stopped taking
    // bytes; the write then fails at once. Back off instead of spinning on it.
    if (stalled) usleep(1000);
  }
  if (child >= 0 && !childDone) {
    // Its end of the pair is closed first: a command blocked writing to it (or sending its
    // cancel sequence on SIGTERM) then fails at once instead of waiting for us forever.
    close(peer);
    kill(child, SIGTERM);
    for (int i = 0; i < 200 && waitpid(child, &status, WNOHANG) != child; ++i) usleep(10000);
    if (kill(child, 0) == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
  }
  // Closing the pseudo-terminal would discard what the program under test has not read
  // yet. Bytes written to the master reach the slave's input queue a little later (the
  // kernel moves them in a worker), so an empty queue right after the last write proves
  // nothing: wait (up to 3 s) until it has stayed empty for 100 ms.
  for (int i = 0, quiet = 0; waitForReader && i < 300 && quiet < 10; ++i) {
    int waiting = 0;
    if (ioctl(slaveA, TIOCINQ, &waiting) != 0) break;
    quiet = waiting == 0 ? quiet + 1 : 0;
    usleep(10000);
  }
  for (int d = 0; d < 2; ++d) {
    const Counts& c = pipes[d].counts;
    std::fprintf(stderr, "noisy_relay %s: %llu bytes, %llu flips, %llu drops, %llu dups, %llu inserts, %llu bursts\n",
                 d == 0 ? "a2b" : "b2a", static_cast<unsigned long long>(c.bytes),
                 static_cast<unsigned long long>(c.flips), static_cast<unsigned long long>(c.drops),
                 static_cast<unsigned long long>(c.dups), static_cast<unsigned long long>(c.inserts),
                 static_cast<unsigned long long>(c.bursts));
  }
  unlink(link.c_str());
  if (!linkB.empty()) unlink(linkB.c_str());
  int code = 1;
  if (child < 0) {
    code = 0;
  } else if (WIFEXITED(status)) {
    code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    code = 128 + WTERMSIG(status);
  }
  // Ends without the exit-time handlers: in the sanitizer build the leak check they run was
  // seen to hang a relay that had just been sent SIGTERM, and nothing but stdio needs them.
  std::fflush(nullptr);
  _exit(code);
}
