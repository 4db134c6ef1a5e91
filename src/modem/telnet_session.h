#pragma once
// The telnet protocol of one connection, as the built-in modem speaks it towards a BBS: data
// and commands told apart, options negotiated without loops (each side of each option is
// NO, YES, WANTNO or WANTYES), IAC doubled on the way out and undoubled on the way in, and
// the NVT's CR NUL / CR LF rule while BINARY is off in that direction.
//
// Accepted: BINARY and SUPPRESS-GO-AHEAD both ways, ECHO from the remote, TERMINAL-TYPE
// (answering the one type set) and NAWS (80 columns by the rows set) from us. Everything else
// is refused. The one-byte commands (DM, NOP, AYT, BRK, IP, AO, EC, EL, GA) are read and
// never shown; a Synch's IAC DM ends nothing early, as a terminal has no output to flush,
// so the data before it is shown. Pure byte logic: no sockets, no clock.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

namespace telnet {
inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kGa = 249;
inline constexpr uint8_t kEl = 248;
inline constexpr uint8_t kEc = 247;
inline constexpr uint8_t kAyt = 246;
inline constexpr uint8_t kAo = 245;
inline constexpr uint8_t kIp = 244;
inline constexpr uint8_t kBrk = 243;
inline constexpr uint8_t kDm = 242;  // Data Mark: where a Synch ends
inline constexpr uint8_t kNop = 241;
inline constexpr uint8_t kSe = 240;

inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kEcho = 1;
inline constexpr uint8_t kSuppressGoAhead = 3;
inline constexpr uint8_t kTerminalType = 24;
inline constexpr uint8_t kWindowSize = 31;

inline constexpr uint8_t kTypeIs = 0;
inline constexpr uint8_t kTypeSend = 1;
}  // namespace telnet

class TelnetSession {
 public:
  TelnetSession(std::string terminalType, uint16_t columns, uint16_t rows);

  // What we ask for as the connection opens: BINARY and SUPPRESS-GO-AHEAD both ways.
  void Open(std::vector<uint8_t>& toNetwork);

  // Bytes from the network: the data for the terminal is appended to `data`, answers to
  // the remote's commands to `toNetwork`.
  void Receive(std::span<const uint8_t> bytes, std::vector<uint8_t>& data, std::vector<uint8_t>& toNetwork);

  // The terminal's bytes, encoded for the network.
  void Send(std::span<const uint8_t> bytes, std::vector<uint8_t>& toNetwork) const;

  // A new terminal type is answered at the remote's next request; a new size is reported
  // at once when NAWS is on.
  void SetTerminalType(std::string type) { terminalType_ = std::move(type); }
  void SetWindowSize(uint16_t columns, uint16_t rows, std::vector<uint8_t>& toNetwork);

  bool SendsBinary() const { return us_[telnet::kBinary] == State::kYes; }
  bool ReceivesBinary() const { return him_[telnet::kBinary] == State::kYes; }
  bool RemoteEchoes() const { return him_[telnet::kEcho] == State::kYes; }
  bool ReportsWindowSize() const { return us_[telnet::kWindowSize] == State::kYes; }

 private:
  enum class State : uint8_t { kNo, kYes, kWantNo, kWantYes };
  enum class Input : uint8_t { kData, kIac, kOption, kSub, kSubIac };

  static bool WeAccept(uint8_t option);
  static bool WeAcceptFromRemote(uint8_t option);

  void Command(uint8_t verb, uint8_t option, std::vector<uint8_t>& toNetwork);
  void Subnegotiation(std::vector<uint8_t>& toNetwork);
  void BecameActive(uint8_t option, std::vector<uint8_t>& toNetwork);
  void SendWindowSize(std::vector<uint8_t>& toNetwork) const;

  std::string terminalType_;
  uint16_t columns_;
  uint16_t rows_;

  std::array<State, 256> us_{};   // options we perform (WILL/WONT)
  std::array<State, 256> him_{};  // options the remote performs (DO/DONT)

  Input input_ = Input::kData;
  uint8_t verb_ = 0;
  bool afterCr_ = false;  // the last data byte was a CR while the remote sends as an NVT
  std::vector<uint8_t> sub_;
  bool subOverflow_ = false;
};

}  // namespace corvane
