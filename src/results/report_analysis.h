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
#include <functional>
#include <map>
#include <optional>
#include <set>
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
// with the same checks as the test run makes before its welcome screen;
// title gets the first line of text before the time line, in code page 437,
// or "".
std::optional<std::vector<TestQuestion>> read_test(const RunFiles& names, std::string& message,
                                                   std::string& version, std::string& title);

// Text from the journal, which anyone who may add a line may have written:
// valid UTF-8 without control characters, each fault a '?'.
std::string clean_utf8(std::string_view text);

// The same as code page 437 for the text report: what the code page lacks,
// and its pictures of the control bytes, are '?'.
std::string shown_cp437(std::string_view text);

enum class Kind { kAnalysed, kInterrupted, kOtherVersion, kIncoherent };

// One line that names an attempt, for the sheet of the candidates.
struct Attempt {
  std::string user, name, number, version;
  int64_t start_utc = 0;
  int local_offset = 0;   // of the machine's time zone at the start, in seconds east of UTC
  int64_t duration = -1;  // seconds; -1 when the end comes before the start
  std::string outcome;
  int questions = 0;
  int good = 0;
  int score = 0;
  int pass_mark = 0;
  int minutes = -1;  // -1 where the journal has no such column
  int resumed = -1;
  int blank_at_end = 0;  // an attempt the time stopped: the questions left blank at its end
  bool passed = false;
  bool left_out = false;  // stopped by the time before the end, and kept out of the figures
  Kind kind = Kind::kAnalysed;
  std::size_t order = 0;  // its place among the journal's attempts
};

// The attempts of the sheet, in the order it prints them: by login, then by
// start, then as the journal has them. A journal of a million lines is
// sorted in runs of a bounded size kept in scratch files, merged as the
// sheet is printed, so that memory does not grow with the journal.
class AttemptSheet {
 public:
  AttemptSheet();
  ~AttemptSheet();
  AttemptSheet(const AttemptSheet&) = delete;
  AttemptSheet& operator=(const AttemptSheet&) = delete;

  // Attempts kept in memory before a sorted run goes to a scratch file.
  static std::size_t run_size;

  void add(Attempt&& t);
  // An interrupted line whose attempt was resumed: no row of its own.
  void drop(std::size_t order);
  std::size_t size() const { return added_ - dropped_.size(); }
  // Every row in order; once only.
  template <typename F>
  void each(F&& f) {
    Attempt t;
    start_merge();
    while (next(t)) f(static_cast<const Attempt&>(t));
  }

 private:
  void spill();
  void start_merge();
  bool next(Attempt& t);

  std::vector<Attempt> held_;
  std::vector<std::FILE*> runs_;
  std::unordered_set<std::size_t> dropped_;
  std::size_t added_ = 0;
  struct Head;
  std::vector<Head> heads_;
  std::size_t from_memory_ = 0;
  bool memory_only_ = false;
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
  std::string title;    // NOM.OPT's, else NOM.QST's; code page 437; may be empty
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

  std::size_t named = 0;        // lines that name an attempt, of any kind
  std::size_t cut_by_time = 0;  // stopped by the time with questions left blank at the end
  std::size_t outside = 0;      // lines of logins the member test refused
  std::set<int> local_offsets;  // of the machine's zone at the kept attempts' starts

  // What the caller sets before the read.
  bool keep_attempts = false;
  bool without_cut = false;  // attempts cut by the time left out of the figures
  std::function<bool(const std::string&)> member;  // the logins to read; all when empty

  AttemptSheet sheet;
  // The interrupted lines of each login and numero, and the most resumptions
  // any line of that attempt gives: an interrupted line is superseded by one
  // that took it up again, whatever their order in the journal.
  struct Pending {
    std::size_t order;
    int resumed;
    std::string version;
  };
  struct Resumption {
    int most_resumed = -1;
    std::vector<Pending> interrupted;
  };
  std::unordered_map<std::string, Resumption> open;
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

// Where a form writes: what it has made goes out whenever it passes a few
// pages, so that a sheet of a million rows is never held whole.
struct ReportSink {
  std::string text;
  std::function<void(std::string_view)> write;
  void pour() {
    if (text.size() >= 1 << 16) flush();
  }
  void flush() {
    write(text);
    text.clear();
  }
};

// What the teacher asked of the sheet besides the form.
struct SheetOptions {
  int scale = 20;            // the mark is out of this
  std::string group;         // the Unix group whose members' attempts are read, or ""
  bool without_cut = false;  // --sans-temps
};

// "ASTRO" or "ASTRO, groupe 4B": the test, and the class when one is chosen.
std::string test_heading(const std::string& base_name, const SheetOptions& options);

struct Summary {
  std::size_t low = 100, high = 0;
  double mean = 0, median = 0;
  std::array<std::size_t, kBins> bins{};
};

Summary summarise(const Analysis& a);

std::string other_version_name(const std::string& version);

std::string duration_text(int64_t seconds, bool hours);

// The words of the sheet, in UTF-8.
const char* verdict_word(const Attempt& t);
const char* outcome_text(const Attempt& t);
// Why an attempt stands apart on the sheet, or "".
std::string remark(const Attempt& t);
std::string number_or_dash(int n);

// The start in the machine's local time: "24/12/26 09:15" (short) or
// "2026-12-24 09:15:02"; with its offset ("+01:00") after it when offsets
// is set.
std::string start_text(const Attempt& t, bool short_form, bool offsets);

// Neither the typed name nor the login of a line carries the apostrophe the
// journal puts before a text a spreadsheet would take for a formula.
std::string unguarded(std::string_view field);

// A mark out of scale for good answers of questions: "16", "17,5", "3,71".
std::string mark_text(int good, int questions, int scale);

// The full name the accounts database gives a login: the first field of its
// GECOS, which a school's directory fills, in UTF-8; "" when there is none.
std::string account_name(const std::string& login);

// Reads the whole journal from file into a, for the questions of test: its
// header by the names of its columns (the older journals' 14 included), each
// line checked, then the figures of every question worked out. a.version and
// a.keep_attempts are the caller's to set first.
void analyse_journal(std::FILE* file, const std::vector<TestQuestion>& test, Analysis& a);

}  // namespace kiz
