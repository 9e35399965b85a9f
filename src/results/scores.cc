#include "results/scores.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/exit.h"
#include "core/screen.h"
#include "files/append_file.h"
#include "files/files.h"
#include "files/text_stream.h"
#include "results/results_view.h"
#include "results/score_table.h"
#include "results/score_update.h"
#include "terminal/cp437.h"

namespace kiz {

namespace {

constexpr std::size_t kNameMax = 20;

}  // namespace

std::string FullScreenResults::ask_name(Program& p, std::size_t longest) {
  for (;;) {
    move_cursor(p, 20, 1);
    put(p, "\x1B[K");
    move_cursor(p, 21, 1);
    put(p, "\x1B[K");
    move_cursor(p, 20, 47);
    put(p, "%s", "....................");
    move_cursor(p, 20, 20);
    write_plain(p, "Entrez votre Nom (20 c) :  ");
    // One character more than a name may have tells a name that is too long.
    std::string name = p.console.read_line(longest + 1);
    if (!name.empty() && name.size() <= longest) return name;
  }
}

namespace {

// The cause of a failure in the program's words.
std::string error_words(int error) {
  if (error == EACCES || error == EPERM) return "permission refusée"_cp;
  return describe_write_error(error);
}

// Where the wait line stands: under the name prompt, in the row the prompt
// clears, so that no screen of the update is otherwise touched.
constexpr int16_t kWaitRow = 21;

struct Waiting {
  Program& p;
  bool shown = false;
  void show() {
    if (shown) return;
    shown = true;
    results_view(p).waiting(p);
    p.console.flush();
  }
  ~Waiting() {
    if (shown) results_view(p).waited(p);
  }
};

// The update with the wait line shown while another candidate holds the
// table.
std::optional<UpdateEnd> try_update(Program& p, const std::string& entry, int64_t line_at,
                                    bool may_create) {
  Waiting waiting{p};
  return try_score_update(p, entry, line_at, may_create, [&] { waiting.show(); });
}

UpdateEnd update_or_give_up(Program& p, const std::string& entry, int64_t line_at) {
  std::optional<UpdateEnd> end = try_update(p, entry, line_at, /*may_create=*/true);
  if (end) return std::move(*end);
  ResultsView& view = results_view(p);
  view.table_trouble(p, std::string(kCannotOpen) + " des scores.", false,
                     "Essayer une nouvelle fois en appuyant sur Entrée"_cp);
  while (read_whole_key(p.console) != kKeyEnter) {
  }

  end = try_update(p, entry, line_at, /*may_create=*/false);
  if (end) return std::move(*end);
  int error = errno;
  // No right to the file is no other candidate's hold.
  std::string why = error == EACCES || error == EPERM
                        ? "Erreur : Permission refusée pour le fichier des scores"_cp
                        : "Erreur : Fichier des Scores probablement déjà ouvert."_cp;
  // The line is in the journal, past what the table holds: the next update
  // adds it.
  bool kept = line_at >= 0 && error == EAGAIN && !p.files.journal_name.empty();
  view.table_trouble(
      p, why + " " + p.files.score_name, true,
      kept ? "Score gardé au journal : il ira au tableau avec le suivant. Appuyer une touche"_cp
           : "Votre score n'a pas pu être enregistré. Appuyer une touche"_cp);
  read_whole_key(p.console);
  // The test is over all the same: its journal line goes in, without a name,
  // if it is not there yet.
  write_last_line();
  end_process(p, 1);
}

}  // namespace

void FullScreenResults::table_trouble(Program& p, const std::string& trouble, bool names_file,
                                      const std::string& prompt) {
  move_cursor(p, 23, 10);
  if (names_file) {
    put_text(p, "\n%s", trouble.c_str());
  } else {
    put(p, "\n%s", trouble.c_str());
  }
  move_cursor(p, 24, 10);
  put(p, "\n%s", prompt.c_str());
}

void FullScreenResults::waiting(Program& p) {
  move_cursor(p, kWaitRow, 20);
  put(p, "%s", "Enregistrement du score...");
}

void FullScreenResults::waited(Program& p) {
  move_cursor(p, kWaitRow, 1);
  put(p, "\x1B[K");
}

namespace {

// The name field and the score right-aligned in two columns; "100" takes one
// column more to the left, so that its last digit lines up with the others.
void show_row(Program& p, int16_t row, const std::string& line) {
  const ScreenFrame& f = p.settings.frame;
  int16_t score = score_of(line);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%2d", score == 100 ? 10 : score);
  move_cursor(p, row, static_cast<int16_t>(f.left + 20));
  p.console.write_text(line.substr(0, kNameField) + digits + "  %");
  if (score == 100) {
    move_cursor(p, row, static_cast<int16_t>(f.left + 50));
    put(p, "%3.3s", "100");
  }
}

}  // namespace

bool update_score_table(Program& p, const std::function<off_t()>& record_run, off_t* line_at) {
  // Asked before the file is touched, so that no candidate ever waits for
  // another one's typing.
  std::string name = results_view(p).ask_name(p, kNameMax);
  p.run.candidate_name = name;
  std::string entry = new_entry(name, p.tally.score_percent);
  // The journal line goes in first: from then on the score is in the log,
  // and whoever next brings the table up to date adds it.
  off_t at = record_run ? record_run() : -1;
  if (line_at != nullptr) *line_at = at;

  UpdateEnd end = update_or_give_up(p, entry, at);
  TableShown shown;
  shown.lines = table_lines(end.table, kEntriesShown);
  shown.read_error = end.read_error;
  shown.write_error = end.write_error;
  int error = end.read_error != 0 ? end.read_error : end.write_error;
  if (error != 0) shown.error_words = error_words(error);
  shown.damaged = end.damaged;
  results_view(p).table(p, shown);
  close_all_files(p);
  results_view(p).park(p);
  return error == 0;
}

void FullScreenResults::table(Program& p, const TableShown& t) {
  const ScreenFrame& f = p.settings.frame;
  clear_screen(p);
  draw_frame(p, f);
  move_cursor(p, static_cast<int16_t>(f.top - 1), static_cast<int16_t>(f.left + 20));
  put(p, "%s", "*** Tableau des 10 meilleurs scores ***");
  // The entries go one a row from two rows under the frame's top.
  int16_t row = static_cast<int16_t>(f.top + 2);
  for (const std::string& line : t.lines) {
    show_row(p, row, line);
    row = static_cast<int16_t>(row + 1);
  }
  if (t.read_error != 0 || t.write_error != 0) {
    move_cursor(p, 23, 10);
    put_text(p, "\n%s %s : %s", t.read_error != 0 ? kCannotRead : kCannotWrite,
             p.files.score_name.c_str(), t.error_words.c_str());
    move_cursor(p, 24, 10);
    put(p, "\n%s", "Votre score n'a pas pu être enregistré."_cp);
  } else if (t.damaged) {
    move_cursor(p, 23, 10);
    put_text(p, "\n%s %s %s", "Le fichier des scores", p.files.score_name.c_str(),
             "était trop long pour un tableau : il est remplacé par celui-ci."_cp);
  }
}

void show_best_score_line(Program& p) {
  std::unique_ptr<TextStream> stream =
      TextStream::open(p.files.score_name, TextStream::Mode::kRead);
  // A candidate writing the table holds it for a moment: the line is then
  // left out this time rather than keep the test waiting.
  // The byte of the lock region the table's own lock takes (score_update).
  if (!stream || !lock_file_range(stream->fd(), F_RDLCK, kLockRegion, 1, 0)) return;
  std::optional<ScoreEntry> best = first_entry(*stream);
  stream.reset();
  if (!best) return;
  const ScreenFrame& f = p.settings.frame;
  move_cursor(p, f.top, static_cast<int16_t>(f.left + 55));
  put(p, best->score == 100 ? "%s%3d %% " : "%s%2d %% ", " Meilleur Score : ", best->score);
}

}  // namespace kiz
