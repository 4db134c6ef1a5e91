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
//   ?curattr = XX | ?echo = N | ?sbline = N | ?beeps = N
//   ?state = ground|escape|csi  ?params = "text"
//   ?sent = "bytes"             bytes sent since the previous ?sent
//   ?text R,C = "text"          characters from (R,C); ?line R = "text": row R, trailing blanks cut
//   ?attr R,C0..C1 = XX YY*3    attributes of a column range (XX*n repeats)
//   ?blank R0..R1 XX            rows R0..R1 of the window blank in XX
//   ?slot N = "text"            scrollback slot N's characters, trailing blanks and NULs cut
//   ?slot N[..M] empty|written  slots never written (all zero) / written

#include <memory>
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

// Registers each case of `script` as a test of `suite`; `file` and `firstLine` are where the
// script's first line stands in the source. Returns true (for a static initializer).
bool RegisterScreenScript(const char* suite, std::string_view script, TargetFactory factory, const char* file,
                          int firstLine);

}  // namespace corvane::test
