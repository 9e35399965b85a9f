/*
 * Keeps a candidate's answers as a sealed text file and later pages through them beside the right
 * ones. keep_correction builds a record from the run and writes it through correction_text;
 * correction_command reads it back through parse_correction, then requires the question file to
 * have the recorded version and the index to match before it shows a page. The record holds
 * answers in file order, while pages follow the order of the run, so corrected_questions joins the
 * two. Writer and parser share one fixed order of fields and must change together.
 */
#include "run/correction.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "bank/question_text.h"
#include "core/exit.h"
#include "core/screen.h"
#include "files/files.h"
#include "files/fingerprint.h"
#include "files/privileges.h"
#include "files/seal.h"
#include "run/attempt.h"
#include "run/question_order.h"
#include "terminal/cp437.h"

namespace kiz {

namespace {

constexpr const char* kCorrectionFirstLine = "kiz-correction 1";
constexpr std::string_view kSealKey = "sceau=";
constexpr std::size_t kLongestRecord = 4096;
constexpr int16_t kMostQuestions = 70;

// A free field on one line of the file, whatever the system named.
std::string one_line(const std::string& text) {
  std::string out = text;
  // A line end inside a value would start a line of its own, and parse_correction would refuse the
  // file. The cast keeps accented bytes, which may be negative as char, from counting as control
  // characters.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

// "1 3? 0 -" back to the answers, each choice within 0 to 5.
std::optional<std::vector<JournalAnswer>> parse_answers(std::string_view text) {
  std::vector<JournalAnswer> answers;
  // An empty text gives an empty list, which parse_correction refuses later. Two blanks in a row
  // give an empty item, and a lone "?" becomes one, so both fail the size test.
  while (!text.empty()) {
    std::size_t blank = text.find(' ');
    std::string_view item = text.substr(0, blank);
    JournalAnswer a;
    if (item == "-") {
      a.drawn = false;
    } else {
      if (!item.empty() && item.back() == '?') {
        a.doubtful = true;
        item.remove_suffix(1);
      }
      if (item.size() != 1 || item[0] < '0' || item[0] > '5') return std::nullopt;
      a.choice = static_cast<int16_t>(item[0] - '0');
    }
    answers.push_back(a);
    if (blank == std::string_view::npos) break;
    text.remove_prefix(blank + 1);
    // A blank at the very end promises an item that is not there, so "1 " is refused.
    if (text.empty()) return std::nullopt;
  }
  return answers;
}

// Ends the command with status 1 after one or two lines of explanation; callers return its result
// directly.
int say(Program& p, const std::string& first, const std::string& second = {}) {
  clear_screen(p);
  print_banner(p);
  put_text(p, "\n%s\n", first.c_str());
  if (!second.empty()) put_text(p, "%s\n", second.c_str());
  put(p, "\n");
  return finish_process(p, 1);
}

// A line as the question file gives it, without its line end.
std::string without_end(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

void at(Program& p, int row, int column) {
  move_cursor(p, static_cast<int16_t>(row), static_cast<int16_t>(column));
}

// Bold in the text colour, as the screens highlight.
void highlighted(Program& p, const std::string& text) {
  int colour = p.settings.text_colour;
  put(p, "\x1B[1;%dm", colour);
  put_text(p, "%s", text.c_str());
  // The 0 drops the colour together with the bold, so the text colour has to be given again.
  put(p, "\x1B[0;%dm", colour);
}

// The right answer is the first one in the file, so it is highlighted whatever the candidate
// chose. Choices count from 1, with 0 for no answer, hence the a + 1 when the arrow is placed.
void draw_page(Program& p, const std::vector<CorrectedQuestion>& questions, std::size_t k) {
  const ScreenFrame& f = p.settings.frame;
  const CorrectedQuestion& q = questions[k];
  clear_screen(p);
  draw_frame(p, f);
  at(p, f.top, f.left + 5);
  put(p, " Correction : question %zu/%zu ", k + 1, questions.size());
  if (q.given.doubtful) {
    at(p, f.top + 1, f.left + 2);
    put(p, "%s", " Vous l'aviez marquée douteuse."_cp);
  }
  at(p, f.top + 3, 4);
  put_text(p, "%s", q.text.c_str());
  for (std::size_t a = 0; a < q.answers.size() && a < 5; ++a) {
    int row = f.top + 6 + static_cast<int>(a);
    if (q.given.choice == static_cast<int16_t>(a + 1)) {
      at(p, row, 2);
      put(p, "%s", "\x10");
    }
    at(p, row, 5);
    put(p, "%zu )", a + 1);
    at(p, row, 10);
    if (a == 0) {
      highlighted(p, q.answers[a]);
    } else {
      put_text(p, "%s", q.answers[a].c_str());
    }
  }
  at(p, f.bottom - 1, f.left + 2);
  if (q.given.choice == 0) {
    put(p, "%s", " Sans réponse. La bonne réponse est la 1, en gras."_cp);
  } else if (q.given.choice == 1) {
    put(p, "%s", " Votre réponse (\x10) est la bonne."_cp);
  } else {
    put(p, " %s%d%s", "Votre réponse (\x10) est la "_cp, q.given.choice,
        " ; la bonne est la 1, en gras."_cp);
  }
  at(p, f.bottom + 2, f.left + 2);
  put(p, "%s", "... Entrée : question suivante    Retour arrière : précédente    ESC : fin"_cp);
}

}  // namespace

bool correction_open(const Settings& s, const std::tm& now) {
  switch (s.correction) {
    case Settings::Correction::kNone:
      return false;
    case Settings::Correction::kNow:
      return true;
    case Settings::Correction::kFrom:
      break;
  }
  // Packs the local time into one number, year first, so that comparing numbers compares moments:
  // tm_year 130, tm_mon 8, day 1 at 08:05 gives 203009010805. That needs 64 bits, and
  // correction_from must be in the same form.
  int64_t minute =
      ((((static_cast<int64_t>(now.tm_year) + 1900) * 100 + now.tm_mon + 1) * 100 + now.tm_mday) *
           100 +
       now.tm_hour) *
          100 +
      now.tm_min;
  return minute >= s.correction_from;
}

std::string correction_date(const Settings& s) {
  // Takes the packed number apart again: for 203009010805, dividing by 10000 leaves 20300901,
  // whose last two digits are the day, and the text becomes "01/09/2030 à 08:05".
  int64_t v = s.correction_from;
  char date[16], time[8];
  std::snprintf(date, sizeof date, "%02d/%02d/%04d", static_cast<int>(v / 10000 % 100),
                static_cast<int>(v / 1000000 % 100), static_cast<int>(v / 100000000));
  std::snprintf(time, sizeof time, "%02d:%02d", static_cast<int>(v / 100 % 100),
                static_cast<int>(v % 100));
  return std::string(date) + " à "_cp + time;
}

std::vector<CorrectedQuestion> corrected_questions(TextStream& questions, bool utf8,
                                                   const std::vector<IndexEntry>& entries,
                                                   const std::vector<int16_t>& order,
                                                   const std::vector<JournalAnswer>& answers) {
  std::vector<CorrectedQuestion> out;
  // entries are already in the order shown, but answers are in file order. With an order of 3, 1,
  // 2 the first page takes entries[0] and answers[2]; an empty order means that both run alike.
  for (std::size_t k = 0; k < entries.size(); ++k) {
    CorrectedQuestion q;
    std::size_t in_file = order.empty() ? k : static_cast<std::size_t>(order[k] - 1);
    if (in_file < answers.size()) q.given = answers[in_file];
    // The answers are read from where this call leaves the stream, so nothing may move it before
    // the loop below ends. A failed read gives an empty text rather than dropping the question.
    std::string line =
        without_end(read_question_at(questions, entries[k].offset, utf8).value_or(""));
    // The first two characters of a question line, and the first of an answer line below, are left
    // off the page.
    q.text = line.size() > 2 ? line.substr(2) : std::string();
    for (int a = 0; a < entries[k].answer_count; ++a) {
      std::string answer = without_end(read_shown_line(questions, utf8).value_or(""));
      q.answers.push_back(answer.size() > 1 ? answer.substr(1) : std::string());
    }
    out.push_back(std::move(q));
  }
  return out;
}

void show_correction(Program& p, const std::vector<CorrectedQuestion>& questions) {
  std::size_t k = 0;
  // Enter on the last page ends the loop. Backspace on the first page, like an unlisted key, draws
  // the same page again; the k > 0 test keeps the unsigned k from wrapping. An empty list shows no
  // page.
  while (k < questions.size()) {
    draw_page(p, questions, k);
    int key = read_whole_key(p.console);
    if (key == kKeyEscape) break;
    if (key == kKeyEnter) {
      ++k;
    } else if (key == kKeyBackspace && k > 0) {
      --k;
    }
  }
  clear_screen(p);
}

}  // namespace kiz

namespace kiz {

std::string correction_file_name(const RunFiles& files, std::string_view login) {
  std::string name = attempt_file_name(files, login);
  // Swaps the attempt's ending for another, so both files share one stem; this counts on
  // attempt_file_name ending in ".en-cours".
  return name.substr(0, name.size() - std::string_view(".en-cours").size()) + ".corrige";
}

std::string correction_text(const CorrectionRecord& r, std::string_view key) {
  std::string text = std::string(kCorrectionFirstLine) + "\n";
  auto add = [&](const char* name, const std::string& value) {
    text += name;
    text += '=';
    text += one_line(value);
    text += '\n';
  };
  add("test", r.test);
  add("version", r.version);
  add("utilisateur", r.user);
  add("fin", r.ended);
  add("ordre", order_text(r.order));
  add("reponses", answers_field(r.answers));
  // The key name goes in before the seal is computed, so the seal covers all the text up to and
  // including "sceau=". The parser must cut at the same place. An empty key leaves the value
  // blank.
  text += kSealKey;
  if (!key.empty()) text += hmac_sha256_hex(key, text);
  text += '\n';
  return text;
}

std::optional<CorrectionRecord> parse_correction(std::string_view text, std::string_view key) {
  // The first match is the real one in a file from correction_text, because one_line keeps line
  // ends out of the values.
  std::size_t seal_at = text.find(std::string("\n") + std::string(kSealKey));
  if (seal_at == std::string_view::npos) return std::nullopt;
  std::string_view sealed = text.substr(0, seal_at + 1 + kSealKey.size());
  std::string_view seal = text.substr(sealed.size());
  // The final line end shows that the seal line was written and read to its end.
  if (seal.empty() || seal.back() != '\n') return std::nullopt;
  seal.remove_suffix(1);
  // The seal is compared before the fields are taken apart. With an empty key there is nothing to
  // compare it with, and this step is passed over.
  if (!key.empty() && !same_secret(seal, hmac_sha256_hex(key, sealed))) return std::nullopt;
  std::string_view body = sealed.substr(0, seal_at + 1);
  const char* names[] = {"test", "version", "utilisateur", "fin", "ordre", "reponses"};
  std::string values[6];
  std::size_t end = body.find('\n');
  if (end == std::string_view::npos || body.substr(0, end) != kCorrectionFirstLine)
    return std::nullopt;
  body.remove_prefix(end + 1);
  // Each field must come in its place: a missing, repeated or swapped line fails the prefix test,
  // and an extra one leaves body non-empty after the loop.
  for (int k = 0; k < 6; ++k) {
    end = body.find('\n');
    std::string_view line = body.substr(0, end);
    std::string prefix = std::string(names[k]) + "=";
    if (end == std::string_view::npos || !line.starts_with(prefix)) return std::nullopt;
    values[k] = std::string(line.substr(prefix.size()));
    body.remove_prefix(end + 1);
  }
  if (!body.empty()) return std::nullopt;
  CorrectionRecord r;
  r.test = values[0];
  r.version = values[1];
  r.user = values[2];
  r.ended = values[3];
  std::optional<std::vector<int16_t>> order = parse_order(values[4]);
  std::optional<std::vector<JournalAnswer>> answers = parse_answers(values[5]);
  if (!order || !answers || answers->empty() || answers->size() > kMostQuestions)
    return std::nullopt;
  r.order = std::move(*order);
  r.answers = std::move(*answers);
  std::size_t drawn = 0;
  // Counts the questions that were put to the candidate, since a bool adds 0 or 1.
  for (const JournalAnswer& a : r.answers) drawn += a.drawn;
  int16_t questions = static_cast<int16_t>(r.order.empty() ? r.answers.size() : r.order.size());
  // An empty order means the whole file was asked, so no answer may be "-". Otherwise, with four
  // questions and an order of 3, 1, exactly two answers must be drawn.
  if (drawn != static_cast<std::size_t>(questions) ||
      !sound_question_order(r.order, questions, static_cast<int16_t>(r.answers.size())))
    return std::nullopt;
  // Equal counts are not enough: an order of 1, 2 with questions 1 and 3 drawn passes the count
  // but fails here.
  for (int16_t n : r.order)
    if (!r.answers[static_cast<std::size_t>(n - 1)].drawn) return std::nullopt;
  return r;
}

bool keep_correction(Program& p, const std::string& user,
                     const std::vector<JournalAnswer>& answers) {
  CorrectionRecord r;
  // The name is kept without its directory, and correction_command cuts it the same way before
  // comparing.
  r.test = p.files.question_name.substr(p.files.directory.size());
  r.version = p.run.version;
  r.user = user;
  r.ended = iso_local_time(p.clock.local_time());
  r.order = p.run.question_order;
  r.answers = answers;
  return replace_file(correction_file_name(p.files, user), correction_text(r, p.run.seal_key)) == 0;
}

int correction_command(Program& p) {
  const Settings& s = p.settings;
  if (s.correction == Settings::Correction::kNone)
    return say(p, "Erreur : La correction de ce test n'est pas ouverte aux candidats."_cp);
  if (!correction_open(s, p.clock.local_time()))
    return say(p, "La correction de ce test sera ouverte le "_cp + correction_date(s) + ".");
  std::string key;
  // The key stays empty outside a protected directory, which is how parse_correction learns not to
  // compare the seal.
  if (in_protected_directory()) {
    std::optional<std::string> read = read_test_key(p.files.key_name);
    if (!read)
      return say(p,
                 "Erreur : Test non préparé : l'enseignant doit refaire la vérification (/V)."_cp);
    key = *read;
  }
  RunIdentity who = current_identity();
  std::string path = correction_file_name(p.files, who.user);
  std::optional<CorrectionRecord> record;
  std::unique_ptr<TextStream> stream = TextStream::open(path, TextStream::Mode::kRead);
  if (stream) {
    char buffer[kLongestRecord];
    // A longer file is read only up to the buffer's size. An empty or failed read leaves record
    // unset and ends in the same message as no file at all.
    ssize_t got = read_at(stream->fd(), path, buffer, sizeof buffer, 0);
    if (got > 0)
      record = parse_correction(std::string_view(buffer, static_cast<std::size_t>(got)), key);
  }
  std::string test = p.files.question_name.substr(p.files.directory.size());
  // The user and test inside the file must match too, so a record copied under another name is not
  // shown.
  if (!record || record->user != who.user || record->test != test)
    return say(p, "Aucune tentative terminée de ce test à corriger pour "_cp + who.user + ".");

  RunFiles& f = p.files;
  f.question_stream = TextStream::open(f.question_name, TextStream::Mode::kRead);
  if (!f.question_stream) return refuse_to_open(p, f.question_name);
  f.index_stream = TextStream::open(f.index_name, TextStream::Mode::kRead);
  if (!f.index_stream) return refuse_to_open(p, f.index_name);
  std::optional<std::string> bytes = read_whole_file(*f.question_stream);
  if (!bytes) return refuse_to_read(p, f.question_name, errno);
  f.question_utf8 = detect_encoding(*bytes) == TextEncoding::kUtf8;
  // Answers are tied to questions by position, so with a changed file they could land beside the
  // wrong question.
  if (test_version(*bytes) != record->version)
    return say(p, "Le test a changé depuis votre tentative :"_cp,
               "sa correction ne peut plus être montrée."_cp);
  int32_t length = f.question_stream->length();
  IndexHeader header = read_run_header(*f.index_stream);
  std::optional<std::vector<IndexEntry>> entries;
  // The record has one answer for each question in the file, drawn or not, so its size is checked
  // against the index's full count, not against the number asked.
  if (header.question_length == length && header.question_count >= 1 &&
      static_cast<std::size_t>(header.question_count) == record->answers.size())
    entries = read_index_entries(*f.index_stream, header.question_count, 5);
  bool fit = entries.has_value();
  // Stops at the first bad entry. The bounds on the offset come before entry_fits, which is then
  // called only for a place inside the file.
  for (std::size_t k = 0; fit && k < entries->size(); ++k) {
    const IndexEntry& e = (*entries)[k];
    fit = e.answer_count >= 2 && e.answer_count <= 5 && e.offset >= 0 && e.offset < length &&
          entry_fits(*f.question_stream, e, f.question_utf8);
  }
  if (!fit) return say(p, "Erreur : Fichier .INX détérioré, refaire la vérification (/V)."_cp);
  p.console.ensure_screen_size();
  // The same order goes to both calls, so that entry k and order[k] speak of the same question.
  std::vector<CorrectedQuestion> corrected = corrected_questions(
      *f.question_stream, f.question_utf8, entries_in_order(*entries, record->order), record->order,
      record->answers);
  show_correction(p, corrected);
  show_farewell(p);
  return finish_process(p, 0);
}

}  // namespace kiz
