/*
 * Runs tables of inputs through the option parser, the rule for keeping a login's attempt and the
 * naming of a test's files. Each failure prints its row's input, so a new case needs only a new
 * row.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include "core/console_testing.h"
#include "files/files_testing.h"

namespace kiz {
namespace {

TEST(ApplyOptionTest, RefusesWhatIsNotAnOption) {
  // The backquote is 0x60: clearing bit 0x20 gives 0x40, '@', which no table entry holds.
  for (const char* argument : {"", "/", "P90", "/A", "/E", "/U", "/X", "/I", "/O", "/Q", "/`"}) {
    Settings s;
    EXPECT_FALSE(apply_option(s, argument)) << argument;
    // Being refused is not enough: these arguments must also leave the default settings untouched.
    EXPECT_EQ(describe(Settings{}), describe(s)) << argument;
  }
}

TEST(KeepsLoginAttemptTest, ProtectedByDefaultPlainOnlyWhenAskedNeverShared) {
  const struct {
    bool asked, shared, protected_directory, kept;
  } cases[] = {
      {false, false, false, false}, {true, false, false, true}, {false, false, true, true},
      {true, false, true, true},    {false, true, true, false}, {false, true, false, false},
  };
  for (const auto& c : cases) {
    Settings s;
    s.login_attempts_asked = c.asked;
    s.shared_account = c.shared;
    EXPECT_EQ(c.kept, keeps_login_attempt(s, c.protected_directory))
        << c.asked << c.shared << c.protected_directory;
  }
}

TEST(TestNameTest, TheNameTypedIsTheFileOpenedAndItsCompanionsTakeItsCase) {
  ScratchDir dir;
  // test_name_of looks at the disk, so these come first: old.qst is absent and falls back to
  // old.QST, while both.qst exists and keeps its typed case.
  write_file_bytes("old.QST", "");
  write_file_bytes("both.qst", "");
  write_file_bytes("both.QST", "");
  const struct {
    const char* argument;
    const char *question, *index, *scores;
  } cases[] = {
      {"NOM", "NOM.QST", "NOM.INX", "NOM.SCO"},
      {"NOM.QST", "NOM.QST", "NOM.INX", "NOM.SCO"},
      {"quiz.qst", "quiz.qst", "quiz.inx", "quiz.sco"},  // neither there: what was typed
      {"Quiz.Qst", "Quiz.Qst", "Quiz.Inx", "Quiz.Sco"},
      {"dir/quiz.qsT", "dir/quiz.qsT", "dir/quiz.inX", "dir/quiz.scO"},
      {"old.qst", "old.QST", "old.INX", "old.SCO"},  // only old.QST there: as it always was
      {"both.qst", "both.qst", "both.inx", "both.sco"},
      {"both.QST", "both.QST", "both.INX", "both.SCO"},
  };
  for (const auto& c : cases) {
    RunFiles f;
    // The process number 1 reaches only the answer file's name, which is not compared here.
    name_files(f, test_name_of(c.argument), 1);
    EXPECT_EQ(f.question_name, c.question) << c.argument;
    EXPECT_EQ(f.index_name, c.index) << c.argument;
    EXPECT_EQ(f.score_name, c.scores) << c.argument;
  }
}

}  // namespace
}  // namespace kiz
