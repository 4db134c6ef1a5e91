#pragma once
// The port layer: COM1 to COM8 with receive and transmit queues, XON/XOFF, RTS/CTS and DCD
// flow control, driven by one I/O thread per open port. Every operation is safe to call at
// any time from the program's thread and never blocks on the device.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/serial/line_settings.h"
#include "platform/serial/port_device.h"

namespace corvane {

class Port;

// A port that CommClose destroys; deleting it without CommClose also closes it.
struct PortCloser {
  void operator()(Port* port) const;
};
using PortHandle = std::unique_ptr<Port, PortCloser>;

inline constexpr int kPortCount = 8;

// Opens a port on a device the caller made: the COM table (ports/), tests. DTR and
// RTS raised, the three flow controls off.
PortHandle CommOpenDevice(std::unique_ptr<PortDevice> device, uint32_t rxQueueSize, uint32_t txQueueSize);
// A port on no device, its line lost from the start (LineLost): what the program holds in the
// place of a port whose device is gone and could not be opened again.
PortHandle CommOpenLostLine(uint32_t rxQueueSize, uint32_t txQueueSize);
// Restores the device's line settings and modem lines found at the open, stops the I/O
// thread and frees the port.
void CommClose(PortHandle port, uint16_t options);

// Each of these is refused with SWCINVALIDPARAMETER, and the line stays as it was, for a value
// outside its range (a speed outside 1 to kMaxSpeed) or one the device does not take (a speed
// its driver cannot make).
int16_t ConfigureLine(Port& port, uint32_t speed, uint16_t parity, uint16_t dataBits, uint16_t stopBits);
int16_t SetSpeed(Port& port, uint32_t speed);
int16_t SetParity(Port& port, uint16_t parity);
// 1 gives one stop bit, anything else two.
int16_t SetStopBits(Port& port, uint16_t stopBits);
int16_t SetDataBits(Port& port, uint16_t dataBits);
LineSettings GetLineSettings(const Port& port);
// True when the port's device is a network call (the built-in modem) rather than a serial
// device or a pseudo-terminal.
bool IsNetworkLine(const Port& port);
// True when the port's device sends at the line's speed (a serial device with modem lines);
// a pseudo-terminal or a network call takes output as fast as its reader does.
bool SendsAtLineSpeed(const Port& port);

// Tells the device the terminal type and window size, whenever either changes and once for a
// newly opened port (the built-in modem reports them to a telnet host).
void SetLineTerminal(Port& port, const LineTerminal& terminal);

// Set a modem-control line, returning its former state (1 or 0).
int SetDtr(Port& port, int on);
int SetRts(Port& port, int on);
ModemStatus GetModemStatus(Port& port);

void SetXonXoff(Port& port, int on);
void SetRtsCts(Port& port, int on);
void SetDcdFlow(Port& port, int on);
bool XonXoffEnabled(const Port& port);
bool DcdFlowEnabled(const Port& port);

// 0 when queued; SWCQUEUEISFULL when the transmit queue has no room (nothing queued).
int16_t PutByte(Port& port, uint8_t byte);
// Queues every byte, waiting (sleeping) while the transmit queue is full. Returns the count.
uint32_t SendBytes(Port& port, std::span<const uint8_t> bytes);
// Queues the characters up to a NUL or the end, stopping at the first the queue refuses.
// Returns the number of characters tried.
int SendString(Port& port, std::string_view text);
// The next received byte, or a negative value (SWCQUEUEISEMPTY) when none waits.
int GetByte(Port& port);
// The next received byte left in the queue, or SWCQUEUEISEMPTY when none waits.
int PeekByte(Port& port);
// Takes as many waiting received bytes as fit into `into`; returns the count (0: none waits).
uint32_t GetBytes(Port& port, std::span<uint8_t> into);
// Like GetBytes, but a run never holds bytes from both sides of a loss of carrier: the bytes
// of a call end one run, and `carrierLostFirst` is set on the call that reaches the loss
// (before the bytes that came after it, the modem's NO CARRIER), so that an emulation in the
// middle of a sequence can drop it first.
uint32_t GetReceivedRun(Port& port, std::span<uint8_t> into, bool& carrierLostFirst);
// Why the device's last call failed to connect, in words (the built-in modem's dial:
// "connection refused"), once the program has taken the bytes received before it (the
// result code); then empty until another call fails.
std::string TakeCallFailure(Port& port);
int TxQueueFull(const Port& port);
int RxQueueEmpty(const Port& port);
uint32_t RxQueueCount(const Port& port);
uint32_t TxQueueCount(const Port& port);
// How many more bytes the transmit queue takes now.
uint32_t TxQueueRoom(const Port& port);
uint32_t RxQueueSize(const Port& port);
void ClearRxQueue(Port& port);
void ClearTxQueue(Port& port);

// The device behind the port is gone (see PortDevice::LineLost): nothing moves on the line,
// its carrier reads low and output goes nowhere, until the port is closed and opened anew.
// When it happens the program's waits are woken once (WakeWaits), so that it can say so.
bool LineLost(const Port& port);
// How many losses of carrier the device has reported so far (a call of the built-in modem
// that ended, a device that is gone), each counted once every byte received before it has
// been taken in: a reader that sees the count move has had everything the call brought.
uint64_t CarrierLossCount(const Port& port);

// A descriptor that is readable while received bytes wait (for the program's idle wait);
// reading it is the port layer's business.
int PortWakeFd(const Port& port);
// A descriptor that turns readable once the transmit queue has room for `bytes` (at once
// when it has): for the program's wait while typed bytes wait for room. Each call asks anew.
int PortTxRoomFd(Port& port, uint32_t bytes);
// The program's own read of a quiet line: while no flow control is on, no lease holds the
// port and its receive queue has room, a device with one input descriptor (a serial device,
// a pseudo-terminal) may be watched by the program's idle sleep, and read by the program's
// thread when that sleep ends (ReadInputNow): a reply to a key (an echo) is then shown
// without waiting for the I/O thread's read and its wake-up of the program. The I/O thread
// goes on watching the device too, and what either reads goes into the one receive queue in
// order. -1 when the device cannot be watched so now.
int PortInputFd(const Port& port);
// Reads what the device has into the receive queue when its descriptor polls readable now
// (and PortInputFd would give it); true when bytes came. Never blocks.
bool ReadInputNow(Port& port);
// Sleeps until a received byte waits or `timeoutMs` passes; true when one waits.
bool WaitForByte(Port& port, int timeoutMs);
// Sleeps until the transmit queue is empty and handed to the device, or `timeoutMs` passes.
bool WaitTxDrained(Port& port, int timeoutMs);

// A transfer's direct hold on the port. While it is held the calling thread drives the
// device itself and the I/O thread stands aside, which spares every block the hand-offs
// through the queues. What the queues hold comes first both ways: queued output is sent
// before new output, queued input is read before new device input. Output the device does
// not take at once waits in the transmit queue, as with SendBytes. On release the I/O thread
// takes the device back with whatever is still queued.
// Its reads and purges never go past a loss of carrier (see GetReceivedRun): what came after
// it, the modem's NO CARRIER, is left for the terminal.
// It is held only while XON/XOFF, RTS/CTS and DCD flow control are off (they need the I/O
// thread watching the line). Turning one on, or a program-side wait on the queues
// (SendBytes on a full queue, WaitForByte, WaitTxDrained), ends it; the calls below then go
// through the queues. One thread uses a lease, and a port has one at a time.
class PortLease {
 public:
  explicit PortLease(Port& port);
  ~PortLease();
  PortLease(const PortLease&) = delete;
  PortLease& operator=(const PortLease&) = delete;

  // True while the calling thread drives the device.
  bool Held() const;
  // Waits up to `timeoutMs` for a first byte, then takes as many as wait, up to `into.size()`.
  // Returns the count (0 on time-out).
  size_t Read(std::span<uint8_t> into, int timeoutMs);
  // Sends every byte; waits (sleeping) only while the transmit queue is full.
  void Write(std::span<const uint8_t> bytes);
  // Like WaitTxDrained.
  bool Drain(int timeoutMs);
  // Discards the received bytes waiting: in the receive queue and in the device.
  void PurgeInput();

 private:
  Port& port_;
  uint64_t id_ = 0;  // 0: not held
};

// Flow-control state, for tests and diagnostics.
struct FlowState {
  bool txHeldByXoff = false;  // a DC3 from the remote holds our output
  bool xoffSent = false;      // we sent DC3 and owe the remote a DC1
  bool rtsLowered = false;    // RTS/CTS flow has dropped RTS
  bool dtr = false;
  bool rts = false;
  bool txHeldByLine = false;   // CTS or DCD flow control holds our output
  bool rxReadStopped = false;  // the receive queue filled; bytes wait in the device until it has room
};
FlowState GetFlowState(const Port& port);

}  // namespace corvane
