// The common ground of the tests of runs that keep an attempt file: a test
// of four questions with its journal in a scratch folder, the attempt file
// of the tester's own login, and a run with the settings that keep one.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console_testing.h"
#include "core/screen_testing.h"
#include "core/settings.h"
#include "files/files_testing.h"
#include "results/journal.h"
#include "run/driver.h"
#include "run/driver_testing.h"

namespace kiz {

struct AttemptFolderTest : ::testing::Test {
  ScratchDir dir;
  ManualClock clock;
  std::string login = current_identity().user;
  std::string attempt_path = "QUIZ-" + login + ".en-cours";

  void SetUp() override {
    write_bank("QUIZ", 10, numbered_questions(4));
    ASSERT_TRUE(create_journal("QUIZ-resultats.csv"));
  }
  // A run of QUIZ as a candidate starts it, an attempt kept for its login,
  // no confirmation at the end and no table of scores.
  RunResult run(Program& p, Settings settings = {}) {
    p.settings = settings;
    p.settings.login_attempts_asked = true;
    p.settings.confirm_at_end = false;
    p.settings.use_score_table = false;
    return run_with_options(p, {"QUIZ"}, run_test);
  }
  // The journal's lines after its header.
  std::vector<std::vector<std::string>> lines() { return journal_lines_of("QUIZ-resultats.csv"); }
};

}  // namespace kiz
