// The teacher's settings of a test, NOM.OPT beside NOM.QST: the options every
// run starts from, more time for named candidates, how many attempts each
// login has, and whether a run cut short may be taken up again. It is read
// like the question file (code page 437 or UTF-8, CR LF or LF, Ctrl+Z ends
// it) and its faults are named with their line, so that a typo never changes
// a test without a word.
//
//   # Contrôle de mars
//   options /M30 /P50 /G
//   temps-majore alice bob +33%
//   temps-majore carol +10 min
//   tentatives 1
//   reprise oui
//   questions-longues oui
//   lineaire dave        # lines for a screen reader (core/linear.h)
//   braille erin         # the full screen, for a braille display
//   titre Contrôle de mars, 3e B
//   ordre-questions aleatoire
//   tirage 20
//   correction apres 15/03/2027 18:00
//
// A class that takes the test under one shared login says so
// ("compte-partage oui"): attempts cannot be told apart by login there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/program.h"

namespace kiz {

struct TestOptions {
  std::vector<std::string> options;  // "/M30", ... in the order written
  std::vector<ExtraTime> extra_times;
  int16_t attempts = 0;  // per login; 0 for no limit
  bool resume = true;
  bool resume_asked = false;  // "reprise oui" written
  bool shared_account = false;
  bool long_questions = false;
  std::vector<std::string> linear_logins;   // "lineaire alice bob"
  std::vector<std::string> braille_logins;  // "braille carol"
  std::string title;                        // code page 437; empty for none
  bool random_question_order = false;
  int16_t drawn_questions = 0;  // 0: every question
  int drawn_line = 0;           // where "tirage" was given
  Settings::Correction correction = Settings::Correction::kNone;
  int64_t correction_from = 0;  // YYYYMMDDhhmm, local time
};

// The first fault of the file: its line (0 when it is the whole file) and
// the message's words before " en ligne N", in code page 437.
struct TestOptionsFault {
  int line = 0;
  std::string message;
};

struct TestOptionsFile {
  bool present = false;  // false: no NOM.OPT, every default holds
  TestOptions options;
  std::optional<TestOptionsFault> fault;
};

// The file's bytes read as NOM.OPT; name is the file's name for the messages.
TestOptionsFile parse_test_options(std::string_view bytes, const std::string& name);

// NOM.OPT at path. A file that is there but cannot be read is a fault: the
// teacher's settings are never passed over.
TestOptionsFile read_test_options(const std::string& path);

// The fault of a file whose "tirage" asks for more questions than the test
// has, or nullopt.
std::optional<TestOptionsFault> check_drawn_questions(const TestOptions& options,
                                                      int16_t question_count,
                                                      const std::string& name);

// The whole message of a fault, "Erreur : ... en ligne 3" or without a line.
std::string fault_message(const TestOptionsFault& fault);

// Puts the file's settings in place: its options (checked when read) and
// the rest, before the command line's options are applied.
void apply_test_options(Settings& s, const TestOptions& options);

// The time of login's attempt at a test of minutes: a share is rounded up
// to the next whole minute (a third of 30 is 10, of 20 is 7).
int16_t minutes_for(const Settings& s, std::string_view login, int16_t minutes);

}  // namespace kiz
