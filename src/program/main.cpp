// Corvane: a terminal program for calling bulletin-board systems.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "program/command_line.h"
#include "program/program.h"
#include "platform/keyboard/keyboard.h"
#include "platform/system/events.h"
#include "platform/video/curses_display.h"
#include "platform/video/video.h"

namespace {

using corvane::StartOptions;
using corvane::StartTarget;
namespace fs = std::filesystem;

constexpr int kUsageStatus = 2;

int UsageError(const std::string& why) {
  std::fprintf(stderr, "corvane: %s; try 'corvane --help'\n", why.c_str());
  return kUsageStatus;
}

// What the paths of the command line name, looked at before anything starts: a directory
// for --home and --downloads (one that can be written into for the downloads), a character
// device for a device target. Empty when all is well, else why not.
std::string CheckStartPaths(const StartOptions& start) {
  std::error_code error;
  const auto directory = [&](const std::string& path, std::string_view what) -> std::string {
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) return std::string(what) + " '" + path + "' does not exist";
    if (!fs::is_directory(status)) return std::string(what) + " '" + path + "' is not a directory";
    return {};
  };
  if (start.home) {
    if (std::string why = directory(*start.home, "home directory"); !why.empty()) return why;
  }
  if (start.downloads) {
    if (std::string why = directory(*start.downloads, "downloads directory"); !why.empty()) return why;
    if (::access(start.downloads->c_str(), W_OK | X_OK) != 0) {
      return "downloads directory '" + *start.downloads + "' cannot be written into";
    }
  }
  if (start.target.kind == StartTarget::Kind::kDevice) {
    const std::string& device = start.target.device;
    const fs::file_status status = fs::status(device, error);
    if (!fs::exists(status)) return "device '" + device + "' does not exist";
    if (!fs::is_character_file(status)) return "'" + device + "' is not a serial device";
  }
  return {};
}

// The home directory and what COM1 is reach every part that reads them through their
// environment variables (the data files, the modem's phone book, the download names' guard
// and the port table), set here before anything reads them or any thread starts.
void ExportStartOptions(const StartOptions& start) {
  if (start.home) ::setenv("CORVANE", start.home->c_str(), 1);
  switch (start.target.kind) {
    case StartTarget::Kind::kDevice:
      ::setenv("CORVANE_COM1", start.target.device.c_str(), 1);
      break;
    case StartTarget::Kind::kHost:
      ::setenv("CORVANE_COM1", "modem", 1);
      break;
    case StartTarget::Kind::kNone:
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvane;
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const CommandLine line = ParseCommandLine(args);
  switch (line.action) {
    case CommandLine::Action::kError:
      return UsageError(line.error);
    case CommandLine::Action::kHelp:
      std::fputs(HelpText().data(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Action::kVersion:
      std::printf("%s\n", VersionText().c_str());
      return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Action::kRun:
      break;
  }
  if (const std::string why = CheckStartPaths(line.start); !why.empty()) return UsageError(why);
  ExportStartOptions(line.start);

  InstallSignalHandlers();
  std::unique_ptr<DisplayBackend> display = CreateCursesDisplay();
  if (!display && LastCursesFailure() == CursesFailure::kTerminalType && !line.start.quick) {
    // A terminal that cannot address its cursor shows nothing; the title's graphics start
    // is the first to need it, and ends the program with its own message and status 1.
    // Without the title (--quick) the program ends here, with the display's message.
    auto blind = std::make_unique<HeadlessDisplay>();
    blind->SetCanShowCanvas(false);
    display = std::move(blind);
  }
  if (!display) return 1;  // it has said why
  InstallDisplay(std::move(display), 25);
  StartKeyboard(STDIN_FILENO);
  const int status = RunProgram(line.start);
  InstallDisplay(std::make_unique<HeadlessDisplay>(), 25);  // gives the host terminal back
  return status;
}
