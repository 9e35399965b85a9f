/*
 * Runs the question file verifier from start to end on small files built in place, and holds it to
 * the exact bytes it prints, its exit status, the index it writes and the files it leaves. A test
 * puts bytes into T.QST, has run_with_options call build_index, then reads the result from the
 * recording console and the scratch directory; many passes are checked again by walking the index
 * back to the questions. Tests on the common fixture reuse one Program and one directory, so what
 * one run leaves is there for the next. Consoles with their own write act in the middle of a run,
 * and injected file faults stand for failing disks; both must be set up before the run starts.
 */
#include "bank/verifier.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bank/bank_testing.h"
#include "bank/index_file.h"
#include "core/console_testing.h"
#include "core/exit.h"
#include "core/screen.h"
#include "files/files.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

// What every refusal shows before its message.
std::string refusal_head() {
  // A console and Program of its own, so the expected bytes come from the same clear_screen and
  // print_banner that start_refusal calls. A change to the banner moves the expectation with it.
  ManualClock clock;
  RecordingConsole console(&clock);
  Program p(console, clock, 1);
  clear_screen(p);
  print_banner(p);
  return console.output;
}

std::string with_questions(int count) {
  std::string file = dos_lines({"~35"});
  for (int k = 1; k <= count; ++k)
    file += dos_lines({";;Question " + std::to_string(k), "#oui", "#non", ""});
  return file;
}

// The order of the members matters: console takes the address of clock and p is built on both, so
// clock has to come before them and, as members are destroyed in reverse, outlives them.
struct VerifierTest : ::testing::Test {
  ScratchDir dir;
  ManualClock clock;
  RecordingConsole console{&clock};
  Program p{console, clock, 1};
  // /V as a script runs it, its output to a pipe: the bytes the checks below
  // hold; the screen's closing line has its own test.
  VerifierTest() { console.output_is_file = true; }

  // Overwrites T.QST, then runs build_index with T and /V followed by the options. T.INX is not
  // touched beforehand, so an index from an earlier call is still there. The console is reused
  // too, but the result's output holds the bytes of this run alone, which lets tests call this in
  // a loop.
  RunResult verify(const std::string& question_bytes, std::vector<std::string> options = {}) {
    write_file_bytes("T.QST", question_bytes);
    std::vector<std::string> args{"T", "/V"};
    args.insert(args.end(), options.begin(), options.end());
    return run_with_options(p, args, build_index);
  }
};

// The message carries its own line breaks because the layout differs between faults: the one for
// the time range begins with a blank and ends with a single line break, the others end with two.
struct Refusal {
  const char* name;
  std::string file;
  std::string message;  // after the banner
};

TEST_F(VerifierTest, RefusesTheFirstFaultWithItsLine) {
  // These texts are UTF-8 here and _cp turns them into the code page 437 bytes the console
  // receives. Those without _cp hold ASCII only and need no conversion.
  const std::string answers = "Erreur : Réponses < 1 ou > 6 sur la question en ligne"_cp;
  const std::string no_mark = "Erreur : Manque les ';;' à la question en ligne "_cp;
  const std::string range = "\n Erreur : L'indice de temps est < 1 ou > 59.\n";
  const std::string single = "\nErreur : L'indice temps n'est pas unitaire.\n\n";
  const std::string no_time = "\nErreur : L'indice de temps n'a pas été trouvé.\n\n"_cp;
  const std::string late =
      "Erreur : L'indice de temps doit précéder la première question, en ligne"_cp;
  const std::string between =
      "Erreur : Ligne sans '#' entre la question et ses réponses en ligne"_cp;
  const Refusal cases[] = {
      {"73 characters", dos_lines({"~35", "", std::string(73, 'x')}),
       "\nErreur : Texte trop long ( >74 c.) en ligne 3\n\n"},
      {"100000 characters", "~35\r\n" + std::string(100000, 'y') + "\r\n",
       "\nErreur : Texte trop long ( >74 c.) en ligne 2\n\n"},
      {"too long beats the rest", dos_lines({";;Q", ";;" + std::string(80, 'q')}),
       "\nErreur : Texte trop long ( >74 c.) en ligne 2\n\n"},
      {"question after an answer", dos_lines({"~35", ";;Q1", "#a", "#b", ";;Q2", "#c", "#d"}),
       "\nErreur : Pas de ligne vide avant la question en ligne  5\n\n"},
      // The test reads the answers right under the question line: a text line
      // there would be shown as the good answer.
      {"a text line between a question and its answers",
       dos_lines({"~35", ";;Q1", "texte", "#a", "#b", ";;Q2", "#c", "#d"}),
       "\n" + between + " 3\n\n"},
      {"an empty line between a question and its answers",
       dos_lines({"~35", ";;Q1", "#a", "#b", "", ";;Q2", "", "", "#c", "#d"}),
       "\n" + between + " 7\n\n"},
      {"found by the fuzzer",
       "~35\r\n\r\n;;Qlle e~\r5\n\r3Par~3st la capitale\xe0\x9b\x9a\xdf\x93\x9e\xdf\xb9"
       "rance ?\r\n#Paris\r\n#Lyon\r\n#Marseille\r\n\r\n;;5\nCombien font 3 + 2 ?\r\n"
       "#4\r\n#5\r\n;;",
       "\n" + between + " 4\n\n"},
      {"question after answers of a question further up",
       dos_lines(
           {"~35", ";;Q1", "#a", "#b", "", "#x", "#y", ";;Q2", "#c", "#d", ";;Q3", "#e", "#f"}),
       "\nErreur : Pas de ligne vide avant la question en ligne  11\n\n"},
      {"question after a question", dos_lines({"~35", ";;Q1", ";;Q2", "#a", "#b"}),
       "\nErreur : Pas de ligne vide avant la question en ligne  3\n\n"},
      {"question without answers", dos_lines({"~35", ";;Q1", "", ";;Q2", "#a", "#b"}),
       "\n" + answers + " 2\n\n"},
      {"71 questions", with_questions(71),
       "\nErreur : Trop de questions ( plus de 70 ) pour ce fichier.\n\n"},
      {"sixth answer", dos_lines({"~35", "", ";;Q", "#1", "#2", "#3", "#4", "#5", "#6"}),
       "\n" + answers + " 3\n\n"},
      {"one answer", dos_lines({"~35", ";;Q1", "#a", "", ";;Q2", "#b", "#c"}),
       "\n" + answers + " 2\n\n"},
      // The last question is held to the same count as every other.
      {"last question with one answer", dos_lines({"~35", ";;Q", "#a", "#b", "", ";;R", "#c"}),
       "\n" + answers + " 6\n\n"},
      {"last question without answers", dos_lines({"~35", ";;Q", "#a", "#b", "", ";;R"}),
       "\n" + answers + " 6\n\n"},
      {"last question with only a text line under it",
       dos_lines({"~35", ";;Q", "#a", "#b", "", ";;R", "texte"}), "\n" + answers + " 6\n\n"},
      {"ctrl-z cuts the last block", dos_lines({"~35", ";;Q", "#a"}) + "\x1A#b\r\n",
       "\n" + answers + " 2\n\n"},
      {"answers without question",
       dos_lines({"~35", ";;Q", "#a", "#b", "", "texte", "#x", "#y", "", ";;R", "#c", "#d"}),
       "\n" + no_mark + " 6\n\n"},
      {"answers without question at the end", dos_lines({"~35", ";;Q", "#a", "#b", "", "#x", "#y"}),
       "\n" + no_mark + " 5\n\n"},
      {"second time line", dos_lines({"~35", "~20", ";;Q", "#a", "#b"}), single},
      {"second time line after questions", dos_lines({"~35", ";;Q", "#a", "#b", "", "~20"}),
       single},
      {"time 1", dos_lines({"~1", ";;Q", "#a", "#b"}), range},
      {"time 60", dos_lines({"~60", ";;Q", "#a", "#b"}), range},
      {"time missing", dos_lines({"~", ";;Q", "#a", "#b"}), range},
      {"time in letters", dos_lines({"~trente", ";;Q", "#a", "#b"}), range},
      {"time negative", dos_lines({"~-35", ";;Q", "#a", "#b"}), range},
      {"time after the first question", dos_lines({";;Q", "#a", "#b", "", "~35"}),
       "\n" + late + " 5\n\n"},
      {"time among the answers", dos_lines({";;Q", "#a", "~35", "#b"}), "\n" + late + " 3\n\n"},
      {"empty file", "", no_time},
      {"questions without time", dos_lines({";;Q", "#a", "#b"}), no_time},
      {"time only", dos_lines({"~35", "", "texte"}),
       "\nErreur : Aucune question trouvée dans ce fichier.\n\n"_cp},
      // Bytes that are no question file at all.
      {"nul bytes", std::string("\0\0~35\0\r\n\0", 8), no_time},
      {"ctrl-z before the time line", "\x1A" + dos_lines({"~35", ";;Q", "#a", "#b"}), no_time},
      {"no line end at all", "~35;;Q#a#b",
       "\nErreur : Aucune question trouvée dans ce fichier.\n\n"_cp},
  };
  const std::string head = refusal_head();
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    // Without an old index the last check would also hold for a run that deletes nothing. It is
    // written again for each row because the refusal before has removed it.
    write_file_bytes("T.INX", "an index left from before");
    RunResult r = verify(c.file);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(head + c.message, r.output);
    EXPECT_EQ("<missing>", read_file_bytes("T.INX"));
  }
}

TEST_F(VerifierTest, EveryByteValueEndsCleanly) {
  std::string all;
  for (int round = 0; round < 4; ++round)
    for (int b = 255; b >= 0; --b) all.push_back(static_cast<char>(b));
  // From 0xFF down to the first LF is far more than a line.
  RunResult r = verify(all);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(refusal_head() + "\nErreur : Texte trop long ( >74 c.) en ligne 1\n\n", r.output);
  EXPECT_EQ("<missing>", read_file_bytes("T.INX"));
}

struct Pass {
  const char* name;
  std::string file;
  // First the time line, then one line per question with the byte offset where it starts and its
  // number of answers, each value after a 0x01.
  std::string entries;  // the index after its length line
};

// The offsets can be worked out by hand: in the row with answers before a question, the lines
// ahead of ;;R take 5 + 5 + 4 + 4 + 2 + 4 + 4 = 28 bytes. Its stray #x and #y are ignored because
// ;;R follows directly; with an empty line or the end of the file after them, such answers are
// refused for having no question.
TEST_F(VerifierTest, PassesWithItsEntries) {
  // The last row goes up to the length limit: 2 + 70 = 72 characters on a line with an end, 1 + 72
  // = 73 on a last line without one. The test above has 73 characters refused when a line end
  // follows.
  const Pass cases[] = {
      {"empty lines at the end", dos_lines({"~35", ";;Q", "#a", "#b", "", "", ""}),
       "\x01"
       "35\r\n\x01"
       "5\x01"
       "2\r\n"},
      {"ctrl-z after the last block", dos_lines({"~35", ";;Q", "#a", "#b"}) + "\x1A#c\r\n",
       "\x01"
       "35\r\n\x01"
       "5\x01"
       "2\r\n"},
      {"five answers", dos_lines({"~35", ";;Q", "#1", "#2", "#3", "#4", "#5"}),
       "\x01"
       "35\r\n\x01"
       "5\x01"
       "5\r\n"},
      {"answers without question before a question",
       dos_lines({"~35", ";;Q", "#a", "#b", "", "#x", "#y", ";;R", "#c", "#d"}),
       "\x01"
       "35\r\n\x01"
       "5\x01"
       "2\r\n\x01"
       "28\x01"
       "2\r\n"},
      {"lines outside the blocks ignored",
       dos_lines({"#avant", "texte", "~35", "#x", ";;Q", "#a", "#b", "apres"}),
       "\x01"
       "35\r\n\x01"
       "24\x01"
       "2\r\n"},
      {"time 2", dos_lines({"~2", ";;Q", "#a", "#b"}),
       "\x01"
       "2\r\n\x01"
       "4\x01"
       "2\r\n"},
      {"time 59", dos_lines({"~59", ";;Q", "#a", "#b"}),
       "\x01"
       "59\r\n\x01"
       "5\x01"
       "2\r\n"},
      {"72 characters, and 73 on a last line without end",
       dos_lines({"~35", ";;" + std::string(70, 'q'), "#a"}) + "#" + std::string(72, 'b'),
       "\x01"
       "35\r\n\x01"
       "5\x01"
       "2\r\n"},
  };
  for (const Pass& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = verify(c.file);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("\r\n\r\n", r.output);
    std::string index = read_file_bytes("T.INX");
    std::string count = std::to_string(questions_in(c.file).size());
    // The index opens with the number of questions, filled up with blanks to 17 characters, and
    // the length of the question file in bytes. For the row "time 2" that is "1" and 16 blanks,
    // then 17, since its four lines take 4 + 5 + 4 + 4 bytes.
    std::string head = "\x01" + count + std::string(17 - count.size(), ' ') + "\r\n\x01" +
                       std::to_string(c.file.size()) + "\r\n";
    EXPECT_EQ(head + c.entries, index);
  }
}

// One file per way of writing it: its encoding, its line ends, what the
// verifier says, the index it writes (after the length line) and the
// questions the test then reads through that index, as code page 437.
struct Written {
  const char* name;
  std::string file;
  std::string message;  // after the banner; empty for a pass
  // Defaulted, so that the row of a refusal can stop after its message. The loop below chooses its
  // checks by whether the message is empty.
  std::string entries = {};
  std::vector<IndexedQuestion> shown = {};
};

TEST_F(VerifierTest, EncodingsAndLineEnds) {
  // These three bytes count in offsets and in the file length but not in the text: the question
  // after "~35" and CR LF then starts at 3 + 5 = 8 instead of 5.
  const std::string bom = "\xEF\xBB\xBF";
  const std::string answers = "Erreur : Réponses < 1 ou > 6 sur la question en ligne"_cp;
  // The character as a UTF-8 terminal shows it (or '?'), then its code.
  auto unshown = [](const char* shown, const char* code, int line) {
    return "\n" + std::string("Erreur : Caractère non affichable « "_cp) + shown + " » ("_cp +
           code + ") en ligne " + std::to_string(line) + "\n\n";
  };
  // The UTF-16 rows pass their length to std::string because their text holds NUL bytes. In \0003
  // the octal escape takes three digits at most, so it is a NUL followed by the digit 3.
  const std::string not_text =
      "\nErreur : Fichier en UTF-16, que KIZ ne lit pas : enregistrez-le en UTF-8.\n\n";
  // The accented letters take two bytes each in UTF-8, so that line is 2 + 60 + 20 = 82 bytes long
  // and still passes: the limit counts characters. One more x makes 73 and is refused.
  const std::string x72 = std::string(60, 'x');  // with ";;" and ten accented letters: 72
  // Length is taken after folding: ;; with 69 x and œ makes 2 + 69 + 2 = 73, as œ becomes oe.
  // Offsets refer to the bytes as they stand in the file: in the row of mixed line ends, the lines
  // before ;;R take 5 + 1 + 6 + 3 + 4 + 3 = 22 bytes. One invalid byte changes how the whole file
  // is read, so the é written earlier as C3 A9 stays two code page characters.
  const Written cases[] = {
      {"code page 437, CR LF",
       "~35\r\n;;Caf\x82 ?\r\n#Oui\r\n#Non\r\n",
       "",
       "\x01"
       "35\r\n\x01"
       "5\x01"
       "2\r\n",
       {{"Caf\x82 ?", {"Oui", "Non"}}}},
      {"code page 437, LF",
       "~35\n;;Caf\x82 ?\n#Oui\n#Non\n",
       "",
       "\x01"
       "35\r\n\x01"
       "4\x01"
       "2\r\n",
       {{"Caf\x82 ?", {"Oui", "Non"}}}},
      {"code page 437, CR CR LF",
       "~35\r\r\n;;Caf\x82 ?\r\r\n#Oui\r\r\n#Non\r\r\n",
       "",
       "\x01"
       "35\r\n\x01"
       "6\x01"
       "2\r\n",
       {{"Caf\x82 ?", {"Oui", "Non"}}}},
      {"mixed line ends",
       "~35\r\n\n;;Q\r\r\n#a\n#b\r\n\r\r\n;;R\n#c\r\n#d",
       "",
       "\x01"
       "35\r\n\x01"
       "6\x01"
       "2\r\n\x01"
       "22\x01"
       "2\r\n",
       {{"Q", {"a", "b"}}, {"R", {"c", "d"}}}},
      {"UTF-8, LF",
       "~35\n;;Café ?\n#Oui\n#Non\n",
       "",
       "\x01"
       "35\r\n\x01"
       "4\x01"
       "2\r\n",
       {{"Caf\x82 ?", {"Oui", "Non"}}}},
      {"UTF-8, CR LF, byte-order mark",
       bom + "~35\r\n;;Café ?\r\n#Oui\r\n#Non\r\n",
       "",
       "\x01"
       "35\r\n\x01"
       "8\x01"
       "2\r\n",
       {{"Caf\x82 ?", {"Oui", "Non"}}}},
      {"byte-order mark on an ASCII file",
       bom + "~35\r\n;;Q\r\n#a\r\n#b\r\n",
       "",
       "\x01"
       "35\r\n\x01"
       "8\x01"
       "2\r\n",
       {{"Q", {"a", "b"}}}},
      {"UTF-8, CR CR LF",
       "~35\r\r\n;;Où ?\r\r\n#Là\r\r\n#Ici\r\r\n",
       "",
       "\x01"
       "35\r\n\x01"
       "6\x01"
       "2\r\n",
       {{"O\x97 ?", {"L\x85", "Ici"}}}},
      // The index's time line shows what the test reads of a comment.
      {"folded characters",
       "~35 l’heure ‘x’ ‚ 2′ “a” „b” … – — − x\u00a0y\u2009z\u202fw œ Œ 3 € «é»\n"
       ";;L’Allemagne – 1,50 € ?\n#Cœur…\n#« Non »\n",
       "",
       "\x01"
       "35 l'heure 'x' ' 2' \"a\" \"b\" ... - - - x y z w oe OE 3 EUR \xAE\x82\xAF\r\n"
       "\x01"
       "95\x01"
       "2\r\n",
       {{"L'Allemagne - 1,50 EUR ?", {"Coeur...", "\xAE Non \xAF"}}}},
      {"a tab is a blank",
       "~35\tminutes\n;;Q\tR é ?\n#a\n#b",
       "",
       "\x01"
       "35 minutes\r\n\x01"
       "12\x01"
       "2\r\n",
       {{"Q R \x82 ?", {"a", "b"}}}},
      {"72 characters with accents",
       "~35\n;;" + x72 + "éèàçôïûÉüö\n#a\n#b\n",
       "",
       "\x01"
       "35\r\n\x01"
       "4\x01"
       "2\r\n",
       {{x72 + "\x82\x8A\x85\x87\x93\x8B\x96\x90\x81\x94", {"a", "b"}}}},
      // Invalid UTF-8 anywhere: the whole file is code page 437, as always.
      {"UTF-8 at first, then not",
       "~35\n;;Café ?\n#Oui\xE9\n#Non\n",
       "",
       "\x01"
       "35\r\n\x01"
       "4\x01"
       "2\r\n",
       {{"Caf\xC3\xA9 ?", {"Oui\xE9", "Non"}}}},
      {"73 characters with accents", "~35\n;;x" + x72 + "éèàçôïûÉüö\n#a\n#b\n",
       "\nErreur : Texte trop long ( >74 c.) en ligne 2\n\n"},
      {"73 characters with a folded oe", "~35\n;;" + std::string(69, 'x') + "œ\n#a\n#b\n",
       "\nErreur : Texte trop long ( >74 c.) en ligne 2\n\n"},
      {"unshown character in a question", "~35\n\n;;Wrocław ?\n#a\n#b\n",
       unshown("ł", "U+0142", 3)},
      {"unshown character in an answer", "~35\n;;Q\n#a\n#b 🙂\n", unshown("?", "U+1F642", 4)},
      {"unshown character in the time line's comment", "~35 → minutes\n;;Q é\n#a\n#b\n",
       unshown("?", "U+2192", 1)},
      {"picture of a control byte", "~35\n;;Q ☺\n#a\n#b\n", unshown("?", "U+263A", 2)},
      {"control character", "~35\n;;Q é\x01\n#a\n#b\n", unshown("?", "U+0001", 2)},
      {"lone CR inside a UTF-8 line", "~35\n;;Q é\rx\n#a\n#b\n", unshown("?", "U+000D", 2)},
      {"last question with one answer, UTF-8", "~35\n;;Q é\n#a\n#b\n\n;;R\n#c\n",
       "\n" + answers + " 6\n\n"},
      {"byte-order mark and nothing else", bom,
       "\nErreur : L'indice de temps n'a pas été trouvé.\n\n"_cp},
      {"UTF-16 with its mark", std::string("\xFF\xFE~\0003\0005\0\r\0\n\0", 12), not_text},
      {"UTF-16 without a mark", std::string("~\0003\0005\0\r\0\n\0;\0;\0", 14), not_text},
  };
  const std::string head = refusal_head();
  for (const Written& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = verify(c.file);
    EXPECT_TRUE(r.ended);
    if (!c.message.empty()) {
      EXPECT_EQ(head + c.message, r.output);
      EXPECT_EQ("<missing>", read_file_bytes("T.INX"));
      continue;
    }
    EXPECT_EQ("\r\n\r\n", r.output);
    // The row's own list gives the number of questions. The length is that of the raw file, with
    // the byte-order mark and both bytes of an accented letter, as for the offsets.
    std::string count = std::to_string(c.shown.size());
    std::string index_head = "\x01" + count + std::string(17 - count.size(), ' ') + "\r\n\x01" +
                             std::to_string(c.file.size()) + "\r\n";
    EXPECT_EQ(index_head + c.entries, read_file_bytes("T.INX"));
    // Equal index bytes prove the format; this proves that the offsets lead back to the questions
    // and that their text is then decoded as the row expects.
    EXPECT_EQ(c.shown, walk_index("T.QST", "T.INX"));
  }
}

// Read as code page 437 a Windows file would show "rΘponse α": it is
// refused, named, with how to make it UTF-8.
TEST_F(VerifierTest, Latin1FilesAreRefusedWithTheirEncoding) {
  const std::string how =
      "\nenregistrez-le en UTF-8 (Bloc-notes : Enregistrer sous, Encodage UTF-8), ou :\n";
  // The command goes through T.QST.utf8 because a shell empties the target of > before iconv could
  // read it.
  const std::string windows =
      "\nErreur : Fichier en Windows-1252 (\xAE ANSI \xAF de Windows), que KIZ ne lit pas :" + how +
      "iconv -f WINDOWS-1252 -t UTF-8 T.QST > T.QST.utf8 && mv T.QST.utf8 T.QST\n\n";
  const std::string latin1 =
      "\nErreur : Fichier en ISO-8859-1, que KIZ ne lit pas :" + how +
      "iconv -f ISO-8859-1 -t UTF-8 T.QST > T.QST.utf8 && mv T.QST.utf8 T.QST\n\n";
  // The byte 0x92 decides: Windows-1252 has the curly apostrophe there, ISO-8859-1 only a control
  // code. The next file has 0xC0 and 0xE9, which are the same letters in both, and is named
  // ISO-8859-1.
  RunResult r = verify("~35\r\n;;Quelle r\xE9ponse \xE0 l\x92\xE9t\xE9 ?\r\n#Oui\r\n#Non\r\n");
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(refusal_head() + windows, r.output);
  EXPECT_EQ("<missing>", read_file_bytes("T.INX"));
  r = verify("~35\r\n;;\xC0 quelle r\xE9ponse ?\r\n#Oui\r\n#Non\r\n");
  EXPECT_EQ(refusal_head() + latin1, r.output);
  // The same test in code page 437, Greek letters and all, passes as ever.
  r = verify("~35\r\n;;Quelle r\x82ponse \x85 \xE3r\xFD ?\r\n#Oui\r\n#Non\r\n");
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("\r\n\r\n", r.output);
}

TEST_F(VerifierTest, OnAScreenACleanPassSaysWhatItBuilt) {
  // The fixture's constructor has made the output a file, so a test of the screen's lines must
  // undo that before the run.
  console.output_is_file = false;
  RunResult r = verify(with_questions(14));
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("\r\n\r\nT.INX : 14 questions, 35 minutes.\r\n", r.output);
  // Only the leading number of the time line is shown as the time, and a single question takes no
  // plural s.
  r = verify(dos_lines({"~2 minutes, pas plus", ";;Q", "#a", "#b"}));
  EXPECT_EQ("\r\n\r\nT.INX : 1 question, 2 minutes.\r\n", r.output);
}

// On a screen each refusal is followed by what to change, in the author's
// terms; to a pipe the refusal's bytes are the same as ever.
TEST_F(VerifierTest, OnAScreenARefusalSaysWhatToFix) {
  // The hints quote figures from the file: 2 + 83 = 85 characters for the long question, 1 + 79 =
  // 80 for the long answer. For the late time line the refusal names the line of the ~, here 6,
  // while the hint names that of the first question, 2.
  struct Case {
    std::string file;
    std::string hint;
  } cases[] = {
      {dos_lines({"~35", ";;" + std::string(83, 'x'), "#a", "#b"}),
       "la ligne de la question a 85 caractères, 72 au plus (;; compris) : elle tient sur une "
       "seule ligne"_cp},
      {dos_lines({"~35", ";;Q", "#" + std::string(79, 'y'), "#b"}),
       "la ligne de la réponse a 80 caractères, 72 au plus (# compris) : elle tient sur une "
       "seule ligne"_cp},
      {dos_lines({"~35", ";;Q", "#a", "#b", "#c", "#d", "#e", "#f"}),
       "une question a de 2 à 5 réponses, celle-ci en a 6"_cp},
      {dos_lines({"~35", ";;Q", "#a", "", ";;R", "#b", "#c"}),
       "une question a de 2 à 5 réponses, celle-ci en a 1"_cp},
      {dos_lines({"~35", ";;Q", "#a", "#b", "", ";;R"}),
       "une question a de 2 à 5 réponses, celle-ci en a 0"_cp},
      {dos_lines({"~90", ";;Q", "#a", "#b"}), "le temps va de 2 à 59 minutes (ligne 1 : ~90)"_cp},
      {dos_lines({"~35", ";;Q", "#a", "#b", "", ";R", "#a", "#b"}),
       "une question commence par ;; (ligne 6 : un seul ;)"_cp},
      {dos_lines({"~35", ";Seule question", "#a", "#b"}),
       "une question commence par ;; (ligne 2 : un seul ;)"_cp},
      {dos_lines({"~35", ";;Une question", "sur deux lignes", "#a", "#b"}),
       "une question tient sur sa seule ligne ;; et ses réponses # suivent juste en dessous "
       "(ligne 3 : ni ;; ni #)"_cp},
      {dos_lines({"~35", ";;Q", "#a", "#b", ";;R", "#a", "#b"}),
       "une ligne vide sépare chaque question, avec ses réponses, de la suivante"_cp},
      {dos_lines({"", ";;Q", "#a", "#b", "", "~20"}),
       "le temps ~ vient avant la première question (ligne 2)"_cp},
      {dos_lines({"~35", "~20", ";;Q", "#a", "#b"}),
       "le temps ~ se donne une seule fois (lignes 1 et 2)"_cp},
      {dos_lines({";;Q", "#a", "#b"}),
       "une ligne ~25 donne le temps en minutes, de 2 à 59, avant la première question"_cp},
      {with_questions(71), "un test a 70 questions au plus : partagez-les en deux fichiers"_cp},
  };
  for (const Case& c : cases) {
    // The piped output serves as the expected start of the screen's, so a row needs only its hint.
    // The second run finds no index to delete; delete_index takes ENOENT as success, without which
    // finish_refusal would not print the hint.
    console.output_is_file = true;
    RunResult piped = verify(c.file);
    console.output_is_file = false;
    RunResult shown = verify(c.file);
    EXPECT_EQ(1, shown.status) << c.hint;
    EXPECT_EQ(piped.output + c.hint + "\n", shown.output);
  }
}

// Letters the code page lacks are shown as the plain letter: the author is
// told of each word, on a screen, with the time the candidates will get.
TEST_F(VerifierTest, OnAScreenAPassListsTheLettersShownOtherwise) {
  // /M20 is an argument in all three runs; T.OPT only decides how its source is worded.
  // forced_time_source looks there for an option giving the same forced_minutes, which is 19 for
  // 20 minutes, and names the file if it finds one, the option itself if not.
  write_file_bytes("T.OPT", "options /M20\n");
  std::string file = dos_lines({"~25", ";;« Ève » est-elle écrite avec une majuscule accentuée ?",
                                "#Œils, oui", "#Oeils, non", "#À côté’"});
  console.output_is_file = false;
  RunResult r = verify(file, {"/M20"});
  EXPECT_EQ(0, r.status);
  // In code page 437 bytes (« » é are 0xAE 0xAF 0x82), the letters the code
  // page lacks as the characters themselves.
  const std::string folds = std::string("ligne 2 : \xAE ") + "È" +
                            "ve \xAF sera affich\x82 \xAE Eve \xAF\r\nligne 3 : \xAE " + "Œ" +
                            "ils \xAF sera affich\x82 \xAE OEils \xAF\r\nligne 5 : \xAE " + "À" +
                            " \xAF sera affich\x82 \xAE A \xAF\r\n";
  // 25 is the time the file gives, and 20 is only told beside it. _cp converts its own literal
  // alone, so the capitals in folds stay UTF-8 among code page bytes, as put_word sends them.
  EXPECT_EQ("\r\n\r\nT.INX : 1 question, 25 minutes, 20 d'après T.OPT.\r\n"_cp + folds, r.output);
  ::unlink("T.OPT");
  EXPECT_EQ("\r\n\r\nT.INX : 1 question, 25 minutes, 20 avec /M20.\r\n" + folds,
            verify(file, {"/M20"}).output);
  console.output_is_file = true;
  EXPECT_EQ("\r\n\r\n", verify(file, {"/M20"}).output);
}

// The largest count that passes; one more is refused above. questions_in is given the file alone
// while walk_index goes through the index, so equal lists show that no question was lost or taken
// twice.
TEST_F(VerifierTest, SeventyQuestionsPass) {
  std::string file = with_questions(70);
  RunResult r = verify(file);
  EXPECT_EQ("\r\n\r\n", r.output);
  EXPECT_EQ(questions_in(file), walk_index("T.QST", "T.INX"));
}

TEST_F(VerifierTest, TracesUnderDiagnosticMode) {
  std::string file = dos_lines({"~35", "", ";;Quelle est la capitale de la France ?", "#Paris",
                                "#Lyon", "#Marseille", "", ";;Combien font 2 + 2 ?", "#4", "#5"});
  // A question's line is traced first, then its number of answers. In this test the counts three
  // and one have *** before them, the count two has not. The trace uses bare line feeds; the two
  // CR LF at the end are the usual close of a pass.
  RunResult r = verify(file, {"/DWUP"});
  EXPECT_EQ(
      "\nTemps : 35\n"
      "\nQST en Ligne 3"
      "\n*** 3 reponse QST ligne 3"
      "\nQST en Ligne 8"
      "\n2 reponse QST ligne 8"
      "\r\n\r\n",
      r.output);

  // Traces come as the lines are met, so they stand before a refusal.
  r = verify(dos_lines({"~35", ";;Q1", "#a", "", ";;Q2", "#b", "#c"}), {"/dwup"});
  // build_index prints the whole trace before it looks at the outcome, so the cleared screen of
  // the refusal comes after it. ;;Q2 leaves no trace because it stands behind the first fault.
  EXPECT_EQ("\nTemps : 35\n\nQST en Ligne 2\n*** 1 reponse QST ligne 2" + refusal_head() + "\n" +
                "Erreur : Réponses < 1 ou > 6 sur la question en ligne"_cp + " 2\n\n",
            r.output);
}

TEST_F(VerifierTest, LongNamesAndPaths) {
  ASSERT_EQ(0, ::mkdir("questionnaires", 0777));
  // Given to the program without an extension: .QST and .INX are both added to this base, so the
  // index lands in the directory of its questions.
  const std::string base = "questionnaires/astronomie_debutants";
  write_file_bytes(base + ".QST", dos_lines({"~35", ";;Q", "#a", "#b"}));
  RunResult r = run_with_options(p, {base, "/V"}, build_index);
  EXPECT_EQ("\r\n\r\n", r.output);
  EXPECT_EQ(1u, walk_index(base + ".QST", base + ".INX").size());
}

TEST_F(VerifierTest, FilesThatCannotBeOpened) {
  // A file that cannot be opened is told without the banner. This way out comes before build_index
  // marks an index as in progress, so no index is deleted.
  RunResult r = run_with_options(p, {"absent/T", "/V"}, build_index);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ("\nErreur : Impossible d'ouvrir le fichier absent/T.QST\n\n", r.output);

  // A directory under that name makes the opening fail for root as well, whom file modes would not
  // stop.
  ASSERT_EQ(0, ::mkdir("T.QST", 0777));
  r = run_with_options(p, {"T", "/V"}, build_index);
  EXPECT_EQ("\nErreur : Impossible d'ouvrir le fichier T.QST\n\n", r.output);
  EXPECT_EQ("<missing>", read_file_bytes("T.INX"));
  // The name must be free again, as verify writes a plain T.QST below.
  ASSERT_EQ(0, ::rmdir("T.QST"));

  // An index that cannot be written: reported by its name, nothing deleted.
  ASSERT_EQ(0, ::mkdir("T.INX", 0777));
  // The questions are faultless: the refusal comes from Replacement::begin, before they are
  // checked. The directory at T.INX has to survive it, which the stat below confirms.
  r = verify(dos_lines({"~35", ";;Q", "#a", "#b"}));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("\nErreur : Impossible d'ouvrir le fichier T.INX\n\n", r.output);
  struct stat st;
  EXPECT_EQ(0, ::stat("T.INX", &st));
  EXPECT_EQ(dos_lines({"~35", ";;Q", "#a", "#b"}), read_file_bytes("T.QST"));
}

// Root reads every file whatever its mode; the check then runs as "nobody"
// for the length of the run.
TEST_F(VerifierTest, UnreadableQuestionFile) {
  write_file_bytes("T.QST", dos_lines({"~35", ";;Q", "#a", "#b"}));
  ASSERT_EQ(0, ::chmod("T.QST", 0));
  // The run goes on as another user, who must still be able to use the directory; otherwise the
  // failure could come from there and not from the mode of T.QST.
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0777));
  // Switches the effective user for one block. The real user stays root, which is what lets the
  // destructor switch back. Should that fail the process aborts, since later tests would run under
  // the wrong user.
  struct Identity {
    bool changed = false;
    Identity() { changed = ::geteuid() == 0 && ::seteuid(65534) == 0; }
    ~Identity() {
      if (changed && ::seteuid(0) != 0) std::abort();
    }
  };
  RunResult r;
  {
    Identity nobody;
    // Still being root here means that seteuid failed, and root would open the file despite its
    // mode. A run that never was root goes on, as the mode already stops it.
    if (::geteuid() == 0) GTEST_SKIP() << "cannot leave root to test file permissions";
    r = run_with_options(p, {"T", "/V"}, build_index);
  }
  EXPECT_EQ("\nErreur : Impossible d'ouvrir le fichier T.QST\n\n", r.output);
  EXPECT_EQ("<missing>", read_file_bytes("T.INX"));
}

// A console that puts a directory in place of the old index as soon as a
// refusal starts, the way another program would: the index can then not be
// deleted.
struct IndexThief : RecordingConsole {
  using RecordingConsole::RecordingConsole;
  void write(std::string_view bytes) override {
    // The swap is made before the bytes are passed on, so the directory is in place by the time
    // delete_index runs. unlink fails on a directory, so the second cleared screen does not repeat
    // the swap.
    if (bytes.starts_with("\x1B[0;") && ::unlink("T.INX") == 0) ::mkdir("T.INX", 0777);
    RecordingConsole::write(bytes);
  }
};

TEST(DeleteIndexTest, FailedDeletionReplacesTheMessage) {
  ScratchDir dir;
  ManualClock clock;
  IndexThief console(&clock);
  Program p(console, clock, 1);
  write_file_bytes("T.QST", dos_lines({"~35", ";;Q", "#a", "", ";;R", "#b", "#c"}));
  write_file_bytes("T.INX", "an index left from before");
  RunResult r = run_with_options(p, {"T", "/V"}, build_index);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(1, r.status);
  // The refusal is already printed when the deletion fails, so the output holds both texts; on a
  // screen the second clears the first away. No hint follows, although this console counts as a
  // screen, because finish_refusal prints one only after a successful deletion.
  EXPECT_EQ(refusal_head() + "\n" + "Erreur : Réponses < 1 ou > 6 sur la question en ligne"_cp +
                " 2\n\n" + refusal_head() +
                "\nErreur : Impossible effacer fichier !  Contacter Support Technique.\n\n",
            r.output);
}

TEST(DeleteIndexTest, ClosesTheFilesAndReturns) {
  ScratchDir dir;
  ManualClock clock;
  RecordingConsole console(&clock);
  Program p(console, clock, 1);
  p.files.index_name = "T.INX";
  // Opening for writing creates T.INX, so there is both a stream to close and a file to delete.
  // Calling delete_index outside a run shows that it leaves ending the process to its caller and
  // prints nothing on success.
  p.files.index_stream = TextStream::open("T.INX", TextStream::Mode::kWrite);
  ASSERT_NE(nullptr, p.files.index_stream);
  p.files.index_in_progress = true;
  delete_index(p);
  EXPECT_EQ(nullptr, p.files.index_stream);
  EXPECT_FALSE(p.files.index_in_progress);
  EXPECT_EQ("<missing>", read_file_bytes("T.INX"));
  EXPECT_EQ("", console.output);
}

// A signal during the run must take the index with it; after a pass the
// index is no longer on the list.
struct SignalDuringRun : RecordingConsole {
  using RecordingConsole::RecordingConsole;
  std::string seen;
  void write(std::string_view bytes) override {
    // The first question's trace is printed after doom_file and before the commit, the span in
    // which a signal must take the index along. Calling remove_doomed_files directly stands for
    // the signal. seen is also the latch: "<missing>" is not empty, so this happens once.
    if (seen.empty() && bytes.starts_with("\nQST")) {
      remove_doomed_files();
      seen = read_file_bytes("T.INX");
    }
    RecordingConsole::write(bytes);
  }
};

TEST(DoomedIndexTest, SignalRemovesHalfWrittenIndexOnly) {
  ScratchDir dir;
  ManualClock clock;
  SignalDuringRun console(&clock);
  Program p(console, clock, 1);
  write_file_bytes("T.QST", dos_lines({"~35", ";;Q", "#a", "#b"}));
  // /DWUP gives the console its moment to act: without the trace, a passing run prints nothing
  // before the index is committed.
  run_with_options(p, {"T", "/V", "/DWUP"}, build_index);
  EXPECT_EQ("<missing>", console.seen);

  RecordingConsole quiet(&clock);
  quiet.output_is_file = true;
  Program q(quiet, clock, 1);
  RunResult r = run_with_options(q, {"T", "/V"}, build_index);
  EXPECT_EQ("\r\n\r\n", r.output);
  // The pass has ended with spare_file, so the call that removed the index during the run must now
  // leave it alone.
  remove_doomed_files();
  EXPECT_NE("<missing>", read_file_bytes("T.INX"));
}

// A link a neighbour puts at the index's name is replaced by the index on a
// pass and removed on a refusal; what it points at is never written.
TEST_F(VerifierTest, ALinkAtTheIndexIsNeverWrittenThrough) {
  write_file_bytes("victim", "notes de la victime");
  struct Case {
    const char* what;
    std::string file;
    int status;
    bool index_left;
  } cases[] = {
      {"a pass", dos_lines({"~35", ";;Q", "#a", "#b"}), 0, true},
      {"a refusal", dos_lines({"~35", ";;Q", "#a"}) + dos_lines({"", ";;R"}), 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink("T.INX");
    // The name was freed first, as the pass before leaves a regular file there. On a pass the
    // rename replaces the link itself; on a refusal the link is what gets removed.
    ASSERT_EQ(0, ::symlink("victim", "T.INX"));
    RunResult r = verify(c.file);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ("notes de la victime", read_file_bytes("victim"));
    struct stat st;
    // lstat looks at the name itself. stat would follow a link to victim, and the S_ISREG check
    // below would hold even with the link still in place.
    EXPECT_EQ(c.index_left, ::lstat("T.INX", &st) == 0);
    if (c.index_left) {
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(1u, walk_index("T.QST", "T.INX").size());
    }
    // The full listing also shows that the new file written ahead of the rename does not stay
    // behind. T.INX is put in front to match the order in which names_here gives the names.
    std::vector<std::string> names{"T.QST", "victim"};
    if (c.index_left) names.insert(names.begin(), "T.INX");
    EXPECT_EQ(names, names_here());
  }
}

// A read of the question file that fails half-way (a network drive losing
// its server) is refused, with the file and its cause: checked as a shorter
// file, what was read would pass and the index would miss the rest.
TEST_F(VerifierTest, AReadErrorInTheQuestionFileIsRefusedNotTakenForItsEnd) {
  const std::string file = dos_lines({"~35", ";;Q", "#a", "#b", ";;R", "#c", "#d"});
  write_file_bytes("T.INX", "an index left from before");
  // The read fails after 20 bytes. The first 18, 5 + 5 + 4 + 4, hold the time line and a question
  // with two answers, so the cut falls inside the line of ;;R. The message must speak of the read
  // and not of a line.
  inject_file_fault({FileFault::Step::kRead, "T.QST", EIO, 20});
  RunResult r = verify(file);
  // Lifted before the checks, which read T.QST themselves.
  clear_file_faults();
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(
      refusal_head() + "\nErreur : Impossible de lire le fichier T.QST : Input/output error\n\n",
      r.output);
  // Neither the old index nor the new file begun for it may be left.
  EXPECT_EQ(std::vector<std::string>{"T.QST"}, names_here());
  EXPECT_EQ(file, read_file_bytes("T.QST"));
}

// A write that fails (a full disk, a short write, an error at the sync or the
// rename) is told with the file and its cause, ends with status 1 and leaves
// no index, neither half a new one nor the old one, which no longer fits.
TEST_F(VerifierTest, AFailedWriteOfTheIndexIsToldAndLeavesNone) {
  using Step = FileFault::Step;
  const std::string file = dos_lines({"~35", ";;Q", "#a", "#b"});
  // The rows follow the commit through write, sync and rename. bytes_before lets part of the index
  // out before the error, so 10 leaves a half-written new file to be removed. A full disk is
  // worded by the program, the other causes by the system.
  struct Case {
    const char* what;
    Step step;
    int error;
    std::size_t bytes_before;
    std::string cause;
  } cases[] = {
      {"full disk", Step::kWrite, ENOSPC, 0, "disque plein"},
      {"short write", Step::kWrite, ENOSPC, 10, "disque plein"},
      {"error at the sync", Step::kSync, EIO, 0, "Input/output error"},
      {"error at the rename", Step::kRename, EROFS, 0, "Read-only file system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Until the rename the old index is still whole, so its absence after each row shows that it
    // was deleted on purpose and not merely overwritten.
    write_file_bytes("T.INX", "an index left from before");
    inject_file_fault({c.step, "T.INX", c.error, c.bytes_before});
    RunResult r = verify(file);
    clear_file_faults();
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(
        refusal_head() + "\nErreur : Impossible d'écrire le fichier T.INX : "_cp + c.cause + "\n\n",
        r.output);
    EXPECT_EQ(std::vector<std::string>{"T.QST"}, names_here());
    EXPECT_EQ(file, read_file_bytes("T.QST"));
  }
  // With room again the same file passes.
  RunResult r = verify(file);
  // The same Program is used again, so a failed write must leave nothing in it or in the directory
  // that stops the next run.
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(1u, walk_index("T.QST", "T.INX").size());
}

}  // namespace
}  // namespace kiz

namespace kiz {
namespace {

TEST(BundledExampleTest, PassesAndItsIndexWalksEveryQuestion) {
  // Read before the scratch directory is set up and copied into it, so that the index is not
  // written beside the example.
  const std::string source = read_file_bytes(KIZ_SOURCE_DIR "/examples/ASTRO.QST");
  ASSERT_NE("<missing>", source);
  ScratchDir dir;
  write_file_bytes("ASTRO.QST", source);
  ManualClock clock;
  RecordingConsole console(&clock);
  Program p(console, clock, 1);
  RunResult r = run_with_options(p, {"ASTRO", "/V"}, build_index);
  // output_is_file is left as it is here, so the console counts as a screen and the closing line
  // appears.
  EXPECT_EQ("\r\n\r\nASTRO.INX : 27 questions, 20 minutes.\r\n", r.output);

  std::vector<IndexedQuestion> shown = walk_index("ASTRO.QST", "ASTRO.INX");
  EXPECT_EQ(questions_in(source), shown);
  EXPECT_GE(shown.size(), 20u);
  for (const IndexedQuestion& q : shown) {
    EXPECT_GE(q.answers.size(), 2u) << q.question;
    EXPECT_LE(q.answers.size(), 5u) << q.question;
  }

  // Both kinds of offsets: a question's first byte, and the line feed before.
  auto index = TextStream::open("ASTRO.INX", TextStream::Mode::kRead);
  ASSERT_NE(nullptr, index);
  // The header has to be read first, so that the loop starts at the first entry; it ends when
  // there is no further entry.
  ASSERT_TRUE(read_index_header(*index));
  int at_line = 0, at_line_feed = 0;
  while (std::optional<IndexEntry> e = read_index_entry(*index)) {
    // at throws for an offset beyond the end of the file. The comparisons below add 0 or 1, and
    // their sum must equal the number of questions, so an offset that points at some other byte
    // fails the test.
    char b = source.at(static_cast<std::size_t>(e->offset));
    at_line += b == ';';
    at_line_feed += b == '\n';
  }
  // The example has to contain both kinds of offset, or one of them would go unchecked.
  EXPECT_GT(at_line, 0);
  EXPECT_GT(at_line_feed, 0);
  EXPECT_EQ(shown.size(), static_cast<std::size_t>(at_line + at_line_feed));
}

}  // namespace
}  // namespace kiz
