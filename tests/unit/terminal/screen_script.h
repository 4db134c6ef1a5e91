#pragma once
// Script-style screen tests: each block of a script is one GoogleTest case that starts from
// a fresh 25-row headless screen, a TerminalContext as the program sets it up (window rows
// 0-23, baseAttr and curAttr 0x0F) and an empty scrollback file, feeds bytes and keys, and
// asserts cells, cursor, attributes, sent bytes and scrollback slots. A failure names the
// script line. After every case, the cells outside the window must be as they were before
// the first byte or key (the status row included).
//
//   !name                       starts a case
//   screen N                    N-row screen (window 0..N-2); first in a case
//   window T,L,B,R              the terminal window
//   cursor R,C | saved R,C      the cursor / the saved cursor
//   curattr XX | baseattr XX    attributes in hex (curattr -1: not yet set)
//   echo N | sbline N           localEcho / scrollbackLine
//   put R,C "text" [XX]         cells written directly (setup), attr 07 unless given
//   fill "c" XX                 every cell of the screen
//   send "bytes"                fed one by one (escapes \e \r \n \t \b \f \a \v \0 \\ \" \xHH)
//   repeat N "bytes"            the same, N times
//   key XXXX                    a key code through the emulation's key translation
//   ?cursor = R,C               emulator cursor and hardware cursor
//   ?curattr = XX | ?echo = N | ?sbline = N | ?beeps = N | ?visible = 0|1 (the cursor)
//   ?state = ground|escape|csi  ?params = "text"
//   ?sent = "bytes"             bytes sent since the previous ?sent
//   ?text R,C = "text"          characters from (R,C); ?line R = "text": row R, trailing blanks cut
//   ?attr R,C0..C1 = XX YY*3    attributes of a column range (XX*n repeats)
//   ?blank R0..R1 XX            rows R0..R1 of the window blank in XX
//   ?slot N = "text"            scrollback slot N's characters, trailing blanks and NULs cut
//   ?slot N[..M] empty|written  slots never written (all zero) / written

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "terminal/ansi_terminal.h"
#include "terminal/terminal_context.h"

namespace corvane::test {

class ScriptTarget {
 public:
  virtual ~ScriptTarget() = default;
  virtual void Feed(TerminalContext& term, uint8_t byte) = 0;
  virtual void Key(TerminalContext& term, uint16_t key, HostSender& sender) = 0;
  // Where the target's replies to the host go: the sender ?sent reads (called once, first).
  virtual void Connect(HostSender&) {}
  virtual std::string StateName() const { return "ground"; }
  virtual std::string ParamText() const { return ""; }
};

using TargetFactory = std::unique_ptr<ScriptTarget> (*)();

// The state names of a parser with ground, escape and control-sequence states, in that order.
inline constexpr std::array<std::string_view, 3> kSequenceStateNames = {"ground", "escape", "csi"};

// One emulation's parser and key translation as a target. `stateNames` name the parser's
// states in the order of its State enum. A parser that replies to the host is fed with the
// script's sender; one with parameter text shows it to ?params.
template <typename Parser, void (*kTranslateKey)(TerminalContext&, uint16_t, HostSender&)>
class ParserTarget final : public ScriptTarget {
 public:
  explicit ParserTarget(std::span<const std::string_view> stateNames) : stateNames_(stateNames) {}

  void Feed(TerminalContext& term, uint8_t byte) override {
    if constexpr (kReplies) {
      parser_.Feed(term, byte, *host_);
    } else {
      parser_.Feed(term, byte);
    }
  }
  void Key(TerminalContext& term, uint16_t key, HostSender& sender) override { kTranslateKey(term, key, sender); }
  void Connect(HostSender& sender) override { host_ = &sender; }
  std::string StateName() const override {
    const auto state = static_cast<std::size_t>(parser_.CurrentState());
    return state < stateNames_.size() ? std::string(stateNames_[state]) : "?";
  }
  std::string ParamText() const override {
    if constexpr (requires(const Parser& p) { p.ParamText(); }) {
      return std::string(parser_.ParamText());
    } else {
      return "";
    }
  }

 private:
  static constexpr bool kReplies = requires(Parser & p, TerminalContext& t, HostSender& h) { p.Feed(t, uint8_t{}, h); };

  Parser parser_;
  HostSender* host_ = nullptr;
  std::span<const std::string_view> stateNames_;
};

// Registers each case of `script` as a test of `suite`; `file` and `firstLine` are where the
// script's first line stands in the source. Returns true (for a static initializer).
bool RegisterScreenScript(const char* suite, std::string_view script, TargetFactory factory, const char* file,
                          int firstLine);

}  // namespace corvane::test
