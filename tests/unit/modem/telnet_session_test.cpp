#include "modem/telnet_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

using Bytes = std::vector<uint8_t>;

// Readable byte strings: "IAC", "WILL", ... and option names stand for their codes,
// "'text'" for its characters, numbers for themselves.
Bytes B(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}
Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, GA = 249, EL = 248, EC = 247,
              AYT = 246, AO = 245, IP = 244, BRK = 243, DM = 242, NOP = 241, SE = 240;
constexpr int BINARY = 0, ECHO = 1, SGA = 3, STATUS = 5, TTYPE = 24, NAWS = 31, LINEMODE = 34, NEW_ENVIRON = 39;

struct ReceiveRow {
  const char* name;
  bool opened;               // our own offers were sent first (their answers are not shown)
  Bytes before;              // fed first; what it gives is not checked
  std::vector<Bytes> input;  // fed in these pieces
  Bytes data;                // for the terminal
  Bytes replies;             // to the remote
};

const std::vector<ReceiveRow> kReceiveRows = {
    {"plain text", false, {}, {Text("hello\r\n")}, Text("hello\r\n"), {}},
    {"IAC IAC is one 0xFF", false, {}, {B({'a', IAC, IAC, 'b'})}, B({'a', 0xFF, 'b'}), {}},
    {"IAC IAC split across reads", false, {}, {B({IAC}), B({IAC, 'b'})}, B({0xFF, 'b'}), {}},
    {"remote echo accepted", false, {}, {B({IAC, WILL, ECHO})}, {}, B({IAC, DO, ECHO})},
    {"suppress-go-ahead both ways",
     false,
     {},
     {B({IAC, WILL, SGA, IAC, DO, SGA})},
     {},
     B({IAC, DO, SGA, IAC, WILL, SGA})},
    {"binary both ways",
     false,
     {},
     {B({IAC, WILL, BINARY, IAC, DO, BINARY})},
     {},
     B({IAC, DO, BINARY, IAC, WILL, BINARY})},
    {"we do not echo", false, {}, {B({IAC, DO, ECHO})}, {}, B({IAC, WONT, ECHO})},
    {"unknown options refused",
     false,
     {},
     {B({IAC, DO, LINEMODE, IAC, WILL, STATUS, IAC, DO, NEW_ENVIRON, IAC, WILL, TTYPE, IAC, WILL, NAWS})},
     {},
     B({IAC, WONT, LINEMODE, IAC, DONT, STATUS, IAC, WONT, NEW_ENVIRON, IAC, DONT, TTYPE, IAC, DONT, NAWS})},
    {"a request already granted is not answered", false, B({IAC, WILL, ECHO}), {B({IAC, WILL, ECHO})}, {}, {}},
    {"a refusal already given is not repeated", false, B({IAC, DO, LINEMODE}), {B({IAC, DONT, LINEMODE})}, {}, {}},
    {"remote stops echoing", false, B({IAC, WILL, ECHO}), {B({IAC, WONT, ECHO})}, {}, B({IAC, DONT, ECHO})},
    {"WONT for an option that is off", false, {}, {B({IAC, WONT, ECHO, IAC, DONT, NAWS})}, {}, {}},
    {"our offers agreed to need no answer",
     true,
     {},
     {B({IAC, DO, BINARY, IAC, WILL, BINARY, IAC, DO, SGA, IAC, WILL, SGA})},
     {},
     {}},
    {"our offers refused need no answer", true, {}, {B({IAC, DONT, BINARY, IAC, WONT, BINARY})}, {}, {}},
    {"window size sent when NAWS is agreed",
     false,
     {},
     {B({IAC, DO, NAWS})},
     {},
     B({IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE})},
    {"terminal type on request",
     false,
     B({IAC, DO, TTYPE}),
     {B({IAC, SB, TTYPE, 1, IAC, SE})},
     {},
     Cat({B({IAC, SB, TTYPE, 0}), Text("ANSI"), B({IAC, SE})})},
    {"terminal type asked again gives the same",
     false,
     Cat({B({IAC, DO, TTYPE, IAC, SB, TTYPE, 1, IAC, SE})}),
     {B({IAC, SB, TTYPE, 1, IAC, SE})},
     {},
     Cat({B({IAC, SB, TTYPE, 0}), Text("ANSI"), B({IAC, SE})})},
    {"terminal type request split byte by byte",
     false,
     B({IAC, DO, TTYPE}),
     {B({IAC}), B({SB}), B({TTYPE}), B({1}), B({IAC}), B({SE})},
     {},
     Cat({B({IAC, SB, TTYPE, 0}), Text("ANSI"), B({IAC, SE})})},
    {"terminal type request before DO TTYPE is ignored", false, {}, {B({IAC, SB, TTYPE, 1, IAC, SE})}, {}, {}},
    {"unknown subnegotiation ignored",
     false,
     {},
     {Cat({B({IAC, SB, 99}), Text("xyz"), B({IAC, IAC, IAC, SE}), Text("a")})},
     Text("a"),
     {}},
    {"overlong subnegotiation ignored",
     false,
     B({IAC, DO, TTYPE}),
     {Cat({B({IAC, SB, TTYPE, 1}), Bytes(500, 'x'), B({IAC, SE}), Text("ok")})},
     Text("ok"),
     {}},
    {"unterminated subnegotiation gives way to a command",
     false,
     {},
     {Cat({B({IAC, SB, TTYPE, 1, IAC, WILL, ECHO}), Text("a")})},
     Text("a"),
     B({IAC, DO, ECHO})},
    {"GA and NOP carry nothing", false, {}, {B({'a', IAC, GA, 'b', IAC, NOP, 'c'})}, Text("abc"), {}},
    // A Synch: the host sends its IAC as urgent data, so a read ends at the urgent mark and
    // the DM comes in the next; the data before the DM is shown, not flushed.
    {"Synch with the IAC at the end of a read",
     false,
     {},
     {Text("^C"), B({IAC}), B({DM}), Text("\r\n$ ")},
     Text("^C\r\n$ "),
     {}},
    {"Synch within one read", false, {}, {Cat({Text("out"), B({IAC, DM}), Text("put")})}, Text("output"), {}},
    {"Synch in binary mode",
     false,
     B({IAC, WILL, BINARY}),
     {B({'x', IAC}), B({DM, 0xF2, IAC, IAC})},
     B({'x', 0xF2, 0xFF}),
     {}},
    {"a Synch between CR and its NUL", false, {}, {B({'\r', IAC}), B({DM, 0, 'a'})}, B({'\r', 'a'}), {}},
    {"an unknown command byte is not shown", false, {}, {B({'a', IAC, 0x41, 'b'})}, Text("ab"), {}},
    {"data around negotiation", false, {}, {B({'a', IAC, DO, SGA, 'b'})}, Text("ab"), B({IAC, WILL, SGA})},
    {"CR NUL is a carriage return", false, {}, {B({'a', '\r', 0, 'b'})}, B({'a', '\r', 'b'}), {}},
    {"CR NUL split across reads", false, {}, {B({'\r'}), B({0, 'b'})}, B({'\r', 'b'}), {}},
    {"CR LF stays", false, {}, {B({'\r', '\n'})}, B({'\r', '\n'}), {}},
    {"NUL not after CR stays", false, {}, {B({0, 'a', 0})}, B({0, 'a', 0}), {}},
    {"binary from the remote keeps CR NUL",
     false,
     B({IAC, WILL, BINARY}),
     {B({'\r', 0, 0xFF - 1})},
     B({'\r', 0, 0xFE}),
     {}},
};

TEST(TelnetSession, Receive) {
  for (const ReceiveRow& row : kReceiveRows) {
    SCOPED_TRACE(row.name);
    TelnetSession session("ANSI", 80, 24);
    Bytes data;
    Bytes replies;
    if (row.opened) session.Open(replies);
    session.Receive(row.before, data, replies);
    data.clear();
    replies.clear();
    for (const Bytes& piece : row.input) session.Receive(piece, data, replies);
    EXPECT_EQ(data, row.data);
    EXPECT_EQ(replies, row.replies);
  }
}

// Every one-byte command, in every way it can arrive, is read as a command: nothing of it is
// shown, nothing answered, and the data around it is kept.
TEST(TelnetSession, OneByteCommandsAreNeverData) {
  struct Command {
    const char* name;
    int code;
  };
  const Command kCommands[] = {{"DM", DM}, {"NOP", NOP}, {"AYT", AYT}, {"BRK", BRK}, {"IP", IP},
                               {"AO", AO}, {"EC", EC},   {"EL", EL},   {"GA", GA}};
  struct Form {
    const char* name;
    bool binary;
    bool split;  // the IAC ends one read, the command starts the next
  };
  const Form kForms[] = {{"NVT", false, false},
                         {"NVT, split", false, true},
                         {"binary", true, false},
                         {"binary, split", true, true}};
  for (const Command& command : kCommands) {
    for (const Form& form : kForms) {
      SCOPED_TRACE(std::string(command.name) + ", " + form.name);
      TelnetSession session("ANSI", 80, 24);
      Bytes data;
      Bytes replies;
      if (form.binary) session.Receive(B({IAC, WILL, BINARY}), data, replies);
      data.clear();
      replies.clear();
      const Bytes input = B({'a', IAC, command.code, 'b', IAC, command.code, IAC, command.code, 'c'});
      if (form.split) {
        session.Receive(std::span(input).first(2), data, replies);
        session.Receive(std::span(input).subspan(2), data, replies);
      } else {
        session.Receive(input, data, replies);
      }
      EXPECT_EQ(data, Text("abc"));
      EXPECT_TRUE(replies.empty());
    }
  }
}

TEST(TelnetSession, OpensAskingForBinaryAndSuppressGoAhead) {
  TelnetSession session("ANSI", 80, 24);
  Bytes out;
  session.Open(out);
  EXPECT_EQ(out, B({IAC, WILL, BINARY, IAC, DO, BINARY, IAC, WILL, SGA, IAC, DO, SGA}));
  EXPECT_FALSE(session.SendsBinary()) << "not before the remote agrees";
}

struct SendRow {
  const char* name;
  bool binary;  // the remote agreed to our BINARY
  Bytes input;
  Bytes output;
};

const std::vector<SendRow> kSendRows = {
    {"text", false, Text("hi"), Text("hi")},
    {"IAC doubled", false, B({'a', 0xFF, 0xFF}), B({'a', IAC, IAC, IAC, IAC})},
    {"lone CR as CR NUL", false, B({'a', '\r', 'b', '\r'}), B({'a', '\r', 0, 'b', '\r', 0})},
    {"CR LF kept", false, B({'\r', '\n'}), B({'\r', '\n'})},
    {"binary CR as is", true, B({'\r', 0, '\r'}), B({'\r', 0, '\r'})},
    {"binary IAC still doubled", true, B({0xFF, 0x00, 0xFF}), B({IAC, IAC, 0, IAC, IAC})},
};

TEST(TelnetSession, Send) {
  for (const SendRow& row : kSendRows) {
    SCOPED_TRACE(row.name);
    TelnetSession session("ANSI", 80, 24);
    Bytes ignored;
    if (row.binary) session.Receive(B({IAC, DO, BINARY}), ignored, ignored);
    Bytes out;
    session.Send(row.input, out);
    EXPECT_EQ(out, row.output);
  }
}

TEST(TelnetSession, WindowSizeReportedWhenItChangesWhileNawsIsOn) {
  TelnetSession session("VT100", 80, 24);
  Bytes out;
  session.SetWindowSize(80, 42, out);
  EXPECT_TRUE(out.empty()) << "NAWS is not on yet";
  Bytes data;
  session.Receive(B({IAC, DO, NAWS}), data, out);
  EXPECT_EQ(out, B({IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 42, IAC, SE}));
  out.clear();
  session.SetWindowSize(80, 42, out);
  EXPECT_TRUE(out.empty()) << "no change, nothing sent";
  session.SetWindowSize(80, 255, out);
  EXPECT_EQ(out, B({IAC, SB, NAWS, 0, 80, 0, IAC, IAC, IAC, SE})) << "255 is doubled";
}

TEST(TelnetSession, NewTerminalTypeAnsweredAtTheNextRequest) {
  TelnetSession session("ANSI", 80, 24);
  Bytes data;
  Bytes out;
  session.Receive(B({IAC, DO, TTYPE}), data, out);
  session.SetTerminalType("VT52");
  out.clear();
  session.Receive(B({IAC, SB, TTYPE, 1, IAC, SE}), data, out);
  EXPECT_EQ(out, Cat({B({IAC, SB, TTYPE, 0}), Text("VT52"), B({IAC, SE})}));
}

}  // namespace
}  // namespace corvane
