#include "results/results.h"

#include <cmath>

#include "core/exit.h"
#include "core/screen.h"
#include "results/results_view.h"
#include "results/scores.h"
#include "terminal/cp437.h"

namespace kiz {

ResultsEnd show_results(Program& p, TestEnd end, const std::function<off_t()>& record_run) {
  ResultsView& view = results_view(p);
  if (end == TestEnd::kTimeUp) view.time_up(p);

  // The verdict weighs the exact score; only the figure shown is rounded.
  bool passed = !(p.settings.pass_percent > p.tally.score_percent);
  // Halves go up (62.5 shows as 63); printf alone would round them to even.
  double shown = std::floor(static_cast<double>(p.tally.score_percent) + 0.5);
  view.verdict(p, passed, shown);
  view.park(p);
  close_all_files(p);
  remove_answer_file(p);

  bool stored = true;
  off_t line_at = -1;
  if (passed && p.settings.use_score_table) {
    stored = update_score_table(p, record_run, &line_at);
  } else if (record_run) {
    line_at = record_run();
  }
  if (record_run && line_at < 0) view.not_recorded(p);

  if (p.settings.confirm_at_end) view.wait_to_leave(p);
  show_farewell(p);
  return stored ? ResultsEnd::kDone : ResultsEnd::kScoreNotStored;
}

ResultsView& results_view(Program& p) {
  // Neither keeps anything of a run: one of each serves every program.
  static FullScreenResults full_screen;
  static LinearResults linear;
  if (p.settings.linear) return linear;
  return full_screen;
}

void FullScreenResults::time_up(Program& p) {
  clear_screen(p);
  draw_frame(p, p.settings.frame);
  move_cursor(p, 10, 25);
  // Ended by the teacher, the time had not run out: the screen says who.
  if (p.run.teacher.ended)
    put(p, "%s", "Le professeur a terminé votre test.\n"_cp);
  else
    put(p, "%s", "Votre Temps est écoulé. Fin du Test\n"_cp);
  move_cursor(p, 14, 25);
  put(p, "%s", "Appuyer une touche pour continuer\n");
  read_whole_key(p.console);
}

void FullScreenResults::verdict(Program& p, bool passed, double score) {
  clear_screen(p);
  draw_frame(p, p.settings.frame);
  move_cursor(p, 10, 25);
  put(p, "%s", passed ? " \a*****   FELICITATIONS  *****" : " ****  TOUS  NOS  REGRETS  ****");
  move_cursor(p, 11, 25);
  put(p, "%s", passed ? "   Vous avez réussi ce test "_cp : "   Vous avez échoué à ce test "_cp);
  move_cursor(p, 15, 20);
  put(p, "%s%.0f %%%s", "Votre Score est de ", score, " de bonnes réponses."_cp);
}

void FullScreenResults::park(Program& p) { move_cursor(p, 23, 1); }

void FullScreenResults::not_recorded(Program& p) {
  // Below the frame and the table, above the lines the farewell takes.
  move_cursor(p, 21, 1);
  put(p, "%s", "Erreur : Votre résultat n'a pas pu être inscrit au journal des résultats."_cp);
  move_cursor(p, 23, 1);
}

void FullScreenResults::wait_to_leave(Program& p) {
  const ScreenFrame& frame = p.settings.frame;
  move_cursor(p, frame.bottom, static_cast<int16_t>(frame.left + 30));
  put(p, "\x1B[1;%dm%s\x1B[0;%dm ", p.settings.text_colour, "Appuyer sur une touche pour Quitter",
      p.settings.text_colour);
  read_whole_key(p.console);
}

}  // namespace kiz
