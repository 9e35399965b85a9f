// The two seams between the program and the outside world: the console
// (screen and keyboard) and the clock. The real ones live in terminal.h and
// system_clock.h; console_testing.h has a recorder and a hand-moved clock.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace kiz {

// DOS key codes as the screens see them: the code page 437 code of a
// character, and these for the keys that matter. Keys without a character
// arrive as kKeyExtended followed by their scan code at the next read.
inline constexpr int kKeyExtended = 0;
inline constexpr int kKeyBackspace = 8;
inline constexpr int kKeyTab = 9;
inline constexpr int kKeyCtrlEnter = 10;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyEscape = 27;

class Console {
 public:
  virtual ~Console() = default;

  // The program's own bytes: code page 437 text, CR, LF, BEL and its
  // ESC [ ... sequences. A line feed moves to column 1 of the next line.
  virtual void write(std::string_view bytes) = 0;

  // Text that came from a file or the keyboard. A line feed acts as one;
  // no other byte may ever act as a terminal control.
  virtual void write_text(std::string_view bytes) = 0;

  // One character outside code page 437, where a message names it (a
  // character the screens cannot show, refused in a question file): a UTF-8
  // terminal draws it as itself when it takes one column, others get '?'.
  virtual void write_character(char32_t) { write_text("?"); }

  // Whether a key has been pressed and not yet read; never waits.
  virtual bool key_waiting() = 0;

  // Waits at most timeout_ms for a key; true when one is waiting. The
  // countdown sleeps here until the clock's next second.
  virtual bool wait_for_key(int timeout_ms) = 0;

  // One key code, without echo, waiting for it.
  virtual int read_key() = 0;

  // One line with echo, corrected with Backspace and ended by Enter; only
  // printable characters are taken, at most max_chars of them. The line end
  // is neither echoed nor returned.
  virtual std::string read_line(std::size_t max_chars) = 0;

  // Sends what has been written so far.
  virtual void flush() {}

  // When the standard output is a pipe or a file, not a screen: writes the
  // bytes there exactly as given (a file the program makes, such as the
  // example question file) and returns true. On a screen, writes nothing and
  // returns false.
  virtual bool write_as_file(std::string_view) { return false; }

  // Whether Ctrl+Enter reaches the program as its own key (10). Terminals
  // that send CR for both make the end prompt name Ctrl+J instead.
  virtual bool reports_ctrl_enter() const { return true; }

  // Called when a test or the tutorial starts: on a window smaller than
  // 80x24, says so and waits until it is large enough or a key is pressed.
  virtual void ensure_screen_size() {}
  // The window's width in columns, for text that wraps at its edge.
  virtual int window_columns() { return 80; }
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Local broken-down time.
  virtual std::tm local_time() = 0;
  // Milliseconds until the seconds field of local_time() next changes.
  virtual int millis_to_next_second() = 0;
};

}  // namespace kiz

namespace kiz {

// One key press: a key without a character comes as kKeyExtended and its
// scan code, and both are taken, so that the scan code can neither answer
// the next wait nor be typed into a field. Gives the first code.
int read_whole_key(Console& console);

// What write_text sends to a console that shows raw bytes: the text with a
// tab as a blank and every other control byte but the line feed replaced by
// '?', so that a file can
// never move the cursor, clear the screen or start an escape sequence.
std::string text_as_bytes(std::string_view text);

// Thrown by a console whose input has ended (end of a pipe, a terminal that
// hung up): the run ends as after a hang-up, cleaned up, status 0.
struct InputEnded {};

}  // namespace kiz
