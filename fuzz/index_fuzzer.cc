// Feeds arbitrary bytes to a test run as the index of a small, sound question
// file. A candidate who answers every key wait with Enter goes through the
// welcome screen and every question, recalls the first one from the summary,
// then ends the test. Whatever the index holds, the run must end through its
// normal way out and leave no answer file; an index it cannot trust is
// refused before the welcome screen, with the cleared screen, the banner and
// one message; one it takes shows every question it counts.
//
// The run works in a directory of its own (the answer file goes into the
// current one), so give the artifact directory as an absolute path:
//
//   build-fuzz/index_fuzzer -max_total_time=120 -artifact_prefix=$PWD/ \
//       build-fuzz/fuzz-corpus/index_fuzzer fuzz/index_seeds
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "bank/verifier.h"
#include "core/exit.h"
#include "core/screen.h"
#include "fuzz_support.h"
#include "run/driver.h"
#include "terminal/console.h"
#include "terminal/cp437.h"

using kiz::operator""_cp;

namespace {

// Four questions with 5, 2, 4 and 2 answers; the last one starts past byte
// 1000, where the index points at the line feed before a question line.
const char* const kQuestionLines[] = {
    "~12 minutes pour ce test",
    "",
    ";;Quelle est la capitale de la region que traverse la Loire a Orleans ?",
    "#Orleans, prefecture du Loiret et capitale du Centre-Val de Loire",
    "#Tours, ville de Touraine au bord de la Loire et du Cher",
    "#Blois, avec son chateau royal au-dessus du fleuve",
    "#Nantes, pres de l'estuaire de la Loire, face a l'ocean",
    "#Angers, capitale de l'Anjou au bord de la Maine",
    "",
    ";;Combien de cotes a un hexagone regulier, celui des pieces de 6 ?",
    "#Six cotes, tous de la meme longueur et avec six angles egaux",
    "#Cinq cotes, comme le pentagone qu'on dessine en geometrie",
    "",
    "Une ligne de commentaire entre deux questions, que le test ne lit pas.",
    "",
    ";;Quel metal fond a la plus basse temperature parmi ceux-ci ?",
    "#Le mercure, liquide deja a la temperature ordinaire",
    "#Le plomb, qui fond vers 327 degres",
    "#L'etain, qui fond vers 232 degres",
    "#Le fer, qui fond vers 1538 degres",
    "",
    "Une remarque de l'auteur, placee avant la derniere question du test,",
    "et qui tient sur deux lignes : elle pousse la question au-dela de 1000.",
    "",
    ";;Derniere question, avec deux reponses avant la fin du fichier",
    "#La bonne reponse",
    "#Une autre reponse",
};

// A whole run takes one key for the welcome screen, one per question, one
// for the recalled question, the end prompt's and the results screen's: far
// fewer than this, even with 70 questions.
constexpr int kMostReads = 400;

[[noreturn]] void fail(const char* what, const std::string& output) {
  std::fprintf(stderr, "index_fuzzer: %s\n", what);
  std::fwrite(output.data(), 1, output.size(), stderr);
  std::fprintf(stderr, "\n");
  std::abort();
}

// The candidate: Enter at every key wait, the first question's number at the
// first summary and Enter alone at the others, Ctrl+J at the end prompt.
class CandidateConsole : public kiz::Console {
 public:
  std::string output;
  int keys = 0;
  int lines = 0;
  int keys_before_summary = -1;
  bool ended_by_key = false;

  void write(std::string_view bytes) override { output.append(bytes); }
  void write_text(std::string_view bytes) override { output.append(kiz::text_as_bytes(bytes)); }
  bool key_waiting() override { return true; }
  bool wait_for_key(int) override { return true; }
  bool reports_ctrl_enter() const override { return false; }
  int read_key() override {
    count_read();
    ++keys;
    bool end_prompt = output.find(kiz::kEndPromptCtrlJ, seen_) != std::string::npos;
    seen_ = output.size();
    if (!end_prompt) return kiz::kKeyEnter;
    ended_by_key = true;
    return kiz::kKeyCtrlEnter;
  }
  std::string read_line(std::size_t) override {
    count_read();
    if (lines++ == 0) keys_before_summary = keys;
    seen_ = output.size();
    return lines == 1 ? "1" : "";
  }

 private:
  void count_read() {
    if (keys + lines >= kMostReads) fail("the run does not end", output);
  }
  std::size_t seen_ = 0;
};

// The cleared screen, the banner and one message: how a refused run looks.
std::string refusal(const char* message) {
  CandidateConsole console;
  kiz::fuzz::FixedClock clock;
  kiz::Program p(console, clock, 0);
  kiz::clear_screen(p);
  kiz::print_banner(p);
  kiz::put(p, "\n%s \n\n", message);
  return console.output;
}

std::string scratch_dir;
std::string question_bytes;
std::string good_index;
std::string damaged_index_screen;
std::string damaged_questions_screen;

// Names in the scratch directory other than the two files of the test.
// The results journal is the one file a run leaves on purpose.
constexpr const char* kJournal = "QUIZ-resultats.csv";

// The lines of the journal the run left, header included; 0 when there is none.
int journal_lines() {
  std::string path = scratch_dir + "/" + kJournal;
  std::string text = kiz::fuzz::file_bytes(path);
  ::unlink(path.c_str());
  int lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
    ++lines;
  return lines;
}

std::vector<std::string> other_files() {
  std::vector<std::string> names;
  DIR* dir = ::opendir(scratch_dir.c_str());
  if (!dir) std::abort();
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != ".." && name != "QUIZ.QST" && name != "QUIZ.INX" && name != kJournal)
      names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// The index that the verifier writes for the question file.
std::string build_good_index() {
  CandidateConsole console;
  kiz::fuzz::FixedClock clock;
  kiz::Program p(console, clock, 1);
  p.files.question_name = scratch_dir + "/QUIZ.QST";
  p.files.index_name = scratch_dir + "/QUIZ.INX";
  p.settings.verify_mode = true;
  try {
    (void)kiz::build_index(p);
  } catch (const kiz::ProgramExit&) {
  }
  std::string index = kiz::fuzz::file_bytes(p.files.index_name);
  if (index == "<missing>" || index.empty())
    fail("the question file does not pass the verifier", console.output);
  return index;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch_dir = kiz::fuzz::make_scratch_dir();
  for (const char* line : kQuestionLines) question_bytes += std::string(line) + "\r\n";
  kiz::fuzz::write_file(scratch_dir + "/QUIZ.QST", question_bytes.data(), question_bytes.size());
  good_index = build_good_index();
  damaged_index_screen =
      refusal("Erreur : Fichier .INX détérioré, refaire la vérification (/V)."_cp);
  damaged_questions_screen = refusal("Erreur : Fichier .QST détérioré ou modifié."_cp);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kiz::fuzz::write_file(scratch_dir + "/QUIZ.INX", data, size);
  // Only while the run lasts: the fuzzer's own files are relative to the
  // directory it was started in.
  int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home < 0 || ::chdir(scratch_dir.c_str()) != 0) std::abort();

  CandidateConsole console;
  kiz::fuzz::FixedClock clock;
  kiz::Program p(console, clock, 100);
  std::string args[] = {"kiz", "QUIZ"};
  char* argv[] = {args[0].data(), args[1].data(), nullptr};
  bool ended = false;
  int status = -1;
  try {
    status = kiz::run_program(p, 2, argv);
    ended = true;
  } catch (const kiz::ProgramExit& e) {
    ended = true;
    status = e.status;
  }
  const std::string& out = console.output;
  if (!ended) fail("the run did not end through its way out", out);

  std::vector<std::string> left = other_files();
  for (const std::string& name : left) ::unlink(name.c_str());
  int journal = journal_lines();
  if (::fchdir(home) != 0) std::abort();
  ::close(home);
  if (!left.empty()) fail(("a file was left behind: " + left[0]).c_str(), out);
  if (kiz::fuzz::file_bytes(scratch_dir + "/QUIZ.QST") != question_bytes)
    fail("question file changed", out);

  bool refused = out == damaged_index_screen || out == damaged_questions_screen;
  std::string index(reinterpret_cast<const char*>(data), size);
  if (refused) {
    if (index == good_index) fail("the verifier's own index was refused", out);
    if (status != 1) fail("a refused index ends with a status other than 1", out);
    if (journal != 0) fail("a refused run left a journal line", out);
    return 0;
  }
  if (status != 0) fail("a whole run ends with a status other than 0", out);
  if (journal != 2) fail("a whole run did not leave the header and one journal line", out);
  // Taken: the welcome screen, one key per question it counts, the summary,
  // the end prompt, the results screen.
  if (p.run.question_count < 1 || p.run.question_count > 70) fail("question count taken", out);
  if (console.keys_before_summary != 1 + p.run.question_count)
    fail("not one question screen per question counted", out);
  if (console.lines != 2 || !console.ended_by_key || !p.run.ended_by_candidate)
    fail("the run did not end at the end prompt", out);
  if (p.run.minutes_left < 0) fail("a countdown that cannot run out", out);
  return 0;
}
