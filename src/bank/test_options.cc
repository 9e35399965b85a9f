/*
 * Turns the bytes of a settings file into a TestOptions or a single fault, then lays an accepted
 * TestOptions over a Settings. read_test_options passes the bytes to parse_test_options, which
 * decodes one line at a time and hands it to a Reader; the Reader picks a handler by the first
 * word, and the first refusal ends the reading. Rules that span several lines are checked after
 * the last one, and the drawn count separately, against a number of questions the caller supplies.
 * Look at fault before using options: a refused file comes back with the defaults in them.
 */
#include "bank/test_options.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "bank/question_text.h"
#include "core/settings.h"
#include "files/text_stream.h"
#include "terminal/cp437.h"

namespace kiz {

namespace {

using namespace std::string_literals;

// The Reader's handlers check these four limits, and the refusal messages repeat them as digits,
// so a change here needs the same change in the French texts.
constexpr int16_t kMostAttempts = 99;
constexpr int16_t kMostDrawn = 70;  // the most questions a test holds
constexpr int16_t kMostPercent = 100;
constexpr int16_t kMostMinutes = 60;
// A word quoted in a message is cut there: the message stays on its line.
constexpr std::size_t kQuotedLength = 24;
// A title stands on one row of the welcome screen, inside the frame.
constexpr std::size_t kLongestTitle = 70;

// No word returned is empty, and a blank line gives an empty vector, which take_line reads as
// nothing to do.
std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) words.emplace_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// substr stops at the end of a shorter word, so only words past 24 bytes lose their tail.
std::string quoted(std::string_view word) {
  std::string cut(word.substr(0, kQuotedLength));
  return "« "_cp + cut + " »"_cp;
}

// A whole number written with 1 to 3 digits and nothing else.
std::optional<int16_t> small_number(std::string_view text) {
  // Three digits at most keep value under 1000, which fits an int16_t. The sign of "-1" is no
  // digit, so no negative number gets through; upper limits are left to the callers.
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return static_cast<int16_t>(value);
}

// Only the ASCII capitals change. yes_or_no uses this for its answers, while keywords are compared
// exactly as written.
std::string lowered(std::string word) {
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return word;
}

// What a refused option may be, told after it: " (/M2 à /M59)".
std::string option_range(const std::string& word) {
  if (word.size() < 2 || word[0] != '/') return " (une option commence par /)";
  struct Range {
    char letter;
    int low, high;
  };
  // A letter found here puts its bounds in the message: for "/p0" the row P gives " (/P1 à
  // /P100)". A letter that is neither in this table nor among the commands below gets no hint.
  static constexpr Range kRanges[] = {{'C', 30, 37}, {'F', 40, 47}, {'M', 2, 59},
                                      {'P', 1, 100}, {'R', 1, 2},   {'T', 30, 37}};
  char letter = option_letter(word.c_str());
  for (const Range& r : kRanges)
    if (r.letter == letter)
      return " (/"s + letter + std::to_string(r.low) + " à /"_cp + letter + std::to_string(r.high) +
             ")";
  if (std::strchr("AEUXV", letter) != nullptr) return " (une commande, pas un réglage du test)"_cp;
  return "";
}

// "15/03/2027" "18:00" as 202703151800, a date that exists; nullopt else.
std::optional<int64_t> local_minute(const std::string& date, const std::string& time) {
  // A byte that is no digit gives -1, which the range checks below refuse for each of the five
  // parts.
  auto digits = [](std::string_view text, std::size_t from, std::size_t count) -> int {
    int value = 0;
    for (std::size_t k = from; k < from + count; ++k) {
      if (text[k] < '0' || text[k] > '9') return -1;
      value = value * 10 + (text[k] - '0');
    }
    return value;
  };
  // The lengths come first because the fixed indexes below assume ten and five characters;
  // "15/3/2027" has nine and stops here.
  if (date.size() != 10 || date[2] != '/' || date[5] != '/' || time.size() != 5 || time[2] != ':')
    return std::nullopt;
  int day = digits(date, 0, 2), month = digits(date, 3, 2), year = digits(date, 6, 4);
  int hour = digits(time, 0, 2), minute = digits(time, 3, 2);
  // month has to be within 1 to 12 before it indexes kDays.
  if (day < 1 || month < 1 || month > 12 || year < 2000 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59)
    return std::nullopt;
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // February stands at 29 in the table, and the leap rule takes that day away again: 29/02/2028
  // passes, 29/02/2027 does not.
  if (day > kDays[month - 1] || (month == 2 && day == 29 && !leap)) return std::nullopt;
  // Each part goes two decimal places under the one before: 2027 and 3 give 202703, day 15 gives
  // 20270315, 18 hours give 2027031518 and 0 minutes 202703151800. A later time is thus a larger
  // number, and the value needs 64 bits.
  return ((((static_cast<int64_t>(year) * 100 + month) * 100 + day) * 100 + hour) * 100) + minute;
}

// The letters that are run modes, not settings: a test's options never end
// a run nor turn it into the verifier.
bool is_setting_option(const std::string& word) {
  if (word.size() < 2 || word[0] != '/') return false;
  char letter = option_letter(word.c_str());
  if (std::strchr("AEUXV", letter) != nullptr) return false;
  // The word is tried on a Settings that is thrown away, so apply_option itself decides which
  // values are accepted, and the same function applies the word later in apply_test_options.
  Settings scratch;
  return apply_option(scratch, word.c_str());
}

// Gathers the settings while the lines go by. The take_ methods return true to go on; false means
// that fault is set and the reading has to stop.
struct Reader {
  explicit Reader(const std::string& name) : name(name) {}
  // A reference, so the string given to the constructor has to outlive the Reader.
  const std::string& name;
  TestOptions options;
  // In these line fields 0 means the keyword has not come yet, since lines count from 1. They
  // serve to refuse a repeat, and two of them let check_shared_account name the line at fault.
  int attempts_line = 0;
  int resume_line = 0;
  int shared_line = 0;
  int long_line = 0;
  int title_line = 0;
  int order_line = 0;
  int correction_line = 0;
  std::optional<TestOptionsFault> fault;

  // Returning false lets a handler record the fault and stop in one statement. A second call would
  // replace the first fault.
  bool refuse(int line, const std::string& words) {
    fault = TestOptionsFault{line, words + " dans " + name};
    return false;
  }

  // Logins are compared byte for byte, here as in minutes_for, so "Alice" and "alice" are two
  // logins.
  bool already_extended(std::string_view login) const {
    for (const ExtraTime& e : options.extra_times)
      for (const std::string& l : e.logins)
        if (l == login) return true;
    return false;
  }

  bool take_options(int line, const std::vector<std::string>& words) {
    if (words.size() < 2) return refuse(line, "Option attendue après « options »"_cp);
    for (std::size_t k = 1; k < words.size(); ++k) {
      if (!is_setting_option(words[k]))
        return refuse(line, "Option refusée "_cp + quoted(words[k]) + option_range(words[k]));
      // Several "options" lines fill one list in order, so a later word is applied after an
      // earlier one: with /M30 and then /m40, the second holds.
      options.options.push_back(words[k]);
    }
    return true;
  }

  bool take_extra_time(int line, std::vector<std::string> words) {
    // "+33 %" as a French typist writes it, and "+10min", read as "+33%"
    // and "+10 min".
    if (words.size() >= 3 && words.back() == "%" && words[words.size() - 2][0] == '+') {
      // "alice +33 %" loses its last word and becomes "alice +33%".
      words.pop_back();
      words.back().push_back('%');
    } else if (words.size() >= 2 && words.back().size() > 4 && words.back()[0] == '+' &&
               words.back().ends_with("min")) {
      // "+10min" becomes "+10" followed by the word "min". The length over 4 asked above leaves at
      // least one character between the plus and the "min".
      words.back().resize(words.back().size() - 3);
      words.emplace_back("min");
    }
    ExtraTime extra;
    // One past the last login: words[0] is the keyword, and the logins run from 1 up to this
    // index.
    std::size_t logins_end = words.size();
    std::optional<int16_t> amount;
    if (words.size() >= 2 && words.back().size() >= 3 && words.back()[0] == '+' &&
        words.back().back() == '%') {
      extra.percent = true;
      // The length less two leaves out the plus and the percent sign: "+33%" has four characters,
      // and the two from index 1 are "33".
      amount = small_number(std::string_view(words.back()).substr(1, words.back().size() - 2));
      logins_end = words.size() - 1;
    } else if (words.size() >= 3 && words.back() == "min" && words[words.size() - 2][0] == '+') {
      amount = small_number(std::string_view(words[words.size() - 2]).substr(1));
      logins_end = words.size() - 2;
    }
    // amount is empty both when neither form matched and when small_number refused the digits.
    if (!amount) return refuse(line, "Temps majoré illisible (+N% ou +N min)"_cp);
    // "temps-majore +33%" leaves logins_end at 1, so there would be nobody to give the time to.
    if (logins_end < 2) return refuse(line, "Aucun login avant le temps majoré"_cp);
    int16_t most = extra.percent ? kMostPercent : kMostMinutes;
    if (*amount < 1 || *amount > most)
      return refuse(line, "Temps majoré hors limites (+1 à +100 %, +1 à +60 min)"_cp);
    extra.amount = *amount;
    for (std::size_t k = 1; k < logins_end; ++k) {
      // extra is not in options yet, so already_extended sees earlier lines only, and the find
      // catches a login repeated on this one. Keeping a login in one entry is what lets
      // minutes_for stop at its first match.
      if (already_extended(words[k]) ||
          std::find(extra.logins.begin(), extra.logins.end(), words[k]) != extra.logins.end())
        return refuse(line, "Login "_cp + quoted(words[k]) + " déjà majoré"_cp);
      extra.logins.push_back(words[k]);
    }
    options.extra_times.push_back(std::move(extra));
    return true;
  }

  // The logins after keyword, each once.
  bool take_logins(int line, const std::vector<std::string>& words,
                   std::vector<std::string>& logins, const char* keyword) {
    if (words.size() < 2)
      return refuse(line, "Login attendu après « "_cp + std::string(keyword) + " »"_cp);
    for (std::size_t k = 1; k < words.size(); ++k) {
      // logins is one list for all the lines of a keyword, so a repeat is caught on the same line
      // or a later one. The linear and braille lists are not compared with each other: a login may
      // stand in both.
      if (std::find(logins.begin(), logins.end(), words[k]) != logins.end())
        return refuse(line, "Login "_cp + quoted(words[k]) + " déjà nommé après « "_cp +
                                std::string(keyword) + " »"_cp);
      logins.push_back(words[k]);
    }
    return true;
  }

  bool take_draw(int line, const std::vector<std::string>& words) {
    if (options.drawn_line != 0) return refuse(line, "« tirage » déjà donné"_cp);
    // Kept in the options rather than in the Reader, because check_drawn_questions needs the line
    // once the reading is over.
    options.drawn_line = line;
    std::optional<int16_t> n = words.size() == 2 ? small_number(words[1]) : std::nullopt;
    if (!n || *n < 1 || *n > kMostDrawn)
      return refuse(line, "Nombre de questions tirées illisible (1 à 70)"_cp);
    options.drawn_questions = *n;
    return true;
  }

  // "oui", "non", or "apres JJ/MM/AAAA HH:MM": a correction that cannot
  // circulate while others still take the test.
  bool take_correction(int line, const std::vector<std::string>& words) {
    if (correction_line != 0) return refuse(line, "« correction » déjà donné"_cp);
    correction_line = line;
    if (words.size() == 2 && (words[1] == "oui" || words[1] == "non")) {
      options.correction =
          words[1] == "oui" ? Settings::Correction::kNow : Settings::Correction::kNone;
      return true;
    }
    // The line has been converted to code page 437 by now, so the accented spelling has to be
    // compared in that code page.
    bool after = words.size() == 4 && (words[1] == "apres" || words[1] == "après"_cp);
    // A malformed date and a date that does not exist both leave from empty and share one message.
    std::optional<int64_t> from = after ? local_minute(words[2], words[3]) : std::nullopt;
    if (!from) return refuse(line, "« correction » attend oui, non ou apres JJ/MM/AAAA HH:MM"_cp);
    options.correction = Settings::Correction::kFrom;
    options.correction_from = *from;
    return true;
  }

  bool take_attempts(int line, const std::vector<std::string>& words) {
    if (attempts_line != 0) return refuse(line, "« tentatives » déjà donné"_cp);
    attempts_line = line;
    std::optional<int16_t> n = words.size() == 2 ? small_number(words[1]) : std::nullopt;
    // There is no lower check, as small_number gives nothing below 0, and 0 itself is accepted.
    if (!n || *n > kMostAttempts) return refuse(line, "Nombre de tentatives illisible (0 à 99)"_cp);
    options.attempts = *n;
    return true;
  }

  // "oui" or "non", once: resume_line or shared_line remembers where.
  std::optional<bool> yes_or_no(int line, const std::vector<std::string>& words, int& seen,
                                const char* keyword) {
    if (seen != 0) {
      // An empty result tells take_line that the fault is already recorded, so it returns false
      // without a message of its own.
      refuse(line, "« "_cp + std::string(keyword) + " » déjà donné"_cp);
      return std::nullopt;
    }
    seen = line;
    std::string answer = words.size() == 2 ? lowered(words[1]) : "";
    if (answer != "oui" && answer != "non") {
      refuse(line, "« "_cp + std::string(keyword) + " » attend oui ou non"_cp);
      return std::nullopt;
    }
    return answer == "oui";
  }

  // "aleatoire" (with its accent or without): every attempt its own order;
  // "fichier", the file's, as without the line.
  bool take_order(int line, const std::vector<std::string>& words) {
    if (order_line != 0) return refuse(line, "« ordre-questions » déjà donné"_cp);
    order_line = line;
    bool random = words.size() == 2 && (words[1] == "aleatoire" || words[1] == "aléatoire"_cp);
    if (words.size() != 2 || (!random && words[1] != "fichier"))
      return refuse(line, "« ordre-questions » attend aleatoire ou fichier"_cp);
    options.random_question_order = random;
    return true;
  }

  // The words after the keyword as written, blanks inside kept: "titre
  // Contrôle de mars, 3e B".
  bool take_title(int line, std::string_view text) {
    if (title_line != 0) return refuse(line, "« titre » déjà donné"_cp);
    title_line = line;
    // take_line has found a word, so this search succeeds. The next one stops at the blank after
    // the keyword, or gives npos when the keyword stands alone, and title then stays empty.
    std::size_t start = text.find_first_not_of(" \t");
    start = text.find_first_of(" \t", start);
    std::string title;
    if (start != std::string_view::npos) {
      std::string_view rest = text.substr(start);
      std::size_t first = rest.find_first_not_of(" \t");
      std::size_t last = rest.find_last_not_of(" \t");
      if (first != std::string_view::npos) title = rest.substr(first, last - first + 1);
    }
    // A tab would move the cursor on the screen: a blank stands for it.
    std::replace(title.begin(), title.end(), '\t', ' ');
    if (title.empty()) return refuse(line, "Titre attendu après « titre »"_cp);
    // One byte is one character in code page 437, so size counts characters. The outer blanks are
    // gone by now and do not count.
    if (title.size() > kLongestTitle)
      return refuse(line, "Titre trop long (70 caractères au plus)"_cp);
    options.title = std::move(title);
    return true;
  }

  // What a shared login cannot have: attempts counted or taken up per login.
  bool check_shared_account() {
    // This has to wait for the last line, since the keywords may come in any order.
    if (!options.shared_account) return true;
    if (options.attempts > 0)
      return refuse(attempts_line, "« tentatives » impossible avec « compte-partage oui »"_cp);
    // resume is true by default, so only a written "reprise oui" contradicts a shared login;
    // without one, the default is turned off below with no message.
    if (resume_line != 0 && options.resume)
      return refuse(resume_line, "« reprise oui » impossible avec « compte-partage oui »"_cp);
    options.resume = false;
    return true;
  }

  bool take_line(int line, std::string_view text) {
    // A '#' opens a comment wherever it stands, even inside a title or a login.
    std::size_t comment = text.find('#');
    if (comment != std::string_view::npos) text = text.substr(0, comment);
    std::vector<std::string> words = words_of(text);
    if (words.empty()) return true;
    // A reference into words, which must therefore stay unchanged here; take_extra_time alters its
    // own copy.
    const std::string& keyword = words[0];
    if (keyword == "options") return take_options(line, words);
    if (keyword == "temps-majore") return take_extra_time(line, words);
    if (keyword == "tentatives") return take_attempts(line, words);
    if (keyword == "titre") return take_title(line, text);
    if (keyword == "ordre-questions") return take_order(line, words);
    if (keyword == "tirage") return take_draw(line, words);
    if (keyword == "correction") return take_correction(line, words);
    if (keyword == "lineaire") return take_logins(line, words, options.linear_logins, "lineaire");
    if (keyword == "braille") return take_logins(line, words, options.braille_logins, "braille");
    if (keyword == "reprise" || keyword == "compte-partage" || keyword == "questions-longues") {
      // seen and the assignment below each choose their target by keyword, and the last choice
      // takes whatever is left. Another yes-or-no keyword has to be added to the condition and to
      // both choices.
      int& seen = keyword == "reprise"          ? resume_line
                  : keyword == "compte-partage" ? shared_line
                                                : long_line;
      std::optional<bool> yes = yes_or_no(line, words, seen, keyword.c_str());
      if (!yes) return false;
      (keyword == "reprise"          ? options.resume
       : keyword == "compte-partage" ? options.shared_account
                                     : options.long_questions) = *yes;
      // resume is true with or without the line, so this flag alone tells a written "reprise oui"
      // from the default.
      if (keyword == "reprise") options.resume_asked = *yes;
      return true;
    }
    return refuse(line, "Mot inconnu "_cp + quoted(keyword));
  }
};

}  // namespace

TestOptionsFile parse_test_options(std::string_view bytes, const std::string& name) {
  TestOptionsFile file;
  file.present = true;
  std::string_view text = text_part(bytes);
  TextEncoding encoding = detect_encoding(text);
  if (encoding == TextEncoding::kUtf16) {
    file.fault = TestOptionsFault{
        0, "Fichier " + name + " en UTF-16, que KIZ ne lit pas : enregistrez-le en UTF-8."};
    return file;
  }
  Reader reader(name);
  std::size_t at = encoding == TextEncoding::kUtf8 ? utf8_mark_length(text) : 0;
  for (int line = 1; at < text.size(); ++line) {
    std::size_t end = text.find('\n', at);
    // Past the line feed, or at the end of the text for a last line without one, so at grows on
    // each turn and the loop ends.
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    // The whole line is converted before take_line cuts its comment, so a character that cannot be
    // shown is refused even in a comment.
    LineText converted = convert_line(without_line_end(text.substr(at, next - at)), encoding);
    at = next;
    if (!converted.ok()) {
      reader.refuse(line,
                    "Caractère non affichable « "_cp + character_name(converted.refused) + " »"_cp);
      break;
    }
    if (!reader.take_line(line, converted.text)) break;
  }
  if (!reader.fault) reader.check_shared_account();
  file.fault = reader.fault;
  if (!file.fault) file.options = std::move(reader.options);
  return file;
}

TestOptionsFile read_test_options(const std::string& path) {
  TestOptionsFile file;
  std::unique_ptr<TextStream> stream = TextStream::open(path, TextStream::Mode::kRead);
  if (!stream && errno == ENOENT) return file;
  std::optional<std::string> bytes;
  if (stream) bytes = read_whole_file(*stream);
  if (!bytes) {
    file.present = true;
    file.fault = TestOptionsFault{0, "Impossible de lire le fichier " + path};
    return file;
  }
  return parse_test_options(*bytes, path);
}

std::optional<TestOptionsFault> check_drawn_questions(const TestOptions& options,
                                                      int16_t question_count,
                                                      const std::string& name) {
  // Without a "tirage" line drawn_questions is 0, which passes for a count of 0 or more.
  if (options.drawn_questions <= question_count) return std::nullopt;
  return TestOptionsFault{options.drawn_line,
                          "« tirage "_cp + std::to_string(options.drawn_questions) +
                              " » dépasse le nombre de questions du test ("_cp +
                              std::to_string(question_count) + ") dans " + name};
}

std::string fault_message(const TestOptionsFault& fault) {
  std::string message = "Erreur : " + fault.message;
  if (fault.line > 0) message += " en ligne " + std::to_string(fault.line);
  return message;
}

void apply_test_options(Settings& s, const TestOptions& options) {
  // The results are not looked at, because is_setting_option accepted each word during the
  // reading. The fields below are assigned even when they hold defaults, so they replace what s
  // had.
  for (const std::string& option : options.options) apply_option(s, option.c_str());
  s.extra_times = options.extra_times;
  s.attempts_allowed = options.attempts;
  s.resume_allowed = options.resume;
  // A limit on attempts or a written "reprise oui" sets this; resume being true by default does
  // not.
  s.login_attempts_asked = options.resume_asked || options.attempts > 0;
  s.shared_account = options.shared_account;
  s.long_questions = options.long_questions;
  s.linear_logins = options.linear_logins;
  s.braille_logins = options.braille_logins;
  s.title = options.title;
  s.random_question_order = options.random_question_order;
  s.drawn_questions = options.drawn_questions;
  s.correction = options.correction;
  s.correction_from = options.correction_from;
}

int16_t minutes_for(const Settings& s, std::string_view login, int16_t minutes) {
  for (const ExtraTime& e : s.extra_times) {
    for (const std::string& l : e.logins) {
      if (l != login) continue;
      // Adding 99 before the division rounds up: 30 minutes at 33% give (990 + 99) / 100 = 10. An
      // exact share is left alone: 20 minutes at 50% give 1099 / 100 = 10.
      int extra = e.percent ? (minutes * e.amount + 99) / 100 : e.amount;
      return static_cast<int16_t>(minutes + extra);
    }
  }
  return minutes;
}

}  // namespace kiz
