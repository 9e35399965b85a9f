// What the teacher's report reads and works out: the test as its index
// gives it, and the results journal read in one pass into the figures of
// every question and the sheet of every attempt. Every finished attempt's
// good answers, score and verdict are worked out again from its answers; a
// line that says otherwise is left out and named, and only the attempts
// taken on the question file as it is now enter the figures. The wording the
// text and HTML forms share is here too.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/program.h"

namespace kiz {

inline constexpr int kMostAnswers = 5;
inline constexpr int kBins = 10;

struct TestQuestion {
  std::string text;  // the question line after its ";;", code page 437
  int answer_count = 0;
};

// The test as a candidate sees it: every question read through the index,
// with the same checks as the test run makes before its welcome screen.
std::optional<std::vector<TestQuestion>> read_test(const RunFiles& names, std::string& message,
                                                   std::string& version);

// Text from the journal, which anyone who may add a line may have written:
// valid UTF-8 without control characters, each fault a '?'.
std::string clean_utf8(std::string_view text);

// The same as code page 437 for the text report: what the code page lacks,
// and its pictures of the control bytes, are '?'.
std::string shown_cp437(std::string_view text);

enum class Kind { kAnalysed, kInterrupted, kOtherVersion, kIncoherent };

// One line that names an attempt, for the sheet of the candidates.
struct Attempt {
  std::string user, name, number, started, version;
  int64_t start_utc = 0;
  int64_t duration = -1;  // seconds; -1 when the end comes before the start
  std::string outcome;
  int good = 0;
  int score = 0;
  int pass_mark = 0;
  int minutes = -1;  // -1 where the journal has no such column
  int resumed = -1;
  bool passed = false;
  Kind kind = Kind::kAnalysed;
  bool superseded = false;  // an interrupted line whose attempt was resumed
};

struct QuestionFigures {
  // The attempts that had the question: all of them, but for a draw.
  std::size_t attempts = 0;
  std::array<std::size_t, kMostAnswers + 1> chosen{};  // [0] left unanswered
  std::size_t doubtful = 0;
  // By number of good answers on the whole test, the attempts that got this
  // question right: enough for D and r without keeping any attempt.
  std::vector<std::size_t> good_at;
  std::optional<double> d;
  std::optional<double> r;
};

struct PassMark {
  std::size_t attempts = 0;
  std::size_t passed = 0;
};

// What the journal holds, read in one pass; the attempts themselves are kept
// only for the sheet.
struct Analysis {
  std::string version;  // of NOM.QST as it is now
  std::string title;    // the test's title from NOM.OPT, code page 437; may be empty
  // Analysed attempts that drew some of the questions only: each question's
  // figures are then over the attempts that had it, and D and r, which
  // weigh a question against the whole score, are not worked out.
  std::size_t drawn = 0;
  std::size_t lines = 0;
  std::size_t attempts = 0;
  std::size_t confirmed = 0;
  std::size_t timed_out = 0;
  std::size_t interrupted = 0;
  std::size_t unversioned = 0;  // analysed lines of journals older than the versions
  std::size_t other_version = 0;
  std::map<std::string, std::size_t> other_versions;            // "" for the lines without one
  std::vector<std::pair<std::string, std::string>> incoherent;  // login, numero
  std::size_t damaged = 0;
  std::unordered_set<std::string> users;
  std::size_t passed = 0;
  std::map<int, PassMark> pass_marks;
  std::array<std::size_t, 101> by_score{};
  std::vector<std::size_t> by_good;  // attempts by number of good answers
  std::vector<QuestionFigures> questions;
  std::size_t group = 0;  // the 27 % of the attempts at each end, in attempts

  bool keep_attempts = false;
  std::vector<Attempt> sheet;
  // The last interrupted line of each login and numero: a line that resumes
  // the attempt takes its place. The index into sheet, or 0 when none is kept.
  std::unordered_map<std::string, std::pair<std::size_t, std::string>> open;
};

// Whole percent, halves up.
int percent(std::size_t part, std::size_t whole);

// A number with a decimal comma: the given decimals, or none when the value
// is whole.
std::string french(double value, int decimals, bool keep_zeros);

std::string two_decimals(const std::optional<double>& v, const char* none);

// Why a question is worth rewriting; none when it behaves. In code page 437.
std::vector<std::string> review_reasons(const Analysis& a, const QuestionFigures& q,
                                        int answer_count);

// French takes the singular for 0 and 1.
std::string plural(std::size_t n, const char* one, const char* many);

void add(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

struct Summary {
  std::size_t low = 100, high = 0;
  double mean = 0, median = 0;
  std::array<std::size_t, kBins> bins{};
};

Summary summarise(const Analysis& a);

std::string other_version_name(const std::string& version);

// The sheet's attempts: every line that names one but an interrupted line
// whose attempt was resumed, by login, then by start, then as the journal
// has them.
std::vector<const Attempt*> sheet_order(const Analysis& a);

std::string duration_text(int64_t seconds, bool hours);

// The words of the sheet, in UTF-8.
const char* verdict_word(const Attempt& t);
const char* outcome_text(const Attempt& t);
// Why an attempt stands apart on the sheet, or "".
std::string remark(const Attempt& t);
std::string number_or_dash(int n);

// "2026-12-24 09:15", the local time the line gives.
std::string start_text(const std::string& started, bool seconds);

// Reads the whole journal from file into a, for the questions of test: its
// header by the names of its columns (the older journals' 14 included), each
// line checked, then the figures of every question worked out. a.version and
// a.keep_attempts are the caller's to set first.
void analyse_journal(std::FILE* file, const std::vector<TestQuestion>& test, Analysis& a);

}  // namespace kiz
