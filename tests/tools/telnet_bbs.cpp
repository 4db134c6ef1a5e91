// A tiny telnet BBS for the tests: listens on 127.0.0.1, opens every call as a BBS does
// (WILL ECHO, WILL SGA, WILL/DO BINARY, DO TTYPE, DO NAWS, then asks the terminal type),
// sends an ANSI welcome screen and echoes what the caller types. With --exec it instead
// runs a command per call with its standard input and output on the call's data (IAC
// undoubled in, doubled out), for transfers behind telnet.
//
//   telnet_bbs --port-file FILE --log FILE [--exec "COMMAND"] [--port N] [--never-answer 1]
//
// The log gets one line per event: "call", "ttype ANSI", "naws 80x24", "data 41 54 0d",
// "closed". The chosen port is written to the port file once the server listens.
//
// With --never-answer 1 it answers no call at all: its backlog is full from the start (one
// call of its own waits there, never taken), so a caller's connect gets no answer until it
// gives up, as with a host that is down.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr unsigned char BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;

FILE* g_log = nullptr;

void Log(const std::string& line) {
  std::fprintf(g_log, "%s\n", line.c_str());
  std::fflush(g_log);
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string Doubled(std::string_view data) {
  std::string out;
  for (char c : data) {
    out += c;
    if (static_cast<unsigned char>(c) == IAC) out += static_cast<char>(IAC);
  }
  return out;
}

// Telnet input: data out, commands and subnegotiations logged.
class Decoder {
 public:
  std::string Feed(std::string_view bytes) {
    std::string data;
    for (char ch : bytes) {
      const auto c = static_cast<unsigned char>(ch);
      switch (state_) {
        case kData:
          if (c == IAC) {
            state_ = kIac;
          } else {
            data += ch;
          }
          break;
        case kIac:
          if (c == IAC) {
            data += ch;
            state_ = kData;
          } else if (c == SB) {
            sub_.clear();
            state_ = kSub;
          } else if (c >= WILL && c <= DONT) {
            state_ = kOption;
          } else {
            state_ = kData;
          }
          break;
        case kOption:
          state_ = kData;
          break;
        case kSub:
          if (c == IAC) {
            state_ = kSubIac;
          } else {
            sub_ += ch;
          }
          break;
        case kSubIac:
          if (c == SE) {
            Subnegotiation();
            state_ = kData;
          } else {
            sub_ += ch;
            state_ = kSub;
          }
          break;
      }
    }
    return data;
  }

 private:
  void Subnegotiation() {
    if (sub_.size() >= 2 && static_cast<unsigned char>(sub_[0]) == TTYPE && sub_[1] == 0) {
      Log("ttype " + sub_.substr(2));
    } else if (sub_.size() == 5 && static_cast<unsigned char>(sub_[0]) == NAWS) {
      const auto b = [this](size_t i) { return static_cast<unsigned char>(sub_[i]); };
      Log("naws " + std::to_string(b(1) * 256 + b(2)) + "x" + std::to_string(b(3) * 256 + b(4)));
    }
  }

  enum { kData, kIac, kOption, kSub, kSubIac } state_ = kData;
  std::string sub_;
};

std::string Hex(std::string_view data) {
  std::string out = "data";
  char text[4];
  for (char c : data) {
    std::snprintf(text, sizeof text, " %02x", static_cast<unsigned char>(c));
    out += text;
  }
  return out;
}

void Opening(int call) {
  const std::string negotiation = {static_cast<char>(IAC),    static_cast<char>(WILL),
                                   static_cast<char>(ECHO),   static_cast<char>(IAC),
                                   static_cast<char>(WILL),   static_cast<char>(SGA),
                                   static_cast<char>(IAC),    static_cast<char>(WILL),
                                   static_cast<char>(BINARY), static_cast<char>(IAC),
                                   static_cast<char>(DO),     static_cast<char>(BINARY),
                                   static_cast<char>(IAC),    static_cast<char>(DO),
                                   static_cast<char>(TTYPE),  static_cast<char>(IAC),
                                   static_cast<char>(DO),     static_cast<char>(NAWS),
                                   static_cast<char>(IAC),    static_cast<char>(SB),
                                   static_cast<char>(TTYPE),  1,
                                   static_cast<char>(IAC),    static_cast<char>(SE)};
  SendAll(call, negotiation);
}

// Echoes the caller's data until it hangs up.
void Converse(int call) {
  SendAll(call,
          "\r\n\x1b[10C\x1b[1;33;44m Corvane Test BBS \x1b[0m\r\n"
          "\x1b[32mWelcome, caller.\x1b[0m Type and see it echoed.\r\n");
  Decoder decoder;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(call, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    const std::string data = decoder.Feed(std::string_view(buffer, static_cast<size_t>(n)));
    if (data.empty()) continue;
    Log(Hex(data));
    if (!SendAll(call, Doubled(data))) return;
  }
}

// Runs the command with its standard input and output on the call's data.
void Relay(int call, const char* command) {
  int toChild[2];
  int fromChild[2];
  if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(toChild[0], 0);
    ::dup2(fromChild[1], 1);
    ::close(toChild[1]);
    ::close(fromChild[0]);
    ::close(call);
    ::execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  Decoder decoder;
  char buffer[4096];
  bool callOpen = true;
  for (;;) {
    pollfd fds[2] = {{call, static_cast<short>(callOpen ? POLLIN : 0), 0}, {fromChild[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) break;
    if (fds[1].revents) {
      const ssize_t n = ::read(fromChild[0], buffer, sizeof buffer);
      if (n <= 0) break;  // the command is done
      if (!SendAll(call, Doubled(std::string_view(buffer, static_cast<size_t>(n))))) break;
    }
    if (callOpen && fds[0].revents) {
      const ssize_t n = ::recv(call, buffer, sizeof buffer, 0);
      if (n <= 0) {
        callOpen = false;
        ::close(toChild[1]);
        toChild[1] = -1;
        continue;
      }
      const std::string data = decoder.Feed(std::string_view(buffer, static_cast<size_t>(n)));
      size_t done = 0;
      while (done < data.size()) {
        const ssize_t w = ::write(toChild[1], data.data() + done, data.size() - done);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
      }
    }
  }
  if (toChild[1] >= 0) ::close(toChild[1]);
  ::close(fromChild[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  Log("exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128));
}

}  // namespace

int main(int argc, char** argv) {
  const char* portFile = nullptr;
  const char* logFile = nullptr;
  const char* command = nullptr;
  int port = 0;
  bool neverAnswer = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--port-file") portFile = argv[i + 1];
    if (option == "--log") logFile = argv[i + 1];
    if (option == "--exec") command = argv[i + 1];
    if (option == "--port") port = std::atoi(argv[i + 1]);
    if (option == "--never-answer") neverAnswer = std::string_view(argv[i + 1]) == "1";
  }
  if (portFile == nullptr || logFile == nullptr) {
    std::fprintf(stderr,
                 "usage: telnet_bbs --port-file FILE --log FILE [--exec COMMAND] [--port N] [--never-answer 1]\n");
    return 2;
  }
  g_log = std::fopen(logFile, "a");
  if (g_log == nullptr) return 1;
  ::signal(SIGPIPE, SIG_IGN);

  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(server, neverAnswer ? 0 : 4) != 0) {
    std::perror("telnet_bbs");
    return 1;
  }
  socklen_t length = sizeof address;
  ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
  int filler = -1;
  if (neverAnswer) {
    // The one call a backlog of 0 holds; the kernel drops the connects that come after it.
    filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      std::perror("telnet_bbs");
      return 1;
    }
  }
  const std::string temp = std::string(portFile) + ".tmp";
  FILE* out = std::fopen(temp.c_str(), "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "%d\n", ntohs(address.sin_port));
  std::fclose(out);
  std::rename(temp.c_str(), portFile);  // appears whole
  if (neverAnswer) {
    Log("never answering");
    for (;;) ::pause();
  }

  for (;;) {
    const int call = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (call < 0) continue;
    ::setsockopt(call, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // answers go out at once, as on a modem line
    Log("call");
    Opening(call);
    if (command != nullptr) {
      Relay(call, command);
    } else {
      Converse(call);
    }
    ::close(call);
    Log("closed");
  }
}
