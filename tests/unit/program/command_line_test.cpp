// The command line: the target forms, each option in its long, abbreviated, attached and
// bundled forms, the GNU rules around them, and the faults, as a table of argument lists.

#include "program/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screens/config/settings.h"

namespace corvane {
namespace {

using Kind = StartTarget::Kind;

// The views point into the caller's strings, so those must outlive the call; the tests keep them
// in their case tables. The lists hold the arguments alone, with no program name in front, so an
// empty list stands for a start with nothing typed.
CommandLine Parse(const std::vector<std::string>& args) {
  const std::vector<std::string_view> views(args.begin(), args.end());
  return ParseCommandLine(views);
}

// Sets the target alone and leaves the dial string empty. Every other field keeps its default, so
// comparing against this record also shows that a device path sets nothing else.
StartOptions Device(std::string path) {
  StartOptions start;
  start.target = {Kind::kDevice, std::move(path), {}};
  return start;
}

StartOptions Host(std::string dial) {
  StartOptions start;
  start.target = {Kind::kHost, {}, std::move(dial)};
  return start;
}

// The expected record is compared as a whole, so a row needs to name just the fields its arguments
// change; a field set by mistake fails the row too.
struct RunCase {
  std::vector<std::string> args;
  StartOptions expected;
};

// Works on its own copy and returns it, so a row can be written as one expression. The change is a
// plain function pointer, which takes only lambdas without captures. Passing {} as the start means
// default options and no target.
StartOptions With(StartOptions start, void (*change)(StartOptions&)) {
  change(start);
  return start;
}

// Each row is parsed afresh and must both ask for a run and give exactly the expected record, so
// the table covers accepted input only; refused input belongs in the faults table below.
TEST(CommandLineTest, TargetsAndOptionsGiveTheirRecord) {
  // The first row has no arguments at all, which is a valid start with the defaults. Among the
  // speeds, "0300" gives 300, so a leading zero does not mean octal (that would be 192), and
  // 4294967295 is the largest value a 32-bit field holds; one more is refused in the faults table.
  const std::vector<RunCase> cases = {
      {{}, {}},
      // Devices: any path with a slash that is not a URL.
      {{"/dev/ttyUSB0"}, Device("/dev/ttyUSB0")},
      {{"/dev/pts/7"}, Device("/dev/pts/7")},
      {{"./com"}, Device("./com")},
      {{"dev/ttyS0"}, Device("dev/ttyS0")},
      // Hosts, as the built-in modem's dial strings.
      {{"bbs.example.org"}, Host("bbs.example.org")},
      {{"bbs.example.org:2323"}, Host("bbs.example.org:2323")},
      {{"10.0.0.5:6400"}, Host("10.0.0.5:6400")},
      {{"[2001:db8::5]:23"}, Host("[2001:db8::5]:23")},
      {{"telnet://bbs.example.org"}, Host("bbs.example.org")},
      {{"telnet://bbs.example.org:2323"}, Host("bbs.example.org:2323")},
      {{"telnet://bbs.example.org:2323/"}, Host("bbs.example.org:2323")},
      {{"TELNET://bbs.example.org"}, Host("bbs.example.org")},
      {{"telnet://[::1]:2323"}, Host("[::1]:2323")},
      {{"raw://10.0.0.5:5000"}, Host("raw:10.0.0.5:5000")},
      {{"raw://host"}, Host("raw:host")},
      {{"ssh://guest@bbs.example.org:2222"}, Host("ssh:guest@bbs.example.org:2222")},
      {{"ssh://bbs.example.org"}, Host("ssh:bbs.example.org")},
      {{"ssh:guest@bbs.example.org"}, Host("ssh:guest@bbs.example.org")},
      {{"raw:host:5000"}, Host("raw:host:5000")},
      // Options: long, abbreviated, "=" or the next argument, short, attached, bundled.
      {{"--speed", "9600"}, With({}, [](StartOptions& s) { s.speed = 9600; })},
      {{"--speed=115200"}, With({}, [](StartOptions& s) { s.speed = 115200; })},
      {{"--sp=460800"}, With({}, [](StartOptions& s) { s.speed = 460800; })},
      {{"-b", "4000000"}, With({}, [](StartOptions& s) { s.speed = 4000000; })},
      {{"-b57600"}, With({}, [](StartOptions& s) { s.speed = 57600; })},
      {{"-b", "4294967295"}, With({}, [](StartOptions& s) { s.speed = 4294967295u; })},
      {{"-b", "0300"}, With({}, [](StartOptions& s) { s.speed = 300; })},
      {{"-e", "vt100"}, With({}, [](StartOptions& s) { s.emulation = kEmulationVt100; })},
      {{"--emulation=TTY"}, With({}, [](StartOptions& s) { s.emulation = kEmulationTty; })},
      {{"--em", "ansi"}, With({}, [](StartOptions& s) { s.emulation = kEmulationAnsi; })},
      {{"-evt52"}, With({}, [](StartOptions& s) { s.emulation = kEmulationVt52; })},
      {{"--home", "/srv/bbs"}, With({}, [](StartOptions& s) { s.home = "/srv/bbs"; })},
      {{"--hom=h"}, With({}, [](StartOptions& s) { s.home = "h"; })},
      {{"--downloads=dl"}, With({}, [](StartOptions& s) { s.downloads = "dl"; })},
      {{"--log", "session.log"}, With({}, [](StartOptions& s) { s.logFile = "session.log"; })},
      {{"--log=a=b"}, With({}, [](StartOptions& s) { s.logFile = "a=b"; })},
      {{"-q"}, With({}, [](StartOptions& s) { s.quick = true; })},
      {{"--quick"}, With({}, [](StartOptions& s) { s.quick = true; })},
      {{"--q"}, With({}, [](StartOptions& s) { s.quick = true; })},
      // Bundled: flags first, then one that takes the rest as its value.
      {{"-qb9600", "/dev/ttyS0"},
       With(Device("/dev/ttyS0"),
            [](StartOptions& s) {
              // In "-qb9600" the q is a flag, so reading goes on to b, and what is left, "9600",
              // becomes the speed.
              s.quick = true;
              s.speed = 9600;
            })},
      {{"-qe", "tty"},
       With({},
            [](StartOptions& s) {
              // Nothing follows e inside "-qe", so its value is the next argument, "tty", which
              // therefore must not be taken as the target.
              s.quick = true;
              s.emulation = kEmulationTty;
            })},
      // Options after the target; the last of a repeated option counts.
      {{"bbs.example.org", "-q", "--speed=2400", "-b", "19200"},
       With(Host("bbs.example.org"),
            [](StartOptions& s) {
              s.quick = true;
              // "--speed=2400" is read first and "-b 19200" then overwrites it: the long and short
              // forms set the same field.
              s.speed = 19200;
            })},
      // "--" ends the options: what follows is the target even when it starts with "-".
      {{"-q", "--", "./-odd"}, With(Device("./-odd"), [](StartOptions& s) { s.quick = true; })},
      // A value that looks like an option is still the value.
      {{"--log", "-q"}, With({}, [](StartOptions& s) { s.logFile = "-q"; })},
      {{"-e", "ansi", "--home=/h", "--downloads", "/d", "--log=/l", "-q", "-b", "1200", "raw://h:1"},
       With(Host("raw:h:1"),
            [](StartOptions& s) {
              // Sets all the options that carry into the record in one list, mixing separate and
              // "=" values, so an option that disturbs its neighbour or swallows the target shows
              // up here.
              s.emulation = kEmulationAnsi;
              s.home = "/h";
              s.downloads = "/d";
              s.logFile = "/l";
              s.quick = true;
              s.speed = 1200;
            })},
  };
  for (const RunCase& c : cases) {
    // Brackets mark where each argument begins and ends, so spaces and empty arguments stay
    // visible in a failure message. The row without arguments gives an empty text.
    std::string joined;
    for (const std::string& arg : c.args) joined += " [" + arg + "]";
    const CommandLine line = Parse(c.args);
    EXPECT_EQ(line.action, CommandLine::Action::kRun) << joined << ": " << line.error;
    // The message prints just the target's two strings. If those look right, the difference lies
    // in one of the options.
    EXPECT_TRUE(line.start == c.expected)
        << joined << ": target " << line.start.target.device << "|" << line.start.target.dialString;
  }
}

// Arguments are read from left to right, and the first help or version request or fault decides
// the action; later arguments no longer matter.
TEST(CommandLineTest, HelpAndVersionEndTheParseWhereTheyStand) {
  struct Case {
    std::vector<std::string> args;
    CommandLine::Action action;
  };
  // "--he" is long enough to mean help, whereas "--h" also fits "--home" and is a fault. In the
  // last row "--" has ended the options, so "--help" is taken as a target, and it is neither a
  // device path nor a host.
  const std::vector<Case> cases = {
      {{"--help"}, CommandLine::Action::kHelp},
      {{"-h"}, CommandLine::Action::kHelp},
      {{"--he"}, CommandLine::Action::kHelp},
      {{"--version"}, CommandLine::Action::kVersion},
      {{"-V"}, CommandLine::Action::kVersion},
      {{"--v"}, CommandLine::Action::kVersion},
      {{"-qV"}, CommandLine::Action::kVersion},
      // Before a fault it wins; after one the fault does. A bad target is looked at last.
      {{"--help", "--bogus"}, CommandLine::Action::kHelp},
      {{"--bogus", "--help"}, CommandLine::Action::kError},
      {{"not a host", "--version"}, CommandLine::Action::kVersion},
      {{"--", "--help"}, CommandLine::Action::kError},
  };
  for (const Case& c : cases) {
    // The message uses front(), so a row needs at least one argument. It names the first one only,
    // which two rows may share.
    EXPECT_EQ(Parse(c.args).action, c.action) << c.args.front();
  }
}

// Compares the complete error text, so rewording a message in the parser means changing its row
// here as well.
TEST(CommandLineTest, FaultsSayWhyInOneLine) {
  struct Case {
    std::vector<std::string> args;
    // An empty text marks a row that must parse without a fault.
    std::string error;  // the whole text
  };
  // Several rows sit just past a limit: speed 4294967296 is one above the 32-bit maximum, and port
  // 65536 one above the highest port. "-9600" after "-b" is taken as its value and then refused as
  // a speed, not read as more options. In the last row the escape character comes back as '?', so
  // quoting a bad argument sends no control sequence to the user's terminal.
  const std::vector<Case> cases = {
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"--bogus=1"}, "unrecognized option '--bogus=1'"},
      {{"--"}, ""},  // not a fault: no target
      {{"-z"}, "invalid option -- 'z'"},
      {{"-qz"}, "invalid option -- 'z'"},
      {{"--h"}, "option '--h' is ambiguous; possibilities: '--home' '--help'"},
      {{"--speed"}, "option '--speed' requires an argument"},
      {{"-b"}, "option requires an argument -- 'b'"},
      {{"-qb"}, "option requires an argument -- 'b'"},
      {{"--quick=yes"}, "option '--quick' doesn't allow an argument"},
      {{"--help=x"}, "option '--help' doesn't allow an argument"},
      {{"--speed=0"}, "invalid speed '0': a whole number of bits per second above 0 was expected"},
      {{"-b", "abc"}, "invalid speed 'abc': a whole number of bits per second above 0 was expected"},
      {{"-b", "-9600"}, "invalid speed '-9600': a whole number of bits per second above 0 was expected"},
      {{"-b", "+9600"}, "invalid speed '+9600': a whole number of bits per second above 0 was expected"},
      {{"-b", "9600baud"}, "invalid speed '9600baud': a whole number of bits per second above 0 was expected"},
      {{"-b", "4294967296"}, "invalid speed '4294967296': a whole number of bits per second above 0 was expected"},
      {{"-b", " 9600"}, "invalid speed ' 9600': a whole number of bits per second above 0 was expected"},
      {{"--speed="}, "option '--speed' needs a value that is not empty"},
      {{"-e", "xterm"}, "invalid emulation 'xterm': tty, ansi, vt100 or vt52 was expected"},
      {{"-e", "vt-100"}, "invalid emulation 'vt-100': tty, ansi, vt100 or vt52 was expected"},
      {{"--home="}, "option '--home' needs a value that is not empty"},
      {{"--downloads", ""}, "option '--downloads' needs a value that is not empty"},
      {{"--log="}, "option '--log' needs a value that is not empty"},
      {{"a.example", "b.example"}, "extra operand 'b.example': one target at most"},
      {{""}, "invalid target '': empty"},
      {{"-"},
       "invalid target '-': neither a device path (with a '/') nor a host[:port] or a telnet://, raw:// or ssh:// URL"},
      {{"bad!host"},
       "invalid target 'bad!host': neither a device path (with a '/') nor a host[:port] or a "
       "telnet://, raw:// or ssh:// URL"},
      {{"host:0"},
       "invalid target 'host:0': neither a device path (with a '/') nor a host[:port] or a telnet://, raw:// or ssh:// "
       "URL"},
      {{"5551234"},
       "invalid target '5551234': neither a device path (with a '/') nor a host[:port] or a telnet://, "
       "raw:// or ssh:// URL"},
      {{"ftp://host"},
       "invalid target 'ftp://host': unknown scheme 'ftp://': telnet://, raw:// or ssh:// was expected"},
      {{"://host"}, "invalid target '://host': unknown scheme '://': telnet://, raw:// or ssh:// was expected"},
      {{"telnet://"}, "invalid target 'telnet://': no host[:port] after 'telnet://'"},
      {{"telnet://host:65536"}, "invalid target 'telnet://host:65536': no host[:port] after 'telnet://'"},
      {{"telnet://host/board"}, "invalid target 'telnet://host/board': no host[:port] after 'telnet://'"},
      {{"telnet://user@host"}, "invalid target 'telnet://user@host': no host[:port] after 'telnet://'"},
      {{"telnet://ssh:host"}, "invalid target 'telnet://ssh:host': no host[:port] after 'telnet://'"},
      {{"raw://raw:host"}, "invalid target 'raw://raw:host': no host[:port] after 'raw://'"},
      {{"ssh://bad user@host"}, "invalid target 'ssh://bad user@host': no [user@]host[:port] after 'ssh://'"},
      {{"ssh://@host"}, "invalid target 'ssh://@host': no [user@]host[:port] after 'ssh://'"},
      {{"bbs\x1b[2J.org"},
       "invalid target 'bbs?[2J.org': neither a device path (with a '/') nor a host[:port] or a "
       "telnet://, raw:// or ssh:// URL"},
  };
  for (const Case& c : cases) {
    const CommandLine line = Parse(c.args);
    // Only the lone "--" takes this path. It skips the checks below, which expect an error action.
    if (c.error.empty()) {
      EXPECT_EQ(line.action, CommandLine::Action::kRun) << c.args.front();
      continue;
    }
    // Many rows start with the same argument, such as "-b"; the text comparison that follows tells
    // them apart.
    EXPECT_EQ(line.action, CommandLine::Action::kError) << c.args.front();
    EXPECT_EQ(line.error, c.error);
    // When the texts differ, this shows separately whether the message also broke into more than
    // one line.
    EXPECT_EQ(line.error.find('\n'), std::string::npos);
  }
}

// "ATDT" and the dial string go on one modem command line of 255 characters after "AT":
// the longest host name fits alone, and not with a port after it.
TEST(CommandLineTest, ADialStringFitsTheModemsCommandLine) {
  // A host name's labels hold at most 63 characters. Three of them, three dots and a last label of
  // 61 make 189 + 3 + 61 = 253.
  const std::string label(63, 'a');
  const std::string host = label + "." + label + "." + label + "." + std::string(61, 'b');
  // Guards the arithmetic above: "DT" and 253 characters fill the 255 exactly, so a shorter name
  // would no longer test the limit.
  ASSERT_EQ(host.size(), 253u);
  std::string error;
  EXPECT_TRUE(ParseStartTarget(host, error)) << error;
  // ":2323" adds five characters, giving 260 after "AT". The host itself is still valid, so length
  // is the only reason to refuse it.
  EXPECT_FALSE(ParseStartTarget(host + ":2323", error));
  EXPECT_EQ(error, "invalid target '" + host + ":2323': too long for the modem's command line");
}

TEST(CommandLineTest, HelpNamesEveryOptionAndVersionTheBuild) {
  const std::string_view help = HelpText();
  // This list is kept by hand: a new option goes unchecked until its help spelling is added here.
  // The text must match exactly, including the comma and the value's name.
  for (std::string_view option : {"-b, --speed=N", "-e, --emulation=NAME", "--home=DIR", "--downloads=DIR",
                                  "--log=FILE", "-q, --quick", "-h, --help", "-V, --version"}) {
    EXPECT_NE(help.find(option), std::string_view::npos) << option;
  }
  // The line end is part of the comparison, so nothing may follow [TARGET] on the usage line.
  EXPECT_TRUE(help.starts_with("Usage: corvane [OPTION]... [TARGET]\n"));
  // Only the program name and the space after it are fixed; the rest may change from build to
  // build without touching this test.
  EXPECT_TRUE(VersionText().starts_with("corvane "));
}

}  // namespace
}  // namespace corvane
