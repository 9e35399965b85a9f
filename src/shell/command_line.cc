#include "shell/command_line.h"

#include <cstring>

#include "bank/verifier.h"
#include "guide/help.h"
#include "guide/texts.h"
#include "guide/tutorial.h"
#include "run/driver.h"
#include "shell/base_name.h"
#include "shell/decimal.h"
#include "shell/exit.h"
#include "shell/screen.h"

namespace kiz {

namespace {

// The option letter, compared without regard to case: its code with the
// 0x20 bit cleared. A lone "/" gives the terminating NUL, which no table
// holds, so nothing past the argument is ever read.
char option_letter(const char* argument) {
  return static_cast<char>(static_cast<unsigned char>(argument[1]) & ~0x20);
}

// Only called for a letter found in a table, so argument + 2 is in bounds.
int16_t option_value(const char* argument) { return parse_decimal16(argument + 2); }

bool in_range(int v, int low, int high) { return v >= low && v <= high; }

void lower_frame(Settings& s) {
  s.frame.top++;
  s.frame.bottom++;
  s.frame_lowered = 1;
}

// The screens that end the run, as first argument or as an option. Only the
// tutorial started as first argument says goodbye.
struct RunMode {
  char letter;
  void (*show)(Program&);
  bool is_tutorial;
};

constexpr RunMode kRunModes[] = {
    {'A', show_option_help, false},
    {'E', show_explanation, false},
    {'U', run_tutorial, true},
    {'X', show_example, false},
};

const RunMode* find_run_mode(char letter) {
  for (const RunMode& mode : kRunModes)
    if (mode.letter == letter) return &mode;
  return nullptr;
}

[[noreturn]] void run_mode(Program& p, const RunMode& mode, bool first_argument) {
  mode.show(p);
  if (mode.is_tutorial) put(p, "\r\n\r\n");
  leave_program(p, mode.is_tutorial && first_argument);
}

// The options that change the settings. Each returns false when its value is
// refused. /C, /M, /P and /R keep the refused value (nothing reads it before
// the usage screen ends the run); /F and /T put their colour back first,
// since the usage screen is drawn in those colours.
struct SettingOption {
  char letter;
  bool (*apply)(Settings&, const char* argument);
};

constexpr SettingOption kSettingOptions[] = {
    {'B',
     [](Settings& s, const char*) {
       if (s.digital_counter == 1) lower_frame(s);
       return true;
     }},
    {'C',
     [](Settings& s, const char* a) {
       s.counter_colour = option_value(a);
       s.counter_colour_set = 1;
       return in_range(s.counter_colour, 30, 37);
     }},
    {'D',
     [](Settings& s, const char* a) {
       // The three characters after the letter, in one case or the other.
       if (std::strncmp(a + 2, "WUP", 3) != 0 && std::strncmp(a + 2, "wup", 3) != 0) return false;
       s.diagnostic_mode = 1;
       return true;
     }},
    {'F',
     [](Settings& s, const char* a) {
       int16_t v = option_value(a);
       s.background_colour = in_range(v, 40, 47) ? v : int16_t{40};
       return in_range(v, 40, 47);
     }},
    {'G',
     [](Settings& s, const char*) {
       s.digital_counter = 0;
       if (s.frame_lowered == 0) lower_frame(s);
       return true;
     }},
    {'H',
     [](Settings& s, const char*) {
       s.frame.top++;
       return true;
     }},
    {'J',
     [](Settings& s, const char*) {
       s.show_best_score = 1;
       return true;
     }},
    {'M',
     [](Settings& s, const char* a) {
       int16_t v = option_value(a);
       s.forced_minutes = static_cast<int16_t>(v - 1);
       return in_range(v, 2, 59);
     }},
    {'N',
     [](Settings& s, const char*) {
       s.use_score_table = 0;
       return true;
     }},
    {'P',
     [](Settings& s, const char* a) {
       s.pass_percent = option_value(a);
       return in_range(s.pass_percent, 1, 100);
     }},
    {'R',
     [](Settings& s, const char* a) {
       int16_t v = option_value(a);
       s.frame.bottom = static_cast<int16_t>(s.frame.bottom - v);
       return in_range(v, 1, 2);
     }},
    {'S',
     [](Settings& s, const char*) {
       s.confirm_at_end = 0;
       return true;
     }},
    {'T',
     [](Settings& s, const char* a) {
       int16_t v = option_value(a);
       if (!in_range(v, 30, 37)) {
         s.text_colour = 37;
         return false;
       }
       s.text_colour = v;
       if (s.counter_colour_set == 0) s.counter_colour = v;
       return true;
     }},
    {'V',
     [](Settings& s, const char*) {
       s.verify_mode = 1;
       return true;
     }},
};

[[noreturn]] void usage(Program& p) {
  show_usage(p);
  leave_program(p);
}

// The two long options a Linux user tries first; only as first argument, so
// that every other command line keeps its meaning.
void handle_long_option(Program& p, const char* first) {
  if (std::strcmp(first, "--help") == 0) {
    show_option_help(p);
    leave_program(p);
  }
  if (std::strcmp(first, "--version") == 0) {
    put(p, "kiz 2.50\n");
    leave_program(p);
  }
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
  char letter = option_letter(argument);
  for (const SettingOption& option : kSettingOptions)
    if (option.letter == letter) return option.apply(s, argument);
  return false;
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
  handle_long_option(p, first);
  if (first[0] == '/') {
    const RunMode* mode = find_run_mode(option_letter(first));
    if (mode == nullptr) usage(p);
    run_mode(p, *mode, /*first_argument=*/true);
  }

  RunFiles& f = p.files;
  f.answer_name = answer_file_name(p.process_number);
  const std::string base = base_name_of(first);
  f.question_name = base + ".QST";
  f.index_name = base + ".INX";
  f.score_name = base + ".SCO";

  for (int i = 2; i < argc; ++i) {
    const char* argument = argv[i];
    if (argument[0] != '/') usage(p);
    if (const RunMode* mode = find_run_mode(option_letter(argument)))
      run_mode(p, *mode, /*first_argument=*/false);
    if (!apply_option(p.settings, argument)) usage(p);
  }

  if (p.settings.verify_mode == 1) build_index(p);
  run_test(p);
}

}  // namespace kiz
