// Many candidates of one test in one directory, each on a real pty,
// finishing at the same moment: the scores file they share loses nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/console_testing.h"
#include "e2e/pty_harness.h"
#include "results/scores_testing.h"
#include "run/driver_testing.h"

namespace kiz::e2e {
namespace {

constexpr int kQuestions = 20;
constexpr int kPhaseTimeoutMs = 30000;

long long now_millis() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

struct Candidate {
  std::unique_ptr<PtySession> s;
  std::string name;
  int right = 0;  // questions answered with the good letter, the first ones
  int score = 0;  // percent
};

// Keeps every pty read (a program blocks when nobody reads it) until ready
// holds for each candidate; false after the timeout.
bool wait_all(std::vector<Candidate>& cs, const std::function<bool(Candidate&)>& ready,
              int timeout_ms = kPhaseTimeoutMs) {
  long long end = now_millis() + timeout_ms;
  std::vector<bool> done(cs.size(), false);
  for (;;) {
    Candidate* waiting = nullptr;
    for (std::size_t i = 0; i < cs.size(); ++i) {
      cs[i].s->pump(0);
      if (!done[i]) done[i] = ready(cs[i]);
      if (!done[i] && waiting == nullptr) waiting = &cs[i];
    }
    if (waiting == nullptr) return true;
    if (now_millis() >= end) return false;
    waiting->s->pump(5);
  }
}

bool shows(const Candidate& c, const std::string& text) {
  return c.s->screen().find(text) != std::string::npos;
}

// The screens of those not ready, for a failure message.
std::string screens(std::vector<Candidate>& cs, const std::function<bool(Candidate&)>& ready) {
  std::string out;
  for (Candidate& c : cs) {
    if (!ready(c)) out += c.name + ":\n" + c.s->screen();
  }
  return out;
}

std::string cells(const PtySession& s, int row, int first, int last) {
  std::string out;
  for (int column = first; column <= last; ++column) out += s.cell(row, column).text;
  return out;
}

struct Shown {
  std::string name;
  int score;
  bool operator<(const Shown& o) const { return name < o.name; }
  bool operator==(const Shown& o) const { return name == o.name && score == o.score; }
};

// The best-scores table as one candidate saw it: a row per entry from two
// lines below the frame's top, the name field from column 21, then the score.
std::vector<Shown> shown_table(const PtySession& s) {
  std::vector<Shown> rows;
  for (int row = 7; row <= 16; ++row) {
    std::string text = cells(s, row, 21, 56);
    if (text.find_first_not_of(' ') == std::string::npos) break;
    std::string name = text.substr(0, 31);
    name.erase(name.find_last_not_of(' ') + 1);
    rows.push_back({name, std::stoi(text.substr(31, 2))});
    EXPECT_EQ(text.substr(33), "  %") << text;
  }
  return rows;
}

class ScoresE2eTest : public testing::TestWithParam<int> {};

TEST_P(ScoresE2eTest, CandidatesFinishingTogetherLoseNoEntry) {
  const int candidates = GetParam();
  ScratchDir dir;
  const std::vector<BankQuestion> questions = numbered_questions(kQuestions);
  write_file_bytes("QUIZ.QST", question_file_bytes(30, questions));
  // All under the one login this test runs as, as a class on a shared account.
  write_file_bytes("QUIZ.OPT", "compte-partage oui\r\n");
  {
    PtyOptions o;
    o.args = {"QUIZ", "/V"};
    o.cwd = dir.path();
    PtySession verify(KIZ_BINARY, o);
    ASSERT_EQ(verify.wait_exit(), 0);
    ASSERT_NE(read_file_bytes("QUIZ.INX"), "<missing>") << verify.screen();
  }

  // Candidate i gets 4 + i of the 20 questions right: 20 %, 25 % and on, all
  // passing the pass mark of 1 %, no two alike.
  std::vector<Candidate> cs(static_cast<std::size_t>(candidates));
  for (int i = 0; i < candidates; ++i) {
    PtyOptions o;
    o.args = {"QUIZ", "/P1"};
    o.cwd = dir.path();
    cs[i].s = std::make_unique<PtySession>(KIZ_BINARY, o);
    cs[i].name = "Candidat " + std::string(i < 10 ? "0" : "") + std::to_string(i);
    cs[i].right = 4 + i;
    cs[i].score = 100 * cs[i].right / kQuestions;
  }

  auto at_welcome = [](Candidate& c) { return shows(c, "Appuyer sur Entrée pour commencer"); };
  ASSERT_TRUE(wait_all(cs, at_welcome)) << screens(cs, at_welcome);
  for (Candidate& c : cs) c.s->send("\r");

  for (int q = 1; q <= kQuestions; ++q) {
    const std::size_t answers = questions[q - 1].answers.size();
    auto at_question = [&](Candidate& c) {
      return shows(c, "Question No : " + std::to_string(q) + "/") &&
             shown_answers(*c.s, q).size() == answers;
    };
    ASSERT_TRUE(wait_all(cs, at_question)) << "question " << q << "\n" << screens(cs, at_question);
    for (Candidate& c : cs) {
      std::map<int, char> letters = shown_answers(*c.s, q);
      char key = q <= c.right ? letters[1] : letters[2];
      c.s->send(std::string(1, key) + "\r");
    }
  }

  auto at_summary = [](Candidate& c) { return shows(c, "le numéro de la question à revoir :"); };
  ASSERT_TRUE(wait_all(cs, at_summary)) << screens(cs, at_summary);
  for (Candidate& c : cs) c.s->send("\r");
  auto at_end_prompt = [](Candidate& c) { return shows(c, "et quitter le programme"); };
  ASSERT_TRUE(wait_all(cs, at_end_prompt)) << screens(cs, at_end_prompt);
  for (Candidate& c : cs) c.s->send(kCtrlEnterKey);

  // All of them wait for their names at once, and none has touched the
  // scores file yet: nobody is held up by another's typing.
  auto at_name = [](Candidate& c) { return shows(c, "Entrez votre Nom (20 c) :"); };
  ASSERT_TRUE(wait_all(cs, at_name)) << screens(cs, at_name);
  EXPECT_EQ(read_file_bytes("QUIZ.SCO"), "");  // the empty table of /V
  for (Candidate& c : cs) {
    EXPECT_TRUE(shows(c, "FELICITATIONS")) << c.s->screen();
    EXPECT_TRUE(shows(c, "Votre Score est de " + std::to_string(c.score) + " %")) << c.s->screen();
    c.s->send(c.name);
  }
  auto typed = [](Candidate& c) { return c.s->row(20).find(c.name) != std::string::npos; };
  ASSERT_TRUE(wait_all(cs, typed)) << screens(cs, typed);
  EXPECT_EQ(read_file_bytes("QUIZ.SCO"), "");  // the empty table of /V
  for (Candidate& c : cs) c.s->send("\r");

  auto at_last_key = [](Candidate& c) { return shows(c, "Appuyer sur une touche pour Quitter"); };
  ASSERT_TRUE(wait_all(cs, at_last_key)) << screens(cs, at_last_key);
  std::vector<std::vector<Shown>> shown(cs.size());
  for (std::size_t i = 0; i < cs.size(); ++i) {
    shown[i] = shown_table(*cs[i].s);
    EXPECT_TRUE(std::is_sorted(shown[i].begin(), shown[i].end(),
                               [](const Shown& a, const Shown& b) { return a.score > b.score; }))
        << cs[i].s->screen();
    cs[i].s->send("x");
  }
  auto ended = [](Candidate& c) { return c.s->wait_exit(0) == 0; };
  ASSERT_TRUE(wait_all(cs, ended)) << screens(cs, ended);
  EXPECT_TRUE(answer_files_here().empty());

  // Each line went to the journal once, and the table is the one a
  // candidate after the other, in the journal's order, would have left,
  // however the updates were merged.
  const std::string journal = read_file_bytes("QUIZ-resultats.csv");
  std::vector<std::pair<std::size_t, std::size_t>> order;  // (offset, candidate)
  for (std::size_t i = 0; i < cs.size(); ++i) {
    std::size_t at = journal.find(";" + cs[i].name + ";");
    ASSERT_NE(at, std::string::npos) << cs[i].name;
    EXPECT_EQ(journal.find(";" + cs[i].name + ";", at + 1), std::string::npos) << cs[i].name;
    order.emplace_back(at, i);
  }
  std::sort(order.begin(), order.end());
  std::vector<Newcomer> newcomers;
  for (const auto& [at, i] : order) newcomers.push_back({cs[i].name, cs[i].score});
  const std::vector<std::string> states = tables_one_at_a_time(newcomers);
  EXPECT_EQ(read_file_bytes("QUIZ.SCO"), states.back());

  // Each candidate was shown the table at some moment after its own line
  // went in: the one its own update wrote, or a later one that held it.
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t i = order[k].second;
    bool found = false;
    for (std::size_t later = k; later < states.size() && !found; ++later) {
      std::vector<Shown> state;
      for (const Newcomer& n : table_entries(states[later])) state.push_back({n.name, n.score});
      found = state == shown[i];
    }
    EXPECT_TRUE(found) << cs[i].name << "\n" << cs[i].s->screen();
  }
  // How many times the table was written for them all.
  std::string record = read_file_bytes("QUIZ.SCO.pos");
  std::size_t version = record.find("version ");
  ASSERT_NE(version, std::string::npos);
  RecordProperty("table_writes",
                 record.substr(version + 8, record.find('\n', version) - version - 8));
}

INSTANTIATE_TEST_SUITE_P(TenAndSixteen, ScoresE2eTest, testing::Values(10, 16));

}  // namespace
}  // namespace kiz::e2e
