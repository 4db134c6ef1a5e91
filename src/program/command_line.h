#pragma once
// The command line: "corvane [options] [target]", read with GNU's rules (long options and
// their unambiguous abbreviations, "--name=value" or "--name value", short options bundled,
// "-bN" or "-b N", options after the target, "--" ending the options). Plain text in, a
// record or the reason out: no file is looked at and nothing is printed, so the same
// arguments always give the same answer.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

// What the program calls at start: nothing (COM1 to COM8 as the environment says), a serial
// device that COM1 is for this run, or a host that the built-in modem on COM1 dials once the
// setup string has gone out.
struct StartTarget {
  enum class Kind { kNone, kDevice, kHost };
  Kind kind = Kind::kNone;
  std::string device;      // kDevice: the path as given
  std::string dialString;  // kHost: what follows "ATDT" ("host:2323", "raw:host:23", "ssh:user@host")
  friend bool operator==(const StartTarget&, const StartTarget&) = default;
};

// What the command line asks of this run; every value absent is what the settings file and
// the environment say.
struct StartOptions {
  StartTarget target;
  std::optional<uint32_t> speed;      // bits per second, above 0
  std::optional<uint16_t> emulation;  // kEmulationTty ... kEmulationVt52
  std::optional<std::string> home;    // the data files' directory, as CORVANE names it
  std::optional<std::string> downloads;
  std::optional<std::filesystem::path> logFile;
  bool quick = false;  // no title and no about screen
  friend bool operator==(const StartOptions&, const StartOptions&) = default;
};

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kError };
  Action action = Action::kRun;
  StartOptions start;  // kRun
  std::string error;   // kError: why, in one line, without the program's name
};

// `args` without the program's name (argv[1] on). The first --help, --version or fault in
// the order given decides; the last of a repeated option counts.
CommandLine ParseCommandLine(std::span<const std::string_view> args);

// A target as the command line takes it: a device path (anything with a "/" that is not a
// URL), "host[:port]", "telnet://host[:port]", "raw://host[:port]", "ssh://[user@]host[:port]",
// or the built-in modem's own "raw:" and "ssh:" dial strings. None, with `error` set, for
// anything else.
std::optional<StartTarget> ParseStartTarget(std::string_view text, std::string& error);

// The text of --help: the synopsis, the targets and one line for each option.
std::string_view HelpText();

// "corvane <version>", the version of the build.
std::string VersionText();

}  // namespace corvane
