#include "results/report.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bank/index_file.h"
#include "bank/question_text.h"
#include "core/screen.h"
#include "core/settings.h"
#include "files/files.h"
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
constexpr std::size_t kTextColumns = 40;
// Below this many attempts the two groups of 27 % hold two people or fewer
// and their difference says nothing.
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
std::optional<std::vector<TestQuestion>> read_test(const RunFiles& names, std::string& message) {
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
  explicit CsvReader(std::FILE* file) : file_(file) {}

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
  std::size_t start = into.size();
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

// What the journal holds, read in one pass. The answers of the attempts
// that enter the statistics lie end to end, one byte per question.
struct Journal {
  std::size_t lines = 0;
  std::size_t confirmed = 0;
  std::size_t timed_out = 0;
  std::size_t interrupted = 0;
  std::size_t other_version = 0;
  std::size_t damaged = 0;
  std::unordered_set<std::string> users;
  std::vector<uint8_t> scores;  // of the attempts counted, in journal order
  std::vector<uint8_t> answers;
  std::size_t passed = 0;
};

bool is_header(const std::vector<std::string>& fields) {
  std::string joined;
  for (const std::string& f : fields) {
    if (!joined.empty()) joined.push_back(';');
    joined += f;
  }
  return joined == kJournalHeader || joined == kOldJournalHeader;
}

void take_record(const std::vector<std::string>& f, const std::vector<TestQuestion>& test,
                 Journal& j) {
  int questions = 0, good = 0, score = 0, pass_mark = 0;
  bool sound = (f.size() == kJournalFields || f.size() == kOldJournalFields) &&
               looks_like_time(f[kStarted]) && looks_like_time(f[kEnded]) && !f[kUser].empty() &&
               read_number(f[kQuestions], 1, kMostQuestions, questions) &&
               read_number(f[kGood], 0, questions, good) && read_number(f[kScore], 0, 100, score) &&
               read_number(f[kPassMark], 1, 100, pass_mark);
  if (!sound) {
    ++j.damaged;
    return;
  }
  const std::string& outcome = f[kOutcome];
  const std::string& verdict = f[kVerdict];
  bool interrupted = outcome == "interrompu";
  bool ended = outcome == "confirme" || outcome == "temps";
  bool verdict_fits = interrupted ? verdict.empty() : (verdict == "reussi" || verdict == "echoue");
  std::size_t first = j.answers.size();
  if ((!interrupted && !ended) || !verdict_fits ||
      !read_answers(f[kAnswers], static_cast<std::size_t>(questions), j.answers)) {
    ++j.damaged;
    return;
  }
  j.users.insert(f[kUser]);
  bool same_test = static_cast<std::size_t>(questions) == test.size();
  for (std::size_t q = 0; same_test && q < test.size(); ++q) {
    if ((j.answers[first + q] & ~kDoubtBit) > test[q].answer_count) same_test = false;
  }
  if (interrupted || !same_test) {
    j.answers.resize(first);
    if (interrupted) {
      ++j.interrupted;
    } else {
      ++j.other_version;
    }
    return;
  }
  ++(outcome == "confirme" ? j.confirmed : j.timed_out);
  if (verdict == "reussi") ++j.passed;
  j.scores.push_back(static_cast<uint8_t>(score));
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

struct QuestionFigures {
  std::array<std::size_t, kMostAnswers + 1> chosen{};  // [0] left unanswered
  std::size_t doubtful = 0;
  std::size_t upper_good = 0;
  std::size_t lower_good = 0;
};

struct Figures {
  std::size_t attempts = 0;
  std::vector<QuestionFigures> questions;
  std::size_t group = 0;  // attempts in each of the upper and lower 27 %
  std::array<std::size_t, 101> by_score{};
};

Figures compute(const Journal& j, const std::vector<TestQuestion>& test) {
  Figures fig;
  fig.attempts = j.scores.size();
  fig.questions.resize(test.size());
  std::size_t n = test.size();
  for (std::size_t a = 0; a < fig.attempts; ++a) {
    ++fig.by_score[j.scores[a]];
    for (std::size_t q = 0; q < n; ++q) {
      uint8_t answer = j.answers[a * n + q];
      ++fig.questions[q].chosen[answer & ~kDoubtBit];
      if (answer & kDoubtBit) ++fig.questions[q].doubtful;
    }
  }
  if (fig.attempts < kDiscriminationFrom) return fig;
  // 27 % of the attempts, halves up, in each group; ranked by score, and
  // among equal scores a later attempt above an earlier one. A counting
  // sort keeps the whole report linear in the journal's length.
  fig.group = (27 * fig.attempts * 2 + 100) / 200;
  std::array<std::size_t, 102> start{};
  for (int s = 0; s <= 100; ++s) start[s + 1] = start[s] + fig.by_score[s];
  std::vector<uint32_t> ranked(fig.attempts);
  for (std::size_t a = 0; a < fig.attempts; ++a)
    ranked[start[j.scores[a]]++] = static_cast<uint32_t>(a);
  for (std::size_t r = 0; r < fig.group; ++r) {
    std::size_t low = ranked[r];
    std::size_t high = ranked[fig.attempts - 1 - r];
    for (std::size_t q = 0; q < n; ++q) {
      if ((j.answers[low * n + q] & ~kDoubtBit) == 1) ++fig.questions[q].lower_good;
      if ((j.answers[high * n + q] & ~kDoubtBit) == 1) ++fig.questions[q].upper_good;
    }
  }
  return fig;
}

std::optional<double> discrimination(const Figures& fig, const QuestionFigures& q) {
  if (fig.group == 0) return std::nullopt;
  return (static_cast<double>(q.upper_good) - static_cast<double>(q.lower_good)) /
         static_cast<double>(fig.group);
}

// Why a question is worth rewriting; none when it behaves.
std::vector<std::string> review_reasons(const Figures& fig, const QuestionFigures& q,
                                        int answer_count) {
  std::vector<std::string> reasons;
  if (fig.attempts == 0) return reasons;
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
  std::optional<double> d = discrimination(fig, q);
  if (d && *d < 0) reasons.push_back("discrimination négative"_cp);
  // Weighed on the exact shares, not on the rounded figures shown.
  if (q.chosen[1] * 100 < fig.attempts * 20)
    reasons.push_back("trop difficile : moins de 20 % de bonnes réponses"_cp);
  if (q.chosen[1] * 100 > fig.attempts * 95)
    reasons.push_back("trop facile : plus de 95 % de bonnes réponses"_cp);
  if (q.doubtful * 100 > fig.attempts * 30)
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

void text_report(const std::string& base_name, const std::vector<TestQuestion>& test,
                 const Journal& j, const Figures& fig, std::string& out) {
  add(out, "Rapport du test %s : %s\n", base_name.c_str(),
      plural(test.size(), "question", "questions").c_str());
  add(out, "Journal %s : %s\n\n", journal_name(base_name).c_str(),
      plural(j.lines, "ligne", "lignes").c_str());

  add(out, "%s", "Tentatives analysées : "_cp);
  add(out, "%zu (%zu %s par le candidat, %zu %s par le temps)\n", fig.attempts, j.confirmed,
      j.confirmed <= 1 ? "confirmée"_cp : "confirmées"_cp, j.timed_out,
      j.timed_out <= 1 ? "arrêtée"_cp : "arrêtées"_cp);
  if (j.interrupted > 0)
    add(out, "%s\n",
        plural(j.interrupted, "tentative interrompue", "tentatives interrompues").c_str());
  if (j.other_version > 0)
    add(out, "%s\n",
        plural(j.other_version, "ligne d'une autre version du test",
               "lignes d'une autre version du test")
            .c_str());
  if (j.damaged > 0)
    add(out, "%s\n",
        plural(j.damaged, "ligne illisible ignorée"_cp, "lignes illisibles ignorées"_cp).c_str());
  add(out, "Utilisateurs distincts : %zu\n", j.users.size());
  if (fig.attempts == 0) {
    add(out, "\n%s\n", "Aucune tentative à analyser."_cp);
    return;
  }

  std::size_t low = 100, high = 0, sum = 0;
  for (uint8_t s : j.scores) {
    low = std::min<std::size_t>(low, s);
    high = std::max<std::size_t>(high, s);
    sum += s;
  }
  // The median from the counts of each score: the middle one, or the mean
  // of the two middle ones.
  auto nth = [&](std::size_t k) {
    std::size_t seen = 0;
    for (int s = 0; s <= 100; ++s) {
      seen += fig.by_score[s];
      if (seen > k) return s;
    }
    return 100;
  };
  double median = (nth((fig.attempts - 1) / 2) + nth(fig.attempts / 2)) / 2.0;
  add(out, "%s%zu sur %zu, soit %d %%\n", "Réussite : "_cp, j.passed, fig.attempts,
      percent(j.passed, fig.attempts));
  add(out, "%s%s ; %s%s ; minimum %zu ; maximum %zu\n", "Scores : moyenne ",
      french(static_cast<double>(sum) / static_cast<double>(fig.attempts), 1, false).c_str(),
      "médiane "_cp, french(median, 1, false).c_str(), low, high);

  std::array<std::size_t, kBins> bins{};
  for (uint8_t s : j.scores) ++bins[std::min(s / 10, kBins - 1)];
  std::size_t most = *std::max_element(bins.begin(), bins.end());
  add(out, "\n%s\n", "Répartition des scores"_cp);
  for (int b = 0; b < kBins; ++b) {
    // Scaled to the fullest bin, halves up; a bin that holds anyone shows.
    std::size_t width = (bins[b] * kBarColumns * 2 + most) / (2 * most);
    if (bins[b] > 0 && width == 0) width = 1;
    add(out, "  %3d-%-3d %s%s %zu\n", b * 10, b == kBins - 1 ? 100 : b * 10 + 9, "│"_cp,
        std::string(width, static_cast<char>(kBlock)).c_str(), bins[b]);
  }

  add(out, "\n%s\n", "Questions (facilité : part des bonnes réponses ; D : discrimination,"_cp);
  add(out, "%s\n", "calculée à partir de 10 tentatives)"_cp);
  add(out, "%s  %-40s %8s %5s %8s %9s\n", "N°"_cp, "Question", "Facilité"_cp, "D", "Douteuse",
      "Sans rép."_cp);
  for (std::size_t q = 0; q < test.size(); ++q) {
    const QuestionFigures& f = fig.questions[q];
    std::optional<double> d = discrimination(fig, f);
    std::string text = test[q].text.substr(0, kTextColumns);
    std::string facility = std::to_string(percent(f.chosen[1], fig.attempts)) + " %";
    std::string doubt = std::to_string(percent(f.doubtful, fig.attempts)) + " %";
    std::string blank = std::to_string(percent(f.chosen[0], fig.attempts)) + " %";
    add(out, "%2zu  %-40s %8s %5s %8s %9s\n", q + 1, text.c_str(), facility.c_str(),
        d ? french(*d, 2, true).c_str() : "-", doubt.c_str(), blank.c_str());
    std::string choices;
    for (int k = 1; k <= test[q].answer_count; ++k)
      choices += "  " + std::to_string(k) + ") " + std::to_string(f.chosen[k]);
    add(out, "    choix :%s\n", choices.c_str());
    std::vector<std::string> reasons = review_reasons(fig, f, test[q].answer_count);
    for (std::size_t r = 0; r < reasons.size(); ++r)
      add(out, "    %s%s\n", r == 0 ? "à revoir : "_cp : "           ", reasons[r].c_str());
  }
}

void csv_report(const std::vector<TestQuestion>& test, const Figures& fig, std::string& out) {
  out +=
      "question;texte;facilite;discrimination;douteuses;sans_reponse;choix1;choix2;choix3;"
      "choix4;choix5\r\n";
  bool any = fig.attempts > 0;
  for (std::size_t q = 0; q < test.size(); ++q) {
    const QuestionFigures& f = fig.questions[q];
    std::optional<double> d = discrimination(fig, f);
    std::vector<std::string> fields = {
        std::to_string(q + 1),
        text_field(cp437_to_utf8(test[q].text)),
        any ? std::to_string(percent(f.chosen[1], fig.attempts)) : std::string(),
        d ? french(*d, 2, true) : std::string(),
        any ? std::to_string(percent(f.doubtful, fig.attempts)) : std::string(),
        any ? std::to_string(percent(f.chosen[0], fig.attempts)) : std::string(),
    };
    for (int k = 1; k <= kMostAnswers; ++k)
      fields.push_back(k <= test[q].answer_count ? std::to_string(f.chosen[k]) : std::string());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) out.push_back(';');
      out += fields[i];
    }
    out += "\r\n";
  }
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

int print_report(const std::string& base_name, bool csv, const ReportOutput& output) {
  return print_report(TestName{base_name}, csv, output);
}

int print_report(const TestName& test_name, bool csv, const ReportOutput& output) {
  const std::string& base_name = test_name.base;
  RunFiles names;
  name_files(names, test_name, 0);
  std::string message;
  std::optional<std::vector<TestQuestion>> test = read_test(names, message);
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
  Journal journal;
  CsvReader reader(file);
  std::vector<std::string> fields;
  bool sound = true;
  while (reader.next(fields, sound)) {
    if (sound && is_header(fields)) continue;
    ++journal.lines;
    if (!sound) {
      ++journal.damaged;
      continue;
    }
    take_record(fields, *test, journal);
  }
  std::fclose(file);

  Figures figures = compute(journal, *test);
  std::string out;
  if (csv) {
    // A spreadsheet wants UTF-8, whatever the terminal shows.
    csv_report(*test, figures, out);
    std::fwrite(out.data(), 1, out.size(), output.out);
    std::fflush(output.out);
  } else {
    text_report(base_name, *test, journal, figures, out);
    send(output.out, out, output.utf8);
  }
  return 0;
}

int report_command(int argc, const char* const* argv) {
  ReportOutput output = report_output(stdout, stderr);
  const char* base_name = nullptr;
  bool csv = false;
  bool sound = true;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--csv") == 0 && !csv) {
      csv = true;
    } else if (argv[i][0] != '-' && argv[i][0] != '\0' && base_name == nullptr) {
      base_name = argv[i];
    } else {
      sound = false;
    }
  }
  if (!sound || base_name == nullptr) return refuse(output, "Usage : kiz --rapport NOM [--csv]");
  // What the candidates did is the teacher's to read: in a protected
  // directory its owner's alone, whatever path names the test.
  TestDirectory directory = inspect_test_directory(test_directory_of(base_name));
  if (directory.is_protected && !owns_test_directory(directory))
    return refuse(output, "Erreur : Le rapport est réservé au propriétaire du dossier du test."_cp);
  return print_report(test_name_of(base_name), csv, output);
}

}  // namespace kiz
