#include "results/journal.h"

#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "files/append_file.h"
#include "files/files.h"
#include "files/privileges.h"
#include "terminal/glyphs.h"

namespace kiz {

int journal_lock_patience_ms = 5000;

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr std::size_t kTimeLength = 25;  // "2026-12-24T09:15:02+01:00"

SharedFile journal_file(const std::string& path) {
  return SharedFile{path, kJournalHeader, test_file_mode(path), journal_lock_patience_ms};
}

}  // namespace

const char* outcome_word(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::kConfirmed:
      return "confirme";
    case RunOutcome::kTimedOut:
      return "temps";
    case RunOutcome::kInterrupted:
      return "interrompu";
  }
  return "";
}

RunIdentity current_identity() {
  RunIdentity who;
  uid_t uid = ::getuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && found->pw_name[0] != '\0') {
    who.user = found->pw_name;
  } else {
    who.user = std::to_string(uid);
  }
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0) who.host = host;
  char tty[PATH_MAX] = {};
  if (::ttyname_r(0, tty, sizeof tty) == 0) {
    std::string_view name = tty;
    if (name.starts_with("/dev/")) name.remove_prefix(5);
    who.terminal = name;
  }
  if (who.terminal.empty()) who.terminal.push_back('-');
  return who;
}

std::string iso_local_time(const std::tm& t) {
  char text[64];
  // An offset is at most a day either way.
  int offset = static_cast<int>(t.tm_gmtoff / 60 % (24 * 60));
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, sign, offset / 60,
                offset % 60);
  return text;
}

int shown_score(float score_percent) {
  return static_cast<int>(std::floor(static_cast<double>(score_percent) + 0.5));
}

std::string csv_field(std::string_view text) {
  if (text.find_first_of(";\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

std::string without_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    auto c = static_cast<unsigned char>(text[k]);
    // C1 controls as UTF-8 (U+0080 to U+009F) act on a terminal as ESC does.
    if (c == 0xC2 && k + 1 < text.size() && static_cast<unsigned char>(text[k + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[k + 1]) <= 0x9F) {
      out.push_back('?');
      ++k;
    } else {
      out.push_back(c == '\t' ? ' ' : c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c));
    }
  }
  return out;
}

std::string text_field(std::string_view raw) {
  std::string text = without_controls(raw);
  if (text.empty() || std::strchr("=+-@", text.front()) == nullptr) return csv_field(text);
  std::string inert(1, '\'');
  inert.append(text);
  return csv_field(inert);
}

std::string cp437_to_utf8(std::string_view text) {
  std::string out;
  for (char c : text) append_glyph(static_cast<unsigned char>(c), out);
  return out;
}

std::string answers_field(const std::vector<JournalAnswer>& answers) {
  std::string field;
  for (const JournalAnswer& a : answers) {
    if (!field.empty()) field.push_back(' ');
    if (!a.drawn) {
      field.push_back('-');
      continue;
    }
    field += std::to_string(a.choice);
    if (a.doubtful) field.push_back('?');
  }
  return field;
}

std::string journal_line(const JournalRecord& r) {
  bool interrupted = r.outcome == RunOutcome::kInterrupted;
  // The verdict weighs the exact score, as the results screen does.
  const char* verdict = interrupted                           ? ""
                        : !(r.pass_percent > r.score_percent) ? "reussi"
                                                              : "echoue";
  std::string fields[kJournalFields] = {
      csv_field(iso_local_time(r.started)),
      csv_field(iso_local_time(r.ended)),
      text_field(r.who.user),
      text_field(r.who.host),
      text_field(r.who.terminal),
      csv_field(r.number),
      outcome_word(r.outcome),
      std::to_string(r.questions),
      std::to_string(r.good),
      std::to_string(shown_score(r.score_percent)),
      std::to_string(r.pass_percent),
      verdict,
      text_field(cp437_to_utf8(r.name)),
      answers_field(r.answers),
      std::to_string(r.minutes),
      text_field(r.version),
      std::to_string(r.resumes),
      csv_field(r.mode),
  };
  std::string line;
  for (int i = 0; i < kJournalFields; ++i) {
    if (i > 0) line.push_back(';');
    line += fields[i];
  }
  return line + kLineEnd;
}

std::optional<std::size_t> attempts_of(std::string_view journal, std::string_view user,
                                       std::string_view except) {
  std::vector<std::string> numbers;
  bool header = true;
  while (!journal.empty()) {
    std::size_t end = journal.find('\n');
    std::string_view line = journal.substr(0, end);
    journal.remove_prefix(end == std::string_view::npos ? journal.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (header) {
      if (line != kJournalHeader && line != kJournalHeaderBeforeMode && line != kOldJournalHeader)
        return std::nullopt;
      header = false;
      continue;
    }
    // Both headers begin alike: the start first, the user third, the number
    // sixth. A number comes back when process numbers wrap, or on another
    // machine; with its start it names one attempt, taken up or not.
    std::vector<std::string> f = csv_fields(line).value_or(std::vector<std::string>{});
    if (f.size() < 6 || f[2] != user || f[5].empty()) continue;
    std::string attempt = f[5] + ";" + f[0];
    if (attempt == except) continue;
    if (std::find(numbers.begin(), numbers.end(), attempt) == numbers.end())
      numbers.push_back(attempt);
  }
  if (header) return std::nullopt;
  return numbers.size();
}

bool attempt_ended(std::string_view journal, std::string_view user, std::string_view attempt) {
  bool header = true;
  while (!journal.empty()) {
    std::size_t end = journal.find('\n');
    std::string_view line = journal.substr(0, end);
    journal.remove_prefix(end == std::string_view::npos ? journal.size() : end + 1);
    if (header) {
      header = false;
      continue;
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::vector<std::string> f = csv_fields(line).value_or(std::vector<std::string>{});
    if (f.size() >= 7 && f[2] == user && f[5] + ";" + f[0] == attempt && f[6] != "interrompu")
      return true;
  }
  return false;
}

bool add_journal_line_held(const SharedHold& hold, const std::string& path, std::string_view line) {
  return add_line_held(hold.fd, path, kJournalHeader, line);
}

bool create_journal(const std::string& path) { return append_shared_line(journal_file(path), ""); }

SharedHold hold_journal(const std::string& path, int patience_ms, off_t lock_byte) {
  SharedFile file = journal_file(path);
  file.patience_ms = patience_ms;
  return hold_shared_file(file, lock_byte);
}

bool append_journal_line(const std::string& path, std::string_view line, off_t* at) {
  return append_in_place_of_last_line(journal_file(path), line, at);
}

std::optional<std::vector<std::string>> csv_fields(std::string_view line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      if (c != '"') {
        fields.back().push_back(c);
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        fields.back().push_back('"');
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ';') {
      fields.emplace_back();
    } else {
      fields.back().push_back(c);
    }
  }
  if (quoted) return std::nullopt;
  return fields;
}

std::optional<std::string> utf8_to_cp437(std::string_view text) {
  // The glyph of each byte. Where two bytes share one (a NUL and a blank
  // both show as a blank), the typed character comes first: printable ASCII,
  // then the upper half, then the controls.
  static const std::vector<std::pair<std::string, char>> glyphs = [] {
    std::vector<std::pair<std::string, char>> all;
    auto add = [&](int from, int to) {
      for (int b = from; b <= to; ++b) {
        std::string g;
        append_glyph(static_cast<unsigned char>(b), g);
        all.emplace_back(std::move(g), static_cast<char>(b));
      }
    };
    add(0x20, 0x7E);
    add(0x80, 0xFF);
    add(0x00, 0x1F);
    add(0x7F, 0x7F);
    return all;
  }();
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    // UTF-8 tells the length of a character by its first byte.
    unsigned char lead = static_cast<unsigned char>(text[at]);
    std::size_t size = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (size == 0 || at + size > text.size()) return std::nullopt;
    std::string_view ch = text.substr(at, size);
    auto found =
        std::find_if(glyphs.begin(), glyphs.end(), [&](const auto& g) { return g.first == ch; });
    if (found == glyphs.end()) return std::nullopt;
    out.push_back(found->second);
    at += size;
  }
  return out;
}

JournalColumns journal_columns(std::string_view header_line) {
  JournalColumns c;
  std::optional<std::vector<std::string>> names = csv_fields(header_line);
  if (!names) return c;
  c.count = static_cast<int>(names->size());
  for (int i = 0; i < c.count; ++i) {
    const std::string& n = (*names)[i];
    if (n == "questions") c.questions = i;
    if (n == "bonnes") c.good = i;
    if (n == "issue") c.outcome = i;
    if (n == "verdict") c.verdict = i;
    if (n == "nom") c.name = i;
  }
  return c;
}

namespace {

// "2026-12-24T09:15:02+01:00", each digit a digit.
bool starts_with_time(std::string_view text) {
  static constexpr char kShape[] = "0000-00-00T00:00:00+00:00";
  if (text.size() < kTimeLength) return false;
  for (std::size_t i = 0; i < kTimeLength; ++i) {
    char c = text[i];
    bool fits = kShape[i] == '0'   ? c >= '0' && c <= '9'
                : kShape[i] == '+' ? c == '+' || c == '-'
                                   : c == kShape[i];
    if (!fits) return false;
  }
  return true;
}

// A line of a run is shorter than the signal path's room for it; the line
// after a piece is looked for no further back.
constexpr std::size_t kRunLineMost = 4096;

}  // namespace

std::size_t last_whole_line(const JournalColumns& columns, std::string_view line) {
  // A line of a run begins with its start time and has every column.
  // Lines begun before columns were added to the header have the first ones.
  auto whole = [&](std::string_view text) {
    if (!starts_with_time(text) || text.size() == kTimeLength || text[kTimeLength] != ';')
      return false;
    std::optional<std::vector<std::string>> f = csv_fields(text);
    return f && (f->size() == kJournalFields || static_cast<int>(f->size()) == columns.count);
  };
  // From the end, so that the piece before the line, whatever it holds,
  // cannot pass for the line's beginning (a piece of three fields and a
  // line of fourteen make as many fields as a header of seventeen). A line
  // needs a separator before each column but the first: only where enough
  // of them follow is the line parsed.
  std::size_t separators = 0;
  // Lines written before the last column came have one field less.
  std::size_t fewest = static_cast<std::size_t>(
      columns.count > 0 ? std::min(kJournalFields, columns.count) : kJournalFields);
  std::size_t lowest = line.size() > kRunLineMost ? line.size() - kRunLineMost : 0;
  for (std::size_t at = line.size(); at-- > lowest;) {
    if (line[at] == ';') ++separators;
    if (line[at] == ';' && separators + 1 >= fewest && at >= lowest + kTimeLength &&
        whole(line.substr(at - kTimeLength)))
      return at - kTimeLength;
  }
  return std::string_view::npos;
}

std::optional<TableCandidate> table_candidate(const JournalColumns& columns,
                                              std::string_view line) {
  if (!columns.known()) return std::nullopt;
  std::optional<std::vector<std::string>> f = csv_fields(line);
  if (!f) return std::nullopt;
  int most =
      std::max({columns.questions, columns.good, columns.outcome, columns.verdict, columns.name});
  if (static_cast<int>(f->size()) <= most) return std::nullopt;
  const std::string& outcome = (*f)[columns.outcome];
  if ((outcome != "confirme" && outcome != "temps") || (*f)[columns.verdict] != "reussi")
    return std::nullopt;
  std::string name = (*f)[columns.name];
  // A name that a spreadsheet would take for a formula is written with an
  // apostrophe before it; the table keeps the name as it was typed.
  if (name.size() >= 2 && name[0] == '\'' && name[1] != '\0' &&
      std::strchr("=+-@\t\r", name[1]) != nullptr)
    name.erase(0, 1);
  std::optional<std::string> typed = utf8_to_cp437(name);
  if (!typed || typed->empty() || typed->size() > 20) return std::nullopt;
  auto number = [](const std::string& text) -> std::optional<int16_t> {
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    return static_cast<int16_t>(std::stoi(text));
  };
  std::optional<int16_t> questions = number((*f)[columns.questions]);
  std::optional<int16_t> good = number((*f)[columns.good]);
  if (!questions || !good || *questions < 1 || *good > *questions) return std::nullopt;
  // The score as the question screen computes it, to the last bit: integer
  // times ten, then single-precision division and product.
  float score = static_cast<float>(*good * 10) / *questions * 10.0f;
  return TableCandidate{std::move(*typed), score};
}

void prepare_signal_line(const std::string& path, JournalRecord record) {
  // The end is stamped by the signal path itself, over the start's copy:
  // the start field is 25 characters long and never quoted.
  record.ended = record.started;
  std::string line = journal_line(record);
  prepare_last_line(journal_file(path), line, kTimeLength + 1, record.started.tm_gmtoff);
}

void drop_signal_line() { drop_last_line(); }

}  // namespace kiz
