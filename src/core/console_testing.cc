/*
 * Plays a program run from a script, with no terminal and no real waiting. Calls such as key, line
 * and pause_millis queue items; the reading calls take them from the front, and a pause met there
 * moves the attached clock. What is written gathers in output, which run_ending hands over once
 * the body has returned or thrown. A read past the last item throws InputEnded, which run_ending
 * turns into a result.
 */
#include "core/console_testing.h"

#include <sstream>
#include <stdexcept>

#include "core/exit.h"
#include "core/settings.h"
#include "files/append_file.h"
#include "terminal/glyphs.h"

namespace kiz {

ManualClock::ManualClock() {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 5;
  tm.tm_mday = 15;
  tm.tm_hour = 10;
  // Lets mktime work out summer time. With 0, a zone on summer time in June would read back 11:00.
  tm.tm_isdst = -1;
  seconds_ = ::mktime(&tm);
}

std::tm ManualClock::local_time() {
  std::tm tm{};
  ::localtime_r(&seconds_, &tm);
  return tm;
}

void ManualClock::advance_millis(int millis) {
  // Carries whole seconds: 900 plus 250 gives 1150, so one second more and 150 kept. For forward
  // steps millis_ stays within 0 to 999, and millis_to_next_second within 1 to 1000.
  int total = millis_ + millis;
  seconds_ += total / 1000;
  millis_ = total % 1000;
}

void ManualClock::set_date(int day, int month) {
  std::tm tm = local_time();
  tm.tm_mday = day;
  tm.tm_mon = month - 1;
  // The new date may lie across a summer time change, so the flag read from the old date must not
  // be reused.
  tm.tm_isdst = -1;
  seconds_ = ::mktime(&tm);
}

RecordingConsole& RecordingConsole::key(int code) {
  script_.push_back({Item::kKey, code, {}, 0});
  return *this;
}

RecordingConsole& RecordingConsole::keys(std::string_view codes) {
  // Without the cast, a byte from 0x80 up could become a negative key code where char is signed.
  for (char c : codes) key(static_cast<unsigned char>(c));
  return *this;
}

RecordingConsole& RecordingConsole::line(std::string text) {
  script_.push_back({Item::kLine, 0, std::move(text), 0});
  return *this;
}

RecordingConsole& RecordingConsole::pause_millis(int millis) {
  script_.push_back({Item::kPause, 0, {}, millis});
  return *this;
}

std::string RecordingConsole::take_output() {
  std::string out;
  out.swap(output);
  return out;
}

void RecordingConsole::write(std::string_view bytes) { output.append(bytes); }

void RecordingConsole::write_text(std::string_view bytes) { output.append(text_as_bytes(bytes)); }

void RecordingConsole::write_character(char32_t c) {
  if (one_column_character(c)) {
    append_utf8(c, output);
  } else {
    output.push_back('?');
  }
}

void RecordingConsole::pass_time(int millis) {
  if (clock_) clock_->advance_millis(millis);
}

void RecordingConsole::skip_pauses() {
  while (!script_.empty() && script_.front().kind == Item::kPause) {
    pass_time(script_.front().millis);
    script_.pop_front();
  }
}

bool RecordingConsole::key_waiting() {
  return !script_.empty() && script_.front().kind == Item::kKey;
}

// Spends at most one pause, and no more than the timeout. A wait of 1000 against a pause of 2500
// moves the clock by 1000, leaves 1500 and returns false. A line at the front returns false with
// no time passing.
bool RecordingConsole::wait_for_key(int timeout_ms) {
  if (script_.empty()) throw InputEnded{};
  Item& front = script_.front();
  if (front.kind != Item::kPause) return front.kind == Item::kKey;
  int spent = timeout_ms < front.millis ? timeout_ms : front.millis;
  if (spent < 0) spent = 0;
  pass_time(spent);
  front.millis -= spent;
  if (front.millis <= 0) script_.pop_front();
  return key_waiting();
}

int RecordingConsole::read_key() {
  skip_pauses();
  if (script_.empty()) throw InputEnded{};
  if (script_.front().kind != Item::kKey)
    throw std::logic_error("the script has a line where the program reads a key");
  int code = script_.front().code;
  script_.pop_front();
  return code;
}

std::string RecordingConsole::read_line(std::size_t max_chars) {
  skip_pauses();
  if (script_.empty()) throw InputEnded{};
  if (script_.front().kind != Item::kLine)
    throw std::logic_error("the script has a key where the program reads a line");
  std::string taken;
  // Control bytes are dropped without counting towards max_chars, and the excess is lost with the
  // item: "AB", a tab, then "CDE" with a limit of 4 gives "ABCD".
  for (char c : script_.front().text) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) continue;
    if (taken.size() < max_chars) taken.push_back(c);
  }
  script_.pop_front();
  // Echoes what was kept, without a line end.
  output.append(taken);
  return taken;
}

bool RecordingConsole::write_as_file(std::string_view bytes) {
  if (!output_is_file) return false;
  output.append(bytes);
  return true;
}

RunResult run_ending(Program& p, const std::function<int()>& body) {
  RunResult result;
  try {
    result.status = body();
    result.ended = true;
  } catch (const ProgramExit& e) {
    result.ended = true;
    result.status = e.status;
  } catch (const InputEnded&) {
    // A ProgramExit from end_process comes after its clean-up; here the exception has cut the run
    // short, so the clean-up is done now. ended stays false and status -1.
    result.input_ended = true;
    write_last_line();
    close_all_files(p);
    remove_answer_file(p);
    remove_doomed_files();
    close_attempt_file(p);
  }
  // A run's journal line for the signal path never outlives the run.
  drop_last_line();
  if (auto* rec = dynamic_cast<RecordingConsole*>(&p.console)) result.output = rec->take_output();
  return result;
}

RunResult run_with_options(Program& p, const std::vector<std::string>& args,
                           int (*mode)(Program&)) {
  // A refused option or an empty args throws an exception that run_ending does not catch, so it
  // reaches the test.
  return run_ending(p, [&] {
    p.random.seed(p.shuffle_seed);
    name_files(p.files, args.at(0), p.process_number);
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (!apply_option(p.settings, args[i].c_str()))
        throw std::logic_error("a test gave an option the settings refuse: " + args[i]);
    }
    return mode(p);
  });
}

std::string describe(const Settings& s) {
  std::ostringstream o;
  o << "frame " << s.frame.top << "," << s.frame.left << "," << s.frame.bottom << ","
    << s.frame.right << " pass " << s.pass_percent << " minutes " << s.forced_minutes << " lowered "
    << s.frame_lowered << " digital " << s.digital_counter << " colours " << s.background_colour
    << "/" << s.text_colour << "/" << s.counter_colour << " set " << s.counter_colour_set
    << " verify " << s.verify_mode << " diagnostic " << s.diagnostic_mode << " confirm "
    << s.confirm_at_end << " table " << s.use_score_table << " best " << s.show_best_score;
  return o.str();
}

}  // namespace kiz
