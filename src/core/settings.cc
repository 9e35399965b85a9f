#include "core/settings.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>

#include "core/exit.h"
#include "core/program.h"
#include "files/base_name.h"
#include "files/decimal.h"

namespace kiz {

namespace {

// Only called for a letter found in a table, so argument + 2 is in bounds.
int16_t option_value(const char* argument) { return parse_decimal16(argument + 2); }

bool in_range(int v, int low, int high) { return v >= low && v <= high; }

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A companion's extension in the case of the question file's, letter by
// letter: ".qst" gives ".inx", ".Qst" ".Inx".
std::string in_case_of(const std::string& typed, const char* extension) {
  std::string out = extension;
  for (std::size_t k = 1; k < out.size() && k < typed.size(); ++k)
    if (std::islower(static_cast<unsigned char>(typed[k])))
      out[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[k])));
  return out;
}

void lower_frame(Settings& s) {
  s.frame.top++;
  s.frame.bottom++;
  s.frame_lowered = 1;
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
       if (s.digital_counter) lower_frame(s);
       return true;
     }},
    {'C',
     [](Settings& s, const char* a) {
       s.counter_colour = option_value(a);
       s.counter_colour_set = true;
       return in_range(s.counter_colour, 30, 37);
     }},
    {'D',
     [](Settings& s, const char* a) {
       // The three characters after the letter, in one case or the other.
       if (std::strncmp(a + 2, "WUP", 3) != 0 && std::strncmp(a + 2, "wup", 3) != 0) return false;
       s.diagnostic_mode = true;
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
       s.digital_counter = false;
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
       s.show_best_score = true;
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
       s.use_score_table = false;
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
       s.confirm_at_end = false;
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
       if (!s.counter_colour_set) s.counter_colour = v;
       return true;
     }},
    {'V',
     [](Settings& s, const char*) {
       s.verify_mode = true;
       return true;
     }},
};

}  // namespace

bool names_a_file(const char* argument) {
  return argument[0] == '/' && std::strchr(argument + 1, '/') != nullptr;
}

char option_letter(const char* argument) {
  return static_cast<char>(static_cast<unsigned char>(argument[1]) & ~0x20);
}

bool apply_option(Settings& s, const char* argument) {
  if (argument[0] != '/' || names_a_file(argument)) return false;
  char letter = option_letter(argument);
  for (const SettingOption& option : kSettingOptions)
    if (option.letter == letter) return option.apply(s, argument);
  return false;
}

bool keeps_login_attempt(const Settings& s, bool protected_directory) {
  if (s.shared_account) return false;
  return protected_directory || s.login_attempts_asked;
}

TestName test_name_of(const std::string& argument) {
  TestName name{base_name_of(argument)};
  if (name.base.size() == argument.size()) return name;
  std::string typed = argument.substr(name.base.size());
  if (typed != name.extension && (exists(argument) || !exists(name.base + name.extension)))
    name.extension = typed;
  return name;
}

void name_files(RunFiles& f, const TestName& name, uint16_t process_number) {
  std::size_t slash = name.base.rfind('/');
  f.directory = slash == std::string::npos ? std::string() : name.base.substr(0, slash + 1);
  f.answer_name = f.directory + answer_file_name(process_number);
  f.options_name = name.base + in_case_of(name.extension, ".OPT");
  f.key_name = name.base + in_case_of(name.extension, ".CLE");
  // Four letters, one more than the typed extension has: the case of its
  // first letter goes for all.
  bool lower =
      name.extension.size() > 1 && std::islower(static_cast<unsigned char>(name.extension[1]));
  f.teacher_name = name.base + (lower ? ".prof" : ".PROF");
  f.question_name = name.base + name.extension;
  f.index_name = name.base + in_case_of(name.extension, ".INX");
  f.score_name = name.base + in_case_of(name.extension, ".SCO");
  f.journal_name = journal_name(name.base);
}

void name_files(RunFiles& f, const std::string& base, uint16_t process_number) {
  name_files(f, TestName{base}, process_number);
}

std::string journal_name(const std::string& base) { return base + "-resultats.csv"; }

}  // namespace kiz
