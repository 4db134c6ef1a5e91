#pragma once
// One call of the built-in modem, whatever carries it: telnet, a raw TCP stream, or another
// kind beside them. A call connects (or fails), carries bytes both ways, hears of the
// terminal's changes and hangs up. The modem (HayesModem) drives it on the port's I/O
// thread: it polls what the call asks for and moves bytes with calls that never block.
//
// A new kind of call is a class of its own implementing this interface, and a branch in
// PlaceCall for the dial targets that ask for it.

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "modem/dial_target.h"
#include "platform/net/tcp_call.h"
#include "platform/serial/port_device.h"
#include "platform/system/unique_fd.h"

namespace corvane {

class ModemCall {
 public:
  enum class State {
    kConnecting,
    kConnected,
    kRefused,  // the host refused the call: BUSY
    kFailed,   // no connection could be made: NO CARRIER
    kEnded,    // a connected call ended: the remote hung up or the connection broke
  };
  // What the modem wants to hear from a connected call: while it has room for the remote's
  // data, that data; in command mode only the end of the call; else nothing but room to send.
  enum class Interest { kData, kEndOnly, kNone };

  virtual ~ModemCall() = default;

  virtual State state() const = 0;
  // Why a call that never connected (kRefused, kFailed) failed, in words; empty when unknown.
  const std::string& FailureReason() const { return failure_; }
  // The descriptors to poll now.
  virtual void AddPollFds(std::vector<pollfd>& fds, Interest interest) const = 0;
  // After poll (the entries with their revents; also on a time-out): a connect moves on, a
  // hang-up of the remote is noted.
  virtual void AfterPoll(std::span<const pollfd> fds, Interest interest) = 0;

  // The remote's data, read now: at most one network read, decoded (a protocol's own bytes
  // answered and taken out), appended to `data`. False when nothing more waits now (or the
  // call ended, see state).
  virtual bool Receive(std::vector<uint8_t>& data) = 0;
  // The program's bytes for the remote, encoded and kept until Flush sends them.
  virtual void Send(std::span<const uint8_t> bytes) = 0;
  // Bytes kept for the remote and not yet taken by the network.
  virtual size_t Pending() const = 0;
  // Sends what the network takes now; true when it took any.
  virtual bool Flush() = 0;

  // The terminal's type or size changed: a connected call tells the remote where its
  // protocol can.
  virtual void SetTerminal(const LineTerminal& terminal) = 0;
  // Ends the call at once (also on destruction).
  virtual void HangUp() = 0;

  // True when the call has work it can do at once, without a descriptor turning ready (what
  // it took in while flushing): the modem then polls without waiting.
  virtual bool ReadyNow(Interest /*interest*/) { return false; }

  // A call that talks with the user while it connects (an SSH login's questions and
  // prompts): from when it does, what the user types goes to FromUser instead of ending the
  // dial, its text for the terminal window comes from TakeUserText, and while it waits for
  // an answer the wait for carrier does not run.
  virtual bool TalksToUser() const { return false; }
  virtual bool WaitingForUser() const { return false; }
  virtual void TakeUserText(std::string& /*text*/) {}
  virtual void FromUser(std::span<const uint8_t> /*bytes*/) {}

 protected:
  std::string failure_;  // why the dial failed (see FailureReason)
};

// Moves a call's TCP dial on: the connected socket once it is there; an invalid one while
// the dial goes on, or when it ended without a connection (`state` then kRefused or
// kFailed, `failure` why in words). `dialing` is reset once the dial has ended either way.
UniqueFd AdvanceDial(std::unique_ptr<OutgoingCall>& dialing, ModemCall::State& state, std::string& failure);

// Forgets the front of a call's outgoing bytes that `head` says went out: all of them once
// everything went, else only when the sent part has grown past 16 KiB, so that a host that
// takes its bytes slowly does not make every write move what is left.
void DropSentBytes(std::vector<uint8_t>& bytes, size_t& head);

// What poll reported for `fd` among `fds` (0 for none, or a descriptor not polled).
inline short ReventsOf(std::span<const pollfd> fds, int fd) {
  if (fd < 0) return 0;
  short revents = 0;
  for (const pollfd& entry : fds) {
    if (entry.fd == fd) revents |= entry.revents;
  }
  return revents;
}

// The call a dial target asks for, started at once; none when it cannot be made.
std::unique_ptr<ModemCall> PlaceCall(const DialTarget& target, const LineTerminal& terminal);
// A caller's connection taken by the listener, answered: telnet unless `raw`.
std::unique_ptr<ModemCall> AnswerCall(UniqueFd socket, bool raw, const LineTerminal& terminal);

}  // namespace corvane
