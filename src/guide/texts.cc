/*
 * Supplies the explanation text and a sample question file. The explanation goes straight to the
 * screen. The sample is first offered to the console as a complete file, and drawn as a labelled
 * screen if the console does not take it. The file and the screen share the closing reminder but
 * have separate copies of the question and its answers, so a change to those has to be made in
 * both places.
 */
#include "guide/texts.h"

#include "bank/question_text.h"
#include "core/screen.h"
#include "terminal/charset.h"
#include "terminal/cp437.h"

namespace kiz {

namespace {

// A justified block: lines 1 to 20 are 79 characters, trailing blanks
// included, with words split where the width falls. Two of them end in a
// bare line feed, as the text has always been printed.
struct TextLine {
  // Chooses the line end that show_explanation adds: \n when true, \r\n when false. The text
  // carries no line end of its own at its close.
  bool bare_line_feed;
  const char* text;
};

// The last entry starts with two line feeds. As the entry before it has already ended its line,
// they leave two empty lines above the closing wish.
constexpr TextLine kExplanation[] = {
    {false, "Ce programme simple vous permet de tester vos connaissances. Le test se déroule"_cp},
    {false, "sur votre écran. Le temps pour un test est limité en minutes,et de plus le pour"_cp},
    {true, "centage de bonnes réponses et aussi un facteur de succès.                      "_cp},
    {false, "Ces paramètres peuvent être modifiés par vous, si vous le jugez nécessaire,avec"_cp},
    {false, "les options disponibles qui sont affichées au lancement du programme  KIZ.EXE. "_cp},
    {false, "Ce programme permet à la fois de lancer un test sur un fichier particulier,ren-"_cp},
    {false, "seigné par vous, mais il vous permet aussi de générer le fichier .INX en lien  "_cp},
    {false, "avec votre fichier de questions (détaillé ci-après) pour un bon fonctionnement."_cp},
    {false, "Nous vous donnons ci-dessous une description rapide pour fabriquer vous même un"_cp},
    {true, "un fichier de questions.                                                       "_cp},
    {false, "Votre fichier de questions, qui doit être en ASCII,doit porter l'extension .QST"_cp},
    {false, "Le nombre de minutes que vous accordez pour ce fichier de questions, doit être "_cp},
    {false, "notifié avant la première question, et la syntaxe est :  ~35 (pour 35 Minutes)."_cp},
    {false, "Toutes les questions et réponses ne doivent pas dépasser la LONGUEUR MAXI de 75"_cp},
    {false, "caractères.Chaque question doit OBLIGATOIREMENT commencer par 2 points virgules"_cp},
    {false, "notés ';;'. Chaque question ne peut pas avoir plus de 5 réponses.Chaque réponse"_cp},
    {false, "doit commencer par le caractère dièse noté '#'. Pour faciliter la génération de"_cp},
    {false, "votre fichier de questions, la bonne réponse sera toujours placé en première ré"_cp},
    {false, "ponse (Attention: dans le test les réponses sont mélangées). Il n'est pas possi"_cp},
    {false, "ble de fabriquer un fichier .INX si ces règles ne sont pas respectées.         "_cp},
    {true, "\n\n                            Bon courage à Tous.                            "_cp},
};

// Rows have no line end because both users, the file builder and the example screen, add \r\n.
// None of them begins with ~, ;; or #: the markers stand at the end of indented text.
constexpr const char* kReminder[] = {
    "Souvenez-vous que:",
    "                   - Le nombre de minutes (en première ligne) commence"_cp,
    "                     toujours par ~",
    "                   - Les questions commencent toujours par ;;",
    "                   - Les réponses commencent toujours par #"_cp,
    "                   - Le nombre de questions maximum est de 70",
    "                   - Le nombre de réponses maximum par question est de 5"_cp,
};

// The example of the screen as a file of its own: the labels that stand
// beside its lines on the screen become lines outside the question, where
// the test never reads them.
constexpr const char* kExampleFile[] = {
    "Exemple de fichier ASCII pour fabriquer un questionnaire personnel",
    "",
    "~35               Nombre de minutes accordés pour le test"_cp,
    "",
    ";; Comment tourne la planète Terre ?"_cp,
    "# Dans le sens des aiguilles d'une montre",
    "# De facon aléatoire de droite à gauche."_cp,
    "# De haut en bas l'hiver uniquement.",
    "# Dans tous les sens, dépendant du vent."_cp,
    "",
    "La question commence par ;; et chaque réponse par #."_cp,
    "La première réponse est la bonne ; le test mélange les réponses."_cp,
    "",
};

}  // namespace

// Gives the sample with CR LF line ends, as code page 437 bytes or as UTF-8. The rows without _cp
// are plain ASCII, which is the same in both encodings, so they can be mixed freely with the
// converted ones.
std::string example_question_file(bool utf8) {
  std::string file;
  // The table ends with an empty string, which becomes the blank line between the example and the
  // reminder.
  for (const char* line : kExampleFile) file.append(line).append("\r\n");
  for (const char* line : kReminder) file.append(line).append("\r\n");
  // Converted once, after the rows are joined: an é grows from the byte 82 to the pair C3 A9,
  // while the CR LF pairs stay as they are.
  return utf8 ? text_as_utf8(file, TextEncoding::kCp437) : file;
}

void show_explanation(Program& p) {
  clear_screen(p);
  // At 79 characters a full line stops one short of an 80-column edge, so the line end added here
  // does not meet a wrap and leave an empty line.
  for (const TextLine& line : kExplanation) {
    if (line.bare_line_feed)
      put(p, "%s\n", line.text);
    else
      put(p, "%s\r\n", line.text);
  }
}

void show_example(Program& p) {
  // When the console takes the file, the function is done: no clearing sequence, banner or label
  // is sent after it. The encoding follows the locale for the file alone; the screen below is put
  // out from code page 437 text in either case.
  if (p.console.write_as_file(example_question_file(locale_wants_utf8()))) return;
  clear_screen(p);
  print_banner(p);
  put(p, "\n\n%s\r\n", "Exemple de fichier ASCII pour fabriquer un questionnaire personnel");
  put(p, "\r\n%s\r\n",
      "~35               -------------> Nombre de minutes accordés pour le test"_cp);
  put(p, "\r\n%s\r\n", ";; Comment tourne la planète Terre ?        ----> Exemple de question"_cp);
  // Exactly 80 characters: the console's own wrap starts the next answer.
  put(p, "%s",
      "# Dans le sens des aiguilles d'une montre ---> Ici il s'agit de la bonne réponse"_cp);
  // This row is 78 characters long, as are the next two, so unlike the 80-character answer before
  // it, it needs its own line end. A \r\n after that first answer would add an empty line on an
  // 80-column console. The arrows of all four answers start at the 43rd character, so a changed
  // answer needs its blanks adjusted.
  put(p, "%s\r\n",
      "# De facon aléatoire de droite à gauche.  ---> Autre réponse (fausse bien sûr)"_cp);
  put(p, "%s\r\n",
      "# De haut en bas l'hiver uniquement.      ---> Autre réponse (fausse bien sûr)"_cp);
  put(p, "%s\r\n",
      "# Dans tous les sens, dépendant du vent.  ---> Autre réponse (fausse bien sûr)"_cp);
  put(p, "\r\n");
  for (const char* line : kReminder) put(p, "%s\r\n", line);
  put(p, "\r\n");
}

}  // namespace kiz
