#include "results/report_analysis.h"

#include <pwd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/index_file.h"
#include "bank/question_text.h"
#include "core/screen.h"
#include "files/fingerprint.h"
#include "results/journal.h"

namespace kiz {

namespace {

constexpr int kMostQuestions = 70;
// Below this many attempts the two groups of 27 % hold two people or fewer
// and their difference says nothing; the correlation is no surer.
constexpr std::size_t kDiscriminationFrom = 10;
// No line the program writes comes near this; a longer one is not its own.
constexpr std::size_t kLongestRecord = 1 << 16;

const char* const kDamagedQuestions = "Erreur : Fichier .QST détérioré ou modifié."_cp;
const char* const kDamagedIndex =
    "Erreur : Fichier .INX détérioré, refaire la vérification (/V)."_cp;

}  // namespace

namespace {

// The first line of text before the time line, which the test never shows:
// where an author writes what the test is.
std::string title_of(std::string_view bytes, bool utf8) {
  std::string_view text = text_part(bytes);
  if (utf8) text.remove_prefix(utf8_mark_length(text));
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line =
        without_line_end(text.substr(0, end == std::string_view::npos ? end : end + 1));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.starts_with("~") || line.starts_with(";;")) break;
    LineText shown = convert_line(line, utf8 ? TextEncoding::kUtf8 : TextEncoding::kCp437);
    std::string title = shown.ok() ? shown.text : std::string();
    std::size_t first = title.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    std::size_t last = title.find_last_not_of(" \t");
    title = title.substr(first, last - first + 1);
    // No line of the verifier's: a control byte would reach the terminal.
    for (char& c : title)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return title;
  }
  return "";
}

}  // namespace

std::optional<std::vector<TestQuestion>> read_test(const RunFiles& names, std::string& message,
                                                   std::string& version, std::string& title) {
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
  title = title_of(*bytes, utf8);
  std::optional<std::vector<IndexEntry>> entries =
      read_index_entries(*index, header->question_count, kMostAnswers);
  if (!entries) return std::nullopt;
  std::vector<TestQuestion> test;
  for (const IndexEntry& e : *entries) {
    // Long enough for a test of long questions; a test without them has no
    // line over 72 characters.
    if (e.offset < 0 || e.offset >= length || !entry_fits(*questions, e, utf8, kLongShownLine))
      return std::nullopt;
    std::optional<std::string> line = read_question_at(*questions, e.offset, utf8, kLongShownLine);
    if (!line) return std::nullopt;
    std::string text = line->size() > 2 ? line->substr(2) : std::string();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    test.push_back({std::move(text), e.answer_count});
  }
  message.clear();
  return test;
}

namespace {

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
    raw_.clear();
    sound = true;
    int c = get();
    if (c == EOF) return false;
    std::string field;
    bool in_quotes = false;
    bool was_quoted = false;
    std::size_t length = 0;
    for (;; c = get()) {
      if (++length > kLongestRecord) {
        sound = false;
        while (c != EOF && c != '\n') c = get();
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
        int after = get();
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
          int after = get();
          if (after != '\n') {
            sound = false;
            if (after != EOF) unget(after);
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

  // The bytes of the record next gave, without its line end (at most the
  // longest record's).
  std::string_view line() const {
    std::string_view l = raw_;
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.remove_suffix(1);
    return l;
  }

 private:
  int get() {
    int c = getc_unlocked(file_);
    if (c != EOF && raw_.size() <= kLongestRecord) raw_.push_back(static_cast<char>(c));
    return c;
  }
  void unget(int c) {
    ungetc(c, file_);
    if (!raw_.empty()) raw_.pop_back();
  }

  std::FILE* file_;
  std::string raw_;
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
// A question the attempt's draw left out ("-").
constexpr uint8_t kNotDrawn = 16;

bool read_answers(std::string_view text, std::size_t count, std::vector<uint8_t>& into) {
  into.clear();
  std::size_t start = 0;
  std::size_t at = 0;
  std::size_t left_out = 0;
  while (at <= text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = text.substr(at, end - at);
    if (item == "-") {
      into.push_back(kNotDrawn);
      ++left_out;
      at = end + 1;
      continue;
    }
    bool doubtful = !item.empty() && item.back() == '?';
    if (doubtful) item.remove_suffix(1);
    if (item.size() != 1 || item[0] < '0' || item[0] > '0' + kMostAnswers) break;
    into.push_back(static_cast<uint8_t>((item[0] - '0') | (doubtful ? kDoubtBit : 0)));
    at = end + 1;
  }
  bool whole = into.size() - start - left_out == count && at == text.size() + 1;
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

}  // namespace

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
    // The controls of bidirectional text reorder what follows them on a
    // page or a terminal: a name could turn another round.
    bool bidi = c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
                (c >= 0x2066 && c <= 0x2069);
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 || bidi) {
      out.push_back('?');
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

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

namespace {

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

const char* const kNoVersion = "";

void take_record(const std::vector<std::string>& f, const Columns& columns,
                 const std::vector<TestQuestion>& test, std::vector<uint8_t>& answers,
                 Analysis& a) {
  int questions = 0, good = 0, score = 0, pass_mark = 0, minutes = -1, resumed = -1;
  // A line of a run has every column of the journal's header, or those the
  // runs write now, which a header made before them lacks.
  bool extended =
      (f.size() == columns.count || f.size() == static_cast<std::size_t>(kJournalFields)) &&
      columns.count > kFirstFields;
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
  std::string user = unguarded(f[kUser]);
  if (a.member && !a.member(user)) {
    ++a.outside;
    return;
  }
  a.users.insert(user);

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

  bool fits = answers.size() == test.size();
  for (std::size_t q = 0; fits && q < test.size(); ++q)
    if (answers[q] != kNotDrawn && (answers[q] & ~kDoubtBit) > test[q].answer_count) fits = false;
  // A line says which version of the question file it was taken on; one
  // from before the journal did is taken for this version when it fits.
  bool current = version.empty() ? fits : version == a.version;
  if (current && !fits) coherent = false;

  Kind kind = !coherent     ? Kind::kIncoherent
              : !current    ? Kind::kOtherVersion
              : interrupted ? Kind::kInterrupted
                            : Kind::kAnalysed;
  // Only an interrupted line can be resumed, and only a resumed one resumes.
  std::size_t order = a.named++;
  std::string key;
  if (interrupted || resumed > 0) {
    // An attempt is its login, its number and its start.
    key = user + '\n' + f[kNumber] + '\n' + f[kStarted];
    Analysis::Resumption& r = a.open[key];
    r.most_resumed = std::max(r.most_resumed, resumed);
    if (interrupted && kind != Kind::kIncoherent)
      r.interrupted.push_back(
          {order, resumed, kind == Kind::kOtherVersion ? version : std::string(a.version)});
  }
  // The time stopped the attempt with its last questions left blank: the
  // candidate never reached them, which is no answer of theirs.
  int blank_at_end = 0;
  if (outcome == "temps")
    for (auto it = answers.rbegin(); it != answers.rend() && (*it & ~kDoubtBit) == 0; ++it)
      ++blank_at_end;
  bool cut = kind == Kind::kAnalysed && blank_at_end > 0;
  bool left_out = cut && a.without_cut;

  if (a.keep_attempts) {
    Attempt t;
    t.user = user;
    t.name = unguarded(f[kName]);
    t.number = f[kNumber];
    if (kind == Kind::kOtherVersion) t.version = version;
    t.start_utc = utc_seconds(f[kStarted]);
    std::tm local{};
    auto when = static_cast<std::time_t>(t.start_utc);
    if (::localtime_r(&when, &local) != nullptr) t.local_offset = static_cast<int>(local.tm_gmtoff);
    a.local_offsets.insert(t.local_offset);
    int64_t end = utc_seconds(f[kEnded]);
    if (end >= t.start_utc) t.duration = end - t.start_utc;
    t.outcome = outcome;
    t.questions = questions;
    t.good = interrupted ? good : counted;
    t.score = interrupted ? score : shown_score(exact);
    t.pass_mark = pass_mark;
    t.minutes = minutes;
    t.resumed = resumed;
    t.blank_at_end = cut ? blank_at_end : 0;
    t.passed = !interrupted && passed;
    t.left_out = left_out;
    t.kind = kind;
    t.order = order;
    a.sheet.add(std::move(t));
  }

  switch (kind) {
    case Kind::kIncoherent:
      a.incoherent.emplace_back(user, f[kNumber]);
      return;
    case Kind::kOtherVersion:
      if (!interrupted) {
        ++a.other_version;
        ++a.other_versions[version.empty() ? kNoVersion : version];
      }
      return;
    case Kind::kInterrupted:
      return;
    case Kind::kAnalysed:
      break;
  }
  if (cut) ++a.cut_by_time;
  if (left_out) return;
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
  if (static_cast<std::size_t>(questions) < test.size()) ++a.drawn;
  for (std::size_t q = 0; q < test.size(); ++q) {
    QuestionFigures& figures = a.questions[q];
    uint8_t answer = answers[q];
    if (answer == kNotDrawn) continue;
    ++figures.attempts;
    ++figures.chosen[answer & ~kDoubtBit];
    if (answer & kDoubtBit) ++figures.doubtful;
    if ((answer & ~kDoubtBit) == 1) ++figures.good_at[static_cast<std::size_t>(counted)];
  }
}

// The interrupted lines once the whole journal is read: one is superseded
// when a line of the same attempt took it up more times than it had been,
// before it in the journal or after; the others count as interrupted.
void settle_interrupted(Analysis& a) {
  for (auto& [key, r] : a.open) {
    // Two interrupted lines of one attempt taken up no further (its run was
    // stopped, then its resume refused) are one interrupted attempt: the
    // last one stands for it.
    std::size_t last = 0;
    bool any = false;
    for (const Analysis::Pending& p : r.interrupted) {
      if (r.most_resumed > std::max(p.resumed, 0)) continue;
      if (!any || p.order > last) last = p.order;
      any = true;
    }
    for (const Analysis::Pending& p : r.interrupted) {
      if (r.most_resumed > std::max(p.resumed, 0) || p.order != last) {
        if (a.keep_attempts) a.sheet.drop(p.order);
      } else if (p.version == a.version) {
        ++a.interrupted;
      } else {
        ++a.other_version;
        ++a.other_versions[p.version];
      }
    }
  }
  a.open.clear();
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
  if (n < kDiscriminationFrom || a.drawn > 0) return;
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

}  // namespace

int percent(std::size_t part, std::size_t whole) {
  if (whole == 0) return 0;
  return static_cast<int>((200 * part + whole) / (2 * whole));
}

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

namespace {

// A question whose D is below this is weak (Ebel's guidance); the margin
// keeps a D of exactly 0,20 from falling under it through rounding.
constexpr double kWeakD = 0.20 - 1e-9;

}  // namespace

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
  // A question that the weaker candidates get right more often than the
  // stronger ones, by either measure, says the key or the question is wrong.
  if ((q.d && *q.d < -1e-9) || (q.r && *q.r < -1e-9)) {
    reasons.push_back("discrimination négative"_cp);
  } else if (q.d && *q.d < kWeakD) {
    reasons.push_back("discrimination faible (D sous 0,20)"_cp);
  }
  // Weighed on the exact shares, not on the rounded figures shown.
  if (q.chosen[1] * 100 < q.attempts * 20)
    reasons.push_back("trop difficile : moins de 20 % de bonnes réponses"_cp);
  if (q.chosen[1] * 100 > q.attempts * 95)
    reasons.push_back("trop facile : plus de 95 % de bonnes réponses"_cp);
  if (q.doubtful * 100 > q.attempts * 30)
    reasons.push_back("marquée douteuse par plus de 30 % des candidats"_cp);
  return reasons;
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n <= 1 ? one : many);
}

void add(std::string& out, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n > 0) out.append(text, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1));
}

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
  if (t.blank_at_end > 0)
    return "arrêtée par le temps, " +
           (t.blank_at_end == 1
                ? std::string("la dernière question sans réponse")
                : "les " + std::to_string(t.blank_at_end) + " dernières questions sans réponse") +
           (t.left_out ? " : hors des figures" : "");
  return "";
}
std::string number_or_dash(int n) { return n < 0 ? std::string("-") : std::to_string(n); }

std::string start_text(const Attempt& t, bool short_form, bool offsets) {
  std::tm local{};
  auto when = static_cast<std::time_t>(t.start_utc);
  if (::localtime_r(&when, &local) == nullptr) return "?";
  char text[40];
  std::strftime(text, sizeof text, short_form ? "%d/%m/%y %H:%M" : "%Y-%m-%d %H:%M:%S", &local);
  std::string shown = text;
  if (offsets) {
    long minutes = local.tm_gmtoff / 60;
    long east = minutes < 0 ? -minutes : minutes;
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", minutes < 0 ? '-' : '+', east / 60,
                  east % 60);
    shown += text;
  }
  return shown;
}

std::string unguarded(std::string_view field) {
  if (field.size() >= 2 && field[0] == '\'' && std::strchr("=+-@\t\r", field[1]) != nullptr)
    field.remove_prefix(1);
  return std::string(field);
}

std::string test_heading(const std::string& base_name, const SheetOptions& options) {
  return options.group.empty() ? base_name : base_name + ", groupe " + options.group;
}

std::string mark_text(int good, int questions, int scale) {
  if (questions <= 0) return "-";
  return french(static_cast<double>(good) * scale / questions, 2, false);
}

namespace {

bool sheet_before(const Attempt& x, const Attempt& y) {
  if (x.user != y.user) return x.user < y.user;
  if (x.start_utc != y.start_utc) return x.start_utc < y.start_utc;
  return x.order < y.order;
}

void put_text(std::FILE* f, const std::string& s) {
  auto n = static_cast<uint32_t>(s.size());
  std::fwrite(&n, sizeof n, 1, f);
  std::fwrite(s.data(), 1, s.size(), f);
}

bool get_text(std::FILE* f, std::string& s) {
  uint32_t n = 0;
  if (std::fread(&n, sizeof n, 1, f) != 1 || n > kLongestRecord) return false;
  s.resize(n);
  return std::fread(s.data(), 1, n, f) == n;
}

// The numbers of an attempt as they go to a scratch file, in one block.
struct Figures {
  int64_t start_utc, duration;
  uint64_t order;
  int32_t local_offset, questions, good, score, pass_mark, minutes, resumed, blank_at_end;
  uint8_t passed, left_out, kind;
};

void put_attempt(std::FILE* f, const Attempt& t) {
  Figures n;
  std::memset(&n, 0, sizeof n);  // the padding too: no stray bytes in the file
  n.start_utc = t.start_utc;
  n.duration = t.duration;
  n.order = t.order;
  n.local_offset = t.local_offset;
  n.questions = t.questions;
  n.good = t.good;
  n.score = t.score;
  n.pass_mark = t.pass_mark;
  n.minutes = t.minutes;
  n.resumed = t.resumed;
  n.blank_at_end = t.blank_at_end;
  n.passed = t.passed ? 1 : 0;
  n.left_out = t.left_out ? 1 : 0;
  n.kind = static_cast<uint8_t>(t.kind);
  std::fwrite(&n, sizeof n, 1, f);
  for (const std::string* s : {&t.user, &t.name, &t.number, &t.version, &t.outcome})
    put_text(f, *s);
}

bool get_attempt(std::FILE* f, Attempt& t) {
  Figures n{};
  if (std::fread(&n, sizeof n, 1, f) != 1) return false;
  for (std::string* s : {&t.user, &t.name, &t.number, &t.version, &t.outcome})
    if (!get_text(f, *s)) return false;
  t.start_utc = n.start_utc;
  t.duration = n.duration;
  t.order = static_cast<std::size_t>(n.order);
  t.local_offset = n.local_offset;
  t.questions = n.questions;
  t.good = n.good;
  t.score = n.score;
  t.pass_mark = n.pass_mark;
  t.minutes = n.minutes;
  t.resumed = n.resumed;
  t.blank_at_end = n.blank_at_end;
  t.passed = n.passed != 0;
  t.left_out = n.left_out != 0;
  t.kind = static_cast<Kind>(n.kind);
  return true;
}

}  // namespace

struct AttemptSheet::Head {
  std::FILE* file;
  Attempt next;
  bool live;
};

std::size_t AttemptSheet::run_size = 50000;

AttemptSheet::AttemptSheet() = default;

AttemptSheet::~AttemptSheet() {
  for (std::FILE* f : runs_) std::fclose(f);
}

void AttemptSheet::add(Attempt&& t) {
  ++added_;
  held_.push_back(std::move(t));
  if (held_.size() >= run_size && !memory_only_) spill();
}

void AttemptSheet::drop(std::size_t order) { dropped_.insert(order); }

void AttemptSheet::spill() {
  if (held_.empty()) return;
  std::sort(held_.begin(), held_.end(), sheet_before);
  // An unnamed file of this user's alone, gone when closed: what the
  // candidates did never lies about in the scratch directory.
  // Where no scratch file can be made or filled, the sheet stays in memory:
  // whole, only bigger.
  std::FILE* f = std::tmpfile();
  if (f == nullptr) {
    memory_only_ = true;
    return;
  }
  for (const Attempt& t : held_) put_attempt(f, t);
  if (std::fflush(f) != 0 || std::ferror(f)) {
    std::fclose(f);
    memory_only_ = true;
    return;
  }
  runs_.push_back(f);
  held_.clear();
  held_.shrink_to_fit();
}

void AttemptSheet::start_merge() {
  std::sort(held_.begin(), held_.end(), sheet_before);
  from_memory_ = 0;
  heads_.clear();
  for (std::FILE* f : runs_) {
    std::rewind(f);
    Head h{f, {}, false};
    h.live = get_attempt(f, h.next);
    heads_.push_back(std::move(h));
  }
}

bool AttemptSheet::next(Attempt& t) {
  for (;;) {
    // The least of the runs' heads and of the attempts still in memory.
    Head* least = nullptr;
    for (Head& h : heads_)
      if (h.live && (least == nullptr || sheet_before(h.next, least->next))) least = &h;
    bool memory = from_memory_ < held_.size() &&
                  (least == nullptr || sheet_before(held_[from_memory_], least->next));
    if (memory) {
      t = std::move(held_[from_memory_++]);
    } else if (least != nullptr) {
      t = std::move(least->next);
      least->live = get_attempt(least->file, least->next);
    } else {
      return false;
    }
    if (!dropped_.contains(t.order)) return true;
  }
}

// The full name the accounts database gives a login: the first field of
// its GECOS, which a school's directory fills; "" when there is none.
std::string account_name(const std::string& login) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwnam_r(login.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1 << 20))
    buffer.resize(buffer.size() * 2);
  if (found == nullptr || found->pw_gecos == nullptr) return "";
  std::string gecos = found->pw_gecos;
  return clean_utf8(gecos.substr(0, gecos.find(',')));
}

void analyse_journal(std::FILE* file, const std::vector<TestQuestion>& test, Analysis& a) {
  a.by_good.assign(test.size() + 1, 0);
  a.questions.resize(test.size());
  for (QuestionFigures& q : a.questions) q.good_at.assign(test.size() + 1, 0);
  Columns columns;
  CsvReader reader(file);
  std::vector<std::string> fields;
  std::vector<uint8_t> answers;
  bool sound = true;
  JournalColumns whole;
  while (reader.next(fields, sound)) {
    if (sound && read_header(fields, columns)) continue;
    ++a.lines;
    // A candidate killed while writing its line may leave a piece of it
    // without a line end, and the next candidate's line then goes right
    // after the piece: that line, whole at the end, is read as its own; the
    // piece is a line that cannot be read.
    // Looked for only where a line is not plainly one run's: a time past
    // its first two fields is where a glued line's own times stand.
    bool plain = sound &&
                 (fields.size() == kFirstFields || fields.size() == columns.count ||
                  fields.size() == static_cast<std::size_t>(kJournalFields)) &&
                 looks_like_time(fields[0]) && looks_like_time(fields[1]) &&
                 std::none_of(fields.begin() + 2, fields.end(),
                              [](const std::string& f) { return looks_like_time(f); });
    whole.count = static_cast<int>(columns.count);
    std::size_t start = plain ? 0 : last_whole_line(whole, reader.line());
    if (start != 0 && start != std::string_view::npos) {
      std::optional<std::vector<std::string>> after = csv_fields(reader.line().substr(start));
      if (after) {
        ++a.damaged;
        ++a.lines;
        fields = std::move(*after);
        sound = true;
      }
    }
    if (!sound) {
      ++a.damaged;
      continue;
    }
    take_record(fields, columns, test, answers, a);
  }
  settle_interrupted(a);
  weigh_questions(a);
}

}  // namespace kiz
