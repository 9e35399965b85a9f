/*
 * Checks both option screens through a console that records the bytes sent to it. Two tests
 * compare a whole screen byte for byte, so a changed text, blank or line end in the tables must be
 * changed here too. The others look at one property each: the column of the bar once the escape
 * sequences are removed, and the colours sent at the start.
 */
#include "guide/help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console_testing.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

// The order of the members matters: the console takes the address of the clock, and the program is
// built from both, so p comes last and is destroyed first. Each test gets a fresh fixture, so the
// recorded output holds just what that test printed.
struct HelpTest : ::testing::Test {
  ManualClock clock;
  RecordingConsole console{&clock};
  Program p{console, clock, 1};
};

// The lines as a 80-column console shows them: bold sequences left out, the
// text split at every line end.
std::vector<std::string> visible_lines(const std::string& bytes) {
  // Starts with one empty line so that back() is valid from the first byte on.
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1B') {
      // Moves i to the letter that closes the sequence, and the loop's ++i then steps past it: in
      // "\x1B[1mA" i goes from 0 to 3 and the next byte read is the A. A sequence closed by
      // another letter would swallow text up to the next m, J or H.
      i = bytes.find_first_of("mJH", i);
      // An unclosed sequence ends the scan. Going on would let ++i wrap npos round to 0 and start
      // over without end.
      if (i == std::string::npos) break;
      continue;
    }
    if (bytes[i] == '\r') continue;
    if (bytes[i] == '\n')
      lines.emplace_back();
    else
      lines.back() += bytes[i];
  }
  return lines;
}

TEST_F(HelpTest, OptionHelpScreen) {
  show_option_help(p);
  // Adjacent literals are joined before the suffix applies, so the one _cp at the end converts the
  // whole screen.
  const std::string expected =
      "\x1B[0;40;37m\x1B[2J"
      "\n KIZ.EXE :  Questionnaire à Réponses Aléatoires. v2.50"
      "\n Aide des options : kiz /A     Explication : kiz /E     Exemple : kiz /X\n"
      "\n Syntaxe :    KIZ.EXE :  file [options]\n"
      "\r\n file : Nom_du_fichier_question (extension .QST par défaut)\r\n"
      "Options Possibles:"
      "\r\n/A  = \x1B[1mA\x1B[0mide +/- explicative (à utiliser seule)"
      "\r\n/B  = déplacer le cadre de 1 ligne vers le \x1B[1mB\x1B[0mas ."
      "\r\n/Cx = x (de 30 à 37) pour changer la couleur du \x1B[1mC\x1B[0mompteur de temps."
      "\r\n/E  = \x1B[1mE\x1B[0mxplication / utilisation de ce programme (à utiliser seule)."
      "\r\n/Fx = x (de 40 à 47) pour changer la couleur de \x1B[1mF\x1B[0mond."
      "\r\n/G  = affichage \x1B[1mG\x1B[0mraphique du compteur de temps."
      "\r\n/H  = réduire le cadre de une ligne à partir du \x1B[1mH\x1B[0maut."
      "\r\n/J  = \x1B[1mJ\x1B[0mouer en affichant le meilleur score (si il existe)."
      "\r\n/Mx = x (de 2 à 59) pour le compteur de temps en \x1B[1mM\x1B[0minutes ."
      "\r\n/N  = \x1B[1mN\x1B[0me pas utiliser le tableau des dix meilleurs scores."
      "\r\n/Px = x (de 1 à 100) pour le \x1B[1mP\x1B[0mourcentage de bonnes réponses (80 par "
      "défaut) ."
      "\r\n/Rx = x (de 1 à 2) pour \x1B[1mR\x1B[0méduire le cadre à partir du bas."
      "\r\n/S  = pour \x1B[1mS\x1B[0mortir, à la fin du test sans confirmation."
      "\r\n/Tx = x (de 30 à 37) pour changer la couleur du \x1B[1mT\x1B[0mexte."
      "\r\n/U  = lancer le mode explicatif (t\x1B[1mU\x1B[0mtorial) du programme."
      "\r\n/V  = \x1B[1mV\x1B[0mérification .QST et création .INX "
      "\r\n/X  = e\x1B[1mX\x1B[0memple de fichier ASCII pour générer un questionnaire."
      "\r\n"_cp;
  EXPECT_EQ(expected, console.output);
}

// Unlike the detailed help, this screen has \r\n before "Options Possibles:", which gives the
// empty row.
TEST_F(HelpTest, UsageScreen) {
  show_usage(p);
  const std::string expected =
      "\x1B[0;40;37m\x1B[2J"
      "\n KIZ.EXE :  Questionnaire à Réponses Aléatoires. v2.50"
      "\n Aide des options : kiz /A     Explication : kiz /E     Exemple : kiz /X\n"
      "\n Syntaxe :    KIZ.EXE :  file [options]\n"
      "\r\n file : Nom_du_fichier_question (extension .QST par défaut)\r\n"
      "\r\nOptions Possibles:"
      "\r\n/A  = \x1B[1mA\x1B[0mide +/- détaillée.             │ /N  = \x1B[1mN\x1B[0me pas "
      "afficher les scores."
      "\r\n/B  = déplacer le cadre vers le \x1B[1mB\x1B[0mas.  │ /Px = \x1B[1mP\x1B[0mourcentage "
      "de bonnes réponses."
      "\r\n/Cx = changer la couleur du \x1B[1mC\x1B[0mompteur. │ /Rx = \x1B[1mR\x1B[0méduire cadre "
      "à partir du bas."
      "\r\n/E  = \x1B[1mE\x1B[0mxplication/utilisation  de KIZ │ /S  = \x1B[1mS\x1B[0mortie fin du "
      "test sans confirm."
      "\r\n/Fx = changer la couleur de \x1B[1mF\x1B[0mond.     │ /Tx = changer la couleur du "
      "\x1B[1mT\x1B[0mexte."
      "\r\n/G  = compteur \x1B[1mG\x1B[0mraphique.             │ /U  = lancer directement le "
      "t\x1B[1mU\x1B[0mtorial."
      "\r\n/H  = réduire le cadre à partir \x1B[1mH\x1B[0maut. │ /V  = \x1B[1mV\x1B[0mérif. QST et "
      "créat. INX "
      "\r\n/J  = \x1B[1mJ\x1B[0mouer en affichant 1er Score.   │ /X  = e\x1B[1mX\x1B[0memple de "
      "fichier questions."
      "\r\n/Mx = \x1B[1mM\x1B[0minutes pour compteur temps.    │"
      "\r\n"_cp;
  EXPECT_EQ(expected, console.output);
}

TEST_F(HelpTest, UsageBarStandsInOneColumn) {
  show_usage(p);
  std::vector<std::string> lines = visible_lines(console.output);
  int bars = 0;
  for (const std::string& line : lines) {
    // In code page 437 the bar is the single byte B3 and an accented letter is one byte too, so
    // the index found is the column on the screen. In UTF-8 each é before the bar would shift it
    // by one.
    std::size_t bar = line.find('\xB3');
    if (bar == std::string::npos) continue;
    // Counted from 0, so 38 is the 39th character: in the /B row, 36 characters of text and two
    // blanks come before the bar.
    EXPECT_EQ(38u, bar) << line;
    ++bars;
  }
  // Lines without a bar are skipped above, so without this count the test would pass even if no
  // row had one.
  EXPECT_EQ(9, bars);
}

TEST_F(HelpTest, ScreensFollowTheColoursOfTheSettings) {
  // Set after the program is built, which shows that the colours are read when the screen is
  // drawn.
  p.settings.background_colour = 41;
  p.settings.text_colour = 33;
  show_usage(p);
  // Position 0 is required, not mere presence: the colours must come before the erase and before
  // any text. The background goes first, then the text colour.
  EXPECT_EQ(0u, console.output.find("\x1B[0;41;33m\x1B[2J"));
}

}  // namespace
}  // namespace kiz
