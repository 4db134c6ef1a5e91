#include "modem/telnet_session.h"

namespace corvane {
namespace {

using namespace telnet;

// Subnegotiations we act on are a few bytes; a longer one is read to its end and ignored.
constexpr size_t kSubLimit = 64;

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kNul = 0x00;

void Put(std::vector<uint8_t>& out, uint8_t verb, uint8_t option) { out.insert(out.end(), {kIac, verb, option}); }

// A subnegotiation value byte: IAC doubled.
void PutSubByte(std::vector<uint8_t>& out, uint8_t byte) {
  out.push_back(byte);
  if (byte == kIac) out.push_back(kIac);
}

}  // namespace

TelnetSession::TelnetSession(std::string terminalType, uint16_t columns, uint16_t rows)
    : terminalType_(std::move(terminalType)), columns_(columns), rows_(rows) {}

bool TelnetSession::WeAccept(uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead || option == kTerminalType || option == kWindowSize;
}

bool TelnetSession::WeAcceptFromRemote(uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead || option == kEcho;
}

void TelnetSession::Open(std::vector<uint8_t>& toNetwork) {
  for (uint8_t option : {kBinary, kSuppressGoAhead}) {
    if (us_[option] == State::kNo) {
      us_[option] = State::kWantYes;
      Put(toNetwork, kWill, option);
    }
    if (him_[option] == State::kNo) {
      him_[option] = State::kWantYes;
      Put(toNetwork, kDo, option);
    }
  }
}

void TelnetSession::BecameActive(uint8_t option, std::vector<uint8_t>& toNetwork) {
  if (option == kWindowSize) SendWindowSize(toNetwork);
}

void TelnetSession::SendWindowSize(std::vector<uint8_t>& toNetwork) const {
  toNetwork.insert(toNetwork.end(), {kIac, kSb, kWindowSize});
  PutSubByte(toNetwork, static_cast<uint8_t>(columns_ >> 8));
  PutSubByte(toNetwork, static_cast<uint8_t>(columns_ & 0xFF));
  PutSubByte(toNetwork, static_cast<uint8_t>(rows_ >> 8));
  PutSubByte(toNetwork, static_cast<uint8_t>(rows_ & 0xFF));
  toNetwork.insert(toNetwork.end(), {kIac, kSe});
}

void TelnetSession::SetWindowSize(uint16_t columns, uint16_t rows, std::vector<uint8_t>& toNetwork) {
  if (columns == columns_ && rows == rows_) return;
  columns_ = columns;
  rows_ = rows;
  if (ReportsWindowSize()) SendWindowSize(toNetwork);
}

// The remote's WILL/WONT/DO/DONT. Only a change of state is answered, so two ends that
// both follow this rule never loop.
void TelnetSession::Command(uint8_t verb, uint8_t option, std::vector<uint8_t>& toNetwork) {
  const bool remoteSide = verb == kWill || verb == kWont;
  State& state = remoteSide ? him_[option] : us_[option];
  const bool wants = verb == kWill || verb == kDo;
  const uint8_t yes = remoteSide ? kDo : kWill;
  const uint8_t no = remoteSide ? kDont : kWont;
  if (wants) {
    switch (state) {
      case State::kNo:
        if (remoteSide ? WeAcceptFromRemote(option) : WeAccept(option)) {
          state = State::kYes;
          Put(toNetwork, yes, option);
          if (!remoteSide) BecameActive(option, toNetwork);
        } else {
          Put(toNetwork, no, option);
        }
        break;
      case State::kYes:
        break;
      case State::kWantNo:  // our refusal was answered with a yes: it stays off
        state = State::kNo;
        break;
      case State::kWantYes:
        state = State::kYes;
        if (!remoteSide) BecameActive(option, toNetwork);
        break;
    }
  } else {
    switch (state) {
      case State::kNo:
        break;
      case State::kYes:
        state = State::kNo;
        Put(toNetwork, no, option);
        break;
      case State::kWantNo:
      case State::kWantYes:
        state = State::kNo;
        break;
    }
  }
  if (option == kBinary && remoteSide) afterCr_ = false;
}

void TelnetSession::Subnegotiation(std::vector<uint8_t>& toNetwork) {
  if (subOverflow_ || sub_.empty()) return;
  if (sub_[0] == kTerminalType && sub_.size() == 2 && sub_[1] == kTypeSend && us_[kTerminalType] == State::kYes) {
    toNetwork.insert(toNetwork.end(), {kIac, kSb, kTerminalType, kTypeIs});
    for (char c : terminalType_) PutSubByte(toNetwork, static_cast<uint8_t>(c));
    toNetwork.insert(toNetwork.end(), {kIac, kSe});
  }
}

void TelnetSession::Receive(std::span<const uint8_t> bytes, std::vector<uint8_t>& data,
                            std::vector<uint8_t>& toNetwork) {
  for (uint8_t byte : bytes) {
    switch (input_) {
      case Input::kData:
        if (byte == kIac) {
          input_ = Input::kIac;
          break;
        }
        if (!ReceivesBinary()) {
          // An NVT sends a lone carriage return as CR NUL: the NUL is not data.
          const bool padding = afterCr_ && byte == kNul;
          afterCr_ = byte == kCr;
          if (padding) break;
        }
        data.push_back(byte);
        break;
      case Input::kIac:
        input_ = Input::kData;
        if (byte == kIac) {
          data.push_back(kIac);
          afterCr_ = false;
        } else if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
          verb_ = byte;
          input_ = Input::kOption;
        } else if (byte == kSb) {
          sub_.clear();
          subOverflow_ = false;
          input_ = Input::kSub;
        }
        // DM, NOP, GA and the other one-byte commands carry nothing for a terminal; an
        // unknown command byte is dropped the same way rather than shown.
        break;
      case Input::kOption:
        input_ = Input::kData;
        Command(verb_, byte, toNetwork);
        break;
      case Input::kSub:
        if (byte == kIac) {
          input_ = Input::kSubIac;
        } else if (sub_.size() < kSubLimit) {
          sub_.push_back(byte);
        } else {
          subOverflow_ = true;
        }
        break;
      case Input::kSubIac:
        if (byte == kIac) {
          input_ = Input::kSub;
          if (sub_.size() < kSubLimit) {
            sub_.push_back(kIac);
          } else {
            subOverflow_ = true;
          }
        } else if (byte == kSe) {
          input_ = Input::kData;
          Subnegotiation(toNetwork);
        } else {
          // An unterminated subnegotiation: drop it and take the byte as the command.
          input_ = Input::kIac;
          sub_.clear();
          Receive(std::span(&byte, 1), data, toNetwork);
        }
        break;
    }
  }
}

void TelnetSession::Send(std::span<const uint8_t> bytes, std::vector<uint8_t>& toNetwork) const {
  const bool binary = SendsBinary();
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t byte = bytes[i];
    toNetwork.push_back(byte);
    if (byte == kIac) {
      toNetwork.push_back(kIac);
    } else if (byte == kCr && !binary) {
      // CR LF stays a new line; any other carriage return goes as CR NUL.
      const bool newLine = i + 1 < bytes.size() && bytes[i + 1] == kLf;
      if (!newLine) toNetwork.push_back(kNul);
    }
  }
}

}  // namespace corvane
