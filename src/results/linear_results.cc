/*
 * Tells the candidate how the test ended in whole French sentences, written one after another: why
 * it stopped, the verdict, the score and the table of best scores. The methods write to the
 * Program they are given through say and ask, and keep nothing between calls. Some then wait for a
 * key or a typed line, and the others return once their text is out.
 */
#include <algorithm>
#include <string>

#include "core/linear.h"
#include "core/screen.h"
#include "results/results_view.h"
#include "results/score_table.h"
#include "terminal/console.h"
#include "terminal/cp437.h"

namespace kiz {

namespace {

std::string percent(int n) { return std::to_string(n) + " pour cent"; }

// The name as the table's file pads it, without its blanks.
std::string name_of(const std::string& line) {
  // A line shorter than the name field is taken whole, and a field of blanks gives an empty name.
  std::string name = line.substr(0, std::min(line.size(), kNameField));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

}  // namespace

void LinearResults::time_up(Program& p) {
  say(p, p.run.teacher.ended ? "Le professeur a terminé votre test."_cp
                             : "Votre temps est écoulé. Fin du test."_cp);
  ask(p, "Appuyez sur une touche pour continuer. ");
  read_whole_key(p.console);
}

void LinearResults::verdict(Program& p, bool passed, double score) {
  if (passed) p.console.write("\a");
  say(p, passed ? "Félicitations : vous avez réussi ce test."_cp
                : "Tous nos regrets : vous avez échoué à ce test."_cp);
  // The cast drops the fraction, so 62.5 is told as 62. The verdict comes from the caller in
  // passed and is not worked out again from this figure.
  say(p, "Votre score est de " + percent(static_cast<int>(score)) + " ; il fallait " +
             percent(p.settings.pass_percent) + ".");
}

void LinearResults::not_recorded(Program& p) {
  say(p, "Erreur : Votre résultat n'a pas pu être inscrit au journal des résultats."_cp);
}

void LinearResults::wait_to_leave(Program& p) {
  ask(p, "Appuyez sur une touche pour quitter. ");
  read_whole_key(p.console);
}

std::string LinearResults::ask_name(Program& p, std::size_t longest) {
  std::string most = std::to_string(longest);
  ask(p, "Entrez votre nom pour le tableau des meilleurs scores, "_cp + most +
             " caractères au plus : "_cp);
  for (;;) {
    // One character more than a name may have tells a name that is too long.
    std::string name = p.console.read_line(longest + 1);
    // This is the one way out of the loop, so the caller gets between 1 and longest characters.
    if (!name.empty() && name.size() <= longest) return name;
    say(p,
        name.empty() ? "Le nom est vide."_cp : "Ce nom a plus de "_cp + most + " caractères."_cp);
    ask(p, "Entrez votre nom, "_cp + most + " caractères au plus : "_cp);
  }
}

// The unnamed flag changes nothing here. The prompt is shown but no key is read.
void LinearResults::table_trouble(Program& p, const std::string& trouble, bool,
                                  const std::string& prompt) {
  say(p, trouble);
  ask(p, prompt + ". ");
}

void LinearResults::waiting(Program& p) { say(p, "Enregistrement du score..."); }

void LinearResults::table(Program& p, const TableShown& t) {
  say(p, "Tableau des " + std::to_string(t.lines.size()) + " meilleurs scores :");
  int rank = 0;
  for (const std::string& line : t.lines)
    say(p, std::to_string(++rank) + ". " + name_of(line) + " : " + percent(score_of(line)) + ".");
  // One trouble is told at most: a read error goes before a write error, and a damaged file is
  // mentioned when neither happened.
  if (t.read_error != 0 || t.write_error != 0) {
    say(p, std::string(t.read_error != 0 ? kCannotRead : kCannotWrite) + " " + p.files.score_name +
               " : " + t.error_words + ".");
    say(p, "Votre score n'a pas pu être enregistré."_cp);
  } else if (t.damaged) {
    say(p, "Le fichier des scores " + p.files.score_name +
               " était trop long pour un tableau : il est remplacé par celui-ci."_cp);
  }
}

}  // namespace kiz
