#include "app/command_line.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bank/index_file.h"
#include "bank/question_text.h"
#include "bank/test_options.h"
#include "bank/transfer.h"
#include "bank/verifier.h"
#include "core/exit.h"
#include "core/screen.h"
#include "core/settings.h"
#include "files/privileges.h"
#include "files/seal.h"
#include "guide/help.h"
#include "guide/texts.h"
#include "guide/tutorial.h"
#include "results/journal.h"
#include "results/score_update.h"
#include "results/shared_mount.h"
#include "run/correction.h"
#include "run/driver.h"
#include "run/live_view.h"
#include "terminal/charset.h"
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

// The options that change the test rather than its look: the time, the
// pass mark, the diagnostic and the verifier. In a protected directory they
// are its owner's alone, whatever path names the test.
bool changes_the_test(char letter) {
  return letter == 'M' || letter == 'P' || letter == 'D' || letter == 'V';
}

int refuse_option(Program& p, char letter) {
  put(p, "Erreur : L'option /%c est réservée au propriétaire du dossier du test.\r\n"_cp, letter);
  return leave_program(p, false, 1);
}

int refuse_planted(Program& p, const std::string& name) {
  put_text(p, "%s %s %s", "Erreur : Le fichier"_cp, name.c_str(), "n'est pas à vous."_cp);
  put(p, "\r\n%s\r\n", "Supprimez-le, puis refaites /V."_cp);
  return leave_program(p, false, 1);
}

// In a protected install /V first makes the directory the group's: a
// table or a journal that another account left there would otherwise stand
// for the teacher's. Only its owner's directory, and only one meant to be
// shared: protecting lets every account enter, and a directory closed to
// them stays closed, with a line that says the candidates cannot reach it.
// Any other is verified as a plain one. Null when the directory is ready
// (protected or left as it is), else the status.
std::optional<int> prepare_directory(Program& p) {
  RunFiles& f = p.files;
  std::string directory = test_directory_of(f.question_name);
  TestDirectory found = inspect_test_directory(directory);
  if (!found.is_protected && !owns_test_directory(found)) return std::nullopt;
  if (!found.is_protected && !is_shared_directory(found)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(found.mode & 07777));
    put_text(p, "%s %s %s %s", "Dossier"_cp, directory.c_str(), "en"_cp, mode);
    // A group the owner shares the folder with is the only way in.
    put_text(p, "%s",
             (found.mode & 0010) != 0
                 ? " : non protégé, seul son groupe peut l'atteindre."_cp
                 : " : non protégé, les candidats ne peuvent pas l'atteindre."_cp);
    put(p, "\r\n");
    return std::nullopt;
  }
  if (is_planted(f.score_name, /*replaced_by_candidates=*/true))
    return refuse_planted(p, f.score_name);
  if (is_planted(f.journal_name, false)) return refuse_planted(p, f.journal_name);
  // Settings another account left would be read as the teacher's by every run.
  if (is_planted(f.options_name, false)) return refuse_planted(p, f.options_name);
  // A key someone else made would be known to them: they could seal anything.
  if (is_planted(f.key_name, false)) return refuse_planted(p, f.key_name);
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
  for (const std::string* name : {&f.question_name, &f.index_name, &f.score_name, &f.journal_name,
                                  &f.options_name, &f.key_name}) {
    // The teacher's settings are there only when the teacher wrote them.
    if (name == &f.options_name && ::access(name->c_str(), F_OK) != 0) continue;
    if (!protect_test_file(*name)) {
      put_text(p, "%s %s", "Erreur : Impossible de protéger"_cp, name->c_str());
      put(p, "\r\n");
      return 1;
    }
  }
  put_text(p, "%s %s%s", "Dossier protégé (groupe"_cp, program_group_name().c_str(),
           ", 2771) ; .QST, .INX, .OPT, .CLE : 0640 ; .SCO, journal : 0660"_cp);
  put(p, "\r\n");
  return 0;
}

// A draw of more questions than the file holds cannot be known before the
// file is counted: the index just written says how many there are.
int check_draw(Program& p, const TestOptions& options) {
  std::unique_ptr<TextStream> index = TextStream::open(p.files.index_name, TextStream::Mode::kRead);
  if (!index) return 0;
  IndexHeader header = read_run_header(*index);
  std::optional<TestOptionsFault> fault =
      check_drawn_questions(options, header.question_count, p.files.options_name);
  if (!fault) return 0;
  put_text(p, "%s", fault_message(*fault).c_str());
  put(p, "\r\n");
  return 1;
}

// /V also makes the results journal that the candidates' runs will add
// their lines to, so that it belongs to the author, who alone can read it,
// and an empty scores table, so that no candidate has to create one.
int verify_and_open_journal(Program& p, const TestOptions* options = nullptr) {
  // Nothing is prepared on a mount whose locks do not hold: the candidates
  // would lose each other's scores there.
  if (std::optional<std::vector<std::string>> refusal =
          mount_refusal(test_directory_of(p.files.question_name))) {
    for (const std::string& line : *refusal) {
      put_text(p, "%s", line.c_str());
      put(p, "\r\n");
    }
    return leave_program(p, false, 1);
  }
  if (runs_setgid())
    if (std::optional<int> refused = prepare_directory(p)) return *refused;
  int status = build_index(p);
  if (status == 0 && options != nullptr) status = check_draw(p, *options);
  if (status == 0 && !create_journal(p.files.journal_name)) {
    put_text(p, "%s %s", "Erreur : Impossible de créer le journal des résultats"_cp,
             p.files.journal_name.c_str());
    put(p, "\r\n");
    status = 1;
  }
  // The key that seals what the candidates' runs leave: made once, kept by
  // every later /V, so that a run under way is not refused its own records.
  std::optional<std::string> key;
  if (status == 0 && in_protected_directory()) {
    if (make_test_key(p.files.key_name)) key = read_test_key(p.files.key_name);
    if (!key) {
      put_text(p, "%s %s", "Erreur : Impossible de créer la clé du test"_cp,
               p.files.key_name.c_str());
      put(p, "\r\n");
      status = 1;
    }
  }
  if (status == 0) {
    TablePrepared table =
        prepare_score_table(p.files.score_name, p.files.journal_name, key.value_or(""));
    if (!table.ok) {
      put_text(p, "%s %s", "Erreur : Impossible de créer le fichier des scores"_cp,
               p.files.score_name.c_str());
      put(p, "\r\n");
      status = 1;
    } else if (table.rebuilt) {
      std::string count =
          std::to_string(table.entries) + (table.entries == 1 ? " entrée)."_cp : " entrées)."_cp);
      put_text(p, "%s%s",
               "Tableau des scores refait d'après le journal, qu'il ne suivait plus ("_cp,
               count.c_str());
      put(p, "\r\n");
    }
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

// Below the option screen, the commands that are not options; the report
// itself runs from main, before the terminal is touched.
constexpr const char* kLongCommandLines[] = {
    "--rapport NOM       = rapport de l'enseignant sur NOM-resultats.csv",
    "--rapport NOM --csv = le tableau des questions en CSV ; --report = --rapport",
    "  --candidats       = une ligne par tentative (avec --csv : en CSV)",
    "  --html            = le rapport et les candidats en une page HTML",
    "  --groupe GROUPE   = les seuls membres du groupe Unix GROUPE (une classe)",
    "  --sur N           = la note des candidats sur N, et non sur 20",
    "  --sans-temps      = sans les tentatives arrêtées par le temps avant la fin"_cp,
    "--importer BANQUE NOM [/Mx] [--remplacer] = NOM.QST d'un CSV, GIFT ou Aiken",
    "--exporter NOM FICHIER [--remplacer] = NOM.QST en GIFT (.gift) ou Aiken (.txt)",
    "--suivi NOM         = la salle en direct ; + : 5 minutes de plus, F : terminer",
    "NOM --lineaire      = le test en lignes, pour un lecteur d'écran"_cp,
    "NOM --correction    = sa dernière tentative corrigée, quand le test le permet"_cp,
    "--help, --version   = cette aide, la version du programme",
};

void show_long_help(Program& p) {
  show_option_help(p);
  for (const char* line : kLongCommandLines) put(p, "\r\n%s", line);
  put(p, "\r\n");
}

// Takes what a screen writes, as a pipe would get it.
class CapturedScreen : public Console {
 public:
  std::string bytes;
  void write(std::string_view b) override { bytes.append(b); }
  void write_text(std::string_view b) override { bytes.append(text_as_bytes(b)); }
  bool key_waiting() override { return false; }
  bool wait_for_key(int) override { return false; }
  int read_key() override { throw InputEnded{}; }
  std::string read_line(std::size_t) override { throw InputEnded{}; }
};

// The screen's text without its ESC [ ... sequences.
std::string without_sequences(std::string_view bytes) {
  std::string out;
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    if (bytes[k] == '\x1B' && k + 1 < bytes.size() && bytes[k + 1] == '[') {
      k += 2;
      while (k < bytes.size() && !(bytes[k] >= 0x40 && bytes[k] <= 0x7E)) ++k;
      continue;
    }
    out.push_back(bytes[k]);
  }
  return out;
}

int run_help(Program& p, int, char**) {
  // kiz --help | less: the text alone, in the terminal's character set.
  CapturedScreen screen;
  Program capture(screen, p.clock, p.process_number);
  show_long_help(capture);
  std::string text = without_sequences(screen.bytes);
  // No line drawing: the text goes on to a pager or a file.
  Charset charset = locale_charset(LineDrawing{});
  text = charset.utf8() ? text_as_utf8(text, TextEncoding::kCp437) : charset.text(text);
  if (!p.console.write_as_file(text)) show_long_help(p);
  return leave_program(p);
}

int run_version(Program& p, int, char**) {
  put(p, "kiz 2.50\n");
  return leave_program(p);
}

// The words after a command: its names in order, then the long options it
// takes anywhere after them and /M for the importer.
struct CommandWords {
  std::vector<std::string> names;
  bool replace = false;
  int minutes = 0;
  bool bad = false;
};

CommandWords command_words(int argc, char** argv, bool takes_minutes) {
  CommandWords w;
  for (int i = 2; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--remplacer" || word == "--replace") {
      w.replace = true;
    } else if (names_a_file(argv[i])) {
      w.names.push_back(word);
    } else if (takes_minutes && word.size() > 1 && word[0] == '/' &&
               option_letter(argv[i]) == 'M') {
      Settings s;
      w.bad |= !apply_option(s, argv[i]);
      w.minutes = s.forced_minutes + 1;
    } else if (word.starts_with("-") || word.starts_with("/")) {
      w.bad = true;
    } else {
      w.names.push_back(word);
    }
  }
  w.bad |= w.names.size() != 2;
  return w;
}

int command_usage(Program& p, const char* syntax) {
  put(p, "Syntaxe : kiz %s\r\n", syntax);
  return leave_program(p, false, 1);
}

int run_import(Program& p, int argc, char** argv) {
  CommandWords w = command_words(argc, argv, /*takes_minutes=*/true);
  if (w.bad) return command_usage(p, "--importer BANQUE NOM [/Mx] [--remplacer]");
  int status = import_bank(p, {w.names[0], w.names[1], w.minutes, w.replace});
  if (status != 0) return status;
  return verify_and_open_journal(p);
}

int run_export(Program& p, int argc, char** argv) {
  CommandWords w = command_words(argc, argv, /*takes_minutes=*/false);
  if (w.bad) return command_usage(p, "--exporter NOM FICHIER [--remplacer]");
  return export_bank(p, {w.names[0], w.names[1], w.replace});
}

// A long option typed without the command it belongs to ("kiz --candidats
// NOM", --rapport forgotten): the user is told which command takes it, where
// the usage banner alone would leave them guessing.
struct CommandOption {
  const char* option;
  const char* command;
};

constexpr CommandOption kCommandOptions[] = {
    {"--candidats", "kiz --rapport NOM --candidats"},
    {"--csv", "kiz --rapport NOM --csv"},
    {"--html", "kiz --rapport NOM --html > rapport.html"},
    {"--remplacer", "kiz --importer BANQUE NOM --remplacer (ou --exporter)"},
    {"--replace", "kiz --importer BANQUE NOM --replace (ou --exporter)"},
};

const CommandOption* find_command_option(const char* word) {
  for (const CommandOption& o : kCommandOptions)
    if (std::strcmp(word, o.option) == 0) return &o;
  return nullptr;
}

int refuse_without_command(Program& p, const CommandOption& o) {
  put(p, "Erreur : %s va avec sa commande : %s\r\n"_cp, o.option, o.command);
  return leave_program(p, false, 1);
}

// The commands a Linux user types as words; only as first argument, so that
// every other command line keeps its meaning.
struct LongCommand {
  const char* name;
  int (*run)(Program&, int argc, char** argv);
};

constexpr LongCommand kLongCommands[] = {
    {"--help", run_help},           {"--version", run_version}, {"--importer", run_import},
    {"--import", run_import},       {"--exporter", run_export}, {"--export", run_export},
    {"--suivi", live_view_command},
};

}  // namespace

int run_program(Program& p, int argc, char** argv) {
  p.random.seed(p.shuffle_seed);
  if (argc < 2) return usage(p);

  const char* first = argv[1];
  for (const LongCommand& command : kLongCommands)
    if (std::strcmp(first, command.name) == 0) return command.run(p, argc, argv);
  for (int i = 1; i < argc; ++i)
    if (const CommandOption* o = find_command_option(argv[i])) return refuse_without_command(p, *o);
  if (first[0] == '/' && !names_a_file(first)) {
    const RunMode* mode = find_run_mode(option_letter(first));
    if (mode == nullptr) return usage(p);
    return run_mode(p, *mode, /*first_argument=*/true);
  }

  TestName test = test_name_of(first);
  name_files(p.files, test, p.process_number);
  std::string folder = test_directory_of(p.files.question_name);
  TestDirectory directory = inspect_test_directory(folder);
  if (directory.is_protected) {
    // The group's opens go by the directory's real path, looked at once: a
    // link in the path typed, swapped by a student after this check, must not
    // move them to another protected directory.
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
      std::size_t slash = test.base.rfind('/');
      std::string name = slash == std::string::npos ? test.base : test.base.substr(slash + 1);
      std::string resolved = real;
      std::free(real);
      test.base = (resolved == "/" ? "" : resolved) + "/" + name;
      name_files(p.files, test, p.process_number);
      directory = inspect_test_directory(resolved);
    }
  }
  enter_test_directory(directory);
  char teachers_option = '\0';
  // The teacher's settings come first; in a plain folder the command line
  // may still change them, as it always could.
  TestOptionsFile test_options = read_test_options(p.files.options_name);
  if (test_options.present && !test_options.fault)
    apply_test_options(p.settings, test_options.options);
  // kiz NOM --correction: the correction of the login's last attempt.
  bool correction = argc == 3 && std::strcmp(argv[2], "--correction") == 0;
  for (int i = correction ? argc : 2; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--lineaire") == 0) {
      p.settings.linear = true;
      continue;
    }
    if (argument[0] != '/' || names_a_file(argument)) return usage(p);
    if (const RunMode* mode = find_run_mode(option_letter(argument)))
      return run_mode(p, *mode, /*first_argument=*/false);
    if (!apply_option(p.settings, argument)) return usage(p);
    if (teachers_option == '\0' && changes_the_test(option_letter(argument)))
      teachers_option = option_letter(argument);
  }
  if (teachers_option != '\0' && directory.is_protected && !owns_test_directory(directory))
    return refuse_option(p, teachers_option);

  if (test_options.fault) return refuse_test_options(p, *test_options.fault);
  if (correction) return correction_command(p);
  if (p.settings.verify_mode) return verify_and_open_journal(p, &test_options.options);
  return run_test(p);
}

}  // namespace kiz
