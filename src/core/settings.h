// The settings of a run: everything the command line can change and what
// the test's NOM.OPT adds, the options of the command line that change them,
// and the names of a test's files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiz {

struct RunFiles;

// The rectangle of the question screens, edges included, 1-based.
struct ScreenFrame {
  int16_t top = 5;
  int16_t left = 1;
  int16_t bottom = 19;
  int16_t right = 80;
};

// More time for some logins, from the test's NOM.OPT: a share of the test's
// time, or minutes.
struct ExtraTime {
  std::vector<std::string> logins;
  int16_t amount = 0;
  bool percent = false;
};

// Everything the command line can change, and what the test's NOM.OPT adds.
struct Settings {
  ScreenFrame frame;
  int16_t pass_percent = 80;
  int16_t forced_minutes = 0;  // 0, or the /M minutes minus one
  int16_t frame_lowered = 0;
  bool digital_counter = true;
  int16_t background_colour = 40;
  int16_t text_colour = 37;
  int16_t counter_colour = 37;
  bool counter_colour_set = false;
  bool verify_mode = false;
  bool diagnostic_mode = false;
  bool confirm_at_end = true;
  bool use_score_table = true;
  bool show_best_score = false;
  // From NOM.OPT only.
  std::vector<ExtraTime> extra_times;
  int16_t attempts_allowed = 0;  // per login; 0 for no limit
  bool resume_allowed = true;
  // NOM.OPT said "reprise oui" or "tentatives N": the teacher wants each
  // login's attempt kept, even in a plain folder.
  bool login_attempts_asked = false;
  // One login for a whole class: no attempt is told from another by its
  // login, so none is limited, refused in a second window or taken up.
  bool shared_account = false;
  // A question may take three rows of the frame and an answer two.
  bool long_questions = false;
  // Lines one after another for a screen reader or a braille display, in
  // place of the full-screen pictures: for the logins NOM.OPT names after
  // "lineaire", or for a run started with --lineaire.
  bool linear = false;
  std::vector<std::string> linear_logins;
  // The full screen kept for a braille display: the cursor on the line in
  // focus, the time drawn once a minute, the marks in words, no blink; for
  // the logins NOM.OPT names after "braille".
  bool braille = false;
  std::vector<std::string> braille_logins;
  // The test's title on the welcome screen and at the head of the report,
  // in code page 437; empty for none.
  std::string title;
  // Each attempt shows the questions in an order of its own (run/question_order.h).
  bool random_question_order = false;
  // Each attempt gets this many questions drawn from the file; 0 for all.
  int16_t drawn_questions = 0;
  // Whether a candidate sees the correction of a finished attempt: never,
  // at once, or from a local time written YYYYMMDDhhmm (202703151800).
  enum class Correction : int8_t { kNone, kNow, kFrom } correction = Correction::kNone;
  int64_t correction_from = 0;
};

// An argument that begins with "/" and holds another "/" names a file
// ("/srv/salle/ASTRO", "/home/prof/astro.gift"), never an option: no option
// has a "/" after its first character, so none changes meaning.
bool names_a_file(const char* argument);

// The option letter of an argument ("/p90" gives 'P'), compared without
// regard to case: its code with the 0x20 bit cleared. A lone "/" gives the
// terminating NUL, which no table holds, so nothing past it is ever read.
char option_letter(const char* argument);

// Applies one option argument ("/P90") to the settings. Returns false when
// it is refused (a path among them) (the usage screen follows); the letters of the screens that
// end the run (/A /E /U /X) are not settings and are refused here too.
bool apply_option(Settings& s, const char* argument);

// Whether the run keeps its login's attempt on disk (run/attempt.h): one
// window at a time per login, a run cut short taken up again, the attempts
// counted. A protected directory keeps it unless NOM.OPT says "compte-partage
// oui": its candidates have an account each, or they could not be told from
// one another. A plain folder keeps it only when NOM.OPT asks for it
// ("reprise oui", "tentatives N"): many rooms log every machine in under one
// account, and its candidates must all be able to take the test at once.
bool keeps_login_attempt(const Settings& s, bool protected_directory);

// The test a first argument names: its base name, and the extension of its
// question file, as typed when the argument ended in one that names the file
// ("quiz.qst"); its companions take that extension's case, letter by letter
// (quiz.inx, quiz.sco). Without one, or where the typed name is not on disk
// but the base name with ".QST" is (quiz.qst typed, quiz.QST there), the
// program's own ".QST" and its companions in capitals, as always.
struct TestName {
  std::string base;
  std::string extension = ".QST";
};
TestName test_name_of(const std::string& argument);

// The file names of a run on the test's name, and the answer file's name
// from the process number.
void name_files(RunFiles& f, const TestName& name, uint16_t process_number);
// The same on a base name with the program's own extensions.
void name_files(RunFiles& f, const std::string& base, uint16_t process_number);

// The results journal of a test: NOM-resultats.csv beside NOM.QST.
std::string journal_name(const std::string& base);

}  // namespace kiz
