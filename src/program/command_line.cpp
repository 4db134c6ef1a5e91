/*
 * Reads the argument list in one pass from left to right, matching options against a single table
 * and storing their values in a record, while the operand is only remembered. The option handlers
 * answer true to go on and false to stop, and the record already holds the action and reason by
 * the time false comes back. After a full pass the operand is split into a device path or a dial
 * string, which the modem's own host parser must accept. Text from the arguments goes into
 * messages through one filter, so that it cannot send control codes to the screen.
 */
#include "program/command_line.h"

#include <array>
#include <charconv>
#include <initializer_list>

#include "common/ascii_case.h"
#include "modem/dial_target.h"
#include "modem/hayes_interpreter.h"
#include "screens/config/settings.h"

#ifndef CORVANE_VERSION
#error "CORVANE_VERSION is set by the build from the project's version"
#endif

namespace corvane {
namespace {

enum class OptionId { kSpeed, kEmulation, kHome, kDownloads, kLog, kQuick, kHelp, kVersion };

struct KnownOption {
  OptionId id;
  char shortName;  // '\0': none
  std::string_view longName;
  bool takesValue;
};

// Abbreviations are judged against this table alone, so a new long name can make a prefix
// ambiguous: "--h" already fits both home and help, while "--he" fits only help. The array size
// must equal the number of rows, since a spare row would have an empty long name, which "--=x"
// would match exactly.
constexpr std::array<KnownOption, 8> kOptions = {{
    {OptionId::kSpeed, 'b', "speed", true},
    {OptionId::kEmulation, 'e', "emulation", true},
    {OptionId::kHome, '\0', "home", true},
    {OptionId::kDownloads, '\0', "downloads", true},
    {OptionId::kLog, '\0', "log", true},
    {OptionId::kQuick, 'q', "quick", false},
    {OptionId::kHelp, 'h', "help", false},
    {OptionId::kVersion, 'V', "version", false},
}};

// The program prints this through data() as a C string, so the view must cover a whole literal
// with its terminating NUL.
constexpr std::string_view kHelp =
    "Usage: corvane [OPTION]... [TARGET]\n"
    "A terminal program for calling bulletin-board systems through a serial line or its\n"
    "built-in telnet and SSH modem.\n"
    "\n"
    "TARGET is a serial device (a path with a '/', such as /dev/ttyUSB0), which COM1 is\n"
    "for this run, or a host that the built-in modem on COM1 dials once the modem setup\n"
    "string has gone out:\n"
    "  bbs.example.org  bbs.example.org:2323  telnet://HOST[:PORT]\n"
    "  raw://HOST[:PORT] (plain TCP)  ssh://[USER@]HOST[:PORT]\n"
    "Without a target COM1 to COM8 are as CORVANE_COM1 to CORVANE_COM8 say.\n"
    "\n"
    "  -b, --speed=N          line speed in bits per second for this run\n"
    "  -e, --emulation=NAME   tty, ansi, vt100 or vt52 for this run\n"
    "      --home=DIR         directory of the data files (as CORVANE says)\n"
    "      --downloads=DIR    where received files go (default: the current directory)\n"
    "      --log=FILE         keep a log of the session in FILE\n"
    "  -q, --quick            skip the title and about screens\n"
    "  -h, --help             show this help and exit\n"
    "  -V, --version          show the version and exit\n"
    "\n"
    "An option wins over its environment variable. Exit status: 0 after Alt-X or a\n"
    "confirmed abort, 1 when no port opens or the terminal cannot show the screen, 2 for\n"
    "a bad option or argument. The manual: man corvane.\n";

// The parts of a text joined. (It also keeps clear of GCC 12's false -Wrestrict warning on a
// literal added to a temporary string.)
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text += part;
  return text;
}

// The text of an argument as a message shows it: control characters as '?'.
std::string Shown(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    // Where char is signed, a byte above 0x7F is negative and would pass the test below 0x20. The
    // cast keeps UTF-8 text readable in messages.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return shown;
}

std::string Quoted(std::string_view text) {
  std::string quoted(1, '\'');
  quoted += Shown(text);
  quoted += '\'';
  return quoted;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

std::optional<uint32_t> ParseSpeed(std::string_view text) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  uint32_t speed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), speed);
  // The number must fill the whole text: "9600x" leaves `end` at the 'x', and 4294967296 sets
  // `error` because it does not fit in 32 bits. Both are refused, as 0 is.
  if (error != std::errc() || end != text.data() + text.size() || speed == 0) return std::nullopt;
  return speed;
}

std::optional<uint16_t> ParseEmulation(std::string_view text) {
  const std::string name = Lower(text);
  if (name == "tty") return kEmulationTty;
  if (name == "ansi") return kEmulationAnsi;
  if (name == "vt100") return kEmulationVt100;
  if (name == "vt52") return kEmulationVt52;
  return std::nullopt;
}

class Parser {
 public:
  explicit Parser(std::span<const std::string_view> args) : args_(args) {}

  CommandLine Run() {
    bool operandsOnly = false;
    while (next_ < args_.size()) {
      const std::string_view arg = args_[next_++];
      bool goOn = true;
      // An empty argument and a lone "-" are operands too. The size test stands before front(),
      // which must not be called on an empty view.
      if (operandsOnly || arg == "-" || arg.size() < 2 || arg.front() != '-') {
        goOn = Operand(arg);
      } else if (arg == "--") {
        operandsOnly = true;
      } else if (arg.starts_with("--")) {
        goOn = LongOption(arg.substr(2));
      } else {
        goOn = ShortOptions(arg.substr(1));
      }
      if (!goOn) return result_;
    }
    if (target_) {
      std::string error;
      std::optional<StartTarget> target = ParseStartTarget(*target_, error);
      if (!target) return Failed(std::move(error));
      result_.start.target = std::move(*target);
    }
    return result_;
  }

 private:
  CommandLine Failed(std::string why) {
    result_.action = CommandLine::Action::kError;
    result_.error = std::move(why);
    return result_;
  }

  // Lets a handler record the reason and stop the pass in one statement, "return Fail(...)".
  bool Fail(std::string why) {
    Failed(std::move(why));
    return false;
  }

  // The value after an option that takes one: the rest of its argument, else the next one.
  std::optional<std::string_view> TakeValue(std::optional<std::string_view> attached) {
    // An attached value counts even when it is empty, so "--log=" does not swallow the next
    // argument; Apply refuses it instead. A value taken from the next argument may begin with a
    // dash: "--log -q" names a file "-q", and moving next_ past it keeps Run from reading it as an
    // option.
    if (attached) return attached;
    if (next_ < args_.size()) return args_[next_++];
    return std::nullopt;
  }

  bool LongOption(std::string_view body) {
    const size_t equals = body.find('=');
    // Without an '=' the position is npos, and substr then takes the whole body as the name.
    const std::string_view name = body.substr(0, equals);
    std::optional<std::string_view> attached;
    if (equals != std::string_view::npos) attached = body.substr(equals + 1);
    // An exact name, else the one option the abbreviation begins.
    const KnownOption* found = nullptr;
    std::string candidates;
    int matches = 0;
    for (const KnownOption& known : kOptions) {
      // An exact name resets the count and ends the search, so an option whose name begins another
      // one's can still be given.
      if (known.longName == name) {
        found = &known;
        matches = 1;
        break;
      }
      // Every name starts with the empty string, so without the first test "--=x" would be called
      // ambiguous rather than unrecognized.
      if (!name.empty() && known.longName.starts_with(name)) {
        found = &known;
        ++matches;
        candidates += Join({" '--", known.longName, "'"});
      }
    }
    if (matches == 0) return Fail(Join({"unrecognized option ", Quoted(Join({"--", body}))}));
    if (matches > 1) {
      return Fail(Join({"option ", Quoted(Join({"--", name})), " is ambiguous; possibilities:", candidates}));
    }
    // Messages use the full name even after an abbreviation: "--sp=" is reported as '--speed'.
    const std::string shown = Join({"--", found->longName});
    if (!found->takesValue) {
      // Tests that an '=' was there, not that text follows it, so "--quick=" is refused as well.
      if (attached) return Fail(Join({"option '", shown, "' doesn't allow an argument"}));
      return Apply(*found, std::nullopt, shown);
    }
    const std::optional<std::string_view> value = TakeValue(attached);
    if (!value) return Fail(Join({"option '", shown, "' requires an argument"}));
    return Apply(*found, value, shown);
  }

  bool ShortOptions(std::string_view cluster) {
    for (size_t i = 0; i < cluster.size(); ++i) {
      const char letter = cluster[i];
      const KnownOption* found = nullptr;
      for (const KnownOption& known : kOptions) {
        // A '\0' in the table means no short name, so it must not match a NUL letter in the
        // argument.
        if (known.shortName != '\0' && known.shortName == letter) found = &known;
      }
      const std::string_view letterText(&cluster[i], 1);
      if (found == nullptr) return Fail(Join({"invalid option -- ", Quoted(letterText)}));
      const std::string shown = Join({"-", letterText});
      if (!found->takesValue) {
        if (!Apply(*found, std::nullopt, shown)) return false;
        continue;
      }
      std::optional<std::string_view> attached;
      // The first option that takes a value ends the bundle and gets all that is left. In
      // "-qb9600", 'q' is applied at index 0, then 'b' at index 1 takes "9600". An '=' is not
      // skipped here: "-b=9600" passes on "=9600", which is no valid speed.
      if (i + 1 < cluster.size()) attached = cluster.substr(i + 1);
      const std::optional<std::string_view> value = TakeValue(attached);
      if (!value) return Fail(Join({"option requires an argument -- ", Quoted(letterText)}));
      return Apply(*found, value, shown);
    }
    return true;
  }

  bool Operand(std::string_view arg) {
    if (target_) return Fail(Join({"extra operand ", Quoted(arg), ": one target at most"}));
    target_ = arg;
    return true;
  }

  // Takes the option's value into the record; false once the parse is over (help, version or
  // a fault).
  bool Apply(const KnownOption& known, std::optional<std::string_view> value, const std::string& shown) {
    StartOptions& start = result_.start;
    const std::string_view text = value.value_or("");
    // Catches both "--home=" and a separate empty argument before the switch, so that no case
    // stores an empty value.
    if (known.takesValue && text.empty()) return Fail(Join({"option '", shown, "' needs a value that is not empty"}));
    switch (known.id) {
      case OptionId::kSpeed:
        start.speed = ParseSpeed(text);
        if (!start.speed) {
          return Fail(
              Join({"invalid speed ", Quoted(text), ": a whole number of bits per second above 0 was expected"}));
        }
        return true;
      case OptionId::kEmulation:
        start.emulation = ParseEmulation(text);
        if (!start.emulation) {
          return Fail(Join({"invalid emulation ", Quoted(text), ": tty, ansi, vt100 or vt52 was expected"}));
        }
        return true;
      case OptionId::kHome:
        start.home = std::string(text);
        return true;
      case OptionId::kDownloads:
        start.downloads = std::string(text);
        return true;
      case OptionId::kLog:
        start.logFile = std::filesystem::path(text);
        return true;
      case OptionId::kQuick:
        start.quick = true;
        return true;
      case OptionId::kHelp:
        result_.action = CommandLine::Action::kHelp;
        return false;
      case OptionId::kVersion:
        result_.action = CommandLine::Action::kVersion;
        return false;
    }
    return true;
  }

  // Views of the caller's text, which must outlive the parser. What goes into result_ is copied.
  std::span<const std::string_view> args_;
  // The first argument not yet taken. Run and TakeValue both advance it.
  size_t next_ = 0;
  // The operand as given, not yet checked; once it is set, another operand is a fault.
  std::optional<std::string_view> target_;
  CommandLine result_;
};

}  // namespace

std::optional<StartTarget> ParseStartTarget(std::string_view text, std::string& error) {
  const auto invalid = [&](std::string_view why) -> std::optional<StartTarget> {
    error = Join({"invalid target ", Quoted(text), ": ", why});
    return std::nullopt;
  };
  if (text.empty()) return invalid("empty");
  std::string dial;
  // Looked for before the plain slash, because "://" contains one and a URL would otherwise be
  // taken for a device path.
  if (const size_t schemeEnd = text.find("://"); schemeEnd != std::string_view::npos) {
    const std::string scheme = Lower(text.substr(0, schemeEnd));
    std::string_view rest = text.substr(schemeEnd + 3);
    if (rest.ends_with('/')) rest.remove_suffix(1);  // "telnet://host/" names the host alone
    // The modem's own prefixes belong to the schemes, not inside a telnet URL.
    const bool prefixed = StartsWithNoCase(rest, kRawPrefix) || StartsWithNoCase(rest, kSshPrefix);
    if (scheme == "telnet") {
      dial = std::string(rest);
    } else if (scheme == "raw") {
      dial = Join({kRawPrefix, rest});
    } else if (scheme == "ssh") {
      dial = Join({kSshPrefix, rest});
    } else {
      return invalid(
          Join({"unknown scheme ", Quoted(Join({scheme, "://"})), ": telnet://, raw:// or ssh:// was expected"}));
    }
    if (prefixed || !ParseHostTarget(dial)) {
      return invalid(scheme == "ssh" ? "no [user@]host[:port] after 'ssh://'"
                                     : Join({"no host[:port] after ", Quoted(Join({scheme, "://"}))}));
    }
  } else if (text.find('/') != std::string_view::npos) {
    return StartTarget{StartTarget::Kind::kDevice, std::string(text), {}};
  } else {
    // A name without a slash is tried as a host, never as a device: "ttyUSB0" needs its "/dev/".
    dial = std::string(text);
    if (!ParseHostTarget(dial)) {
      return invalid("neither a device path (with a '/') nor a host[:port] or a telnet://, raw:// or ssh:// URL");
    }
  }
  // The modem takes "ATDT" and the dial string on one command line.
  if (dial.size() + 2 > kModemCommandLineMax) return invalid("too long for the modem's command line");
  return StartTarget{StartTarget::Kind::kHost, {}, std::move(dial)};
}

CommandLine ParseCommandLine(std::span<const std::string_view> args) { return Parser(args).Run(); }

std::string_view HelpText() { return kHelp; }

std::string VersionText() { return Join({"corvane ", CORVANE_VERSION}); }

}  // namespace corvane
