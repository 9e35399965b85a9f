// Test doubles for the console and the clock: a byte recorder with a scripted
// keyboard, and a clock that only moves when the test says so. A screen test
// reads as a script: keys in, bytes and files out.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/program.h"
#include "files/files_testing.h"
#include "terminal/console.h"

namespace kiz {

class ManualClock : public Clock {
 public:
  // 15 June 2026, 10:00:00.000 local time unless told otherwise.
  ManualClock();
  std::tm local_time() override;
  int millis_to_next_second() override { return 1000 - millis_; }

  void advance_millis(int millis);
  void advance_seconds(int seconds) { advance_millis(seconds * 1000); }
  void set_date(int day, int month);  // keeps the time of day

 private:
  time_t seconds_;
  int millis_ = 0;
};

class RecordingConsole : public Console {
 public:
  // With a clock, pauses in the script move it; without one they only pass.
  explicit RecordingConsole(ManualClock* clock = nullptr) : clock_(clock) {}

  // The keyboard script, consumed in order.
  RecordingConsole& key(int code);
  RecordingConsole& keys(std::string_view codes);  // one key per byte
  RecordingConsole& line(std::string text);        // one read_line answer
  RecordingConsole& pause_millis(int millis);      // time passes, no key
  RecordingConsole& pause(int seconds) { return pause_millis(seconds * 1000); }

  // Every byte written so far, text from files as a raw-byte terminal gets it.
  std::string output;
  // Returns the output so far and starts afresh.
  std::string take_output();
  bool script_done() const { return script_.empty(); }
  int flushes = 0;

  void write(std::string_view bytes) override;
  void write_text(std::string_view bytes) override;
  // As a UTF-8 terminal gets it: its UTF-8 bytes when it takes one column,
  // else '?'; so that a test sees which one was named.
  void write_character(char32_t c) override;
  bool key_waiting() override;
  bool wait_for_key(int timeout_ms) override;
  int read_key() override;  // throws InputEnded when the script is done
  std::string read_line(std::size_t max_chars) override;
  void flush() override { ++flushes; }
  // Plays a standard output that is a pipe or a file: write_as_file takes
  // the bytes into output as they are.
  bool output_is_file = false;
  bool write_as_file(std::string_view bytes) override;

 private:
  struct Item {
    enum Kind { kKey, kLine, kPause } kind;
    int code = 0;
    std::string text;
    int millis = 0;
  };
  void pass_time(int millis);
  void skip_pauses();

  ManualClock* clock_;
  std::deque<Item> script_;
};

// A whole run: what it wrote and how it ended.
struct RunResult {
  std::string output;
  bool ended = false;        // through the way out
  int status = -1;           // its status, when it ended that way
  bool input_ended = false;  // the script ran out before the program ended
};

// Runs body as main runs the program: its status returned or thrown with
// ProgramExit ends it; the script running out ends it as a hang-up does,
// the journal's prepared line written.
RunResult run_ending(Program& p, const std::function<int()>& body);

// A run of one mode below the command line: args are the base name and
// setting options ({"QUIZ", "/S", "/N"}), taken as the command line takes
// them, then mode runs. An option the settings refuse is a test error.
RunResult run_with_options(Program& p, const std::vector<std::string>& args, int (*mode)(Program&));

// Every field of the settings, so that a difference shows by name.
std::string describe(const Settings& s);

}  // namespace kiz
