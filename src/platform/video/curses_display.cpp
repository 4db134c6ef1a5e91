#define NCURSES_WIDECHAR 1
#include "platform/video/curses_display.h"

#include <curses.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/system/unique_fd.h"
#include "platform/video/canvas_cells.h"
#include "platform/video/cp437.h"
#include "platform/video/host_colours.h"
#include "platform/video/host_text_writer.h"

namespace corvane {
namespace {

// ---- Giving the terminal back after a crash ----------------------------------------------
// A fatal signal skips every destructor, so what endwin would do is prepared in advance:
// the terminal modes found at start and the capability strings that leave the alternate
// screen, show the cursor and reset the colours. The handler writes them with async-signal-
// safe calls only, then lets the signal go on to whoever had it before (the sanitizers'
// reporter, or the default action).

constexpr std::array kFatalSignals = {SIGSEGV, SIGBUS,  SIGFPE, SIGILL,  SIGABRT,
                                      SIGQUIT, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ};

struct CrashRestore {
  termios modes{};
  bool haveModes = false;
  std::array<char, 256> leave{};
  size_t leaveLength = 0;
  std::array<struct sigaction, kFatalSignals.size()> previous{};
};

CrashRestore g_crash;

void OnFatalSignal(int sig, siginfo_t* info, void*) {
  if (g_crash.leaveLength) {
    [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, g_crash.leave.data(), g_crash.leaveLength);
  }
  if (g_crash.haveModes) tcsetattr(STDIN_FILENO, TCSADRAIN, &g_crash.modes);
  for (size_t i = 0; i < kFatalSignals.size(); ++i) {
    if (kFatalSignals[i] == sig) sigaction(sig, &g_crash.previous[i], nullptr);
  }
  // A fault repeats when its instruction runs again; a sent signal (abort, kill) is sent anew.
  if (info == nullptr || info->si_code <= 0 || sig == SIGABRT) raise(sig);
}

// A capability string without its padding (the $<n> delays), appended to the crash text.
void AppendCapability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return;
  for (const char* p = value; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      while (*p && *p != '>') ++p;
      if (!*p) break;
      continue;
    }
    if (g_crash.leaveLength < g_crash.leave.size()) g_crash.leave[g_crash.leaveLength++] = *p;
  }
}

void ArmCrashRestore(const termios* modes) {
  g_crash.haveModes = modes != nullptr;
  if (modes) g_crash.modes = *modes;
  g_crash.leaveLength = 0;
  for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) AppendCapability(name);
  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < kFatalSignals.size(); ++i) sigaction(kFatalSignals[i], &action, &g_crash.previous[i]);
}

void DisarmCrashRestore() {
  for (size_t i = 0; i < kFatalSignals.size(); ++i) sigaction(kFatalSignals[i], &g_crash.previous[i], nullptr);
  g_crash.leaveLength = 0;
  g_crash.haveModes = false;
}

// ---- Glyphs ------------------------------------------------------------------------------

// What a terminal whose character set lacks a CP437 glyph shows instead: the VT100 line
// drawing set (single lines for double ones), else '?'. Letters are acsc codes.
constexpr std::string_view kBoxDrawingAcs = "xuuukkuxkjjjkmvwtqnttmlvwtqnvvwwmmllnnjl";  // 0xB3..0xDA
static_assert(kBoxDrawingAcs.size() == 0xDA - 0xB3 + 1);

char AcsLetter(uint8_t ch) {
  if (ch >= 0xB3 && ch <= 0xDA) return kBoxDrawingAcs[ch - 0xB3];
  switch (ch) {
    case 0xB0:
    case 0xB1:
    case 0xB2:
      return 'a';  // shades
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
      return '0';  // blocks
    case 0xF8:
      return 'f';  // degree
    case 0xF1:
      return 'g';  // plus-minus
    case 0xF9:
    case 0xFA:
    case 0x07:
      return '~';  // bullets
    case 0xE3:
      return '{';  // pi
    case 0xF3:
      return 'y';  // less or equal
    case 0xF2:
      return 'z';  // greater or equal
    case 0x9C:
      return '}';  // pound
    case 0x04:
      return '`';  // diamond
    case 0x18:
    case 0x1E:
      return '-';  // up
    case 0x19:
    case 0x1F:
      return '.';  // down
    case 0x1A:
    case 0x10:
      return '+';  // right
    case 0x1B:
    case 0x11:
      return ',';  // left
    default:
      return 0;
  }
}

struct Glyph {
  wchar_t wide = L' ';
  chtype narrow = 0;   // not 0: drawn as this character (line drawing set or '?')
  char acsLetter = 0;  // the line drawing set's letter of `narrow`, if it is one
};

// What a terminal without a line drawing letter shows for it: the nearest ASCII, each
// letter followed by its stand-in.
char AsciiForAcs(char letter) {
  static constexpr std::string_view kStandIns = "x|u+k+j+m+v+w+t+q-n+l+a:0#f'g#~o{*y<z>}f`+-^.v+>,<";
  for (size_t i = 0; i + 1 < kStandIns.size(); i += 2) {
    if (kStandIns[i] == letter) return kStandIns[i + 1];
  }
  return '?';
}

// A code point the terminal shows in one column in the locale's character set.
bool Showable(char32_t codePoint) {
  const auto wc = static_cast<wchar_t>(codePoint);
  if (wcwidth(wc) != 1) return false;
  std::array<char, MB_LEN_MAX> bytes;
  std::mbstate_t state{};
  return std::wcrtomb(bytes.data(), wc, &state) != static_cast<size_t>(-1);
}

std::array<Glyph, 256> BuildGlyphs() {
  std::array<Glyph, 256> glyphs;
  for (int ch = 0; ch < 256; ++ch) {
    const char32_t codePoint = Cp437ToUnicode(static_cast<uint8_t>(ch));
    Glyph& glyph = glyphs[static_cast<size_t>(ch)];
    if (Showable(codePoint)) {
      glyph.wide = static_cast<wchar_t>(codePoint);
    } else if (const char letter = AcsLetter(static_cast<uint8_t>(ch)); letter != 0) {
      glyph.narrow = NCURSES_ACS(letter);
      glyph.acsLetter = letter;
    } else {
      glyph.narrow = '?';
    }
  }
  return glyphs;
}

// ---- The display -------------------------------------------------------------------------

ColourDepth DetectColourDepth() {
  if (!has_colors() || start_color() == ERR) return ColourDepth::kMonochrome;
  if (COLORS >= 0x1000000 && COLOR_PAIRS > 128) return ColourDepth::kDirect;
  if (COLORS >= 16 && COLOR_PAIRS > 128) return ColourDepth::kSixteen;
  if (COLORS >= 8 && COLOR_PAIRS > ColourPairCount(ColourDepth::kEight)) return ColourDepth::kEight;
  return ColourDepth::kMonochrome;
}

bool g_displayActive = false;
CursesFailure g_lastFailure = CursesFailure::kNone;

class CursesDisplay final : public DisplayBackend {
 public:
  explicit CursesDisplay(SCREEN* screen) : screen_(screen) {
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);  // the application keypad, so keypad keys are told apart
    typeahead(-1);         // the keyboard reads the input itself; never hold output for it
    scrollok(stdscr, FALSE);
    depth_ = DetectColourDepth();
    for (int pair = 1; pair <= ColourPairCount(depth_); ++pair) {
      const PairColours colours = ColoursOfPair(pair, depth_);
      init_extended_pair(pair, colours.foreground, colours.background);
    }
    glyphs_ = BuildGlyphs();
    SetUpCanvas();
    SetUpTextWriter();
  }

  ~CursesDisplay() override {
    if (!Suspended()) {
      HandBackToCurses();
      endwin();
    }
    delscreen(screen_);
    DisarmCrashRestore();
    g_displayActive = false;
  }

  CursesDisplay(const CursesDisplay&) = delete;
  CursesDisplay& operator=(const CursesDisplay&) = delete;

  void Present(const TextScreen& screen) override {
    last_ = &screen;
    if (Suspended() || canvas_) return;  // in graphics mode the text screen waits for EndCanvas
    if (COLS < TextScreen::kColumns || LINES < screen.Rows()) {
      ShowTooSmall(screen.Rows());
      return;
    }
    if (writer_) {
      PresentDirect(screen);
      return;
    }
    const std::span<const Cell> cells = screen.Cells();
    if (notice_ || shown_.size() != cells.size()) {
      // The first present, a notice or a change of row count: start from a blank host screen.
      erase();
      notice_ = false;
      shown_.clear();
    }
    const bool all = shown_.empty();
    if (all) shown_.resize(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
      if (!all && cells[i] == shown_[i]) continue;
      shown_[i] = cells[i];
      DrawCell(static_cast<int>(i / TextScreen::kColumns), static_cast<int>(i % TextScreen::kColumns), cells[i]);
    }
    SetHostCursor(screen.CursorVisible());
    if (screen.CursorVisible()) move(screen.CursorRow(), screen.CursorCol());
    refresh();
  }

  int HostRows() const override { return LINES; }

  void Beep() override {
    if (!Suspended()) beep();
  }

  void Resize() override {
    if (Suspended()) return;
    Remeasure();
    Redraw();
  }

  bool CanShowCanvas() const override { return canvasColours_ != CanvasColours::kNone; }

  void BeginCanvas() override {
    if (canvas_) return;
    canvas_ = true;
    canvasCells_.clear();
    lastCanvas_ = CanvasFrame{};
    if (Suspended()) return;
    SetHostCursor(false);
    HandBackToCurses();
    refresh();  // nothing of curses' may be left in its buffer behind the frames
  }

  void PresentCanvas(const CanvasFrame& frame) override {
    if (!canvas_) return;
    lastCanvas_ = frame;
    if (Suspended()) return;
    DrawCanvas(frame);
  }

  void EndCanvas() override {
    if (!canvas_) return;
    canvas_ = false;
    canvasCells_.clear();
    lastCanvas_ = CanvasFrame{};
    if (Suspended()) return;
    Redraw();
  }

  void Suspend() override {
    if (suspends_++ > 0) return;
    HandBackToCurses();
    // endwin leaves the keypad and cursor keys in application mode; the host gets them back
    // in the modes it had.
    keypad(stdscr, FALSE);
    endwin();
  }

  void Resume() override {
    if (suspends_ == 0 || --suspends_ > 0) return;
    reset_prog_mode();
    keypad(stdscr, TRUE);  // sends the keypad-transmit string again
    Remeasure();           // the host terminal may have changed size meanwhile
    cursorShown_ = -1;
    Redraw();
  }

 private:
  bool Suspended() const { return suspends_ > 0; }

  void Remeasure() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
        (size.ws_row != LINES || size.ws_col != COLS)) {
      resizeterm(size.ws_row, size.ws_col);
    }
  }

  // Everything drawn afresh, on a host screen that may hold anything.
  void Redraw() {
    if (canvas_) {
      RedrawCanvas();
      return;
    }
    shown_.clear();
    clearok(curscr, TRUE);
    if (last_) {
      Present(*last_);
    } else {
      refresh();
    }
  }

  void DrawCell(int row, int col, Cell cell) {
    const HostStyle style = StyleOfAttribute(cell.attr, depth_);
    attr_t attrs = A_NORMAL;
    if (style.bold) attrs |= A_BOLD;
    if (style.blink) attrs |= A_BLINK;
    if (style.reverse) attrs |= A_REVERSE;
    if (style.dim) attrs |= A_DIM;
    const Glyph& glyph = glyphs_[style.hidden ? ' ' : cell.ch];
    if (glyph.narrow != 0) {
      mvaddch(row, col, glyph.narrow | attrs | static_cast<chtype>(COLOR_PAIR(style.pair)));
      return;
    }
    const wchar_t text[2] = {glyph.wide, L'\0'};
    cchar_t drawn;
    int pair = style.pair;
    setcchar(&drawn, text, attrs, static_cast<short>(pair), &pair);
    mvadd_wch(row, col, &drawn);  // ERR in the bottom-right corner, but the cell is drawn
  }

  // ---- The text path written directly: the changed cells as HostTextWriter puts them,
  // in one write, with no attribute reset after each present (curses ends every refresh with
  // one, which an echoed key would carry). Curses still sets up and gives back the terminal,
  // clears it for a whole redraw and shows or hides the cursor.

  static std::string Capability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
    return StripPadding(value);
  }

  void SetUpTextWriter() {
    HostTerminalStrings strings;
    strings.exitAttributes = Capability("sgr0");
    const std::string setaf = Capability("setaf");
    const std::string setab = Capability("setab");
    const bool colours = depth_ != ColourDepth::kMonochrome;
    // Without these the terminal is left to curses, which knows its other ways.
    // (cup is there: a terminal without it is refused at the start.)
    if (strings.exitAttributes.empty() || (colours && (setaf.empty() || setab.empty()))) return;
    strings.cursorAddress = [cup = cup_](int row, int col) { return StripPadding(tiparm(cup.c_str(), row, col)); };
    if (colours) {
      strings.foreground = [setaf](int colour) { return StripPadding(tiparm(setaf.c_str(), colour)); };
      strings.background = [setab](int colour) { return StripPadding(tiparm(setab.c_str(), colour)); };
    }
    strings.bold = Capability("bold");
    strings.blink = Capability("blink");
    strings.reverse = Capability("rev");
    strings.dim = Capability("dim");
    strings.enterAltCharset = Capability("smacs");
    strings.exitAltCharset = Capability("rmacs");
    strings.notWithColours = std::max(0, tigetnum("ncv"));
    // The line drawing letters the terminal has, each with the character it takes for it.
    const std::string lineDrawing = Capability("acsc");
    for (size_t ch = 0; ch < glyphs_.size(); ++ch) {
      const Glyph& glyph = glyphs_[ch];
      HostGlyph& host = hostGlyphs_[ch];
      if (glyph.acsLetter != 0) {
        host.bytes = std::string(1, AsciiForAcs(glyph.acsLetter));
        for (size_t i = 0; i + 1 < lineDrawing.size(); i += 2) {
          if (lineDrawing[i] != glyph.acsLetter) continue;
          host.bytes = std::string(1, lineDrawing[i + 1]);
          host.altCharset = !strings.enterAltCharset.empty();
          break;
        }
        continue;
      }
      if (glyph.narrow != 0) {
        host.bytes = std::string(1, static_cast<char>(glyph.narrow & A_CHARTEXT));
        continue;
      }
      std::array<char, MB_LEN_MAX> bytes;
      std::mbstate_t state{};
      const size_t n = std::wcrtomb(bytes.data(), glyph.wide, &state);
      host.bytes = n == static_cast<size_t>(-1) ? std::string("?") : std::string(bytes.data(), n);
    }
    writer_ = std::make_unique<HostTextWriter>(std::move(strings), depth_, COLS);
  }

  void PresentDirect(const TextScreen& screen) {
    const std::span<const Cell> cells = screen.Cells();
    const bool all = notice_ || shown_.size() != cells.size();
    if (all) {
      // A whole redraw starts from a screen curses has cleared (and, after a shell, taken
      // back into its modes).
      HandBackToCurses();
      erase();
      notice_ = false;
      clearok(curscr, TRUE);
      refresh();
      writer_->Forget();
      writer_->SetColumns(COLS);
      shown_.assign(cells.size(), Cell{});
    }
    std::string out;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (!all && cells[i] == shown_[i]) continue;
      shown_[i] = cells[i];
      const int row = static_cast<int>(i / TextScreen::kColumns);
      const int col = static_cast<int>(i % TextScreen::kColumns);
      if (lastCellUnsafe_ && row == LINES - 1 && col == COLS - 1) continue;  // it would scroll the screen
      const HostStyle style = StyleOfAttribute(cells[i].attr, depth_);
      writer_->Cell(out, row, col, style, hostGlyphs_[style.hidden ? ' ' : cells[i].ch]);
    }
    const bool visible = screen.CursorVisible();
    if (!visible) SetHostCursor(false);
    if (visible) writer_->MoveTo(out, screen.CursorRow(), screen.CursorCol());
    if (!out.empty()) {
      WriteAll(out);
      wroteSinceCurses_ = true;
    }
    if (visible) SetHostCursor(true);
  }

  // Before curses writes to the terminal on its own (endwin, a notice), the terminal's style
  // and cursor are put back as curses last left them, since it moves from there. Only after
  // the writer wrote: after endwin the terminal is the shell's until curses takes it back.
  void HandBackToCurses() {
    if (!writer_ || !std::exchange(wroteSinceCurses_, false)) return;
    std::string out;
    writer_->ResetStyle(out);
    writer_->MoveTo(out, getcury(curscr), getcurx(curscr));
    WriteAll(out);
    writer_->Forget();
  }

  void SetHostCursor(bool visible) {
    const int wanted = visible ? 1 : 0;
    if (cursorShown_ == wanted) return;
    curs_set(wanted);
    cursorShown_ = wanted;
  }

  // ---- The canvas path: written to the terminal directly, since curses' colour pairs cannot
  // give direct colour on a terminal type that does not declare it; curses is told that the
  // screen must be cleared when the text screen comes back.

  void SetUpCanvas() {
    const int colours = tigetnum("colors");
    canvasColours_ = CanvasColoursFor(std::getenv("COLORTERM"), colours > 0 ? colours : 0);
    if (!has_colors() && !std::getenv("COLORTERM")) canvasColours_ = CanvasColours::kNone;
    halfBlocks_ = Showable(U'\u2580');
    if (std::string clear = Capability("clear"); !clear.empty()) clear_ = std::move(clear);
    cup_ = Capability("cup");
    lastCellUnsafe_ = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
    for (int pc = 0; pc < 16; ++pc) canvasHostColours_[static_cast<size_t>(pc)] = HostColourOfVga(pc, canvasColours_);
  }

  static std::string StripPadding(const char* value) {
    std::string out;
    for (const char* p = value; *p; ++p) {
      if (p[0] == '$' && p[1] == '<') {
        while (*p && *p != '>') ++p;
        if (!*p) break;
        continue;
      }
      out += *p;
    }
    return out;
  }

  void RedrawCanvas() {
    canvasCells_.clear();
    WriteAll(clear_);
    if (lastCanvas_.pixels.empty()) return;
    CanvasFrame whole = lastCanvas_;
    whole.dirtyLeft = whole.dirtyTop = 0;
    whole.dirtyRight = whole.width - 1;
    whole.dirtyBottom = whole.height - 1;
    DrawCanvas(whole);
  }

  void AppendColour(std::string& out, bool background, int pc) {
    const int host = canvasHostColours_[static_cast<size_t>(pc & 15)];
    char text[32];
    switch (canvasColours_) {
      case CanvasColours::kDirect:
        std::snprintf(text, sizeof text, "\x1b[%d;2;%d;%d;%dm", background ? 48 : 38, (host >> 16) & 0xFF,
                      (host >> 8) & 0xFF, host & 0xFF);
        break;
      case CanvasColours::k256:
        std::snprintf(text, sizeof text, "\x1b[%d;5;%dm", background ? 48 : 38, host);
        break;
      default: {
        const int base = host < 8 ? (background ? 40 : 30) : (background ? 100 : 90);
        std::snprintf(text, sizeof text, "\x1b[%dm", base + (host & 7));
        break;
      }
    }
    out += text;
  }

  void MoveTo(std::string& out, int row, int col) {
    if (!cup_.empty()) {
      out += StripPadding(tiparm(cup_.c_str(), row, col));
    } else {
      out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
    }
  }

  void DrawCanvas(const CanvasFrame& frame) {
    const CanvasArea area = FitCanvas(COLS, LINES, halfBlocks_);
    std::string out;
    if (area != canvasArea_) {
      canvasArea_ = area;
      canvasCells_.clear();
      out += clear_;
    }
    const std::vector<int> changed = UpdateCanvasCells(frame, area, canvasCells_);
    if (changed.empty() && out.empty()) return;
    int fg = -1;
    int bg = -1;
    int next = -1;  // the cell index the host cursor stands at, or -1
    for (const int index : changed) {
      const int row = area.top + index / area.cols;
      const int col = area.left + index % area.cols;
      if (lastCellUnsafe_ && row == LINES - 1 && col == COLS - 1) continue;
      if (index != next) MoveTo(out, row, col);
      const CanvasCell cell = canvasCells_[static_cast<size_t>(index)];
      if (cell.upper == cell.lower || !halfBlocks_) {
        if (bg != cell.lower) AppendColour(out, true, bg = cell.lower);
        out += ' ';
      } else {
        if (fg != cell.upper) AppendColour(out, false, fg = cell.upper);
        if (bg != cell.lower) AppendColour(out, true, bg = cell.lower);
        out += "\u2580";
      }
      next = (index % area.cols == area.cols - 1) ? -1 : index + 1;
    }
    out += "\x1b[0m";
    WriteAll(out);
  }

  static void WriteAll(const std::string& out) {
    corvane::WriteAll(STDOUT_FILENO, std::span(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
  }

  void ShowTooSmall(int rows) {
    if (notice_ && noticeRows_ == LINES && noticeCols_ == COLS) return;
    notice_ = true;
    noticeRows_ = LINES;
    noticeCols_ = COLS;
    const std::string text = "Corvane needs a terminal of at least " + std::to_string(TextScreen::kColumns) + " x " +
                             std::to_string(rows) + "; this one is " + std::to_string(COLS) + " x " +
                             std::to_string(LINES) + ". Please make it larger.";
    HandBackToCurses();
    if (writer_) clearok(curscr, TRUE);  // curses does not know what the writer drew
    erase();
    attrset(A_NORMAL);
    // Wrapped at the host's width, as many rows as it has.
    const size_t width = static_cast<size_t>(std::max(COLS, 1));
    for (size_t row = 0; row * width < text.size() && static_cast<int>(row) < LINES; ++row) {
      mvaddnstr(static_cast<int>(row), 0, text.c_str() + row * width, static_cast<int>(width));
    }
    SetHostCursor(false);
    refresh();
  }

  SCREEN* screen_;
  ColourDepth depth_ = ColourDepth::kMonochrome;
  std::array<Glyph, 256> glyphs_{};
  std::vector<Cell> shown_;                 // what the host terminal shows; empty: unknown, draw everything
  std::unique_ptr<HostTextWriter> writer_;  // none: curses draws the text screen
  bool wroteSinceCurses_ = false;           // the writer wrote since curses last did
  std::array<HostGlyph, 256> hostGlyphs_{};
  const TextScreen* last_ = nullptr;
  int cursorShown_ = -1;
  int suspends_ = 0;  // Suspend calls not yet matched by Resume; the host has the terminal while above 0
  bool notice_ = false;
  int noticeRows_ = 0;
  int noticeCols_ = 0;
  // Graphics mode.
  bool canvas_ = false;
  CanvasColours canvasColours_ = CanvasColours::kNone;
  std::array<int, 16> canvasHostColours_{};
  bool halfBlocks_ = false;
  bool lastCellUnsafe_ = false;
  std::string clear_ = "\x1b[H\x1b[2J";
  std::string cup_;
  CanvasArea canvasArea_;
  std::vector<CanvasCell> canvasCells_;
  CanvasFrame lastCanvas_;
};

}  // namespace

std::unique_ptr<DisplayBackend> CreateCursesDisplay() {
  if (g_displayActive) return nullptr;
  g_lastFailure = CursesFailure::kNone;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    g_lastFailure = CursesFailure::kNotATerminal;
    std::fprintf(stderr, "corvane: standard input and output must be a terminal\n");
    return nullptr;
  }
  std::setlocale(LC_CTYPE, "");
  termios modes{};
  const bool haveModes = tcgetattr(STDIN_FILENO, &modes) == 0;
  // The terminal type is tried on its own first: a newterm that fails leaks what it set up.
  // A full screen needs cursor addressing, which "dumb" and the like do not have.
  int error = 0;
  bool usable = setupterm(nullptr, STDOUT_FILENO, &error) == OK;
  if (usable) {
    const char* cursorAddress = tigetstr("cup");
    usable = cursorAddress != nullptr && cursorAddress != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
  }
  if (!usable) {
    g_lastFailure = CursesFailure::kTerminalType;
    const char* term = std::getenv("TERM");
    std::fprintf(stderr, "corvane: cannot drive the terminal type \"%s\"\n", term ? term : "");
    return nullptr;
  }
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    g_lastFailure = CursesFailure::kScreen;
    std::fprintf(stderr, "corvane: cannot start the screen on this terminal\n");
    return nullptr;
  }
  set_term(screen);
  g_displayActive = true;
  ArmCrashRestore(haveModes ? &modes : nullptr);
  return std::make_unique<CursesDisplay>(screen);
}

CursesFailure LastCursesFailure() { return g_lastFailure; }

}  // namespace corvane
