#include "shell/command_line.h"

#include <cstring>

#include "bank/verifier.h"
#include "guide/help.h"
#include "guide/texts.h"
#include "guide/tutorial.h"
#include "run/driver.h"
#include "shell/decimal.h"
#include "shell/exit.h"
#include "shell/screen.h"

namespace kiz {

namespace {

// The option letter, compared without regard to case: its code with the
// 0x20 bit cleared.
char option_letter(const char* argument) {
  return static_cast<char>(static_cast<unsigned char>(argument[1]) & ~0x20);
}

int16_t option_value(const char* argument) { return parse_decimal16(argument + 2); }

bool in_range(int v, int low, int high) { return v >= low && v <= high; }

void lower_frame(Settings& s) {
  s.frame.top++;
  s.frame.bottom++;
  s.frame_lowered = 1;
}

// The stand-alone modes that end the run, as first argument or as option.
enum class Mode { kNone, kOptionHelp, kExplanation, kTutorial, kExample };

Mode mode_of(char letter) {
  switch (letter) {
    case 'A': return Mode::kOptionHelp;
    case 'E': return Mode::kExplanation;
    case 'U': return Mode::kTutorial;
    case 'X': return Mode::kExample;
    default: return Mode::kNone;
  }
}

[[noreturn]] void usage(Program& p) {
  show_usage(p);
  leave_program(p);
}

}  // namespace

std::string answer_file_name(uint16_t process_number) {
  std::string digits;
  unsigned n = process_number;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + n % 9));
    n /= 9;
  } while (n != 0);
  return digits + ".ASW";
}

bool apply_option(Settings& s, const char* argument) {
  if (argument[0] != '/') return false;
  int16_t v = 0;
  switch (option_letter(argument)) {
    case 'B':
      if (s.digital_counter == 1) lower_frame(s);
      return true;
    case 'C':
      v = option_value(argument);
      if (!in_range(v, 30, 37)) return false;
      s.counter_colour = v;
      s.counter_colour_set = 1;
      return true;
    case 'D':
      // The three characters after the letter, exactly "WUP" or "wup".
      if (std::strncmp(argument + 2, "WUP", 3) != 0 && std::strncmp(argument + 2, "wup", 3) != 0)
        return false;
      s.diagnostic_mode = 1;
      return true;
    case 'F':
      v = option_value(argument);
      if (!in_range(v, 40, 47)) {
        s.background_colour = 40;
        return false;
      }
      s.background_colour = v;
      return true;
    case 'G':
      s.digital_counter = 0;
      if (s.frame_lowered == 0) lower_frame(s);
      return true;
    case 'H':
      s.frame.top++;
      return true;
    case 'J':
      s.show_best_score = 1;
      return true;
    case 'M':
      v = option_value(argument);
      if (!in_range(v, 2, 59)) return false;
      s.forced_minutes = static_cast<int16_t>(v - 1);
      return true;
    case 'N':
      s.use_score_table = 0;
      return true;
    case 'P':
      v = option_value(argument);
      if (!in_range(v, 1, 100)) return false;
      s.pass_percent = v;
      return true;
    case 'R':
      v = option_value(argument);
      if (!in_range(v, 1, 2)) return false;
      s.frame.bottom = static_cast<int16_t>(s.frame.bottom - v);
      return true;
    case 'S':
      s.confirm_at_end = 0;
      return true;
    case 'T':
      v = option_value(argument);
      if (!in_range(v, 30, 37)) {
        s.text_colour = 37;
        return false;
      }
      s.text_colour = v;
      if (s.counter_colour_set == 0) s.counter_colour = v;
      return true;
    case 'V':
      s.verify_mode = 1;
      return true;
    default:
      return false;
  }
}

void leave_program(Program& p, bool with_farewell) {
  close_all_files(p);
  remove_answer_file(p);
  if (with_farewell) show_farewell(p);
  end_process(p);
}

void run_program(Program& p, int argc, char** argv) {
  p.random.seed(p.process_number);
  if (argc < 2) usage(p);

  const char* first = argv[1];
  if (first[0] == '/') {
    switch (mode_of(option_letter(first))) {
      case Mode::kOptionHelp:
        show_option_help(p);
        leave_program(p);
      case Mode::kExplanation:
        show_explanation(p);
        leave_program(p);
      case Mode::kTutorial:
        run_tutorial(p);
        put(p, "\r\n\r\n");
        leave_program(p, /*with_farewell=*/true);
      case Mode::kExample:
        show_example(p);
        leave_program(p);
      case Mode::kNone:
        usage(p);
    }
  }

  RunFiles& f = p.files;
  f.answer_name = answer_file_name(p.process_number);
  f.question_name = std::string(first) + ".QST";
  f.index_name = std::string(first) + ".INX";
  f.score_name = std::string(first) + ".SCO";

  for (int i = 2; i < argc; ++i) {
    const char* argument = argv[i];
    if (argument[0] != '/') usage(p);
    switch (mode_of(option_letter(argument))) {
      case Mode::kOptionHelp:
        show_option_help(p);
        leave_program(p);
      case Mode::kExplanation:
        show_explanation(p);
        leave_program(p);
      case Mode::kTutorial:
        run_tutorial(p);
        put(p, "\r\n\r\n");
        leave_program(p);
      case Mode::kExample:
        show_example(p);
        leave_program(p);
      case Mode::kNone:
        break;
    }
    if (!apply_option(p.settings, argument)) usage(p);
  }

  if (p.settings.verify_mode == 1) build_index(p);
  run_test(p);
}

}  // namespace kiz
