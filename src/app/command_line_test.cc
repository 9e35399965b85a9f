/*
 * Runs whole command lines through run_with_args against a recording console, then compares the
 * settings, file names, exit status, output and files that each run leaves. Every test first makes
 * its question files and queues its keys, because the run consumes both. Expected screens come
 * from the real screen functions, called by screen_of on a separate program, so their wording is
 * not copied here. The later tests work on a small question file in a scratch folder and call
 * verify() again after each change to that folder. The umask and mountinfo_path belong to the
 * whole process, so the tests that change them put them back.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_testing.h"
#include "bank/bank_testing.h"
#include "core/console_testing.h"
#include "core/screen.h"
#include "files/mounts.h"
#include "guide/help.h"
#include "guide/texts.h"
#include "guide/tutorial_testing.h"
#include "results/journal.h"
#include "terminal/charset.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

// What one screen function writes on a program of its own with these colours.
std::string screen_of(void (*show)(Program&), int16_t background = 40, int16_t text = 37) {
  // The clock, console and program are built afresh on each call, so the returned text holds this
  // one screen and can be compared whole with a run's output. The default colours 40 and 37 serve
  // the runs that give no colour option.
  ManualClock clock;
  RecordingConsole console(&clock);
  Program p(console, clock, 1);
  p.settings.background_colour = background;
  p.settings.text_colour = text;
  show(p);
  return console.output;
}

// Ends a tutorial started as the first argument. Given after a file name, the tutorial ends
// without it.
const std::string kFarewell = "\n\n\nMerçi d'avoir utiliser  KIZ.EXE : \nA Bientôt ....\n\n"_cp;

// Member order matters: console takes the address of clock, and p takes both, so each must be
// declared after what it uses. dir is built first and destroyed last, which keeps the scratch
// folder there for as long as the program exists.
struct CommandLineTest : ::testing::Test {
  ScratchDir dir;
  ManualClock clock;
  RecordingConsole console{&clock};
  Program p{console, clock, 1234};

  // All calls in one test use the same p. The tables that compare whole settings or whole screens
  // therefore build a program for each case instead of calling this.
  RunResult run(const std::vector<std::string>& args) { return run_with_args(p, args); }
};

// kUsage is the strict outcome: the output must equal the usage screen byte for byte. The other
// two require that the list of options is absent, and verify_mode tells them apart.
enum class Outcome { kUsage, kTest, kVerify };

// One command line and what it must leave. change is applied to a default Settings, so a case
// names just the fields that differ, and describe() then compares the settings as a whole: an
// option that touches another field it describes fails too.
struct OptionCase {
  std::vector<std::string> args;
  Outcome outcome;
  std::function<void(Settings&)> change;  // from the defaults
};

// What /G sets, with or without /B before or after it.
void grey_frame(Settings& s) {
  // These rows are one above the 7 and 21 expected of /B, yet frame_lowered is still 1. The three
  // /G cases share this function because /B must make no difference, whether it comes first or
  // last.
  s.frame.top = 6;
  s.frame.bottom = 20;
  s.frame_lowered = 1;
  s.digital_counter = 0;
}

// /M stores one minute less than typed: /M2 gives 1 and /M59 gives 58, the two ends of the
// accepted range, while a missing or unreadable number counts as 0 and gives -1. Numbers stop at
// 32767 instead of wrapping: in 16 bits 65636 would become 100, a valid percentage, and /P65636
// would pass. /DWUP is matched on its first four letters, all capitals or all small, so /DWUPPER
// passes and /DWup does not.
const OptionCase kOptionCases[] = {
    {{}, Outcome::kUsage, [](Settings&) {}},
    {{"QUIZ"}, Outcome::kTest, [](Settings&) {}},
    {{"/V"}, Outcome::kUsage, [](Settings&) {}},
    {{"/M30"}, Outcome::kUsage, [](Settings&) {}},
    {{"/"}, Outcome::kUsage, [](Settings&) {}},
    {{"/\xE1"}, Outcome::kUsage, [](Settings&) {}},
    {{"QUIZ", "/m2"}, Outcome::kTest, [](Settings& s) { s.forced_minutes = 1; }},
    {{"QUIZ", "/M59"}, Outcome::kTest, [](Settings& s) { s.forced_minutes = 58; }},
    // /C, /M, /P and /R keep a refused value; nothing reads it afterwards.
    {{"QUIZ", "/M1"}, Outcome::kUsage, [](Settings& s) { s.forced_minutes = 0; }},
    {{"QUIZ", "/M60"}, Outcome::kUsage, [](Settings& s) { s.forced_minutes = 59; }},
    {{"QUIZ", "/M"}, Outcome::kUsage, [](Settings& s) { s.forced_minutes = -1; }},
    {{"QUIZ", "/Mtrente"}, Outcome::kUsage, [](Settings& s) { s.forced_minutes = -1; }},
    {{"QUIZ", "/P100"}, Outcome::kTest, [](Settings& s) { s.pass_percent = 100; }},
    {{"QUIZ", "/P0"}, Outcome::kUsage, [](Settings& s) { s.pass_percent = 0; }},
    {{"QUIZ", "/P101"}, Outcome::kUsage, [](Settings& s) { s.pass_percent = 101; }},
    {{"QUIZ", "/p 90%"}, Outcome::kTest, [](Settings& s) { s.pass_percent = 90; }},
    {{"QUIZ", "/P65636"}, Outcome::kUsage, [](Settings& s) { s.pass_percent = 32767; }},
    {{"QUIZ", "/P-80"}, Outcome::kUsage, [](Settings& s) { s.pass_percent = -80; }},
    {{"QUIZ", "/P" + std::string(5000, '9')},
     Outcome::kUsage,
     [](Settings& s) { s.pass_percent = 32767; }},
    {{"QUIZ", "/R2"}, Outcome::kTest, [](Settings& s) { s.frame.bottom = 17; }},
    {{"QUIZ", "/R3"}, Outcome::kUsage, [](Settings& s) { s.frame.bottom = 16; }},
    {{"QUIZ", "/C29"},
     Outcome::kUsage,
     [](Settings& s) {
       // The flag is set along with the refused 29. /T29 differs, as it leaves the text colour
       // alone, and so does /F48, which also undoes the /F41 before it: that case expects the
       // default background again, both in the settings and on the usage screen.
       s.counter_colour = 29;
       s.counter_colour_set = 1;
     }},
    {{"QUIZ", "/F41"}, Outcome::kTest, [](Settings& s) { s.background_colour = 41; }},
    {{"QUIZ", "/F41", "/F48"}, Outcome::kUsage, [](Settings&) {}},
    {{"QUIZ", "/T29"}, Outcome::kUsage, [](Settings&) {}},
    {{"QUIZ", "/T33"}, Outcome::kTest, [](Settings& s) { s.text_colour = s.counter_colour = 33; }},
    {{"QUIZ", "/C31", "/T33"},
     Outcome::kTest,
     [](Settings& s) {
       // /T33 alone moves the counter to 33 as well. Here counter_colour_set, left by /C31, keeps
       // the counter at 31.
       s.text_colour = 33;
       s.counter_colour = 31;
       s.counter_colour_set = 1;
     }},
    {{"QUIZ", "/T32", "/C35"},
     Outcome::kTest,
     [](Settings& s) {
       // The reverse order of the case above: /T32 first sets both colours to 32, then /C35
       // replaces the counter's. An explicit counter colour wins in either order.
       s.text_colour = 32;
       s.counter_colour = 35;
       s.counter_colour_set = 1;
     }},
    {{"QUIZ", "/B", "/B"},
     Outcome::kTest,
     [](Settings& s) {
       // /B is given twice to show that repeating it is accepted and that the frame ends at 7 and
       // 21.
       s.frame.top = 7;
       s.frame.bottom = 21;
       s.frame_lowered = 1;
     }},
    {{"QUIZ", "/G"}, Outcome::kTest, grey_frame},
    {{"QUIZ", "/B", "/G"}, Outcome::kTest, grey_frame},
    {{"QUIZ", "/G", "/B"}, Outcome::kTest, grey_frame},
    {{"QUIZ", "/H", "/h", "/R2"},
     Outcome::kTest,
     [](Settings& s) {
       // /H leaves frame_lowered alone, unlike /B, and does not disturb /R: the bottom is 17 for
       // /R2 with or without it, and 16 for the refused /R3.
       s.frame.top = 7;
       s.frame.bottom = 17;
     }},
    {{"QUIZ", "/DWUP"}, Outcome::kTest, [](Settings& s) { s.diagnostic_mode = 1; }},
    {{"QUIZ", "/dwup"}, Outcome::kTest, [](Settings& s) { s.diagnostic_mode = 1; }},
    {{"QUIZ", "/DWUPPER"}, Outcome::kTest, [](Settings& s) { s.diagnostic_mode = 1; }},
    {{"QUIZ", "/DWup"}, Outcome::kUsage, [](Settings&) {}},
    {{"QUIZ", "/DWU"}, Outcome::kUsage, [](Settings&) {}},
    {{"QUIZ", "/D"}, Outcome::kUsage, [](Settings&) {}},
    {{"QUIZ", "/DWUP", "/V"},
     Outcome::kVerify,
     [](Settings& s) { s.diagnostic_mode = s.verify_mode = 1; }},
    {{"QUIZ", "/v", "/dwup"},
     Outcome::kVerify,
     [](Settings& s) { s.diagnostic_mode = s.verify_mode = 1; }},
    {{"QUIZ", "/Jx", "/Nx", "/Sx"},
     Outcome::kTest,
     [](Settings& s) {
       // Letters after /J, /N and /S are ignored, so /Jx acts as /J. The first turns a setting on,
       // the other two turn theirs off.
       s.show_best_score = 1;
       s.use_score_table = 0;
       s.confirm_at_end = 0;
     }},
    {{"QUIZ", "-M30"}, Outcome::kUsage, [](Settings&) {}},
    {{"QUIZ", "/Y"}, Outcome::kUsage, [](Settings&) {}},
    {{"QUIZ", "/1"}, Outcome::kUsage, [](Settings&) {}},
    {{"QUIZ", "/"}, Outcome::kUsage, [](Settings&) {}},
    {{"QUIZ", ""}, Outcome::kUsage, [](Settings&) {}},
    {{"QUIZ", "/K"}, Outcome::kUsage, [](Settings&) {}},
    {{"QUIZ", "/W"}, Outcome::kUsage, [](Settings&) {}},
    {{"QUIZ", "/\xF0"}, Outcome::kUsage, [](Settings&) {}},
    {{"QUIZ", "--help"}, Outcome::kUsage, [](Settings&) {}},
    // No option has a "/" after its first character: these name files.
    {{"QUIZ", "/N/x"}, Outcome::kUsage, [](Settings&) {}},
    {{"QUIZ", "/a/b"}, Outcome::kUsage, [](Settings&) {}},
    {{"QUIZ", "/srv/salle/ASTRO"}, Outcome::kUsage, [](Settings&) {}},
    // A refusal leaves the later options unread.
    {{"QUIZ", "/Z", "/V"}, Outcome::kUsage, [](Settings&) {}},
};

TEST_F(CommandLineTest, OptionsGiveTheirSettings) {
  for (const OptionCase& c : kOptionCases) {
    // Each case gets its own folder, clock, console and program, so neither files nor settings
    // pass from one row to the next.
    ScratchDir case_dir;
    ManualClock case_clock;
    RecordingConsole case_console(&case_clock);
    Program q(case_console, case_clock, 1234);
    RunResult r = run_with_args(q, c.args);
    // The last argument names the case in failure messages. It is cut to 20 characters because one
    // case carries 5000 digits, and the empty check comes first because back() needs at least one
    // element.
    std::string name = c.args.empty() ? "(none)" : c.args.back().substr(0, 20);
    Settings expected;
    c.change(expected);
    EXPECT_TRUE(r.ended) << name;
    EXPECT_EQ(describe(expected), describe(q.settings)) << name;
    if (c.outcome == Outcome::kUsage) {
      // The usage screen alone, in the colours left by the options.
      EXPECT_EQ(screen_of(show_usage, expected.background_colour, expected.text_colour), r.output)
          << name;
    } else {
      EXPECT_EQ(std::string::npos, r.output.find("Options Possibles:")) << name;
      // Compares two booleans, so it checks both ways: a verifier case must have set verify_mode,
      // and a test case must not have.
      EXPECT_EQ(c.outcome == Outcome::kVerify, q.settings.verify_mode == 1) << name;
    }
  }
}

// A help option ends the reading wherever it stands. In "QUIZ /P90 /A /Z" the /Z would be refused
// with the usage screen, but /A has already shown its own. Letters after /a are ignored, as the
// /axyz row shows. /V alone gives the usage screen because it needs a file name before it.
TEST_F(CommandLineTest, StandAloneFirstArguments) {
  struct {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{}, screen_of(show_usage)},
      {{"/A"}, screen_of(show_option_help)},
      {{"/axyz", "/F41", "/Z"}, screen_of(show_option_help)},
      {{"/E"}, screen_of(show_explanation)},
      {{"/x"}, screen_of(show_example)},
      {{"/V"}, screen_of(show_usage)},
      {{"/"}, screen_of(show_usage)},
      {{"QUIZ", "/Z"}, screen_of(show_usage)},
      {{"QUIZ", "/E"}, screen_of(show_explanation)},
      {{"QUIZ", "/P90", "/A", "/Z"}, screen_of(show_option_help)},
      {{"--help"},
       screen_of(show_option_help) +
           "\r\n--rapport NOM       = rapport de l'enseignant sur NOM-resultats.csv"
           "\r\n--rapport NOM --csv = le tableau des questions en CSV ; --report = "
           "--rapport"
           "\r\n  --candidats       = une ligne par tentative (avec --csv : en CSV)"
           "\r\n  --html            = le rapport et les candidats en une page HTML"
           "\r\n  --groupe GROUPE   = les seuls membres du groupe Unix GROUPE (une classe)"
           "\r\n  --sur N           = la note des candidats sur N, et non sur 20"
           "\r\n  --sans-temps      = sans les tentatives arrêtées par le temps avant la fin"_cp
           "\r\n--importer BANQUE NOM [/Mx] [--remplacer] = NOM.QST d'un CSV, GIFT ou Aiken"
           "\r\n--exporter NOM FICHIER [--remplacer] = NOM.QST en GIFT (.gift) ou Aiken (.txt)"
           "\r\n--suivi NOM         = la salle en direct ; + : 5 minutes de plus, F : terminer"
           "\r\nNOM --lineaire      = le test en lignes, pour un lecteur d'écran"_cp
           "\r\nNOM --correction    = sa dernière tentative corrigée, quand le test le permet"_cp
           "\r\n--help, --version   = cette aide, la version du programme\r\n"},
      {{"--version"}, "kiz 2.50\n"},
  };
  for (const auto& c : cases) {
    ManualClock case_clock;
    RecordingConsole case_console(&case_clock);
    Program q(case_console, case_clock, 1234);
    RunResult r = run_with_args(q, c.args);
    std::string name = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_TRUE(r.ended) << name;
    EXPECT_EQ(0, r.status) << name;  // help screens end normally
    EXPECT_EQ(c.expected, r.output) << name;
  }
}

TEST_F(CommandLineTest, FirstArgumentModesKeepTheDefaultsAndNameNoFile) {
  // /E as the first word ends the run before the colours are read or any file name is built, hence
  // the default settings and the empty names.
  run({"/E", "/F41", "/T33"});
  EXPECT_EQ(describe(Settings{}), describe(p.settings));
  EXPECT_EQ("", p.files.answer_name);
  EXPECT_EQ("", p.files.question_name);
}

TEST_F(CommandLineTest, TutorialAsFirstArgumentSaysGoodbye) {
  console.key(kKeyEscape);  // skips the script at the opening notice
  RunResult r = run({"/u", "/F41"});
  EXPECT_TRUE(r.ended);
  // Stops the test if the output is too short. The subtraction below is unsigned, so it would wrap
  // to a huge position and substr would throw. The 4 counts the two line ends written before the
  // farewell.
  ASSERT_GE(r.output.size(), 4 + kFarewell.size());
  EXPECT_EQ("\r\n\r\n" + kFarewell, r.output.substr(r.output.size() - 4 - kFarewell.size()));
  EXPECT_EQ(40, p.settings.background_colour);
}

TEST_F(CommandLineTest, TutorialAsOptionEndsWithoutFarewell) {
  console.key(kKeyEscape);
  RunResult r = run({"QUIZ", "/F41", "/U", "/F42"});
  EXPECT_TRUE(r.ended);
  ASSERT_GE(r.output.size(), 4u);
  EXPECT_EQ("\r\n\r\n", r.output.substr(r.output.size() - 4));
  EXPECT_EQ(std::string::npos, r.output.find("Merçi"_cp));
  // The tutorial ran in the colours given before it; the later /F is never read.
  EXPECT_EQ(41, p.settings.background_colour);
}

TEST_F(CommandLineTest, LongOptionsOnlyAsFirstArgument) {
  RunResult r = run({"--helpme"});
  // --help is recognised as a whole word, so --helpme is taken as a file name like any other.
  EXPECT_EQ("--helpme.QST", p.files.question_name);
  EXPECT_EQ(std::string::npos, r.output.find("Options Possibles:"));
}

TEST_F(CommandLineTest, FileNamesAppendTheExtensionsAsTyped) {
  // A folder name of 300 characters shows that long paths are not cut, and .txt shows that an
  // extension other than .QST is kept and added to. The answer file takes its folder from this
  // path but its name from the program's number: 1*729 + 6*81 + 2*9 + 1 = 1234, hence 1621.
  const std::string longest = "../" + std::string(300, 'q') + "/Quiz.txt";
  run({longest});
  EXPECT_EQ(longest + ".QST", p.files.question_name);
  EXPECT_EQ(longest + ".INX", p.files.index_name);
  EXPECT_EQ(longest + ".SCO", p.files.score_name);
  // 1234 in base 9, beside the test, where a run cut short finds it again.
  EXPECT_EQ("../" + std::string(300, 'q') + "/1621.ASW", p.files.answer_name);
  EXPECT_EQ(longest + ".OPT", p.files.options_name);
}

// kiz --help | less: the same text, without a control sequence.
TEST_F(CommandLineTest, HelpToAPipeIsItsTextAlone) {
  // Must be set before the run, which then writes plain text instead of screen controls.
  console.output_is_file = true;
  RunResult r = run({"--help"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(std::string::npos, r.output.find('\x1B'));
  // The accented letter is asked of the locale's own charset, since piped text is expected in that
  // encoding. Written as a fixed byte, the test would hold under some locales and fail under
  // others.
  std::string help = "/A  = Aide +/- explicative (" + locale_charset(LineDrawing{}).text("\x85") +
                     " utiliser seule)\r\n";
  EXPECT_NE(std::string::npos, r.output.find(help)) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("\r\n--exporter NOM FICHIER")) << r.output;
}

// A command's long option given without the command says which one takes it.
TEST_F(CommandLineTest, ALongOptionWithoutItsCommandNamesTheCommand) {
  // The output is compared whole, so the message must come alone, without a usage screen. In the
  // last row /V comes earlier on the line and must not start the verifier.
  struct Case {
    std::vector<std::string> args;
    const char* output;
  } cases[] = {
      {{"--candidats", "NOM"},
       "Erreur : --candidats va avec sa commande : kiz --rapport NOM --candidats\r\n"},
      {{"NOM", "--csv"}, "Erreur : --csv va avec sa commande : kiz --rapport NOM --csv\r\n"},
      {{"--html"},
       "Erreur : --html va avec sa commande : kiz --rapport NOM --html > rapport.html\r\n"},
      {{"NOM", "/V", "--remplacer"},
       "Erreur : --remplacer va avec sa commande : kiz --importer BANQUE NOM --remplacer (ou "
       "--exporter)\r\n"},
  };
  for (const Case& c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(1, r.status) << c.output;
    EXPECT_EQ(c.output, r.output);
  }
}

// The words of --importer and --exporter, in any order after the command.
TEST_F(CommandLineTest, ImportAndExportCommands) {
  write_file_bytes("b.txt", "Q ?\nA. oui\nB. non\nANSWER: B\n");
  RunResult r = run({"--importer", "b.txt", "--remplacer", "NOM.QST", "/m12"});
  EXPECT_EQ(0, r.status) << r.output;
  // The right answer is written first: ANSWER: B puts "non" ahead of "oui". The first line keeps
  // the name of the source, and /m12 becomes ~12, the minutes as typed, not one less as in
  // forced_minutes.
  EXPECT_EQ("Importé de b.txt\r\n~12\r\n\r\n;;Q ?\r\n#non\r\n#oui\r\n", read_file_bytes("NOM.QST"));
  EXPECT_NE("<missing>", read_file_bytes("NOM.INX"));
  EXPECT_NE("<missing>", read_file_bytes("NOM-resultats.csv"));  // ready for the candidates
  r = run({"--exporter", "NOM", "nom.gift"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_NE("<missing>", read_file_bytes("nom.gift"));
  // Absolute paths are files, wherever they stand among the words.
  const std::string absolute = std::filesystem::current_path().string() + "/abs.gift";
  r = run({"--exporter", "NOM", absolute});
  EXPECT_EQ(0, r.status) << r.output;
  // The format follows the extension and the content does not depend on how the path was written,
  // so both exports must be identical.
  EXPECT_EQ(read_file_bytes("nom.gift"), read_file_bytes(absolute));
  // Reads the exported file back in, which also shows that an absolute path is accepted as the
  // source and not taken for an option.
  r = run({"--importer", absolute, "AUTRE", "/M20"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_NE("<missing>", read_file_bytes("AUTRE.INX"));

  const std::string import_syntax = "Syntaxe : kiz --importer BANQUE NOM [/Mx] [--remplacer]\r\n";
  const std::string export_syntax = "Syntaxe : kiz --exporter NOM FICHIER [--remplacer]\r\n";
  struct Case {
    std::vector<std::string> args;
    // A reference to one of the two strings above, which outlive the table.
    const std::string& output;
  } cases[] = {
      {{"--importer", "b.txt"}, import_syntax},
      {{"--importer", "b.txt", "NOM", "/M60"}, import_syntax},
      {{"--importer", "b.txt", "NOM", "/P50"}, import_syntax},
      {{"--exporter", "NOM", "a.gift", "b.gift"}, export_syntax},
      {{"--exporter", "NOM", "a.gift", "/M20"}, export_syntax},
  };
  // The rows cover a missing name, minutes beyond 59, an option that is not for this command, one
  // file too many, and /M given to the export, which takes no minutes. All end with status 1 and
  // the syntax of the command that was called.
  for (const Case& c : cases) {
    r = run(c.args);
    EXPECT_EQ(1, r.status) << c.args.size();
    EXPECT_EQ(c.output, r.output) << c.args.size();
  }
}

// A test named by its absolute path ("/srv/salle/ASTRO") is a test, not an
// option.
TEST_F(CommandLineTest, AnAbsolutePathNamesTheTest) {
  write_file_bytes("QUIZ.QST", dos_lines({"~35", ";;Q", "#a", "#b"}));
  // /V comes first to make the index, so that the run below can get as far as its opening notice.
  ASSERT_EQ(0, run({"QUIZ", "/V"}).status);
  const std::string absolute = std::filesystem::current_path().string() + "/QUIZ";
  RecordingConsole test_console(&clock);
  Program t(test_console, clock, 1);
  // Queued before the run, to leave the test at its opening notice.
  test_console.key(kKeyEscape);
  RunResult r = run_with_args(t, {absolute, "/N"});
  EXPECT_EQ(absolute + ".QST", t.files.question_name);
  EXPECT_NE(std::string::npos, r.output.find("Appuyer sur Entrée pour commencer"_cp)) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("Options Possibles:"));
}

// What shell completion types: the name typed is the file opened, and its
// companions take the case of its extension.
TEST_F(CommandLineTest, FirstArgumentEndingInTheExtension) {
  // No such file exists here: this run is about the names alone. The .qst is replaced, not added
  // to, and its small letters pass to .inx and .sco.
  run({"quiz.qst"});
  EXPECT_EQ("quiz.qst", p.files.question_name);
  EXPECT_EQ("quiz.inx", p.files.index_name);
  EXPECT_EQ("quiz.sco", p.files.score_name);
  EXPECT_EQ("quiz-resultats.csv", p.files.journal_name);

  write_file_bytes("T.QST", dos_lines({"~35", ";;Q", "#a", "#b"}));
  RecordingConsole verifier_console(&clock);
  Program v(verifier_console, clock, 1);
  EXPECT_EQ("\r\n\r\nT.INX : 1 question, 35 minutes.\r\n",
            run_with_args(v, {"T.QST", "/V"}).output);
  EXPECT_EQ(1u, walk_index("T.QST", "T.INX").size());

  write_file_bytes("low.qst", dos_lines({"~35", ";;Q", "#a", "#b"}));
  RecordingConsole low_console(&clock);
  Program low(low_console, clock, 1);
  EXPECT_EQ("\r\n\r\nlow.inx : 1 question, 35 minutes.\r\n",
            run_with_args(low, {"low.qst", "/V"}).output);
  EXPECT_EQ(1u, walk_index("low.qst", "low.inx").size());
  // On a file system that tells capitals apart, this shows that no second index was made under the
  // other spelling.
  EXPECT_FALSE(std::filesystem::exists("low.INX"));
}

TEST_F(TutorialTest, GraphicCounterTakesBackTheLoweredLine) {
  // The keys must be queued before the run, since the tutorial reads them as it goes.
  press(right_keys());
  RunResult r = run_with_args(p, {"QUIZ", "/G", "/U"});
  EXPECT_TRUE(r.ended);
  // The picture has the same values as the one that FirstArgumentEndsWithTheFarewell expects
  // without /G.
  check_steps({5, 1, 19, 60});
  // The tutorial must hand back the frame that /G set, 6 to 20, as in grey_frame.
  EXPECT_EQ(6, p.settings.frame.top);
  EXPECT_EQ(20, p.settings.frame.bottom);
  EXPECT_EQ(80, p.settings.frame.right);
}

TEST_F(TutorialTest, FirstArgumentEndsWithTheFarewell) {
  press(right_keys());
  RunResult r = run_with_args(p, {"/U"});
  EXPECT_TRUE(r.ended);
  const std::string farewell =
      "\r\n\r\n\n\n\nMerçi d'avoir utiliser  KIZ.EXE : \nA Bientôt ....\n\n"_cp;
  ASSERT_GE(r.output.size(), farewell.size());
  EXPECT_EQ(farewell, r.output.substr(r.output.size() - farewell.size()));
  EXPECT_EQ(Picture({5, 1, 19, 60}).step21(), console.chunks[21]);
}

TEST_F(TutorialTest, OptionAfterTheBaseNameEndsWithoutFarewell) {
  press(right_keys());
  RunResult r = run_with_args(p, {"QUIZ", "/U"});
  EXPECT_TRUE(r.ended);
  EXPECT_EQ("\r\n\r\n", r.output.substr(r.output.size() - 4));
  EXPECT_EQ(std::string::npos, r.output.find("Merçi"_cp));
}

}  // namespace
}  // namespace kiz

namespace kiz {
namespace {

// A one-question file, and /V run on it as the author would.
void write_quiz() { write_file_bytes("QUIZ.QST", "~10\r\n\r\n;;Deux et deux ?\r\n#4\r\n#5\r\n"); }

// Each call is a new program, as if the command were typed again, so what carries over between
// calls is the folder alone. QUIZ.QST must be in the current folder first: call write_quiz before
// this.
RunResult verify() {
  ManualClock clock;
  RecordingConsole console(&clock);
  Program p(console, clock, 1);
  return run_with_args(p, {"QUIZ", "/V"});
}

// /V makes the results journal the candidates' runs add their lines to,
// with its header, writable by all and readable by its owner alone; one
// already there is kept; a link in its place is refused, with status 1.
TEST(VerifyTest, VerifyingMakesTheJournal) {
  ScratchDir dir;
  write_quiz();
  const std::string header = std::string(kJournalHeader) + "\r\n";
  // The umask is fixed so that the mode checked below does not depend on the user's own, and is
  // put back right after the run.
  mode_t old = ::umask(022);
  RunResult first = verify();
  ::umask(old);
  EXPECT_EQ(0, first.status);
  EXPECT_EQ("\r\n\r\nQUIZ.INX : 1 question, 10 minutes.\r\n", first.output);
  EXPECT_EQ(header, read_file_bytes("QUIZ-resultats.csv"));
  struct stat st {};
  ASSERT_EQ(0, ::stat("QUIZ-resultats.csv", &st));
  // Under umask 022 a file simply created as 0622 would end up 0600, and candidates could not add
  // their lines. The mode must therefore hold in spite of the umask. The mask 07777 drops the file
  // type from st_mode.
  EXPECT_EQ(0622u, st.st_mode & 07777);

  write_file_bytes("QUIZ-resultats.csv", header + "une ligne\r\n");
  EXPECT_EQ(0, verify().status);
  EXPECT_EQ(header + "une ligne\r\n", read_file_bytes("QUIZ-resultats.csv"));

  ::unlink("QUIZ-resultats.csv");
  // The target does not exist, so a run that followed the link would create it. The check on
  // "ailleurs" below would then find a file.
  ASSERT_EQ(0, ::symlink("ailleurs", "QUIZ-resultats.csv"));
  RunResult refused = verify();
  EXPECT_EQ(1, refused.status);
  EXPECT_EQ(
      "\r\n\r\nQUIZ.INX : 1 question, 10 minutes.\r\n"
      "Erreur : Impossible de créer le journal des résultats QUIZ-resultats.csv\r\n"_cp,
      refused.output);
  EXPECT_EQ("<missing>", read_file_bytes("ailleurs"));
  // The index is written before the journal is tried, so it remains after the refusal.
  EXPECT_TRUE(std::filesystem::exists("QUIZ.INX"));
}

// A test directory on a mount whose locks stay on each machine: /V prepares
// nothing there and a run stores nothing, both saying which option to
// change; on a mount whose locks hold both go on.
TEST(VerifyTest, AMountThatCannotLockIsRefusedByName) {
  ScratchDir dir;
  write_quiz();
  struct stat st {};
  // The made-up mount line must carry the real device numbers of this folder to stand for its
  // mount.
  ASSERT_EQ(0, ::stat(".", &st));
  // Mount tables hold resolved paths, so links in the current path are followed first. The buffer
  // comes from malloc and is freed once copied.
  char* real = ::realpath(".", nullptr);
  std::string here = real;
  std::free(real);
  // The table lies outside the scratch folder, as names_here() must list the question file alone.
  // The process number keeps test processes running side by side from sharing it.
  const std::string table = std::filesystem::temp_directory_path().string() + "/kiz-mountinfo-" +
                            std::to_string(::getpid());
  // Rewrites the table with a single line in the layout of /proc/self/mountinfo. The type and
  // options given here go after the lone dash, where the file system's own options stand.
  auto mounted = [&](const std::string& type, const std::string& options) {
    write_file_bytes(table, "36 1 " + std::to_string(major(st.st_dev)) + ":" +
                                std::to_string(minor(st.st_dev)) + " / " + here +
                                " rw,relatime shared:2 - " + type + " srv:/classes " + options +
                                "\n");
  };
  // Only EXPECT checks stand between here and the restore at the end. A failing ASSERT would
  // return early and leave the later tests reading this table.
  std::string saved = mountinfo_path;
  mountinfo_path = table;

  mounted("nfs", "rw,vers=3,hard,nolock,local_lock=all,addr=10.0.0.1");
  RunResult refused = verify();
  EXPECT_EQ(1, refused.status);
  EXPECT_EQ(
      "Erreur : Ce dossier est sur un partage NFS monté avec nolock.\r\n"
      "Ses verrous restent sur chaque poste : des scores se perdraient.\r\n"
      "Remontez-le sans nolock (mount, /etc/fstab).\r\n"_cp,
      refused.output);
  // The question file is still alone: the refusal came before the index, the scores or the journal
  // were made.
  EXPECT_EQ(std::vector<std::string>{"QUIZ.QST"}, names_here());

  // This time a candidate's run is refused, not the verifier. There is no index yet, but the
  // message must be about the mount.
  mounted("cifs", "rw,vers=1.0,cache=strict,unix");
  ManualClock clock;
  RecordingConsole console(&clock);
  Program candidate(console, clock, 7);
  RunResult run = run_with_args(candidate, {"QUIZ"});
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.output.find("vers=1.0")) << run.output;
  EXPECT_EQ(std::vector<std::string>{"QUIZ.QST"}, names_here());

  mounted("cifs", "rw,vers=3.1.1,cache=strict,actimeo=1");
  RunResult leased = verify();
  EXPECT_EQ(1, leased.status);
  EXPECT_NE(std::string::npos, leased.output.find("Remontez-le avec nolease")) << leased.output;
  EXPECT_EQ(std::vector<std::string>{"QUIZ.QST"}, names_here());

  // Differs from the refused line above by nolease alone, so that option is what decides.
  mounted("cifs", "rw,vers=3.1.1,cache=strict,nolease,actimeo=1");
  EXPECT_EQ(0, verify().status);
  EXPECT_NE("<missing>", read_file_bytes("QUIZ.INX"));
  mountinfo_path = saved;
  ::unlink(table.c_str());
}

// /V also makes an empty scores table, so that candidates finishing together
// never create a shared file: with the mode of any new file, a table already
// there kept byte for byte, a link in its place refused, with status 1.
TEST(VerifyTest, VerifyingMakesAnEmptyScoresTable) {
  ScratchDir dir;
  write_quiz();
  mode_t old = ::umask(022);
  RunResult first = verify();
  ::umask(old);
  EXPECT_EQ(0, first.status);
  EXPECT_EQ("\r\n\r\nQUIZ.INX : 1 question, 10 minutes.\r\n", first.output);
  EXPECT_EQ("", read_file_bytes("QUIZ.SCO"));
  struct stat st {};
  // lstat does not follow links, so a link put in place of the table would fail the next check.
  ASSERT_EQ(0, ::lstat("QUIZ.SCO", &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // Here the umask does apply: 0666 without 022 is 0644. The journal's mode, by contrast, ignores
  // it.
  EXPECT_EQ(0644u, st.st_mode & 07777);

  // The doubled carriage return and the missing final line end are deliberate: any rewriting of
  // the table, even a tidy one, would show.
  const std::string table =
      "Alice                          90\r\r\nBob                            85";
  write_file_bytes("QUIZ.SCO", table);
  EXPECT_EQ(0, verify().status);
  EXPECT_EQ(table, read_file_bytes("QUIZ.SCO"));

  ::unlink("QUIZ.SCO");
  ASSERT_EQ(0, ::symlink("ailleurs", "QUIZ.SCO"));
  RunResult refused = verify();
  EXPECT_EQ(1, refused.status);
  EXPECT_EQ(
      "\r\n\r\nQUIZ.INX : 1 question, 10 minutes.\r\n"
      "Erreur : Impossible de créer le fichier des scores QUIZ.SCO\r\n"_cp,
      refused.output);
  EXPECT_EQ("<missing>", read_file_bytes("ailleurs"));
}

}  // namespace
}  // namespace kiz

namespace kiz {
namespace {

// The teacher's NOM.OPT gives the defaults; in a plain folder the command
// line still has the last word.
TEST(TestOptionsFileTest, GivesTheDefaultsBeforeTheCommandLine) {
  ScratchDir dir;
  write_quiz();
  write_file_bytes("QUIZ.OPT", "# contrôle\r\noptions /M30 /P50 /G\r\ntentatives 3\r\n"_cp);
  ManualClock clock;
  RecordingConsole console(&clock);
  Program p(console, clock, 1);
  // /X ends the run on the example screen, so the settings can be checked without an index or a
  // test. /P70 replaces the file's /P50, while /M30, stored as 29, and /G stay because nothing on
  // the command line touches them.
  run_with_args(p, {"QUIZ", "/P70", "/X"});
  EXPECT_EQ(70, p.settings.pass_percent);
  EXPECT_EQ(29, p.settings.forced_minutes);
  EXPECT_FALSE(p.settings.digital_counter);
  EXPECT_EQ(3, p.settings.attempts_allowed);
}

// A typo in NOM.OPT stops the verifier with its line, as a fault of the
// question file does, and a test before it starts: status 1 both, no
// answer file, no journal line.
TEST(TestOptionsFileTest, AFaultStopsTheVerifierAndTheTest) {
  ScratchDir dir;
  write_quiz();
  ASSERT_EQ(0, verify().status);
  write_file_bytes("QUIZ.OPT", "options /M30\r\n\r\ntentative 1\r\n");
  // Taken after QUIZ.OPT is written, so any difference at the end comes from the refused runs.
  const std::vector<std::string> before = names_here();
  ManualClock clock;
  RecordingConsole console(&clock);
  Program q(console, clock, 1);
  clear_screen(q);
  print_banner(q);
  const std::string refusal =
      console.take_output() +
      "\nErreur : Mot inconnu « tentative » dans QUIZ.OPT en ligne 3\n\n"_cp;
  RunResult verified = verify();
  EXPECT_EQ(1, verified.status);
  EXPECT_EQ(refusal, verified.output);
  for (const char* option : {"/S", "/V"}) {
    Program p(console, clock, 1);
    // With Enter waiting, a test that started in spite of the fault would go past its opening
    // notice, and the checks on the files below could show it.
    console.key('\r');
    RunResult r = run_with_args(p, {"QUIZ", option});
    EXPECT_EQ(1, r.status) << option;
    EXPECT_EQ(refusal, r.output) << option;
  }
  EXPECT_EQ(before, names_here());
  EXPECT_EQ(std::string(kJournalHeader) + "\r\n", read_file_bytes("QUIZ-resultats.csv"));
}

// A draw of more questions than the file has is known once /V has counted
// them: it is named with its line, and the verifier ends with status 1.
TEST(TestOptionsFileTest, TheVerifierRefusesADrawBeyondTheQuestions) {
  ScratchDir dir;
  write_quiz();
  write_file_bytes("QUIZ.OPT", "# un tirage\r\ntirage 1\r\n");
  EXPECT_EQ(0, verify().status);
  write_file_bytes("QUIZ.OPT", "# un tirage\r\ntirage 2\r\n");
  RunResult r = verify();
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos,
            r.output.find("Erreur : « tirage 2 » dépasse le nombre de questions du test (1) "
                          "dans QUIZ.OPT en ligne 2"_cp))
      << r.output;
}

// "kiz NOM --correction" reaches the correction with the test's settings,
// which here give none.
TEST(TestOptionsFileTest, TheCorrectionCommandReadsTheTestsSettings) {
  ScratchDir dir;
  write_quiz();
  ASSERT_EQ(0, verify().status);
  ManualClock clock;
  RecordingConsole console(&clock);
  Program p(console, clock, 1);
  RunResult r = run_with_args(p, {"QUIZ", "--correction"});
  // Without a QUIZ.OPT the correction is closed, and the command ends with status 1.
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.output.find("La correction de ce test n'est pas ouverte"));
  // A date still ahead also refuses, but the message then gives the day and time of opening. A new
  // program is used so that the file is read from the start.
  write_file_bytes("QUIZ.OPT", "correction apres 01/01/2099 08:00\r\n");
  Program q(console, clock, 1);
  r = run_with_args(q, {"QUIZ", "--correction"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.output.find("sera ouverte le 01/01/2099 à 08:00."_cp));
}

}  // namespace
}  // namespace kiz
