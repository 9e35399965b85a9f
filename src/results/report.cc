#include "results/report.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bank/index_file.h"
#include "bank/question_text.h"
#include "core/screen.h"
#include "core/settings.h"
#include "files/files.h"
#include "files/fingerprint.h"
#include "files/privileges.h"
#include "files/text_stream.h"
#include "results/journal.h"
#include "terminal/charset.h"
#include "terminal/cp437.h"
#include "terminal/glyphs.h"

namespace kiz {

namespace {

constexpr int kMostQuestions = 70;
constexpr int kMostAnswers = 5;
constexpr int kBins = 10;
constexpr int kBarColumns = 50;
constexpr std::size_t kTextColumns = 35;
// Below this many attempts the two groups of 27 % hold two people or fewer
// and their difference says nothing; the correlation is no surer.
constexpr std::size_t kDiscriminationFrom = 10;
// No line the program writes comes near this; a longer one is not its own.
constexpr std::size_t kLongestRecord = 1 << 16;
constexpr unsigned char kBlock = 0xDB;  // █

const char* const kDamagedQuestions = "Erreur : Fichier .QST détérioré ou modifié."_cp;
const char* const kDamagedIndex =
    "Erreur : Fichier .INX détérioré, refaire la vérification (/V)."_cp;

struct TestQuestion {
  std::string text;  // the question line after its ";;", code page 437
  int answer_count = 0;
};

// The test as a candidate sees it: every question read through the index,
// with the same checks as the test run makes before its welcome screen.
std::optional<std::vector<TestQuestion>> read_test(const RunFiles& names, std::string& message,
                                                   std::string& version) {
  const std::string& question_name = names.question_name;
  const std::string& index_name = names.index_name;
  std::unique_ptr<TextStream> questions = TextStream::open(question_name, TextStream::Mode::kRead);
  if (!questions) {
    message = std::string(kCannotOpen) + " " + question_name;
    return std::nullopt;
  }
  std::unique_ptr<TextStream> index = TextStream::open(index_name, TextStream::Mode::kRead);
  if (!index) {
    message = std::string(kCannotOpen) + " " + index_name;
    return std::nullopt;
  }
  int32_t length = questions->length();
  std::optional<std::string> bytes = read_whole_file(*questions);
  if (!bytes) {
    message = std::string(kCannotOpen) + " " + question_name;
    return std::nullopt;
  }
  version = test_version(*bytes);
  std::optional<IndexHeader> header = read_index_header(*index);
  if (header && header->question_length != length) {
    message = kDamagedQuestions;
    return std::nullopt;
  }
  message = kDamagedIndex;
  if (!header || header->question_count < 1 || header->question_count > kMostQuestions)
    return std::nullopt;
  // Read as the test run reads it: a UTF-8 file is shown in code page 437.
  bool utf8 = is_utf8_file(*questions);
  std::optional<std::vector<IndexEntry>> entries =
      read_index_entries(*index, header->question_count, kMostAnswers);
  if (!entries) return std::nullopt;
  std::vector<TestQuestion> test;
  for (const IndexEntry& e : *entries) {
    if (e.offset < 0 || e.offset >= length || !entry_fits(*questions, e, utf8)) return std::nullopt;
    std::optional<std::string> line = read_question_at(*questions, e.offset, utf8);
    if (!line) return std::nullopt;
    std::string text = line->size() > 2 ? line->substr(2) : std::string();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    test.push_back({std::move(text), e.answer_count});
  }
  message.clear();
  return test;
}

// RFC 4180 records with ";" between the fields. A record that breaks the
// rules (a stray quote, an open quote at the end, a bare CR) still comes
// back whole, marked unsound, so that the next one starts where it should.
class CsvReader {
 public:
  // A spreadsheet that saved the journal may have put a byte-order mark
  // before its header; it is no part of the first field.
  explicit CsvReader(std::FILE* file) : file_(file) {
    int c1 = getc_unlocked(file_);
    if (c1 == 0xEF) {
      int c2 = getc_unlocked(file_);
      if (c2 == 0xBB) {
        int c3 = getc_unlocked(file_);
        if (c3 == 0xBF) return;
        if (c3 != EOF) ungetc(c3, file_);
      }
      // Not a mark: the file is read from its start again.
      std::rewind(file_);
      return;
    }
    if (c1 != EOF) ungetc(c1, file_);
  }

  bool next(std::vector<std::string>& fields, bool& sound) {
    fields.clear();
    sound = true;
    int c = getc_unlocked(file_);
    if (c == EOF) return false;
    std::string field;
    bool in_quotes = false;
    bool was_quoted = false;
    std::size_t length = 0;
    for (;; c = getc_unlocked(file_)) {
      if (++length > kLongestRecord) {
        sound = false;
        while (c != EOF && c != '\n') c = getc_unlocked(file_);
        fields.push_back(std::move(field));
        return true;
      }
      if (c == EOF) {
        if (in_quotes) sound = false;
        fields.push_back(std::move(field));
        return true;
      }
      if (in_quotes) {
        if (c != '"') {
          field.push_back(static_cast<char>(c));
          continue;
        }
        int after = getc_unlocked(file_);
        if (after == '"') {
          field.push_back('"');
          continue;
        }
        in_quotes = false;
        if (after == EOF) {
          fields.push_back(std::move(field));
          return true;
        }
        c = after;  // judged below as the character after the field
      }
      if (c == ';') {
        fields.push_back(std::move(field));
        field.clear();
        was_quoted = false;
      } else if (c == '\n' || c == '\r') {
        if (c == '\r') {
          int after = getc_unlocked(file_);
          if (after != '\n') {
            sound = false;
            if (after != EOF) ungetc(after, file_);
          }
        }
        fields.push_back(std::move(field));
        return true;
      } else if (c == '"' && field.empty() && !was_quoted) {
        in_quotes = true;
        was_quoted = true;
      } else {
        if (c == '"' || was_quoted) sound = false;
        field.push_back(static_cast<char>(c));
      }
    }
  }

 private:
  std::FILE* file_;
};

// A whole number of digits only, within its bounds.
bool read_number(std::string_view text, int low, int high, int& value) {
  if (text.empty() || text.size() > 3) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= low && value <= high;
}

// "2026-12-24T09:15:02+01:00"
bool looks_like_time(std::string_view t) {
  if (t.size() != 25) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    bool digit = t[i] >= '0' && t[i] <= '9';
    switch (i) {
      case 4:
      case 7:
        if (t[i] != '-') return false;
        break;
      case 10:
        if (t[i] != 'T') return false;
        break;
      case 13:
      case 16:
      case 22:
        if (t[i] != ':') return false;
        break;
      case 19:
        if (t[i] != '+' && t[i] != '-') return false;
        break;
      default:
        if (!digit) return false;
    }
  }
  return true;
}

// One answer as stored for the statistics: the choice in the low bits, the
// doubt in bit 3.
constexpr uint8_t kDoubtBit = 8;

bool read_answers(std::string_view text, std::size_t count, std::vector<uint8_t>& into) {
  into.clear();
  std::size_t start = 0;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = text.substr(at, end - at);
    bool doubtful = !item.empty() && item.back() == '?';
    if (doubtful) item.remove_suffix(1);
    if (item.size() != 1 || item[0] < '0' || item[0] > '0' + kMostAnswers) break;
    into.push_back(static_cast<uint8_t>((item[0] - '0') | (doubtful ? kDoubtBit : 0)));
    at = end + 1;
  }
  bool whole = into.size() - start == count && at == text.size() + 1;
  if (!whole) into.resize(start);
  return whole;
}

enum Field {
  kStarted,
  kEnded,
  kUser,
  kHost,
  kTerminal,
  kNumber,
  kOutcome,
  kQuestions,
  kGood,
  kScore,
  kPassMark,
  kVerdict,
  kName,
  kAnswers,
};

// The fourteen columns of the first journals, which every line has.
constexpr std::size_t kFirstFields = 14;
constexpr const char* kFirstHeader =
    "debut;fin;utilisateur;machine;terminal;numero;issue;questions;bonnes;score;seuil;verdict;"
    "nom;reponses";

// Where the columns that came after the first fourteen stand: the header
// says, and without one they follow in the order runs write them.
struct Columns {
  std::size_t count = kFirstFields + 3;
  std::size_t minutes = kFirstFields;
  std::size_t version = kFirstFields + 1;
  std::size_t resumed = kFirstFields + 2;
};

// The header: the fourteen names of the first journals, then any names of
// columns added since.
bool read_header(const std::vector<std::string>& fields, Columns& columns) {
  static const std::string first = kFirstHeader;
  if (fields.size() < kFirstFields || fields[0] != "debut") return false;
  std::string joined;
  for (std::size_t i = 0; i < kFirstFields; ++i) {
    if (i > 0) joined.push_back(';');
    joined += fields[i];
  }
  if (joined != first) return false;
  // A journal begun before the columns were added gets lines with them all
  // the same, in the order runs write them.
  Columns found;
  if (fields.size() == kFirstFields) {
    columns = found;
    return true;
  }
  found.count = fields.size();
  found.minutes = found.version = found.resumed = fields.size();
  for (std::size_t i = kFirstFields; i < fields.size(); ++i) {
    const std::string& f = fields[i];
    if (f.empty() || f.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") != std::string::npos)
      return false;
    if (f == "minutes") found.minutes = i;
    if (f == "version") found.version = i;
    if (f == "reprises") found.resumed = i;
  }
  columns = found;
  return true;
}

// Text from the journal, which anyone who may add a line may have written:
// valid UTF-8 without control characters, each fault a '?'.
std::string clean_utf8(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    std::size_t length = b < 0x80         ? 1
                         : (b >> 5) == 6  ? 2
                         : (b >> 4) == 14 ? 3
                         : (b >> 3) == 30 ? 4
                                          : 0;
    char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    bool sound = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; sound && k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) sound = false;
      c = (c << 6) | (next & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (sound && (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
      sound = false;
    if (!sound) {
      out.push_back('?');
      ++i;
      continue;
    }
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029) {
      out.push_back('?');
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

// The same as code page 437 for the text report: what the code page lacks,
// and its pictures of the control bytes, are '?'.
std::string shown_cp437(std::string_view text) {
  std::string clean = clean_utf8(text);
  std::string out;
  std::size_t i = 0;
  while (i < clean.size()) {
    auto b = static_cast<unsigned char>(clean[i]);
    std::size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
    char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (clean[i + k] & 0x3F);
    int cp = unicode_to_cp437(c);
    out.push_back(cp < 0x20 || cp == 0x7F ? '?' : static_cast<char>(cp));
    i += length;
  }
  return out;
}

// "2026-12-24T09:15:02+01:00" as seconds since 1970 (UTC).
int64_t utc_seconds(std::string_view t) {
  auto n = [&](std::size_t at, std::size_t length) {
    int64_t v = 0;
    for (std::size_t i = at; i < at + length; ++i) v = v * 10 + (t[i] - '0');
    return v;
  };
  int64_t y = n(0, 4), m = n(5, 2), d = n(8, 2);
  // Days from the civil date (H. Hinnant's algorithm).
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t days = era * 146097 + doe - 719468;
  int64_t offset = (n(20, 2) * 60 + n(23, 2)) * 60 * (t[19] == '-' ? -1 : 1);
  return days * 86400 + n(11, 2) * 3600 + n(14, 2) * 60 + n(17, 2) - offset;
}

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

const char* const kNoVersion = "";

void supersede(Analysis& a, const std::string& key) {
  auto it = a.open.find(key);
  if (it == a.open.end()) return;
  const std::string& version = it->second.second;
  if (version == a.version) {
    --a.interrupted;
  } else {
    --a.other_version;
    if (--a.other_versions[version] == 0) a.other_versions.erase(version);
  }
  if (a.keep_attempts) a.sheet[it->second.first].superseded = true;
  a.open.erase(it);
}

void take_record(const std::vector<std::string>& f, const Columns& columns,
                 const std::vector<TestQuestion>& test, std::vector<uint8_t>& answers,
                 Analysis& a) {
  int questions = 0, good = 0, score = 0, pass_mark = 0, minutes = -1, resumed = -1;
  bool extended = f.size() == columns.count && columns.count > kFirstFields;
  bool sound = (f.size() == kFirstFields || extended) && looks_like_time(f[kStarted]) &&
               looks_like_time(f[kEnded]) && !f[kUser].empty() &&
               read_number(f[kQuestions], 1, kMostQuestions, questions) &&
               read_number(f[kGood], 0, questions, good) && read_number(f[kScore], 0, 100, score) &&
               read_number(f[kPassMark], 1, 100, pass_mark);
  std::string version;
  if (sound && extended) {
    auto column = [&](std::size_t at) -> std::string_view {
      return at < f.size() ? std::string_view(f[at]) : std::string_view();
    };
    if (!column(columns.minutes).empty() && !read_number(column(columns.minutes), 0, 999, minutes))
      sound = false;
    if (!column(columns.resumed).empty() && !read_number(column(columns.resumed), 0, 999, resumed))
      sound = false;
    version = column(columns.version);
  }
  const std::string& outcome = f.size() > kOutcome ? f[kOutcome] : std::string();
  const std::string& verdict = f.size() > kVerdict ? f[kVerdict] : std::string();
  bool interrupted = outcome == "interrompu";
  bool ended = outcome == "confirme" || outcome == "temps";
  bool verdict_fits = interrupted ? verdict.empty() : (verdict == "reussi" || verdict == "echoue");
  if (!sound || (!interrupted && !ended) || !verdict_fits ||
      !read_answers(f[kAnswers], static_cast<std::size_t>(questions), answers)) {
    ++a.damaged;
    return;
  }
  a.users.insert(f[kUser]);

  // The figures of a finished attempt as the run works them out, from its
  // answers: 1 is the good one whatever the key. An interrupted line holds
  // the score at its last answer, which may count a letter not yet
  // recorded, and is not weighed.
  int counted = 0;
  for (uint8_t answer : answers) counted += (answer & ~kDoubtBit) == 1;
  float exact = static_cast<float>(counted * 10) / static_cast<float>(questions) * 10.0f;
  bool passed = !(static_cast<float>(pass_mark) > exact);
  bool coherent = interrupted || (counted == good && shown_score(exact) == score &&
                                  (verdict == "reussi") == passed);

  bool fits = static_cast<std::size_t>(questions) == test.size();
  for (std::size_t q = 0; fits && q < test.size(); ++q)
    if ((answers[q] & ~kDoubtBit) > test[q].answer_count) fits = false;
  // A line says which version of the question file it was taken on; one
  // from before the journal did is taken for this version when it fits.
  bool current = version.empty() ? fits : version == a.version;
  if (current && !fits) coherent = false;

  Kind kind = !coherent     ? Kind::kIncoherent
              : !current    ? Kind::kOtherVersion
              : interrupted ? Kind::kInterrupted
                            : Kind::kAnalysed;
  // Only an interrupted line can be resumed, and only a resumed one resumes.
  std::string key;
  if (interrupted || resumed > 0) key = f[kUser] + '\n' + f[kNumber];
  if (resumed > 0) supersede(a, key);

  if (a.keep_attempts) {
    Attempt t;
    t.user = f[kUser];
    t.name = f[kName];
    t.number = f[kNumber];
    t.started = f[kStarted];
    t.version = version;
    t.start_utc = utc_seconds(f[kStarted]);
    int64_t end = utc_seconds(f[kEnded]);
    if (end >= t.start_utc) t.duration = end - t.start_utc;
    t.outcome = outcome;
    t.good = interrupted ? good : counted;
    t.score = interrupted ? score : shown_score(exact);
    t.pass_mark = pass_mark;
    t.minutes = minutes;
    t.resumed = resumed;
    t.passed = !interrupted && passed;
    t.kind = kind;
    a.sheet.push_back(std::move(t));
  }
  std::size_t at = a.keep_attempts ? a.sheet.size() - 1 : 0;

  switch (kind) {
    case Kind::kIncoherent:
      a.incoherent.emplace_back(f[kUser], f[kNumber]);
      return;
    case Kind::kOtherVersion:
      ++a.other_version;
      ++a.other_versions[version.empty() ? kNoVersion : version];
      if (interrupted) a.open[key] = {at, version.empty() ? kNoVersion : version};
      return;
    case Kind::kInterrupted:
      ++a.interrupted;
      a.open[key] = {at, a.version};
      return;
    case Kind::kAnalysed:
      break;
  }
  ++a.attempts;
  if (version.empty()) ++a.unversioned;
  ++(outcome == "confirme" ? a.confirmed : a.timed_out);
  PassMark& mark = a.pass_marks[pass_mark];
  ++mark.attempts;
  if (passed) {
    ++a.passed;
    ++mark.passed;
  }
  ++a.by_score[static_cast<std::size_t>(score)];
  ++a.by_good[static_cast<std::size_t>(counted)];
  for (std::size_t q = 0; q < test.size(); ++q) {
    QuestionFigures& figures = a.questions[q];
    uint8_t answer = answers[q];
    ++figures.chosen[answer & ~kDoubtBit];
    if (answer & kDoubtBit) ++figures.doubtful;
    if ((answer & ~kDoubtBit) == 1) ++figures.good_at[static_cast<std::size_t>(counted)];
  }
}

// The discrimination D of every question: the share of good answers among
// the 27 % of the attempts with the most good answers, less that among the
// 27 % with the fewest. The attempts tied at the edge of a group share its
// last places: each of them counts for the same fraction of an attempt, so
// that D never depends on the order of the journal's lines. Beside it, r:
// the correlation of the question (1 right, 0 not) with the number of good
// answers on the other questions, which the question itself does not swell.
void weigh_questions(Analysis& a) {
  std::size_t n = a.attempts;
  if (n < kDiscriminationFrom) return;
  a.group = (27 * n * 2 + 100) / 200;
  std::size_t levels = a.by_good.size();
  std::vector<double> lower(levels), upper(levels);
  double left = static_cast<double>(a.group);
  for (std::size_t t = 0; t < levels && left > 0; ++t) {
    if (a.by_good[t] == 0) continue;
    double take = std::min(left, static_cast<double>(a.by_good[t]));
    lower[t] = take / static_cast<double>(a.by_good[t]);
    left -= take;
  }
  left = static_cast<double>(a.group);
  for (std::size_t t = levels; t-- > 0 && left > 0;) {
    if (a.by_good[t] == 0) continue;
    double take = std::min(left, static_cast<double>(a.by_good[t]));
    upper[t] = take / static_cast<double>(a.by_good[t]);
    left -= take;
  }
  int64_t sum_t = 0, sum_tt = 0;
  for (std::size_t t = 0; t < levels; ++t) {
    auto count = static_cast<int64_t>(a.by_good[t]);
    sum_t += count * static_cast<int64_t>(t);
    sum_tt += count * static_cast<int64_t>(t * t);
  }
  auto whole = static_cast<int64_t>(n);
  for (QuestionFigures& q : a.questions) {
    double high = 0, low = 0;
    int64_t x = 0, xt = 0;
    for (std::size_t t = 0; t < levels; ++t) {
      auto good = static_cast<double>(q.good_at[t]);
      high += upper[t] * good;
      low += lower[t] * good;
      x += static_cast<int64_t>(q.good_at[t]);
      xt += static_cast<int64_t>(q.good_at[t] * t);
    }
    q.d = (high - low) / static_cast<double>(a.group);
    // The rest R = T - x of each attempt: sums of R, R squared and x R.
    int64_t r_sum = sum_t - x;
    int64_t rr_sum = sum_tt - 2 * xt + x;
    int64_t xr_sum = xt - x;
    int64_t x_spread = whole * x - x * x;
    int64_t r_spread = whole * rr_sum - r_sum * r_sum;
    if (x_spread > 0 && r_spread > 0)
      q.r = static_cast<double>(whole * xr_sum - x * r_sum) /
            std::sqrt(static_cast<double>(x_spread) * static_cast<double>(r_spread));
  }
}

// Whole percent, halves up.
int percent(std::size_t part, std::size_t whole) {
  if (whole == 0) return 0;
  return static_cast<int>((200 * part + whole) / (2 * whole));
}

// A number with a decimal comma: the given decimals, or none when the value
// is whole.
std::string french(double value, int decimals, bool keep_zeros) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s = text;
  if (!keep_zeros && s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  std::replace(s.begin(), s.end(), '.', ',');
  if (s == "-0" || s == "-0,00") s.erase(0, 1);
  return s;
}

std::string two_decimals(const std::optional<double>& v, const char* none) {
  return v ? french(*v, 2, true) : std::string(none);
}

// A question whose D is below this is weak (Ebel's guidance); the margin
// keeps a D of exactly 0,20 from falling under it through rounding.
constexpr double kWeakD = 0.20 - 1e-9;

// Why a question is worth rewriting; none when it behaves. In code page 437.
std::vector<std::string> review_reasons(const Analysis& a, const QuestionFigures& q,
                                        int answer_count) {
  std::vector<std::string> reasons;
  if (a.attempts == 0) return reasons;
  std::vector<int> rivals;
  for (int k = 2; k <= answer_count; ++k)
    if (q.chosen[k] > q.chosen[1]) rivals.push_back(k);
  if (!rivals.empty()) {
    std::string list;
    for (std::size_t i = 0; i < rivals.size(); ++i) {
      if (i > 0) list += i + 1 == rivals.size() ? " et " : ", ";
      list += std::to_string(rivals[i]);
    }
    reasons.push_back(rivals.size() == 1
                          ? "la réponse "_cp + list + " est plus choisie que la bonne"_cp
                          : "les réponses "_cp + list + " sont plus choisies que la bonne"_cp);
  }
  if (q.d && *q.d < -1e-9) {
    reasons.push_back("discrimination négative"_cp);
  } else if (q.d && *q.d < kWeakD) {
    reasons.push_back("discrimination faible (D sous 0,20)"_cp);
  }
  // Weighed on the exact shares, not on the rounded figures shown.
  if (q.chosen[1] * 100 < a.attempts * 20)
    reasons.push_back("trop difficile : moins de 20 % de bonnes réponses"_cp);
  if (q.chosen[1] * 100 > a.attempts * 95)
    reasons.push_back("trop facile : plus de 95 % de bonnes réponses"_cp);
  if (q.doubtful * 100 > a.attempts * 30)
    reasons.push_back("marquée douteuse par plus de 30 % des candidats"_cp);
  return reasons;
}

// French takes the singular for 0 and 1.
std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n <= 1 ? one : many);
}

void add(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void add(std::string& out, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n > 0) out.append(text, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1));
}

struct Summary {
  std::size_t low = 100, high = 0;
  double mean = 0, median = 0;
  std::array<std::size_t, kBins> bins{};
};

Summary summarise(const Analysis& a) {
  Summary s;
  if (a.attempts == 0) return s;
  std::size_t sum = 0;
  for (std::size_t score = 0; score <= 100; ++score) {
    if (a.by_score[score] == 0) continue;
    s.low = std::min(s.low, score);
    s.high = std::max(s.high, score);
    sum += score * a.by_score[score];
    s.bins[std::min<std::size_t>(score / 10, kBins - 1)] += a.by_score[score];
  }
  s.mean = static_cast<double>(sum) / static_cast<double>(a.attempts);
  // The median from the counts of each score: the middle one, or the mean
  // of the two middle ones.
  auto nth = [&](std::size_t k) {
    std::size_t seen = 0;
    for (int score = 0; score <= 100; ++score) {
      seen += a.by_score[score];
      if (seen > k) return score;
    }
    return 100;
  };
  s.median = (nth((a.attempts - 1) / 2) + nth(a.attempts / 2)) / 2.0;
  return s;
}

std::string other_version_name(const std::string& version) {
  return version.empty() ? std::string("sans version") : "version " + version;
}

void text_report(const std::string& base_name, const std::vector<TestQuestion>& test,
                 const Analysis& a, std::string& out) {
  add(out, "Rapport du test %s : %s, version %s\n", base_name.c_str(),
      plural(test.size(), "question", "questions").c_str(), a.version.c_str());
  add(out, "Journal %s : %s\n\n", journal_name(base_name).c_str(),
      plural(a.lines, "ligne", "lignes").c_str());

  add(out, "%s", "Tentatives analysées : "_cp);
  add(out, "%zu (%zu %s par le candidat, %zu %s par le temps)\n", a.attempts, a.confirmed,
      a.confirmed <= 1 ? "confirmée"_cp : "confirmées"_cp, a.timed_out,
      a.timed_out <= 1 ? "arrêtée"_cp : "arrêtées"_cp);
  if (a.unversioned > 0)
    add(out, "%s\n",
        plural(a.unversioned, "tentative sans version, prise pour la version actuelle",
               "tentatives sans version, prises pour la version actuelle")
            .c_str());
  if (a.interrupted > 0)
    add(out, "%s\n",
        plural(a.interrupted, "tentative interrompue", "tentatives interrompues").c_str());
  if (a.other_version > 0) {
    add(out, "%s\n",
        plural(a.other_version, "ligne d'une autre version du test",
               "lignes d'une autre version du test")
            .c_str());
    for (const auto& [version, count] : a.other_versions)
      out += "  " + shown_cp437(other_version_name(version)) + " : " +
             plural(count, "ligne", "lignes") + "\n";
  }
  if (!a.incoherent.empty()) {
    add(out, "%s\n",
        plural(a.incoherent.size(),
               "ligne incohérente ignorée (score ou verdict contraire aux réponses) :"_cp,
               "lignes incohérentes ignorées (score ou verdict contraire aux réponses) :"_cp)
            .c_str());
    for (const auto& [user, number] : a.incoherent)
      out += "  " + shown_cp437(user) + ", " + "numéro "_cp + shown_cp437(number) + "\n";
  }
  if (a.damaged > 0)
    add(out, "%s\n",
        plural(a.damaged, "ligne illisible ignorée"_cp, "lignes illisibles ignorées"_cp).c_str());
  add(out, "Utilisateurs distincts : %zu\n", a.users.size());
  if (a.attempts == 0) {
    add(out, "\n%s\n", "Aucune tentative à analyser."_cp);
    return;
  }

  Summary s = summarise(a);
  add(out, "%s%zu sur %zu, soit %d %%\n", "Réussite : "_cp, a.passed, a.attempts,
      percent(a.passed, a.attempts));
  // Attempts taken with different pass marks do not pass alike.
  if (a.pass_marks.size() > 1)
    for (auto it = a.pass_marks.rbegin(); it != a.pass_marks.rend(); ++it)
      add(out, "  au seuil de %d %% : %zu sur %zu, soit %d %%\n", it->first, it->second.passed,
          it->second.attempts, percent(it->second.passed, it->second.attempts));
  add(out, "%s%s ; %s%s ; minimum %zu ; maximum %zu\n", "Scores : moyenne ",
      french(s.mean, 1, false).c_str(), "médiane "_cp, french(s.median, 1, false).c_str(), s.low,
      s.high);

  std::size_t most = *std::max_element(s.bins.begin(), s.bins.end());
  add(out, "\n%s\n", "Répartition des scores"_cp);
  for (int b = 0; b < kBins; ++b) {
    // Scaled to the fullest bin, halves up; a bin that holds anyone shows.
    std::size_t width = (s.bins[b] * kBarColumns * 2 + most) / (2 * most);
    if (s.bins[b] > 0 && width == 0) width = 1;
    add(out, "  %3d-%-3d %s%s %zu\n", b * 10, b == kBins - 1 ? 100 : b * 10 + 9, "│"_cp,
        std::string(width, static_cast<char>(kBlock)).c_str(), s.bins[b]);
  }

  add(out, "\n%s\n",
      "Questions (facilité : part des bonnes réponses ; D : discrimination entre"_cp);
  add(out, "%s\n", "les 27 % de tentatives aux meilleurs scores et les 27 % aux plus bas ;");
  if (a.group > 0) {
    add(out, "%s%zu%s\n", "r : corrélation avec le score des autres questions ; D et r sur "_cp,
        a.attempts, " tentatives)");
  } else {
    add(out, "%s\n%s%zu)\n", "r : corrélation avec le score des autres questions ;"_cp,
        "D et r à partir de 10 tentatives, il y en a "_cp, a.attempts);
  }
  add(out, "%s  %-35s %8s %5s %5s %8s %9s\n", "N°"_cp, "Question", "Facilité"_cp, "D", "r",
      "Douteuse", "Sans rép."_cp);
  for (std::size_t q = 0; q < test.size(); ++q) {
    const QuestionFigures& f = a.questions[q];
    std::string text = test[q].text.substr(0, kTextColumns);
    std::string facility = std::to_string(percent(f.chosen[1], a.attempts)) + " %";
    std::string doubt = std::to_string(percent(f.doubtful, a.attempts)) + " %";
    std::string blank = std::to_string(percent(f.chosen[0], a.attempts)) + " %";
    add(out, "%2zu  %-35s %8s %5s %5s %8s %9s\n", q + 1, text.c_str(), facility.c_str(),
        two_decimals(f.d, "-").c_str(), two_decimals(f.r, "-").c_str(), doubt.c_str(),
        blank.c_str());
    std::string choices;
    for (int k = 1; k <= test[q].answer_count; ++k)
      choices += "  " + std::to_string(k) + ") " + std::to_string(f.chosen[k]);
    add(out, "    choix :%s\n", choices.c_str());
    std::vector<std::string> reasons = review_reasons(a, f, test[q].answer_count);
    for (std::size_t r = 0; r < reasons.size(); ++r)
      add(out, "    %s%s\n", r == 0 ? "à revoir : "_cp : "           ", reasons[r].c_str());
  }
}

// A field a spreadsheet takes as text: one that starts like a formula gets
// an apostrophe before it, which the spreadsheet shows as nothing.
std::string text_cell(std::string_view text) { return text_field(clean_utf8(text)); }

// The mark that tells a spreadsheet the file is UTF-8.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

void csv_line(const std::vector<std::string>& fields, std::string& out) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back(';');
    out += fields[i];
  }
  out += "\r\n";
}

void csv_report(const std::vector<TestQuestion>& test, const Analysis& a, std::string& out) {
  out += kByteOrderMark;
  out +=
      "question;texte;facilite;discrimination;correlation;douteuses;sans_reponse;choix1;choix2;"
      "choix3;choix4;choix5\r\n";
  bool any = a.attempts > 0;
  for (std::size_t q = 0; q < test.size(); ++q) {
    const QuestionFigures& f = a.questions[q];
    std::vector<std::string> fields;
    fields.push_back(std::to_string(q + 1));
    fields.push_back(text_cell(cp437_to_utf8(test[q].text)));
    fields.push_back(any ? std::to_string(percent(f.chosen[1], a.attempts)) : std::string());
    fields.push_back(two_decimals(f.d, ""));
    fields.push_back(two_decimals(f.r, ""));
    fields.push_back(any ? std::to_string(percent(f.doubtful, a.attempts)) : std::string());
    fields.push_back(any ? std::to_string(percent(f.chosen[0], a.attempts)) : std::string());
    for (int k = 1; k <= kMostAnswers; ++k)
      fields.push_back(k <= test[q].answer_count ? std::to_string(f.chosen[k]) : std::string());
    csv_line(fields, out);
  }
}

// The sheet's attempts: every line that names one but an interrupted line
// whose attempt was resumed, by login, then by start, then as the journal
// has them.
std::vector<const Attempt*> sheet_order(const Analysis& a) {
  std::vector<const Attempt*> rows;
  for (const Attempt& t : a.sheet)
    if (!t.superseded) rows.push_back(&t);
  std::stable_sort(rows.begin(), rows.end(), [](const Attempt* x, const Attempt* y) {
    if (x->user != y->user) return x->user < y->user;
    return x->start_utc < y->start_utc;
  });
  return rows;
}

std::string duration_text(int64_t seconds, bool hours) {
  if (seconds < 0) return hours ? std::string() : std::string("-");
  char text[32];
  if (hours) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

// The words of the sheet, in UTF-8.
const char* verdict_word(const Attempt& t) {
  if (t.outcome == "interrompu") return "";
  return t.passed ? "réussi" : "échoué";
}
const char* outcome_text(const Attempt& t) {
  if (t.outcome == "confirme") return "confirmé";
  return t.outcome.c_str();
}
std::string remark(const Attempt& t) {
  switch (t.kind) {
    case Kind::kIncoherent:
      return "ligne incohérente : score et verdict refaits d'après les réponses";
    case Kind::kOtherVersion:
      return "autre version du test (" + other_version_name(t.version) + ")";
    case Kind::kInterrupted:
    case Kind::kAnalysed:
      break;
  }
  return "";
}
std::string number_or_dash(int n) { return n < 0 ? std::string("-") : std::to_string(n); }

// "2026-12-24 09:15", the local time the line gives.
std::string start_text(const std::string& started, bool seconds) {
  return started.substr(0, 10) + " " + started.substr(11, seconds ? 8 : 5);
}

// A text cut or padded to a width of code page 437 characters.
std::string cell_text(const std::string& utf8, std::size_t width) {
  std::string cp = shown_cp437(utf8);
  if (cp.size() > width) cp.resize(width);
  cp.append(width - cp.size(), ' ');
  return cp;
}

void candidates_text(const std::string& base_name, const Analysis& a, std::string& out) {
  std::vector<const Attempt*> rows = sheet_order(a);
  add(out, "Candidats du test %s : %s\n\n", base_name.c_str(),
      plural(rows.size(), "tentative", "tentatives").c_str());
  add(out, "%-10s %-10s %-16s %6s %4s %5s %-7s %-10s%4s\n", "Compte", "Nom", "Début"_cp, "Durée"_cp,
      "Min.", "Score", "Verdict", "Issue", "Rep.");
  for (const Attempt* t : rows) {
    std::string score = std::to_string(t->score) + " %";
    add(out, "%s %s %s %6s %4s %5s %-7s %-10s%4s\n", cell_text(t->user, 10).c_str(),
        cell_text(t->name, 10).c_str(), start_text(t->started, false).c_str(),
        duration_text(t->duration, false).c_str(), number_or_dash(t->minutes).c_str(),
        score.c_str(), shown_cp437(verdict_word(*t)).c_str(), shown_cp437(outcome_text(*t)).c_str(),
        number_or_dash(t->resumed).c_str());
    std::string note = remark(*t);
    if (!note.empty()) add(out, "  %s\n", shown_cp437(note).c_str());
  }
}

void candidates_csv(const Analysis& a, std::string& out) {
  out += kByteOrderMark;
  out += "utilisateur;nom;debut;duree;minutes;score;verdict;issue;reprises;numero;remarque\r\n";
  for (const Attempt* t : sheet_order(a)) {
    csv_line({text_cell(t->user), text_cell(t->name), start_text(t->started, true),
              duration_text(t->duration, true), t->minutes < 0 ? "" : std::to_string(t->minutes),
              std::to_string(t->score), verdict_word(*t), outcome_text(*t),
              t->resumed < 0 ? "" : std::to_string(t->resumed), text_cell(t->number),
              csv_field(remark(*t))},
             out);
  }
}

// Text for HTML: the five characters that mean something there escaped.
std::string html_text(std::string_view utf8) {
  std::string out;
  for (char c : clean_utf8(utf8)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// A question's tab is a blank, as on the screens.
std::string html_cp(std::string_view cp437) {
  std::string text(cp437);
  std::replace(text.begin(), text.end(), '\t', ' ');
  return html_text(cp437_to_utf8(text));
}

// The page prints on A4 and needs nothing beyond itself: no script, no
// font, no picture to fetch; the policy says so to the browser too.
constexpr const char* kHtmlHead =
    "<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "style-src 'unsafe-inline'\">\n";
constexpr const char* kHtmlStyle =
    "<style>\n"
    "@page { size: A4; margin: 15mm; }\n"
    "body { font-family: sans-serif; font-size: 10pt; color: #000; margin: 0 auto; "
    "max-width: 180mm; }\n"
    "h1 { font-size: 16pt; } h2 { font-size: 13pt; margin-top: 1.5em; }\n"
    "table { border-collapse: collapse; width: 100%; }\n"
    "th, td { border: 1px solid #999; padding: 2px 4px; text-align: left; vertical-align: top; "
    "}\n"
    "td.n { text-align: right; white-space: nowrap; }\n"
    "tr { break-inside: avoid; page-break-inside: avoid; }\n"
    "thead { display: table-header-group; }\n"
    ".revoir { background: #fff3c4; }\n"
    ".raison { font-weight: bold; color: #a00000; }\n"
    ".note { color: #a00000; }\n"
    "section.candidats { break-before: page; page-break-before: always; }\n"
    "svg { width: 100%; max-width: 170mm; height: auto; }\n"
    "</style>\n";

void html_histogram(const Summary& s, std::string& out) {
  std::size_t most = std::max<std::size_t>(1, *std::max_element(s.bins.begin(), s.bins.end()));
  constexpr int kWidth = 600, kHeight = 220, kBase = 190, kTop = 20, kBar = 50, kStep = 58;
  add(out,
      "<svg viewBox=\"0 0 %d %d\" role=\"img\" "
      "aria-label=\"%s\">\n",
      kWidth, kHeight, "Répartition des scores");
  add(out, "<line x1=\"10\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#000\"/>\n", kBase, kWidth - 10,
      kBase);
  for (int b = 0; b < kBins; ++b) {
    int height = static_cast<int>(s.bins[b] * (kBase - kTop) / most);
    int x = 15 + b * kStep;
    if (s.bins[b] > 0 && height == 0) height = 1;
    add(out, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#4a6fa5\"/>\n", x,
        kBase - height, kBar, height);
    add(out,
        "<text x=\"%d\" y=\"%d\" font-size=\"12\" text-anchor=\"middle\">%zu</text>\n"
        "<text x=\"%d\" y=\"%d\" font-size=\"11\" text-anchor=\"middle\">%d-%d</text>\n",
        x + kBar / 2, kBase - height - 4, s.bins[b], x + kBar / 2, kBase + 15, b * 10,
        b == kBins - 1 ? 100 : b * 10 + 9);
  }
  out += "</svg>\n";
}

void html_report(const std::string& base_name, const std::vector<TestQuestion>& test,
                 const Analysis& a, std::string& out) {
  std::string base = html_text(base_name);
  out += kHtmlHead;
  add(out, "<title>Rapport du test %s</title>\n", base.c_str());
  out += kHtmlStyle;
  out += "</head>\n<body>\n";
  add(out, "<h1>Rapport du test %s</h1>\n", base.c_str());
  add(out, "<p>%s, version %s. Journal %s : %s.</p>\n",
      plural(test.size(), "question", "questions").c_str(), html_text(a.version).c_str(),
      html_text(journal_name(base_name)).c_str(), plural(a.lines, "ligne", "lignes").c_str());

  out += "<h2>Résumé</h2>\n<ul>\n";
  add(out,
      "<li>Tentatives analysées : %zu (%zu confirmées par le candidat, %zu arrêtées par le "
      "temps)</li>\n",
      a.attempts, a.confirmed, a.timed_out);
  if (a.unversioned > 0)
    add(out, "<li>Tentatives sans version, prises pour la version actuelle : %zu</li>\n",
        a.unversioned);
  if (a.interrupted > 0) add(out, "<li>Tentatives interrompues : %zu</li>\n", a.interrupted);
  if (a.other_version > 0) {
    add(out, "<li>Lignes d'une autre version du test : %zu<ul>\n", a.other_version);
    for (const auto& [version, count] : a.other_versions)
      out += "<li>" + html_text(other_version_name(version)) + " : " + std::to_string(count) +
             "</li>\n";
    out += "</ul></li>\n";
  }
  if (!a.incoherent.empty()) {
    add(out,
        "<li class=\"note\">Lignes incohérentes ignorées (score ou verdict contraire aux "
        "réponses) : %zu<ul>\n",
        a.incoherent.size());
    for (const auto& [user, number] : a.incoherent)
      out += "<li>" + html_text(user) + ", numéro " + html_text(number) + "</li>\n";
    out += "</ul></li>\n";
  }
  if (a.damaged > 0) add(out, "<li>Lignes illisibles ignorées : %zu</li>\n", a.damaged);
  add(out, "<li>Utilisateurs distincts : %zu</li>\n", a.users.size());
  Summary s = summarise(a);
  if (a.attempts > 0) {
    add(out, "<li>Réussite : %zu sur %zu, soit %d %%", a.passed, a.attempts,
        percent(a.passed, a.attempts));
    if (a.pass_marks.size() > 1) {
      out += "<ul>\n";
      for (auto it = a.pass_marks.rbegin(); it != a.pass_marks.rend(); ++it)
        add(out, "<li>au seuil de %d %% : %zu sur %zu, soit %d %%</li>\n", it->first,
            it->second.passed, it->second.attempts,
            percent(it->second.passed, it->second.attempts));
      out += "</ul>";
    }
    out += "</li>\n";
    add(out, "<li>Scores : moyenne %s ; médiane %s ; minimum %zu ; maximum %zu</li>\n",
        french(s.mean, 1, false).c_str(), french(s.median, 1, false).c_str(), s.low, s.high);
  }
  out += "</ul>\n";

  if (a.attempts > 0) {
    out += "<h2>Répartition des scores</h2>\n";
    html_histogram(s, out);

    out += "<h2>Questions</h2>\n";
    add(out,
        "<p>Facilité : part des bonnes réponses ; D : discrimination entre les 27 %% de "
        "tentatives aux meilleurs scores et les 27 %% aux plus bas ; r : corrélation avec le "
        "score des autres questions ; %s.</p>\n",
        a.group > 0 ? ("D et r sur " + std::to_string(a.attempts) + " tentatives").c_str()
                    : ("D et r dès 10 tentatives, ici " + std::to_string(a.attempts)).c_str());
    out +=
        "<table>\n<thead><tr><th>N°</th><th>Question</th><th>Facilité</th><th>D</th>"
        "<th>r</th><th>Douteuse</th><th>Sans rép.</th><th>Choix</th><th>À revoir</th></tr>"
        "</thead>\n<tbody>\n";
    for (std::size_t q = 0; q < test.size(); ++q) {
      const QuestionFigures& f = a.questions[q];
      std::vector<std::string> reasons = review_reasons(a, f, test[q].answer_count);
      std::string choices;
      for (int k = 1; k <= test[q].answer_count; ++k)
        choices += (k > 1 ? " " : "") + std::to_string(k) + ") " + std::to_string(f.chosen[k]);
      add(out, "<tr%s><td class=\"n\">%zu</td><td>%s</td>",
          reasons.empty() ? "" : " class=\"revoir\"", q + 1, html_cp(test[q].text).c_str());
      add(out,
          "<td class=\"n\">%d %%</td><td class=\"n\">%s</td><td class=\"n\">%s</td>"
          "<td class=\"n\">%d %%</td><td class=\"n\">%d %%</td><td>%s</td><td>",
          percent(f.chosen[1], a.attempts), two_decimals(f.d, "-").c_str(),
          two_decimals(f.r, "-").c_str(), percent(f.doubtful, a.attempts),
          percent(f.chosen[0], a.attempts), choices.c_str());
      for (std::size_t r = 0; r < reasons.size(); ++r)
        out += (r > 0 ? "<br>" : "") + std::string("<span class=\"raison\">") +
               html_cp(reasons[r]) + "</span>";
      out += "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n";
  }

  std::vector<const Attempt*> rows = sheet_order(a);
  out += "<section class=\"candidats\">\n";
  add(out, "<h2>Candidats : %s</h2>\n", plural(rows.size(), "tentative", "tentatives").c_str());
  out +=
      "<table>\n<thead><tr><th>Utilisateur</th><th>Nom</th><th>Début</th><th>Durée</th>"
      "<th>Minutes</th><th>Score</th><th>Verdict</th><th>Issue</th><th>Reprises</th></tr>"
      "</thead>\n<tbody>\n";
  for (const Attempt* t : rows) {
    out += "<tr><td>" + html_text(t->user) + "</td><td>" + html_text(t->name) + "</td>";
    add(out, "<td>%s</td><td class=\"n\">%s</td>", start_text(t->started, false).c_str(),
        duration_text(t->duration, false).c_str());
    add(out,
        "<td class=\"n\">%s</td><td class=\"n\">%d %%</td><td>%s</td><td>%s</td>"
        "<td class=\"n\">%s</td></tr>\n",
        number_or_dash(t->minutes).c_str(), t->score, verdict_word(*t),
        html_text(outcome_text(*t)).c_str(), number_or_dash(t->resumed).c_str());
    std::string note = remark(*t);
    if (!note.empty())
      out += "<tr><td></td><td colspan=\"8\" class=\"note\">" + html_text(note) + "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n</section>\n</body>\n</html>\n";
}

void send(std::FILE* file, std::string_view cp437, bool utf8) {
  if (utf8) {
    std::string text;
    text.reserve(cp437.size() + cp437.size() / 4);
    for (char c : cp437) {
      auto b = static_cast<unsigned char>(c);
      if (b == '\n' || b == '\r') {
        text.push_back(c);
      } else if (b == '\t') {
        text.push_back(' ');  // a question's tab, a blank as on the screens
      } else {
        append_glyph(b, text);
      }
    }
    std::fwrite(text.data(), 1, text.size(), file);
  } else {
    std::fwrite(cp437.data(), 1, cp437.size(), file);
  }
  std::fflush(file);
}

int refuse(const ReportOutput& output, const std::string& message) {
  send(output.errors, message + "\n", output.utf8);
  return 1;
}

}  // namespace

ReportOutput report_output(std::FILE* out, std::FILE* errors) {
  ReportOutput output{out, errors, true};
  if (::isatty(::fileno(out)) == 1) output.utf8 = locale_wants_utf8();
  return output;
}

int print_report(const std::string& base_name, ReportForm form, const ReportOutput& output) {
  return print_report(TestName{base_name}, form, output);
}

int print_report(const TestName& test_name, ReportForm form, const ReportOutput& output) {
  const std::string& base_name = test_name.base;
  RunFiles names;
  name_files(names, test_name, 0);
  std::string message;
  Analysis analysis;
  std::optional<std::vector<TestQuestion>> test = read_test(names, message, analysis.version);
  if (!test) return refuse(output, message);

  std::string name = names.journal_name;
  // The same open as every file of the test directory: a FIFO planted at
  // the journal's name cannot hang the report, nor a link to a device feed
  // it without end.
  int fd = open_test_file(name, O_RDONLY);
  std::FILE* file = fd < 0 ? nullptr : open_stream(fd, name, "rb");
  if (file == nullptr) {
    if (fd >= 0) ::close(fd);
    if (errno == ENOENT)
      return refuse(output,
                    "Erreur : Pas de journal " + name + " : personne n'a encore passé ce test."_cp);
    if (errno == EACCES)
      return refuse(output, "Erreur : Le journal " + name +
                                " ne se lit que sous le compte de l'auteur du test."_cp);
    return refuse(output, std::string(kCannotOpen) + " " + name);
  }
  analysis.keep_attempts = form == ReportForm::kCandidates || form == ReportForm::kCandidatesCsv ||
                           form == ReportForm::kHtml;
  analysis.by_good.assign(test->size() + 1, 0);
  analysis.questions.resize(test->size());
  for (QuestionFigures& q : analysis.questions) q.good_at.assign(test->size() + 1, 0);
  Columns columns;
  CsvReader reader(file);
  std::vector<std::string> fields;
  std::vector<uint8_t> answers;
  bool sound = true;
  while (reader.next(fields, sound)) {
    if (sound && read_header(fields, columns)) continue;
    ++analysis.lines;
    if (!sound) {
      ++analysis.damaged;
      continue;
    }
    take_record(fields, columns, *test, answers, analysis);
  }
  std::fclose(file);
  weigh_questions(analysis);

  std::string out;
  switch (form) {
    case ReportForm::kText:
      text_report(base_name, *test, analysis, out);
      send(output.out, out, output.utf8);
      return 0;
    case ReportForm::kCandidates:
      candidates_text(base_name, analysis, out);
      send(output.out, out, output.utf8);
      return 0;
    case ReportForm::kCsv:
      csv_report(*test, analysis, out);
      break;
    case ReportForm::kCandidatesCsv:
      candidates_csv(analysis, out);
      break;
    case ReportForm::kHtml:
      html_report(base_name, *test, analysis, out);
      break;
  }
  // A spreadsheet or a browser wants UTF-8, whatever the terminal shows.
  std::fwrite(out.data(), 1, out.size(), output.out);
  std::fflush(output.out);
  return 0;
}

int report_command(int argc, const char* const* argv) {
  ReportOutput output = report_output(stdout, stderr);
  const char* base_name = nullptr;
  bool csv = false, candidates = false, html = false;
  bool sound = true;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--csv") == 0 && !csv) {
      csv = true;
    } else if (std::strcmp(argv[i], "--candidats") == 0 && !candidates) {
      candidates = true;
    } else if (std::strcmp(argv[i], "--html") == 0 && !html) {
      html = true;
    } else if (argv[i][0] != '-' && argv[i][0] != '\0' && base_name == nullptr) {
      base_name = argv[i];
    } else {
      sound = false;
    }
  }
  if (!sound || base_name == nullptr || (html && (csv || candidates)))
    return refuse(output, "Usage : kiz --rapport NOM [--candidats] [--csv] | --rapport NOM --html");
  // What the candidates did is the teacher's to read: in a protected
  // directory its owner's alone, whatever path names the test.
  TestDirectory directory = inspect_test_directory(test_directory_of(base_name));
  if (directory.is_protected && !owns_test_directory(directory))
    return refuse(output, "Erreur : Le rapport est réservé au propriétaire du dossier du test."_cp);
  ReportForm form = html         ? ReportForm::kHtml
                    : candidates ? (csv ? ReportForm::kCandidatesCsv : ReportForm::kCandidates)
                    : csv        ? ReportForm::kCsv
                                 : ReportForm::kText;
  return print_report(test_name_of(base_name), form, output);
}

}  // namespace kiz
