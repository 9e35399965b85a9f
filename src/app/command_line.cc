#include "app/command_line.h"

#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "bank/test_options.h"
#include "bank/verifier.h"
#include "core/exit.h"
#include "core/screen.h"
#include "core/settings.h"
#include "files/privileges.h"
#include "guide/help.h"
#include "guide/texts.h"
#include "guide/tutorial.h"
#include "results/journal.h"
#include "results/scores.h"
#include "run/driver.h"
#include "terminal/cp437.h"

namespace kiz {

namespace {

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

int run_mode(Program& p, const RunMode& mode, bool first_argument) {
  mode.show(p);
  if (mode.is_tutorial) put(p, "\r\n\r\n");
  return leave_program(p, mode.is_tutorial && first_argument);
}

int usage(Program& p) {
  show_usage(p);
  return leave_program(p);
}

// The two long options a Linux user tries first; only as first argument, so
// that every other command line keeps its meaning.
bool is_long_option(const char* first) {
  return std::strcmp(first, "--help") == 0 || std::strcmp(first, "--version") == 0;
}

// Below the option screen, the commands that are not options; the report
// itself runs from main, before the terminal is touched.
constexpr const char* kLongCommandLines[] = {
    "--rapport NOM       = rapport de l'enseignant sur NOM-resultats.csv",
    "--rapport NOM --csv = le tableau des questions en CSV ; --report = --rapport",
    "--help, --version   = cette aide, la version du programme",
};

int run_long_option(Program& p, const char* first) {
  if (std::strcmp(first, "--help") == 0) {
    show_option_help(p);
    for (const char* line : kLongCommandLines) put(p, "\r\n%s", line);
    put(p, "\r\n");
  } else {
    put(p, "kiz 2.50\n");
  }
  return leave_program(p);
}

// The options that change the test rather than its look: the time, the
// pass mark, the diagnostic and the verifier. In a protected directory they
// are its owner's alone, whatever path names the test; in a protected
// install /V also prepares the directory, so only its owner may run it.
bool changes_the_test(char letter) {
  return letter == 'M' || letter == 'P' || letter == 'D' || letter == 'V';
}

int refuse_option(Program& p, char letter) {
  put(p, "Erreur : L'option /%c est réservée au propriétaire du dossier du test.\r\n"_cp, letter);
  return leave_program(p, false, 1);
}

int refuse_planted(Program& p, const std::string& name) {
  put_text(p, "%s %s %s", "Erreur : Le fichier"_cp, name.c_str(),
           "n'est pas à vous : supprimez-le, puis refaites /V."_cp);
  put(p, "\r\n");
  return leave_program(p, false, 1);
}

// In a protected install /V first makes the directory the group's: a
// table or a journal that another account left there would otherwise stand
// for the teacher's. Null when the directory is ready, else the status.
std::optional<int> prepare_directory(Program& p) {
  RunFiles& f = p.files;
  if (is_planted(f.score_name, /*replaced_by_candidates=*/true))
    return refuse_planted(p, f.score_name);
  if (is_planted(f.journal_name, false)) return refuse_planted(p, f.journal_name);
  // Settings another account left would be read as the teacher's by every run.
  if (is_planted(f.options_name, false)) return refuse_planted(p, f.options_name);
  std::string directory = test_directory_of(f.question_name);
  if (!protect_test_directory(directory)) {
    put_text(p, "%s %s", "Erreur : Impossible de protéger le dossier"_cp, directory.c_str());
    put(p, "\r\n");
    return leave_program(p, false, 1);
  }
  enter_test_directory(inspect_test_directory(directory));
  return std::nullopt;
}

// The files already there get the group's modes too; those /V makes here
// get them as they are made.
int protect_files(Program& p) {
  RunFiles& f = p.files;
  for (const std::string* name :
       {&f.question_name, &f.index_name, &f.score_name, &f.journal_name, &f.options_name}) {
    // The teacher's settings are there only when the teacher wrote them.
    if (name == &f.options_name && ::access(name->c_str(), F_OK) != 0) continue;
    if (!protect_test_file(*name)) {
      put_text(p, "%s %s", "Erreur : Impossible de protéger"_cp, name->c_str());
      put(p, "\r\n");
      return 1;
    }
  }
  put_text(p, "%s %s%s", "Dossier protégé (groupe"_cp, program_group_name().c_str(),
           ", 2771) ; .QST, .INX, .OPT : 0640 ; .SCO, journal : 0660"_cp);
  put(p, "\r\n");
  return 0;
}

// /V also makes the results journal that the candidates' runs will add
// their lines to, so that it belongs to the author, who alone can read it,
// and an empty scores table, so that no candidate has to create one.
int verify_and_open_journal(Program& p) {
  if (runs_setgid())
    if (std::optional<int> refused = prepare_directory(p)) return *refused;
  int status = build_index(p);
  if (status == 0 && !create_journal(p.files.journal_name)) {
    put_text(p, "%s %s", "Erreur : Impossible de créer le journal des résultats"_cp,
             p.files.journal_name.c_str());
    put(p, "\r\n");
    status = 1;
  }
  if (status == 0 && !create_score_table(p.files.score_name)) {
    put_text(p, "%s %s", "Erreur : Impossible de créer le fichier des scores"_cp,
             p.files.score_name.c_str());
    put(p, "\r\n");
    status = 1;
  }
  if (status == 0 && in_protected_directory()) status = protect_files(p);
  return status;
}

// A NOM.OPT with a fault stops the verifier as a fault of the question file
// does, and a test before it starts: the teacher's settings are never taken
// in part.
int refuse_test_options(Program& p, const TestOptionsFault& fault) {
  clear_screen(p);
  print_banner(p);
  put_text(p, "\n%s\n\n", fault_message(fault).c_str());
  return finish_process(p, 1);
}

}  // namespace

int run_program(Program& p, int argc, char** argv) {
  p.random.seed(p.process_number);
  if (argc < 2) return usage(p);

  const char* first = argv[1];
  if (is_long_option(first)) return run_long_option(p, first);
  if (first[0] == '/') {
    const RunMode* mode = find_run_mode(option_letter(first));
    if (mode == nullptr) return usage(p);
    return run_mode(p, *mode, /*first_argument=*/true);
  }

  name_files(p.files, test_name_of(first), p.process_number);
  TestDirectory directory = inspect_test_directory(test_directory_of(p.files.question_name));
  enter_test_directory(directory);
  char teachers_option = '\0';
  // The teacher's settings come first; in a plain folder the command line
  // may still change them, as it always could.
  TestOptionsFile test_options = read_test_options(p.files.options_name);
  if (test_options.present && !test_options.fault)
    apply_test_options(p.settings, test_options.options);
  for (int i = 2; i < argc; ++i) {
    const char* argument = argv[i];
    if (argument[0] != '/') return usage(p);
    if (const RunMode* mode = find_run_mode(option_letter(argument)))
      return run_mode(p, *mode, /*first_argument=*/false);
    if (!apply_option(p.settings, argument)) return usage(p);
    if (teachers_option == '\0' && changes_the_test(option_letter(argument)))
      teachers_option = option_letter(argument);
  }
  bool guarded = directory.is_protected || (p.settings.verify_mode && runs_setgid());
  if (teachers_option != '\0' && guarded && !owns_test_directory(directory))
    return refuse_option(p, directory.is_protected ? teachers_option : 'V');

  if (test_options.fault) return refuse_test_options(p, *test_options.fault);
  if (p.settings.verify_mode) return verify_and_open_journal(p);
  return run_test(p);
}

}  // namespace kiz
