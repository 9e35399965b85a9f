/*
 * Prints the two option screens from fixed tables of rows. Each public function hands its table
 * and one flag to a shared template, which takes the row count from the array type, so tables of 9
 * and 17 rows run through the same code. The output goes out in order: clearing, banner, syntax,
 * file name, heading, rows. Accented letters and the bar are turned into code page 437 bytes by
 * the _cp suffix, while the bold sequences stay inside the rows.
 */
#include "guide/help.h"

#include "core/screen.h"
#include "terminal/cp437.h"

namespace kiz {

namespace {

// One option per line, with its range; the bold letter is the mnemonic.
constexpr const char* kOptionHelpLines[] = {
    "/A  = \x1B[1mA\x1B[0mide +/- explicative (à utiliser seule)"_cp,
    "/B  = déplacer le cadre de 1 ligne vers le \x1B[1mB\x1B[0mas ."_cp,
    "/Cx = x (de 30 à 37) pour changer la couleur du \x1B[1mC\x1B[0mompteur de temps."_cp,
    "/E  = \x1B[1mE\x1B[0mxplication / utilisation de ce programme (à utiliser seule)."_cp,
    "/Fx = x (de 40 à 47) pour changer la couleur de \x1B[1mF\x1B[0mond."_cp,
    "/G  = affichage \x1B[1mG\x1B[0mraphique du compteur de temps."_cp,
    "/H  = réduire le cadre de une ligne à partir du \x1B[1mH\x1B[0maut."_cp,
    "/J  = \x1B[1mJ\x1B[0mouer en affichant le meilleur score (si il existe)."_cp,
    "/Mx = x (de 2 à 59) pour le compteur de temps en \x1B[1mM\x1B[0minutes ."_cp,
    "/N  = \x1B[1mN\x1B[0me pas utiliser le tableau des dix meilleurs scores."_cp,
    "/Px = x (de 1 à 100) pour le \x1B[1mP\x1B[0mourcentage de bonnes réponses (80 par défaut) ."_cp,
    "/Rx = x (de 1 à 2) pour \x1B[1mR\x1B[0méduire le cadre à partir du bas."_cp,
    "/S  = pour \x1B[1mS\x1B[0mortir, à la fin du test sans confirmation."_cp,
    "/Tx = x (de 30 à 37) pour changer la couleur du \x1B[1mT\x1B[0mexte."_cp,
    "/U  = lancer le mode explicatif (t\x1B[1mU\x1B[0mtorial) du programme."_cp,
    "/V  = \x1B[1mV\x1B[0mérification .QST et création .INX "_cp,
    "/X  = e\x1B[1mX\x1B[0memple de fichier ASCII pour générer un questionnaire."_cp,
};

// Two columns; the bar stands at the 39th character once the bold
// sequences are left out, so the right column lines up.
constexpr const char* kUsageLines[] = {
    "/A  = \x1B[1mA\x1B[0mide +/- détaillée.             │ /N  = \x1B[1mN\x1B[0me pas afficher les scores."_cp,
    "/B  = déplacer le cadre vers le \x1B[1mB\x1B[0mas.  │ /Px = \x1B[1mP\x1B[0mourcentage de bonnes réponses."_cp,
    "/Cx = changer la couleur du \x1B[1mC\x1B[0mompteur. │ /Rx = \x1B[1mR\x1B[0méduire cadre à partir du bas."_cp,
    "/E  = \x1B[1mE\x1B[0mxplication/utilisation  de KIZ │ /S  = \x1B[1mS\x1B[0mortie fin du test sans confirm."_cp,
    "/Fx = changer la couleur de \x1B[1mF\x1B[0mond.     │ /Tx = changer la couleur du \x1B[1mT\x1B[0mexte."_cp,
    "/G  = compteur \x1B[1mG\x1B[0mraphique.             │ /U  = lancer directement le t\x1B[1mU\x1B[0mtorial."_cp,
    "/H  = réduire le cadre à partir \x1B[1mH\x1B[0maut. │ /V  = \x1B[1mV\x1B[0mérif. QST et créat. INX "_cp,
    "/J  = \x1B[1mJ\x1B[0mouer en affichant 1er Score.   │ /X  = e\x1B[1mX\x1B[0memple de fichier questions."_cp,
    "/Mx = \x1B[1mM\x1B[0minutes pour compteur temps.    │"_cp,
};

// Both screens share their head; only the short one leaves an empty line
// before the heading, through the format of the heading itself.
template <std::size_t N>
void show_option_screen(Program& p, bool empty_line_first, const char* const (&lines)[N]) {
  // Has to come before the banner: it sends the colours of the settings, then erases whatever
  // stands on the screen.
  clear_screen(p);
  print_banner(p);
  // The banner already ends its last line, so the leading \n leaves an empty one. kProgramLabel
  // brings its own colon: the line reads "KIZ.EXE :  file [options]".
  put(p, "\n%s%s file [options]\n", " Syntaxe :    ", kProgramLabel);
  put(p, "\r\n%s\r\n", " file : Nom_du_fichier_question (extension .QST par défaut)"_cp);
  // The file line above is already ended, so the extra \r\n here makes an empty row. Without it
  // the long screen has its heading on row 8 and its 17 options on rows 9 to 25.
  if (empty_line_first)
    put(p, "\r\n%s", "Options Possibles:");
  else
    put(p, "%s", "Options Possibles:");
  // The break goes before the row, so the first one also ends the heading, and the last row stays
  // open until the \r\n after the loop.
  for (const char* line : lines) put(p, "\r\n%s", line);
  put(p, "\r\n");
}

}  // namespace

// Nine rows hold 17 options: the /Mx row has nothing to the right of its bar.
void show_usage(Program& p) { show_option_screen(p, /*empty_line_first=*/true, kUsageLines); }

// Nothing ties this table to the usage table, so a new option must be added to both.
void show_option_help(Program& p) {
  show_option_screen(p, /*empty_line_first=*/false, kOptionHelpLines);
}

}  // namespace kiz
