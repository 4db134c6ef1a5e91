#include "unit/terminal/screen_script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/video/video.h"
#include "scrollback/scrollback.h"

namespace corvane::test {
namespace {

struct ScriptLine {
  int number;
  std::string text;
};

struct ScriptCase {
  std::string name;
  int line;
  std::vector<ScriptLine> lines;
};

class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the words, numbers and quoted strings of one script line.
class Tokens {
 public:
  explicit Tokens(std::string_view text) : rest_(text) {}

  bool AtEnd() {
    SkipBlanks();
    return rest_.empty();
  }

  std::string Word() {
    SkipBlanks();
    size_t n = 0;
    while (n < rest_.size() && !std::isspace(static_cast<unsigned char>(rest_[n])) && rest_[n] != '"') ++n;
    if (n == 0) throw ScriptError("expected a word");
    std::string word(rest_.substr(0, n));
    rest_.remove_prefix(n);
    return word;
  }

  void Expect(std::string_view word) {
    if (Word() != word) throw ScriptError("expected '" + std::string(word) + "'");
  }

  int Int() { return ToInt(Word()); }
  int Hex() { return ToHex(Word()); }

  // "R,C" or "R,C0..C1" (C1 = C0 when no range is given).
  void Position(int& row, int& col0, int& col1) {
    const std::string word = Word();
    const size_t comma = word.find(',');
    if (comma == std::string::npos) throw ScriptError("expected R,C in '" + word + "'");
    row = ToInt(word.substr(0, comma));
    Range(word.substr(comma + 1), col0, col1);
  }

  // "A..B" or "A".
  void Range(const std::string& word, int& first, int& last) {
    const size_t dots = word.find("..");
    first = ToInt(word.substr(0, dots));
    last = dots == std::string::npos ? first : ToInt(word.substr(dots + 2));
  }

  // Four numbers separated by commas.
  std::vector<int> List() {
    std::vector<int> values;
    std::string word = Word();
    size_t start = 0;
    while (true) {
      const size_t comma = word.find(',', start);
      values.push_back(ToInt(word.substr(start, comma - start)));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return values;
  }

  std::string Quoted() {
    SkipBlanks();
    if (rest_.empty() || rest_[0] != '"') throw ScriptError("expected a quoted string");
    std::string out;
    size_t i = 1;
    for (; i < rest_.size() && rest_[i] != '"'; ++i) {
      char c = rest_[i];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (++i >= rest_.size()) throw ScriptError("backslash at the end");
      switch (rest_[i]) {
        case 'e':
          out += '\x1b';
          break;
        case 'r':
          out += '\r';
          break;
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'a':
          out += '\a';
          break;
        case 'v':
          out += '\v';
          break;
        case '0':
          out += '\0';
          break;
        case '\\':
          out += '\\';
          break;
        case '"':
          out += '"';
          break;
        case 'x': {
          if (i + 2 >= rest_.size()) throw ScriptError("short \\x escape");
          out += static_cast<char>(ToHex(std::string(rest_.substr(i + 1, 2))));
          i += 2;
          break;
        }
        default:
          throw ScriptError(std::string("unknown escape \\") + rest_[i]);
      }
    }
    if (i >= rest_.size()) throw ScriptError("unterminated string");
    rest_.remove_prefix(i + 1);
    return out;
  }

 private:
  void SkipBlanks() {
    while (!rest_.empty() && std::isspace(static_cast<unsigned char>(rest_[0]))) rest_.remove_prefix(1);
  }
  static int ToInt(const std::string& s) {
    size_t used = 0;
    int value = 0;
    try {
      value = std::stoi(s, &used, 10);
    } catch (const std::exception&) {
      throw ScriptError("not a number: '" + s + "'");
    }
    if (used != s.size()) throw ScriptError("not a number: '" + s + "'");
    return value;
  }
  static int ToHex(const std::string& s) {
    if (s == "-1") return -1;
    size_t used = 0;
    int value = 0;
    try {
      value = std::stoi(s, &used, 16);
    } catch (const std::exception&) {
      throw ScriptError("not a hex number: '" + s + "'");
    }
    if (used != s.size()) throw ScriptError("not a hex number: '" + s + "'");
    return value;
  }

  std::string_view rest_;
};

std::string Printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      out += "\\e";
    } else if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return "\"" + out + "\"";
}

std::string HexByte(int value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X", value & 0xFF);
  return buf;
}

class RecordingSender final : public HostSender {
 public:
  void PutByte(uint8_t byte) override { sent += static_cast<char>(byte); }
  void SendString(std::string_view text) override { sent += text.substr(0, text.find('\0')); }
  std::string sent;
};

std::string ScrollbackPath() { return testing::TempDir() + "/corvane-script-" + std::to_string(::getpid()) + ".sb"; }

class ScriptTest : public testing::Test {
 public:
  ScriptTest(const ScriptCase& script, TargetFactory factory, const char* file)
      : script_(script), factory_(factory), file_(file) {}

  void TestBody() override {
    target_ = factory_();
    target_->Connect(sender_);
    StartScreen(25);
    ASSERT_TRUE(CreateScrollbackFile(ScrollbackPath()));
    SetScrollbackLine(24);
    for (const ScriptLine& line : script_.lines) {
      line_ = line.number;
      try {
        Run(line.text);
      } catch (const ScriptError& e) {
        ADD_FAILURE_AT(file_, line_) << "script error: " << e.what() << " in: " << line.text;
        break;
      }
    }
    CheckOutsideWindow();
    CloseScrollbackFile();
    std::remove(ScrollbackPath().c_str());
  }

 private:
  void StartScreen(int rows) {
    headless_ = &ResetHeadlessVideo(rows, rows);
    term_ = TerminalContext{};
    term_.baseAttr = 0x0F;
    term_.curAttr = 0x0F;
    SetTerminalWindow(term_, 0, 0, rows - 2, 79);
    SetCursor(0, 0);
  }

  void Snapshot() {
    if (snapshot_.empty()) snapshot_.assign(Screen().Cells().begin(), Screen().Cells().end());
  }

  void CheckOutsideWindow() {
    if (snapshot_.empty()) return;
    const auto cells = Screen().Cells();
    for (int r = 0; r < Screen().Rows(); ++r) {
      for (int c = 0; c < TextScreen::kColumns; ++c) {
        if (r >= term_.winTop && r <= term_.winBottom && c >= term_.winLeft && c <= term_.winRight) continue;
        const size_t i = static_cast<size_t>(r) * TextScreen::kColumns + static_cast<size_t>(c);
        if (!(cells[i] == snapshot_[i])) {
          ADD_FAILURE_AT(file_, script_.line) << "cell (" << r << "," << c << ") outside the window changed";
          return;
        }
      }
    }
  }

  // A cell the script itself writes; once the first byte has been fed, the picture of the
  // cells outside the window takes it too, so only the emulation's writes count as changes.
  void SetupCell(int row, int col, Cell cell) {
    CellRef(row, col) = cell;
    if (snapshot_.empty() || row < 0 || row >= Screen().Rows() || col < 0 || col >= TextScreen::kColumns) return;
    snapshot_[static_cast<size_t>(row) * TextScreen::kColumns + static_cast<size_t>(col)] = cell;
  }

  void Feed(const std::string& bytes) {
    Snapshot();
    for (char c : bytes) target_->Feed(term_, static_cast<uint8_t>(c));
  }

  void Fail(const std::string& message) { ADD_FAILURE_AT(file_, line_) << message; }

  void Run(const std::string& text) {
    Tokens t(text);
    const std::string command = t.Word();
    if (command[0] == '?') return Check(command.substr(1), t);
    if (command == "screen") {
      StartScreen(t.Int());
    } else if (command == "window") {
      const std::vector<int> w = t.List();
      if (w.size() != 4) throw ScriptError("window needs T,L,B,R");
      SetTerminalWindow(term_, w[0], w[1], w[2], w[3]);
    } else if (command == "cursor") {
      const std::vector<int> p = t.List();
      term_.row = static_cast<int16_t>(p.at(0));
      term_.col = static_cast<int16_t>(p.at(1));
      SetCursor(term_.row, term_.col);
    } else if (command == "saved") {
      const std::vector<int> p = t.List();
      term_.savedRow = static_cast<int16_t>(p.at(0));
      term_.savedCol = static_cast<int16_t>(p.at(1));
    } else if (command == "curattr") {
      term_.curAttr = static_cast<int16_t>(t.Hex());
    } else if (command == "baseattr") {
      term_.baseAttr = static_cast<int16_t>(t.Hex());
    } else if (command == "echo") {
      term_.localEcho = static_cast<int16_t>(t.Int());
    } else if (command == "sbline") {
      SetScrollbackLine(static_cast<uint32_t>(t.Int()));
    } else if (command == "put") {
      int row = 0, col = 0, unused = 0;
      t.Position(row, col, unused);
      const std::string chars = t.Quoted();
      const int attr = t.AtEnd() ? 0x07 : t.Hex();
      for (size_t i = 0; i < chars.size(); ++i)
        SetupCell(row, col + static_cast<int>(i), Cell{static_cast<uint8_t>(chars[i]), static_cast<uint8_t>(attr)});
    } else if (command == "fill") {
      const std::string ch = t.Quoted();
      const int attr = t.Hex();
      for (int r = 0; r < Screen().Rows(); ++r)
        for (int c = 0; c < TextScreen::kColumns; ++c)
          SetupCell(r, c, Cell{static_cast<uint8_t>(ch.at(0)), static_cast<uint8_t>(attr)});
    } else if (command == "send") {
      Feed(t.Quoted());
    } else if (command == "repeat") {
      const int times = t.Int();
      const std::string bytes = t.Quoted();
      for (int i = 0; i < times; ++i) Feed(bytes);
    } else if (command == "key") {
      Snapshot();
      target_->Key(term_, static_cast<uint16_t>(t.Hex()), sender_);
    } else {
      throw ScriptError("unknown command '" + command + "'");
    }
    if (!t.AtEnd()) throw ScriptError("trailing text");
  }

  void Check(const std::string& what, Tokens& t) {
    if (what == "cursor") {
      t.Expect("=");
      const std::vector<int> p = t.List();
      if (term_.row != p.at(0) || term_.col != p.at(1))
        Fail("cursor is " + std::to_string(term_.row) + "," + std::to_string(term_.col) + ", expected " +
             std::to_string(p[0]) + "," + std::to_string(p[1]));
      if (CursorRow() != term_.row || CursorCol() != term_.col)
        Fail("hardware cursor at " + std::to_string(CursorRow()) + "," + std::to_string(CursorCol()) +
             ", the emulator's at " + std::to_string(term_.row) + "," + std::to_string(term_.col));
    } else if (what == "curattr") {
      t.Expect("=");
      const int expected = t.Hex();
      if (term_.curAttr != expected) Fail("curAttr is " + HexByte(term_.curAttr) + ", expected " + HexByte(expected));
    } else if (what == "echo") {
      t.Expect("=");
      const int expected = t.Int();
      if (term_.localEcho != expected) Fail("localEcho is " + std::to_string(term_.localEcho));
    } else if (what == "sbline") {
      t.Expect("=");
      const int expected = t.Int();
      if (static_cast<int>(ScrollbackLine()) != expected)
        Fail("scrollbackLine is " + std::to_string(ScrollbackLine()) + ", expected " + std::to_string(expected));
    } else if (what == "visible") {
      t.Expect("=");
      const int expected = t.Int();
      if ((Screen().CursorVisible() ? 1 : 0) != expected)
        Fail("cursor visible is " + std::to_string(Screen().CursorVisible()));
    } else if (what == "beeps") {
      t.Expect("=");
      const int expected = t.Int();
      if (headless_->Beeps() != expected) Fail("beeps: " + std::to_string(headless_->Beeps()));
    } else if (what == "state") {
      t.Expect("=");
      const std::string expected = t.Word();
      if (target_->StateName() != expected) Fail("parser state is " + target_->StateName());
    } else if (what == "params") {
      t.Expect("=");
      const std::string expected = t.Quoted();
      if (target_->ParamText() != expected) Fail("parameter text is " + Printable(target_->ParamText()));
    } else if (what == "sent") {
      t.Expect("=");
      const std::string expected = t.Quoted();
      if (sender_.sent != expected) Fail("sent " + Printable(sender_.sent) + ", expected " + Printable(expected));
      sender_.sent.clear();
    } else if (what == "text") {
      int row = 0, col = 0, unused = 0;
      t.Position(row, col, unused);
      t.Expect("=");
      const std::string expected = t.Quoted();
      std::string actual;
      for (size_t i = 0; i < expected.size(); ++i)
        actual += static_cast<char>(RowCell(row, col + static_cast<int>(i)).ch);
      if (actual != expected)
        Fail("text at " + std::to_string(row) + "," + std::to_string(col) + " is " + Printable(actual));
    } else if (what == "line") {
      const int row = t.Int();
      t.Expect("=");
      const std::string expected = t.Quoted();
      std::string actual;
      for (int c = 0; c < TextScreen::kColumns; ++c) actual += static_cast<char>(RowCell(row, c).ch);
      actual.erase(actual.find_last_not_of(' ') + 1);
      if (actual != expected) Fail("row " + std::to_string(row) + " is " + Printable(actual));
    } else if (what == "attr") {
      int row = 0, first = 0, last = 0;
      t.Position(row, first, last);
      t.Expect("=");
      std::vector<int> expected;
      while (!t.AtEnd()) {
        const std::string word = t.Word();
        const size_t star = word.find('*');
        const int value = std::stoi(word.substr(0, star), nullptr, 16);
        const int times = star == std::string::npos ? 1 : std::stoi(word.substr(star + 1));
        expected.insert(expected.end(), static_cast<size_t>(times), value);
      }
      if (static_cast<int>(expected.size()) != last - first + 1)
        throw ScriptError("attribute count does not match the range");
      for (int c = first; c <= last; ++c) {
        const int actual = RowCell(row, c).attr;
        if (actual != expected[static_cast<size_t>(c - first)]) {
          Fail("attribute at " + std::to_string(row) + "," + std::to_string(c) + " is " + HexByte(actual) +
               ", expected " + HexByte(expected[static_cast<size_t>(c - first)]));
          return;
        }
      }
    } else if (what == "blank") {
      int first = 0, last = 0;
      t.Range(t.Word(), first, last);
      const int attr = t.Hex();
      for (int r = first; r <= last; ++r) {
        for (int c = term_.winLeft; c <= term_.winRight; ++c) {
          const Cell cell = RowCell(r, c);
          if (cell.ch != ' ' || cell.attr != attr) {
            Fail("cell " + std::to_string(r) + "," + std::to_string(c) + " is " +
                 Printable(std::string(1, static_cast<char>(cell.ch))) + " in " + HexByte(cell.attr) +
                 ", expected a blank in " + HexByte(attr));
            return;
          }
        }
      }
    } else if (what == "slot") {
      int first = 0, last = 0;
      t.Range(t.Word(), first, last);
      if (t.AtEnd()) throw ScriptError("?slot needs '= text', 'empty' or 'written'");
      const std::string form = t.Word();
      const std::string expected = form == "=" ? t.Quoted() : std::string();
      if (form != "=" && form != "empty" && form != "written") throw ScriptError("expected '=', 'empty' or 'written'");
      if (form == "=" && first != last) throw ScriptError("'= text' takes one slot");
      for (int slot = first; slot <= last; ++slot) {
        uint8_t row[kScrollbackRowBytes] = {};
        if (!ReadScrollbackSlot(static_cast<uint32_t>(slot), row))
          return Fail("slot " + std::to_string(slot) + " unreadable");
        const bool written = std::any_of(std::begin(row), std::end(row), [](uint8_t b) { return b != 0; });
        if (form == "empty" && written) return Fail("slot " + std::to_string(slot) + " was written");
        if (form == "written" && !written) return Fail("slot " + std::to_string(slot) + " was never written");
        if (form != "=") continue;
        std::string actual;
        for (size_t c = 0; c < kScrollbackRowBytes / 2; ++c) actual += static_cast<char>(row[2 * c]);
        actual.erase(actual.find_last_not_of(std::string(" \0", 2)) + 1);
        if (actual != expected) Fail("slot " + std::to_string(slot) + " holds " + Printable(actual));
      }
    } else {
      throw ScriptError("unknown check '?" + what + "'");
    }
    if (!t.AtEnd()) throw ScriptError("trailing text");
  }

  static Cell RowCell(int row, int col) {
    if (row < 0 || row >= Screen().Rows() || col < 0 || col >= TextScreen::kColumns)
      throw ScriptError("position off the screen");
    return std::as_const(Screen()).CellRef(row, col);
  }

  const ScriptCase& script_;
  TargetFactory factory_;
  const char* file_;
  int line_ = 0;
  std::unique_ptr<ScriptTarget> target_;
  TerminalContext term_;
  HeadlessDisplay* headless_ = nullptr;
  RecordingSender sender_;
  std::vector<Cell> snapshot_;
};

std::string TestName(const std::string& name) {
  std::string out;
  for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

}  // namespace

bool RegisterScreenScript(const char* suite, std::string_view script, TargetFactory factory, const char* file,
                          int firstLine) {
  // The cases live as long as the test program (a deque keeps their addresses).
  static std::deque<ScriptCase> registered;
  std::vector<ScriptCase> parsed;
  int number = firstLine;
  size_t start = 0;
  while (start <= script.size()) {
    const size_t end = script.find('\n', start);
    std::string_view line = script.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos && line[first] != '#') {
      line.remove_prefix(first);
      if (line[0] == '!') {
        parsed.push_back(ScriptCase{std::string(line.substr(1)), number, {}});
      } else if (!parsed.empty()) {
        parsed.back().lines.push_back(ScriptLine{number, std::string(line)});
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
    ++number;
  }
  std::vector<std::string> names;
  for (ScriptCase& parsedCase : parsed) {
    const ScriptCase& c = registered.emplace_back(std::move(parsedCase));
    std::string name = TestName(c.name);
    if (std::find(names.begin(), names.end(), name) != names.end()) name += "_L" + std::to_string(c.line);
    names.push_back(name);
    testing::RegisterTest(suite, name.c_str(), nullptr, c.name.c_str(), file, c.line,
                          [&c, factory, file]() -> testing::Test* { return new ScriptTest(c, factory, file); });
  }
  return true;
}

}  // namespace corvane::test
