/*
 * Keeps a candidate's attempt in a text file of fixed size, sealed with an HMAC when there is a
 * key, so that a run cut short can be taken up again or entered in the journal. A run gets the
 * path from attempt_file_name, locks it with claim_attempt and reads what is there with
 * read_claimed_attempt; write_attempt then rewrites it in place until end_attempt removes it. The
 * open descriptor and its name live in p.files, and the lock on that descriptor marks the attempt
 * as alive. clean_dead_attempts goes through the folder for attempts whose lock is gone, journals
 * those that were in progress and removes their files.
 */
#include "run/attempt.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/exit.h"
#include "files/doomed_files.h"
#include "files/files.h"
#include "files/privileges.h"
#include "files/seal.h"
#include "files/text_stream.h"
#include "run/question_order.h"
#include "run/run_record.h"

namespace kiz {

namespace {

// Room for every field at its longest, the order of 70 questions included.
constexpr std::size_t kAttemptSize = 2048;
constexpr const char* kAttemptFirstLine = "kiz-tentative 2";
constexpr const char* kAttemptSuffix = ".en-cours";
constexpr std::string_view kSealKey = "sceau=";
// The sixteen fields that attempt_text always writes, plus the seal line; the optional ordre and
// ajouts are not counted. A new field must change this number too, or parse_attempt refuses every
// file.
constexpr int kAttemptFields = 17;
// Bound for an order while parsing, when the test's own question count is not at hand; fits_test
// checks against the real count later.
constexpr int16_t kMostQuestions = 70;

// A free field on one line of the file, whatever the system named.
std::string one_line(const std::string& text) {
  // A line end inside a user or host name would otherwise start a new field in the file. Bytes of
  // 0x80 and above stay as they are, and the length does not change.
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

// What hides the seed in the file: without the key nothing tells it.
uint32_t seed_pad(std::string_view key, const std::string& token) {
  // Without a key the pad is zero and the seed is written as it is. Otherwise the XOR with the
  // same pad both hides the seed in attempt_text and restores it in parse_attempt, so key and
  // token must be the same both times.
  if (key.empty()) return 0;
  std::array<uint8_t, 32> mac = hmac_sha256(key, "graine\n" + token);
  return static_cast<uint32_t>(mac[0]) << 24 | static_cast<uint32_t>(mac[1]) << 16 |
         static_cast<uint32_t>(mac[2]) << 8 | mac[3];
}

std::string hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// Takes exactly what hex8 writes: eight lower-case digits. Checking them first means stoul cannot
// throw and the value fits 32 bits.
std::optional<uint32_t> parse_hex8(const std::string& text) {
  if (text.size() != 8 || text.find_first_not_of("0123456789abcdef") != std::string::npos)
    return std::nullopt;
  return static_cast<uint32_t>(std::stoul(text, nullptr, 16));
}

// Two characters per question, the letter and its mark: three questions need six, such as
// "AMB-*m". A negative count is refused before the cast could turn it into a huge size.
bool sound_given(const std::string& given, int16_t questions) {
  if (questions < 0 || given.size() != static_cast<std::size_t>(questions) * 2) return false;
  for (std::size_t k = 0; k < given.size(); k += 2)
    if (std::strchr("ABCDE*", given[k]) == nullptr || std::strchr("Mm-", given[k + 1]) == nullptr)
      return false;
  return true;
}

std::optional<int16_t> number_field(const std::string& text) {
  // Five digits at most keep the sum far inside an int; the range check after the loop then
  // refuses 32768 to 99999.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 32767) return std::nullopt;
  return static_cast<int16_t>(value);
}

// The question file's name without its extension, in whichever case it was
// typed ("quiz.qst").
std::string base_of(const RunFiles& files) {
  // The directory stays in the result, so attempt_file_name returns a full path. Setting bit 0x20
  // lowers an ASCII letter, which lets "QST" and "qst" both match.
  std::string base = files.question_name;
  std::size_t dot = base.size() >= 4 ? base.size() - 4 : std::string::npos;
  if (dot != std::string::npos && base[dot] == '.' && (base[dot + 1] | 0x20) == 'q' &&
      (base[dot + 2] | 0x20) == 's' && (base[dot + 3] | 0x20) == 't')
    base.resize(dot);
  return base;
}

// Relies on question_name beginning with the directory, whose length is cut off; what remains is
// the name stored in the attempt.
std::string test_of(const RunFiles& files) {
  return files.question_name.substr(files.directory.size());
}

// A file of the test's folder nobody holds: a read lock is granted only
// when no run keeps its write lock on the file. Opened read-only, so that
// the files of other accounts can be looked at too.
bool nobody_holds(const std::string& path) {
  int fd = open_test_file(path, O_RDONLY);
  // A file that cannot be opened counts as held, so callers leave it alone.
  if (fd < 0) return false;
  bool free = lock_run_file(fd, F_RDLCK, 0);
  ::close(fd);
  return free;
}

std::optional<AttemptState> read_attempt_file(const std::string& path, std::string_view key,
                                              bool* unreadable) {
  std::unique_ptr<TextStream> stream = TextStream::open(path, TextStream::Mode::kRead);
  if (!stream) {
    // A file that has just vanished is no obstacle, any other failure to open is. One that opens
    // but does not parse returns nullopt with the flag left as the caller set it.
    if (unreadable) *unreadable = errno != ENOENT;
    return std::nullopt;
  }
  std::string text;
  char buffer[kAttemptSize];
  ssize_t got = read_at(stream->fd(), path, buffer, sizeof buffer, 0);
  if (got > 0) text.assign(buffer, static_cast<std::size_t>(got));
  return parse_attempt(text, key);
}

// Whether the attempt's questions are questions of this test: all of them,
// or those its order names.
bool fits_test(const Program& p, const AttemptState& s) {
  int16_t count = p.run.file_question_count;
  // Without an order the attempt must cover the whole file; with one, its numbers are checked
  // against the questions the test has now.
  return s.order.empty() ? s.questions == count : sound_question_order(s.order, s.questions, count);
}

}  // namespace

// Leaves started unset, so in_progress is false until the caller fills it in. Version, order,
// minutes and pass mark are copied, so the attempt can later be judged by the terms it began
// under.
AttemptState new_attempt(const Program& p, const RunIdentity& who) {
  AttemptState s;
  s.test = test_of(p.files);
  s.number = p.process_number;
  s.seed = p.shuffle_seed;
  uint8_t token[8];
  if (!random_bytes(token, sizeof token)) {
    uint64_t fallback = static_cast<uint64_t>(unpredictable_seed()) << 32 | unpredictable_seed();
    std::memcpy(token, &fallback, sizeof token);
  }
  // Two hex digits per byte, sixteen in all: hex8(10) is "0000000a", of which "0a" is kept.
  // parse_attempt insists on that length.
  for (uint8_t b : token) s.token += hex8(b).substr(6);
  // With no records each question becomes "*-", blank and unmarked. The max keeps a negative count
  // from becoming a huge size_t.
  s.given = given_of({}, {}, static_cast<std::size_t>(std::max<int16_t>(p.run.question_count, 0)));
  // Its bare name: a test whose folder cannot be written keeps its answer
  // file in the current directory, and no attempt file.
  s.answers = p.files.answer_name.substr(p.files.answer_name.rfind('/') + 1);
  s.version = p.run.version;
  s.questions = p.run.question_count;
  s.order = p.run.question_order;
  s.minutes = p.run.minutes;
  s.pass_percent = p.settings.pass_percent;
  s.who = who;
  return s;
}

// One past the last question still counts: with 20 questions, 1 to 21 are in progress.
bool in_progress(const AttemptState& s) {
  return !s.started.empty() && s.question >= 1 && s.question <= s.questions + 1;
}

// Returns exactly kAttemptSize bytes, or an empty string when the fields do not fit. The fixed
// length lets write_attempt overwrite the file in place without a tail of older text showing
// through.
std::string attempt_text(const AttemptState& s, std::string_view key) {
  std::string text = std::string(kAttemptFirstLine) + "\n";
  auto add = [&](const char* name, const std::string& value) {
    text += name;
    text += '=';
    text += one_line(value);
    text += '\n';
  };
  add("test", s.test);
  add("numero", std::to_string(s.number));
  add("jeton", s.token);
  // Must use the token written just above, as parse_attempt derives the pad from it to get the
  // seed back.
  add("graine", hex8(s.seed ^ seed_pad(key, s.token)));
  add("reponses", s.answers);
  add("version", s.version);
  add("debut", s.started);
  add("questions", std::to_string(s.questions));
  add("minutes", std::to_string(s.minutes));
  add("seuil", std::to_string(s.pass_percent));
  add("reprises", std::to_string(s.resumes));
  add("question", std::to_string(s.question));
  add("donnees", s.given);
  // Only an attempt in an order of its own says so: any other's file is
  // what it always was.
  if (!s.order.empty()) add("ordre", order_text(s.order));
  // Likewise the minutes the teacher gave.
  if (s.added != 0) add("ajouts", std::to_string(s.added));
  add("utilisateur", s.who.user);
  add("machine", s.who.host);
  add("terminal", s.who.terminal);
  text += kSealKey;
  // The HMAC covers all the text so far, "sceau=" included, before the seal itself is appended;
  // parse_attempt cuts at the same byte. Without a key the seal stays empty.
  if (!key.empty()) text += hmac_sha256_hex(key, text);
  text += '\n';
  // Refused rather than cut short, which would lose the seal or the last fields.
  if (text.size() > kAttemptSize) return std::string();
  text.resize(kAttemptSize, ' ');
  return text;
}

std::optional<AttemptState> parse_attempt(std::string_view text, std::string_view key) {
  AttemptState s;
  // The seal covers every byte before its own line; what follows it is
  // blanks only.
  std::size_t seal_at = text.find(std::string("\n") + std::string(kSealKey));
  if (seal_at == std::string_view::npos) return std::nullopt;
  // Takes in the line end and "sceau=" as well: with seal_at 300 that is 300 + 1 + 6 = 307 bytes,
  // the same ones attempt_text put through the HMAC.
  std::string_view sealed = text.substr(0, seal_at + 1 + kSealKey.size());
  std::string_view rest = text.substr(sealed.size());
  std::size_t seal_end = rest.find('\n');
  if (seal_end == std::string_view::npos) return std::nullopt;
  std::string_view seal = rest.substr(0, seal_end);
  if (rest.substr(seal_end + 1).find_first_not_of(' ') != std::string_view::npos)
    return std::nullopt;
  // Comes before any field is read. Without a key the seal is not compared, and only the checks on
  // form below apply.
  if (!key.empty() && !same_secret(seal, hmac_sha256_hex(key, sealed))) return std::nullopt;
  // Keeps the line end of the last field, so the loop below finds each line whole and leaves text
  // empty.
  text = sealed.substr(0, seal_at + 1);
  std::string seed_text;
  std::size_t end = text.find('\n');
  if (end == std::string_view::npos || text.substr(0, end) != kAttemptFirstLine)
    return std::nullopt;
  text.remove_prefix(end + 1);
  int found = 0;
  bool ordered = false;
  bool added = false;
  while ((end = text.find('\n')) != std::string_view::npos) {
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    // Splits at the first '=', so a value may itself contain one.
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    std::string name(line.substr(0, equals));
    std::string value(line.substr(equals + 1));
    // Worked out for every line but consulted only from the !n branch on. A text field must
    // therefore be matched above that branch, or its value would be refused as no number.
    std::optional<int16_t> n = number_field(value);
    if (name == "test") {
      s.test = value;
    } else if (name == "reponses") {
      // This name is later joined to the test's folder and the file removed, so a slash, which
      // could lead out of the folder, is refused, as is any other extension.
      if (value.find('/') != std::string::npos || !value.ends_with(".ASW")) return std::nullopt;
      s.answers = value;
    } else if (name == "version") {
      s.version = value;
    } else if (name == "jeton") {
      if (value.size() != 16 || value.find_first_not_of("0123456789abcdef") != std::string::npos)
        return std::nullopt;
      s.token = value;
    } else if (name == "graine") {
      // Decoded after the loop, because the pad needs the token, which may stand on a later line.
      seed_text = value;
    } else if (name == "donnees") {
      s.given = value;
    } else if (name == "ordre") {
      std::optional<std::vector<int16_t>> order = parse_order(value);
      // attempt_text leaves the line out when there is no order, so an empty one is refused, and
      // so is a second one.
      if (ordered || !order || order->empty()) return std::nullopt;
      s.order = std::move(*order);
      ordered = true;
    } else if (name == "debut") {
      s.started = value;
    } else if (name == "utilisateur") {
      s.who.user = value;
    } else if (name == "machine") {
      s.who.host = value;
    } else if (name == "terminal") {
      s.who.terminal = value;
    } else if (name == "numero") {
      // The run's number goes up to 65535, beyond what number_field takes: 40000 is valid here but
      // would be refused there.
      std::optional<int32_t> wide;
      if (!value.empty() && value.size() <= 5 &&
          value.find_first_not_of("0123456789") == std::string::npos)
        wide = std::stoi(value);
      if (!wide || *wide > 65535) return std::nullopt;
      s.number = static_cast<uint16_t>(*wide);
    } else if (!n) {
      return std::nullopt;
    } else if (name == "questions") {
      s.questions = *n;
    } else if (name == "minutes") {
      s.minutes = *n;
    } else if (name == "seuil") {
      s.pass_percent = *n;
    } else if (name == "reprises") {
      s.resumes = *n;
    } else if (name == "question") {
      s.question = *n;
    } else if (name == "ajouts" && !added && *n > 0) {
      // Reached only for a first, positive value; zero or a second ajouts line falls to the
      // refusal below, since attempt_text writes the line only for a nonzero value.
      s.added = *n;
      added = true;
    } else {
      return std::nullopt;
    }
    ++found;
  }
  // Sixteen lines are expected, one more with an order and one more with added minutes, so 18 at
  // most. Text left over means a last line without its end.
  if (found != kAttemptFields - 1 + (ordered ? 1 : 0) + (added ? 1 : 0) || !text.empty())
    return std::nullopt;
  if (!sound_question_order(s.order, s.questions, kMostQuestions)) return std::nullopt;
  // An empty start is accepted: the attempt was written before it began, and in_progress turns it
  // down.
  if (!s.started.empty() && !parse_local_time(s.started)) return std::nullopt;
  std::optional<uint32_t> seed = parse_hex8(seed_text);
  if (!seed || s.token.empty() || !sound_given(s.given, s.questions)) return std::nullopt;
  s.seed = *seed ^ seed_pad(key, s.token);
  return s;
}

FoundAttempt check_found_attempt(const Program& p, std::string_view text, std::string_view login) {
  FoundAttempt found;
  // A file just made by claim_attempt is empty; it, blanks and null bytes all give the default
  // result. The explicit length 2 is needed because the null would otherwise end the set of
  // characters.
  if (text.find_first_not_of(std::string_view(" \0", 2)) == std::string_view::npos) return found;
  const std::string& key = p.run.seal_key;
  std::optional<AttemptState> state = parse_attempt(text, key);
  // A valid seal is not enough: the file must also name this login and this test, or a copy of
  // another candidate's attempt would be taken up. Without a key, a file that fails here gives the
  // same default result as a blank one.
  bool own = state && state->who.user == login && state->test == test_of(p.files);
  if (own) {
    found.kind = FoundAttempt::Kind::kSound;
    found.state = *state;
  } else if (!key.empty()) {
    // A file of this login's that the key does not vouch for was written by
    // someone else than the program, or for someone else.
    found.kind = FoundAttempt::Kind::kRefused;
  }
  return found;
}

// Packs records and doubt marks into two characters per question. Records "BM" and "* ", a blank
// mark on the second and three questions give "BM*m*-": a doubted answer, a doubted blank, and a
// missing record read as a plain blank.
std::string given_of(const std::vector<std::string>& records, const std::vector<bool>& blank_marks,
                     std::size_t questions) {
  std::string given;
  for (std::size_t q = 0; q < questions; ++q) {
    std::string_view record = q < records.size() ? std::string_view(records[q]) : "* ";
    // strchr also finds the null that ends its string, so a null byte in the record needs its own
    // test to become '*'.
    char letter =
        !record.empty() && std::strchr("ABCDE*", record[0]) != nullptr && record[0] != '\0'
            ? record[0]
            : '*';
    // 'M' comes from the record itself and wins; 'm' is used only for a blank whose mark is kept
    // apart in blank_marks.
    char mark = record.size() > 1 && record[1] == 'M'                       ? 'M'
                : letter == '*' && q < blank_marks.size() && blank_marks[q] ? 'm'
                                                                            : '-';
    given.push_back(letter);
    given.push_back(mark);
  }
  return given;
}

// Undoes given_of for the records: "BM*m*-" gives "BM", "* " and "* ". The small m is lost here,
// and blank_marks_of recovers it.
std::vector<std::string> records_of(std::string_view given) {
  std::vector<std::string> records;
  for (std::size_t k = 0; k + 1 < given.size(); k += 2)
    records.push_back(std::string(1, given[k]) + (given[k + 1] == 'M' ? 'M' : ' '));
  return records;
}

// Gives one entry per pair, like records_of, so the two results can be read with the same index.
std::vector<bool> blank_marks_of(std::string_view given) {
  std::vector<bool> marks;
  for (std::size_t k = 0; k + 1 < given.size(); k += 2) marks.push_back(given[k + 1] == 'm');
  return marks;
}

// Bytes outside the plain set become %XX, so login "a/b" on quiz.qst gives "quiz-a%2Fb.en-cours"
// and cannot name another folder. '%' is escaped too, which keeps two logins of one test from
// sharing a name.
std::string attempt_file_name(const RunFiles& files, std::string_view login) {
  std::string name = base_of(files) + "-";
  for (char c : login) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '_' || c == '-';
    if (plain) {
      name.push_back(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      name += hex;
    }
  }
  return name + kAttemptSuffix;
}

// timegm reads the fields as UTC, so the offset is taken off: 10:00 at +02:00 is 08:00 UTC. It
// works on a copy because timegm may rewrite its argument.
int64_t seconds_of(const std::tm& t) {
  std::tm copy = t;
  return static_cast<int64_t>(::timegm(&copy)) - t.tm_gmtoff;
}

std::optional<std::tm> parse_local_time(std::string_view text) {
  if (text.size() != 25) return std::nullopt;
  std::string s(text);
  int year, month, day, hour, minute, second, off_hours, off_minutes;
  char sign;
  int used = 0;
  // The form is YYYY-MM-DDTHH:MM:SS+HH:MM, 25 characters. The widths are only upper limits, so
  // used must reach 25 to show that the whole text was taken.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%2d:%2d%n", &year, &month, &day, &hour,
                  &minute, &second, &sign, &off_hours, &off_minutes, &used) != 9 ||
      used != 25 || (sign != '+' && sign != '-'))
    return std::nullopt;
  // The sign covers hours and minutes alike: -03:30 is (3 * 60 + 30) * 60 * -1 = -12600 seconds.
  long offset = (off_hours * 60L + off_minutes) * 60L * (sign == '-' ? -1 : 1);
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // Going through UTC seconds and back also fills in the weekday and the day of the year.
  return local_time_at(static_cast<int64_t>(::timegm(&fields)) - offset, offset);
}

std::tm local_time_at(int64_t seconds, long utc_offset) {
  // Shifting before gmtime_r gives the clock time at that offset whatever the machine's own zone.
  // The offset is stored afterwards, since gmtime_r overwrites it and seconds_of needs it.
  time_t shifted = static_cast<time_t>(seconds + utc_offset);
  std::tm t{};
  ::gmtime_r(&shifted, &t);
  t.tm_gmtoff = utc_offset;
  t.tm_isdst = -1;
  return t;
}

int64_t seconds_left(const AttemptState& state, const std::tm& now) {
  std::optional<std::tm> started = parse_local_time(state.started);
  // A start that is missing or cannot be read leaves no time, so can_resume refuses the attempt.
  if (!started) return 0;
  // With 30 minutes, a start at 10:00 and now 10:12, 1800 - 720 = 1080 seconds are left.
  int64_t left = seconds_of(*started) + state.minutes * 60 - seconds_of(now);
  return left > 0 ? left : 0;
}

// On kClaimed the descriptor in p.files carries the lock and must stay open for as long as the
// attempt runs; on any other result p.files is not touched.
Claim claim_attempt(Program& p, const std::string& path) {
  // A file removed by the run that held it, between this open and the lock,
  // would be locked for nothing: the lock counts once it is on the file
  // that the name still gives.
  for (int tries = 0; tries < 10; ++tries) {
    // Made here, it gets the mode kiz gives an attempt's file.
    int fd = open_test_file(path, O_RDWR);
    // O_EXCL lets only one of two runs create the file; the other gets EEXIST and goes round again
    // to open it.
    if (fd < 0 && errno == ENOENT) fd = open_test_file(path, O_RDWR | O_CREAT | O_EXCL);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return Claim::kFailed;
    if (!lock_run_file(fd, F_WRLCK, 0)) {
      ::close(fd);
      return Claim::kBusy;
    }
    // The same inode on the same device means that the name still leads to the locked file. If
    // not, the descriptor is closed and the next try opens whatever the name gives now.
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
      p.files.attempt_name = path;
      p.files.attempt_fd = fd;
      return Claim::kClaimed;
    }
    ::close(fd);
  }
  return Claim::kFailed;
}

FoundAttempt read_claimed_attempt(Program& p, std::string_view login) {
  // One byte more than a full file, so that parse_attempt sees, and refuses, anything but a blank
  // just past the usual size.
  char buffer[kAttemptSize + 1];
  ssize_t got = read_at(p.files.attempt_fd, p.files.attempt_name, buffer, sizeof buffer, 0);
  if (got <= 0) return {};
  return check_found_attempt(p, std::string_view(buffer, static_cast<std::size_t>(got)), login);
}

// Needs a claimed file. A text too long to fit writes nothing, and a short write also returns
// false.
bool write_attempt(Program& p, const AttemptState& state) {
  if (p.files.attempt_fd < 0) return false;
  std::string text = attempt_text(state, p.run.seal_key);
  return !text.empty() && ::pwrite(p.files.attempt_fd, text.data(), text.size(), 0) ==
                              static_cast<ssize_t>(text.size());
}

void touch_attempt(const Program& p) {
  // A null time pointer sets both file times to now, leaving the contents and their seal alone.
  if (p.files.attempt_fd >= 0) ::futimens(p.files.attempt_fd, nullptr);
}

void end_attempt(Program& p) {
  if (p.files.attempt_fd < 0) return;
  // Removed while the lock is still held: a run that opened the file earlier gets the lock only
  // after the name is gone, and claim_attempt then sees the mismatch and tries again.
  remove_test_file(p.files.attempt_name.c_str());
  spare_file(DoomedFile::kAttempt);
  release_attempt(p);
}

void release_attempt(Program& p) { close_attempt_file(p); }

// This write lock is what makes nobody_holds fail, and so keeps clean_dead_attempts of other runs
// from removing the answer file.
bool lock_answer_file(int fd) { return lock_run_file(fd, F_WRLCK, 0); }

// The version and the questions must match because the stored letters mean something only for the
// shuffles they were given on. With exactly zero seconds left the attempt is over, as in
// dead_attempt_record.
bool can_resume(const Program& p, const AttemptState& state, const std::tm& now) {
  return p.settings.resume_allowed && in_progress(state) && state.version == p.run.version &&
         fits_test(p, state) && seconds_left(state, now) > 0;
}

JournalRecord dead_attempt_record(Program& p, const std::vector<IndexEntry>& entries,
                                  const AttemptState& state, const std::tm& now) {
  JournalRecord r;
  std::optional<std::tm> started = parse_local_time(state.started);
  r.started = started.value_or(now);
  bool timed_out = seconds_left(state, now) == 0;
  r.outcome = timed_out ? RunOutcome::kTimedOut : RunOutcome::kInterrupted;
  // A timed-out attempt ends at its deadline, not when it was found: started at 10:00 with 30
  // minutes, it is journaled as ended at 10:30 even if found the next day. An interrupted one ends
  // now.
  r.ended = timed_out
                ? local_time_at(seconds_of(r.started) + state.minutes * 60, r.started.tm_gmtoff)
                : now;
  r.who = state.who;
  std::string number = answer_file_name(state.number);
  // Drops the four characters of the extension, leaving the bare number.
  r.number = number.substr(0, number.size() - 4);
  r.questions = state.questions;
  r.pass_percent = state.pass_percent;
  r.minutes = state.minutes;
  r.version = state.version;
  r.resumes = state.resumes;
  // Stands as it is when the version or the questions no longer match, so that the record still
  // has one entry per question.
  r.answers.assign(static_cast<std::size_t>(state.questions > 0 ? state.questions : 0),
                   JournalAnswer{});
  // The answers are read back only on the version they were given on:
  // another version's shuffles and good answers are not these. The doubt
  // marks of blanks count, as the journal keeps them.
  if (state.version == p.run.version && fits_test(p, state)) {
    std::vector<std::string> records = records_of(state.given);
    std::vector<bool> blanks = blank_marks_of(state.given);
    for (std::size_t q = 0; q < records.size(); ++q)
      if (blanks[q]) records[q][1] = 'M';
    // Scored in the order the candidate saw and with the attempt's own seed, not this run's, then
    // put back in the order of the question file.
    r.answers = answers_by_file_order(
        answers_of_records(p, entries_in_order(entries, state.order), records, state.seed, false),
        state.order, entries.size());
  }
  for (const JournalAnswer& a : r.answers)
    if (a.choice == 1) ++r.good;
  // The cast makes the division a float one: 7 good of 20 is 70 / 20 = 3.5, times 10 is 35. No
  // questions would mean dividing by zero.
  if (r.questions > 0) r.score_percent = static_cast<float>(r.good * 10) / r.questions * 10.0f;
  return r;
}

// Takes nothing from the refused file: number, version and limits are this run's own, the start
// and end are both now, and no answer is filled in.
JournalRecord refused_attempt_record(const Program& p, const RunIdentity& who, const std::tm& now) {
  JournalRecord r;
  r.started = now;
  r.ended = now;
  r.who = who;
  r.outcome = RunOutcome::kInterrupted;
  std::string number = answer_file_name(p.process_number);
  r.number = number.substr(0, number.size() - 4);
  r.questions = p.run.question_count;
  r.pass_percent = p.settings.pass_percent;
  r.minutes = p.run.minutes;
  r.version = p.run.version;
  r.answers.assign(static_cast<std::size_t>(std::max<int16_t>(p.run.question_count, 0)),
                   JournalAnswer{});
  return r;
}

void remove_dead_answer_file(const Program& p, const std::string& name) {
  // An empty name would make the path the folder itself.
  if (name.empty()) return;
  std::string path = p.files.directory + name;
  if (nobody_holds(path)) remove_test_file(path.c_str());
}

// Works in two passes: first the attempts, journaling and removing the dead ones and noting the
// answer files the others name, then the answer files that no attempt named. Both lists are
// gathered before anything is removed.
void clean_dead_attempts(Program& p, const std::vector<IndexEntry>& entries,
                         const SharedHold& journal) {
  // An empty directory stands for the current one, which opendir needs spelled out.
  std::string folder = p.files.directory.empty() ? std::string(".") : p.files.directory;
  DIR* dir = nullptr;
  {
    // A protected folder is listed by its group alone.
    GroupHold hold;
    dir = ::opendir(folder.c_str());
  }
  if (dir == nullptr) return;
  std::vector<std::string> attempt_files;
  std::vector<std::string> answer_names;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name.ends_with(kAttemptSuffix)) attempt_files.emplace_back(name);
    if (name.ends_with(".ASW") && name.size() > 4) answer_names.emplace_back(name);
  }
  ::closedir(dir);

  std::tm now = p.clock.local_time();
  std::string own_test = test_of(p.files);
  std::vector<std::string> named;
  bool all_read = true;
  for (const std::string& name : attempt_files) {
    // This run's own file reads as held (by this run): what it names stays.
    std::string path = p.files.directory + name;
    bool unreadable = false;
    std::optional<AttemptState> state = read_attempt_file(path, p.run.seal_key, &unreadable);
    if (unreadable) all_read = false;
    // A file that opens but does not parse is left in place, and protects no answer file.
    if (!state) continue;
    bool ours = state->test == own_test;
    // A file under one login's name that speaks for another is nobody's
    // attempt: its login's own next run closes it.
    if (ours && attempt_file_name(p.files, state->who.user) != path) continue;
    // An attempt of this test whose run is gone and which can no longer be
    // taken up ends here; its login's own next run would end it the same way.
    if (ours && nobody_holds(path) && !can_resume(p, *state, now)) {
      // The journal line comes before the removals, so stopping in between does not lose the
      // result. If it cannot be added, the attempt stays and its answer file is noted as named, so
      // a later run can try again.
      if (in_progress(*state) && journal.fd >= 0 &&
          !add_journal_line_held(journal, p.files.journal_name,
                                 journal_line(dead_attempt_record(p, entries, *state, now)))) {
        named.push_back(state->answers);
        continue;
      }
      remove_dead_answer_file(p, state->answers);
      remove_test_file(path.c_str());
      continue;
    }
    // Reached also by attempts of other tests in the same folder, whose answer files must stay.
    named.push_back(state->answers);
  }
  // An attempt file that could not be read may name any answer file.
  if (!all_read) return;
  for (const std::string& name : answer_names) {
    if (std::find(named.begin(), named.end(), name) != named.end()) continue;
    // Still spares a file that a running candidate has locked, even though no attempt names it.
    remove_dead_answer_file(p, name);
  }
}

}  // namespace kiz
