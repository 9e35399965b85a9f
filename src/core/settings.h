// The options of the command line that change the settings.
#pragma once

#include <cstdint>
#include <string>

#include "core/program.h"

namespace kiz {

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
