/*
 * Checks a settings file from its text to its effect. parse reads a string under a fixed name, and
 * outcome turns the result into one line: the fault's message, or a summary of a Settings with the
 * options applied. The two large tables compare that line, so the parsing, the checks across lines
 * and apply_test_options are tested together. The last two tests look at the minutes a login gets
 * and at reading from the disk.
 */
#include "bank/test_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "files/files_testing.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

// No file is opened here: the name only goes into the messages, and the expected texts below
// repeat it.
TestOptionsFile parse(const std::string& text) { return parse_test_options(text, "EXAM.OPT"); }

// What a file gives, as the settings and the extra times show it.
std::string outcome(const TestOptionsFile& f) {
  // A fault comes back alone, so a case that expected settings shows the refusal as its failure.
  if (f.fault) return fault_message(*f.fault);
  // A fresh Settings for each call lets whatever the file leaves alone show its default; an empty
  // file gives "P80 M0 t0 reprise".
  Settings s;
  apply_test_options(s, f.options);
  // P, M and t are written in every summary and the other parts only when they apply, so an
  // expected string also proves that none of those other parts was switched on. G stands for a
  // digital counter that is off. M shows forced_minutes, one less than the number in the option:
  // /M30 gives M29. "suivi" is the answer of keeps_login_attempt, so it depends on several
  // settings at once.
  std::string text = "P" + std::to_string(s.pass_percent) + " M" +
                     std::to_string(s.forced_minutes) + (s.digital_counter ? "" : " G") + " t" +
                     std::to_string(s.attempts_allowed) + (s.resume_allowed ? " reprise" : "") +
                     (s.shared_account ? " partage" : "") + (s.long_questions ? " longues" : "") +
                     (keeps_login_attempt(s, /*protected_directory=*/false) ? " suivi" : "");
  // Logins are listed in stored order, so a case also fixes the order in which several lines add
  // up.
  for (const std::string& login : s.linear_logins) text += " lineaire:" + login;
  for (const std::string& login : s.braille_logins) text += " braille:" + login;
  if (!s.title.empty()) text += " titre[" + s.title + "]";
  if (s.random_question_order) text += " melange";
  if (s.drawn_questions > 0) text += " tirage" + std::to_string(s.drawn_questions);
  if (s.correction == Settings::Correction::kNow) text += " correction";
  if (s.correction == Settings::Correction::kFrom)
    text += " correction@" + std::to_string(s.correction_from);
  // Each entry prints in its own brackets, so two "temps-majore" lines have to stay two entries,
  // each with its own amount and unit.
  for (const ExtraTime& e : s.extra_times) {
    text += " [";
    for (const std::string& login : e.logins) text += login + " ";
    text += "+" + std::to_string(e.amount) + (e.percent ? "%]" : "min]");
  }
  return text;
}

// Some cases are best read in pairs. "tentatives 0" alone has no "suivi", but gains it once
// "reprise oui" is written, although both summaries show "reprise". "compte-partage oui" alone
// loses "reprise" without any line asking for it. Of two /M options the second holds, while a
// second "lineaire" line adds to the first. The text after Ctrl+Z is not read, so "tentatives 3"
// there is not a repeat.
TEST(TestOptionsTest, LinesAccepted) {
  struct {
    // The accented "aléatoire" is split into two literals after \xA9, because a hexadecimal escape
    // takes all the hex digits that follow it and would swallow the a.
    std::string file;
    std::string settings;
  } cases[] = {
      {"", "P80 M0 t0 reprise"},
      {"# rien que des commentaires\r\n\r\n   \t\r\n", "P80 M0 t0 reprise"},
      {"options /M30 /P50 /G\r\n", "P50 M29 G t0 reprise"},
      {"options /M30\noptions /m40   # la seconde l'emporte\n", "P80 M39 t0 reprise"},
      {"temps-majore alice bob +33%\r\ntemps-majore carol +10 min\r\n",
       "P80 M0 t0 reprise [alice bob +33%] [carol +10min]"},
      {"tentatives 1\r\nreprise non\r\n", "P80 M0 t1 suivi"},
      {"reprise non\r\n", "P80 M0 t0"},
      {"tentatives 0\r\nreprise oui\r\n", "P80 M0 t0 reprise suivi"},
      {"tentatives 0\r\n", "P80 M0 t0 reprise"},
      {"reprise NON\r\ncompte-partage Oui\r\n", "P80 M0 t0 partage"},
      {"questions-longues oui\r\n", "P80 M0 t0 reprise longues"},
      {"questions-longues non\r\n", "P80 M0 t0 reprise"},
      {"temps-majore alice +33 %\r\ntemps-majore carol +10min\r\n",
       "P80 M0 t0 reprise [alice +33%] [carol +10min]"},
      {"compte-partage oui\r\n", "P80 M0 t0 partage"},
      {"compte-partage oui\r\nreprise non\r\ntentatives 0\r\n", "P80 M0 t0 partage"},
      {"lineaire alice bob\r\nlineaire carol # lecteur d'écran\r\n",
       "P80 M0 t0 reprise lineaire:alice lineaire:bob lineaire:carol"},
      {"braille dave\r\n", "P80 M0 t0 reprise braille:dave"},
      // A UTF-8 file with its mark, a comment in French, and Ctrl+Z ending it.
      {"\xEF\xBB\xBF# Contr\xC3\xB4le de mars\r\ntentatives 2\r\n\x1Atentatives 3\r\n",
       "P80 M0 t2 reprise suivi"},
      // The same comment in code page 437, without line end at the last line.
      {"# Contr\x93le\ntentatives 2", "P80 M0 t2 reprise suivi"},
      // A title keeps its inner blanks and its accents; a tab is a blank.
      {"titre   Contr\xC3\xB4le de mars,\t3e B  \r\n",
       "P80 M0 t0 reprise titre[Contr\x93le de mars, 3e B]"},
      {"ordre-questions aleatoire\r\n", "P80 M0 t0 reprise melange"},
      {"ordre-questions fichier\r\n", "P80 M0 t0 reprise"},
      {"tirage 5\r\n", "P80 M0 t0 reprise tirage5"},
      {"correction oui\r\n", "P80 M0 t0 reprise correction"},
      {"correction non\r\n", "P80 M0 t0 reprise"},
      {"correction apres 15/03/2027 18:05\r\n", "P80 M0 t0 reprise correction@202703151805"},
      {"correction apr\xC3\xA8s 29/02/2028 00:00\r\n", "P80 M0 t0 reprise correction@202802290000"},
      {"ordre-questions al\xC3\xA9"
       "atoire\r\n",
       "P80 M0 t0 reprise melange"},
  };
  // The file's text goes with a failure, as the cases carry no names.
  for (const auto& c : cases) EXPECT_EQ(c.settings, outcome(parse(c.file))) << c.file;
}

TEST(TestOptionsTest, LinesRefusedWithTheirNumber) {
  struct {
    // The UTF-16 case gives its length of 10, because a string built from the bare literal would
    // end at its first zero byte.
    std::string file;
    // The expected texts go through _cp because messages are in code page 437. The UTF-16 message
    // does without it, having only ASCII characters, and it ends without a line number because its
    // fault concerns the whole file.
    std::string message;
  } cases[] = {
      {"tentative 1\r\n", "Erreur : Mot inconnu « tentative » dans EXAM.OPT en ligne 1"_cp},
      {"# ok\r\n\r\nOptions /G\r\n",
       "Erreur : Mot inconnu « Options » dans EXAM.OPT en ligne 3"_cp},
      {"options\r\n", "Erreur : Option attendue après « options » dans EXAM.OPT en ligne 1"_cp},
      {"options /M90\r\n",
       "Erreur : Option refusée « /M90 » (/M2 à /M59) dans EXAM.OPT en ligne 1"_cp},
      {"options /p0\r\n",
       "Erreur : Option refusée « /p0 » (/P1 à /P100) dans EXAM.OPT en ligne 1"_cp},
      {"options /G M30\r\n",
       "Erreur : Option refusée « M30 » (une option commence par /) dans EXAM.OPT en ligne 1"_cp},
      {"options /V\r\n",
       "Erreur : Option refusée « /V » (une commande, pas un réglage du test) dans EXAM.OPT en "
       "ligne 1"_cp},
      {"options /U\r\n",
       "Erreur : Option refusée « /U » (une commande, pas un réglage du test) dans EXAM.OPT en "
       "ligne 1"_cp},
      {"options /Q\r\n", "Erreur : Option refusée « /Q » dans EXAM.OPT en ligne 1"_cp},
      {"temps-majore alice\r\n",
       "Erreur : Temps majoré illisible (+N% ou +N min) dans EXAM.OPT en ligne 1"_cp},
      {"temps-majore alice 33%\r\n",
       "Erreur : Temps majoré illisible (+N% ou +N min) dans EXAM.OPT en ligne 1"_cp},
      {"temps-majore alice +10 minutes\r\n",
       "Erreur : Temps majoré illisible (+N% ou +N min) dans EXAM.OPT en ligne 1"_cp},
      {"temps-majore +33%\r\n",
       "Erreur : Aucun login avant le temps majoré dans EXAM.OPT en ligne 1"_cp},
      {"temps-majore alice +0%\r\n",
       "Erreur : Temps majoré hors limites (+1 à +100 %, +1 à +60 min) dans EXAM.OPT en ligne 1"_cp},
      {"temps-majore alice +61 min\r\n",
       "Erreur : Temps majoré hors limites (+1 à +100 %, +1 à +60 min) dans EXAM.OPT en ligne 1"_cp},
      {"temps-majore alice +33%\r\ntemps-majore bob alice +10 min\r\n",
       "Erreur : Login « alice » déjà majoré dans EXAM.OPT en ligne 2"_cp},
      {"tentatives\r\n",
       "Erreur : Nombre de tentatives illisible (0 à 99) dans EXAM.OPT en ligne 1"_cp},
      {"tentatives -1\r\n",
       "Erreur : Nombre de tentatives illisible (0 à 99) dans EXAM.OPT en ligne 1"_cp},
      {"tentatives 100\r\n",
       "Erreur : Nombre de tentatives illisible (0 à 99) dans EXAM.OPT en ligne 1"_cp},
      {"tentatives 1\r\ntentatives 2\r\n",
       "Erreur : « tentatives » déjà donné dans EXAM.OPT en ligne 2"_cp},
      {"reprise peut-etre\r\n",
       "Erreur : « reprise » attend oui ou non dans EXAM.OPT en ligne 1"_cp},
      {"reprise oui\r\nreprise non\r\n",
       "Erreur : « reprise » déjà donné dans EXAM.OPT en ligne 2"_cp},
      {"tentatives 2\r\ncompte-partage oui\r\n",
       "Erreur : « tentatives » impossible avec « compte-partage oui » dans EXAM.OPT en ligne 1"_cp},
      {"compte-partage oui\r\nreprise oui\r\n",
       "Erreur : « reprise oui » impossible avec « compte-partage oui » dans EXAM.OPT en ligne 2"_cp},
      {"lineaire\r\n", "Erreur : Login attendu après « lineaire » dans EXAM.OPT en ligne 1"_cp},
      {"lineaire alice\r\nlineaire bob alice\r\n",
       "Erreur : Login « alice » déjà nommé après « lineaire » dans EXAM.OPT en ligne 2"_cp},
      {"braille\r\n", "Erreur : Login attendu après « braille » dans EXAM.OPT en ligne 1"_cp},
      {"titre\r\n", "Erreur : Titre attendu après « titre » dans EXAM.OPT en ligne 1"_cp},
      {"titre  # rien\r\n", "Erreur : Titre attendu après « titre » dans EXAM.OPT en ligne 1"_cp},
      {"titre " + std::string(71, 'x') + "\r\n",
       "Erreur : Titre trop long (70 caractères au plus) dans EXAM.OPT en ligne 1"_cp},
      {"correction peut-etre\r\n",
       "Erreur : « correction » attend oui, non ou apres JJ/MM/AAAA HH:MM dans EXAM.OPT en "
       "ligne 1"_cp},
      {"correction apres 29/02/2027 18:00\r\n",
       "Erreur : « correction » attend oui, non ou apres JJ/MM/AAAA HH:MM dans EXAM.OPT en "
       "ligne 1"_cp},
      {"correction apres 15/03/2027 24:00\r\n",
       "Erreur : « correction » attend oui, non ou apres JJ/MM/AAAA HH:MM dans EXAM.OPT en "
       "ligne 1"_cp},
      {"correction apres 15/3/2027 18:00\r\n",
       "Erreur : « correction » attend oui, non ou apres JJ/MM/AAAA HH:MM dans EXAM.OPT en "
       "ligne 1"_cp},
      {"correction oui\r\ncorrection non\r\n",
       "Erreur : « correction » déjà donné dans EXAM.OPT en ligne 2"_cp},
      {"tirage\r\n",
       "Erreur : Nombre de questions tirées illisible (1 à 70) dans EXAM.OPT en ligne 1"_cp},
      {"tirage 0\r\n",
       "Erreur : Nombre de questions tirées illisible (1 à 70) dans EXAM.OPT en ligne 1"_cp},
      {"tirage 71\r\n",
       "Erreur : Nombre de questions tirées illisible (1 à 70) dans EXAM.OPT en ligne 1"_cp},
      {"tirage 5\r\ntirage 6\r\n", "Erreur : « tirage » déjà donné dans EXAM.OPT en ligne 2"_cp},
      {"ordre-questions\r\n",
       "Erreur : « ordre-questions » attend aleatoire ou fichier dans EXAM.OPT en ligne 1"_cp},
      {"ordre-questions hasard\r\n",
       "Erreur : « ordre-questions » attend aleatoire ou fichier dans EXAM.OPT en ligne 1"_cp},
      {"ordre-questions fichier\r\nordre-questions aleatoire\r\n",
       "Erreur : « ordre-questions » déjà donné dans EXAM.OPT en ligne 2"_cp},
      {"titre A\r\ntitre B\r\n", "Erreur : « titre » déjà donné dans EXAM.OPT en ligne 2"_cp},
      {"# \xC5\x82\r\n",
       "Erreur : Caractère non affichable « U+0142 » dans EXAM.OPT en ligne 1"_cp},
      {std::string("\xFF\xFEt\0e\0n\0t\0", 10),
       "Erreur : Fichier EXAM.OPT en UTF-16, que KIZ ne lit pas : enregistrez-le en UTF-8."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.message, outcome(parse(c.file))) << c.file;
}

TEST(TestOptionsTest, ExtraTimeIsTheLoginsOwn) {
  Settings s;
  // The fault is not looked at here. Were the text refused, options would hold the defaults and
  // alice would get 30 instead of 40.
  apply_test_options(s, parse("temps-majore alice bob +33%\ntemps-majore carol +10 min\n"
                              "temps-majore dan +50%\n")
                            .options);
  struct {
    const char* login;
    int16_t minutes;
    // The total, not the extra. For bob, 33% of 20 is 6.6, rounded up to 7, which makes 27; for
    // dan, half of 59 is 29.5, rounded up to 30, which makes 89. carol gets 10 more minutes
    // whatever the length. eve is on no line and "Alice" differs by its capital, so both keep 30.
    int16_t given;
  } cases[] = {
      {"alice", 30, 40},  // a third of 30 is 9.9 minutes: rounded up to 10
      {"bob", 20, 27},   {"carol", 30, 40}, {"carol", 59, 69},
      {"dan", 59, 89},   {"eve", 30, 30},   {"Alice", 30, 30},
  };
  for (const auto& c : cases) EXPECT_EQ(c.given, minutes_for(s, c.login, c.minutes)) << c.login;
}

// Separates the two meanings of a result without fault: no file at all, or a file that was read
// and accepted.
TEST(TestOptionsTest, AFileThatIsNotThereGivesTheDefaults) {
  ScratchDir dir;
  // The bare name is looked up in the current directory, and this first read needs it to hold no
  // EXAM.OPT.
  TestOptionsFile absent = read_test_options("EXAM.OPT");
  EXPECT_FALSE(absent.present);
  // A missing file must not count as a fault, unlike one that exists and cannot be read.
  EXPECT_FALSE(absent.fault);
  // The same name is used again, so what differs between the two reads is that the file now
  // exists.
  write_file_bytes("EXAM.OPT", "tentatives 3\r\n");
  TestOptionsFile there = read_test_options("EXAM.OPT");
  EXPECT_TRUE(there.present);
  // The value written differs from the default of 0, so it can only have come from the file.
  EXPECT_EQ(3, there.options.attempts);
}

}  // namespace
}  // namespace kiz
