/*
 * Shows a teacher, on an 80 by 25 screen, how each candidate's attempt at one test stands today,
 * and lets the teacher add time or end a test. live_view_command checks who asks and loads the key
 * and options, then run_live_view loops: read_live_rows rebuilds the rows from attempt files, the
 * journal and answer files, live_picture turns them into text lines, and the lines that changed
 * are sent. LiveWatch is the memory kept from one round to the next; without it a stopped run
 * could not be told from a running one. Candidates' files are only read; an action goes to the
 * teacher's file.
 */
#include "run/live_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "bank/question_text.h"
#include "bank/test_options.h"
#include "core/exit.h"
#include "core/screen.h"
#include "core/settings.h"
#include "files/files.h"
#include "files/privileges.h"
#include "files/seal.h"
#include "files/text_stream.h"
#include "results/journal.h"
#include "run/attempt.h"
#include "run/teacher_file.h"
#include "terminal/cp437.h"

namespace kiz {

namespace {

constexpr std::size_t kRecordBytes = 1024;
constexpr const char* kAttemptEnd = ".en-cours";
constexpr int kFirstRowLine = 5;
constexpr int kRowLines = 19;
// The arrows' scan codes, after kKeyExtended.
constexpr int kScanUp = 72;
constexpr int kScanDown = 80;

// A free field of another account's file, on one line of the screen and
// one column a byte: a byte that could act on the terminal, or that would
// not be one column, is a "?".
std::string shown_field(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  return out;
}

// The account's full name, the first field of its comment, in code page 437.
std::string full_name_of(const std::string& login) {
  if (login.empty()) return {};
  struct passwd entry {};
  struct passwd* found = nullptr;
  // The strings of the entry point into this buffer, so the name must be copied out before the
  // function returns. An entry too large for it makes the lookup fail, and the name comes out
  // empty.
  std::vector<char> buffer(16384);
  if (::getpwnam_r(login.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_gecos == nullptr)
    return {};
  std::string name = found->pw_gecos;
  name = name.substr(0, name.find(','));
  // A name that cannot be converted goes through shown_field instead, where each byte outside
  // printable ASCII becomes a "?".
  std::optional<std::string> cp = utf8_to_cp437(name);
  if (!cp) return shown_field(name);
  std::string out = *cp;
  // Bytes from 0x80 up are accented letters here and must stay. Without the cast, a signed char
  // would make them negative, below 0x20, and each would turn into "?".
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

// An owner the accounts database does not know is shown by its number, so the row still has a
// login.
std::string login_of_owner(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->pw_name;
  return std::to_string(uid);
}

// A run keeps its write lock on its files for its whole life; asking which
// lock would stand in the way takes none, so that a run claiming its file
// at this very moment is never refused because the view looked.
bool held_by_a_run(int fd) {
  // Asks about a read lock from the start to the end of the file, a length of 0 meaning however
  // far it grows. Only a write lock conflicts with that, so other readers do not count as a run.
  // The kernel requires l_pid to be 0 for this kind of query.
  struct flock query {};
  query.l_type = F_RDLCK;
  query.l_whence = SEEK_SET;
  query.l_start = 0;
  query.l_len = 0;
  query.l_pid = 0;
  // A query that fails counts as no run, so the row is then judged as one whose run is gone.
  if (::fcntl(fd, F_OFD_GETLK, &query) != 0) return false;
  return query.l_type != F_UNLCK;
}

// One look at a file, with its descriptor already closed. When opened is false the other fields
// hold only their defaults.
struct FileLook {
  bool opened = false;
  bool held = false;
  timespec mtime{};
  uid_t owner = 0;
  std::string bytes;
};

// Takes the times, the first bytes and the lock state through one descriptor, so that all three
// speak of the same file even if the name is given to another meanwhile.
FileLook look_at(const std::string& path, std::size_t most) {
  FileLook look;
  int fd = open_test_file(path, O_RDONLY);
  if (fd < 0) return look;
  look.opened = true;
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    look.mtime = st.st_mtim;
    look.owner = st.st_uid;
  }
  std::vector<char> buffer(most);
  // A failed or empty read leaves bytes empty while opened stays true; attempt_row takes that as a
  // file that says nothing yet.
  ssize_t got = read_at(fd, path, buffer.data(), buffer.size(), 0);
  if (got > 0) look.bytes.assign(buffer.data(), static_cast<std::size_t>(got));
  look.held = held_by_a_run(fd);
  ::close(fd);
  return look;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "%41" back to "A", as attempt_file_name wrote it; a name nobody wrote so
// is taken as it is.
std::string login_of_file(std::string_view name) {
  std::string out;
  for (std::size_t k = 0; k < name.size(); ++k) {
    // Both digits must be there and be valid, or the "%" is copied as it stands. "a%2Eb" gives 2
    // and 14, so 46, a "."; "50%" is left unchanged.
    int high = name[k] == '%' && k + 2 < name.size() ? hex_digit(name[k + 1]) : -1;
    int low = high >= 0 ? hex_digit(name[k + 2]) : -1;
    if (low >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
      k += 2;
    } else {
      out.push_back(name[k]);
    }
  }
  return out;
}

// Drops the four characters of the extension, the same cut read_live_rows makes on names ending in
// ".ASW". The result must equal the journal's "numero" for the two to be matched.
std::string number_of(uint16_t number) {
  std::string name = answer_file_name(number);
  return name.substr(0, name.size() - 4);
}

// Takes two characters a question: the answer, "*" for none, then the doubt mark. "AM*-B-" adds 2
// answers and 1 doubt. The counts are added to those of the row, and an odd last character is
// ignored.
void count_given(const std::string& given, LiveRow& row) {
  for (std::size_t k = 0; k + 1 < given.size(); k += 2) {
    if (given[k] != '*') ++row.answered;
    if (given[k + 1] == 'M' || given[k + 1] == 'm') ++row.doubts;
  }
}

int64_t now_seconds(const std::tm& now) { return seconds_of(now); }

// Whether the run behind a held file still answers: its touch came within
// the last seconds, by this view's clock.
bool answers(LiveWatch& watch, const std::string& path, const timespec& mtime, int64_t now) {
  // A file seen for the first time counts as touched now, so a run that had stopped before the
  // view opened shows as running until the delay has passed.
  auto [it, fresh] = watch.files.try_emplace(path);
  LiveWatch::Seen& seen = it->second;
  // The file's time is only compared with its own former value, never with this clock, so a file
  // server whose clock is off does no harm. The nanoseconds tell apart two touches within one
  // second.
  if (fresh || seen.mtime.tv_sec != mtime.tv_sec || seen.mtime.tv_nsec != mtime.tv_nsec) {
    seen.mtime = mtime;
    seen.at = now;
  }
  return now - seen.at < kStoppedAfterSeconds;
}

// A row with what is needed to match it against the other sources. An attempt that is not believed
// has its path as key and no answer file.
struct Keyed {
  std::string key;      // "numero;debut" as the journal names an attempt
  std::string answers;  // the answer file an attempt speaks for
  LiveRow row;
};

// other_test: the file's name could be that of another test of the folder
// ("QUIZ-B-x.en-cours" beside QUIZ-B.QST), whose records are no row here.
std::optional<Keyed> attempt_row(const LiveTest& test, const std::string& path,
                                 const std::string& file_login, bool other_test, const std::tm& now,
                                 LiveWatch& watch) {
  // One byte more than a record is asked for, so that a longer file reaches parse_attempt as too
  // long instead of cut to the right size.
  FileLook look = look_at(path, kRecordBytes + 1);
  if (!look.opened) return std::nullopt;
  // A file just made, or emptied at the end, says nothing yet.
  if (look.bytes.find_first_not_of(std::string_view(" \0", 2)) == std::string::npos)
    return std::nullopt;
  Keyed k;
  LiveRow& row = k.row;
  std::optional<AttemptState> state = parse_attempt(look.bytes, test.key);
  std::string test_name = test.files.question_name.substr(test.files.directory.size());
  // A record that can be read says which test it belongs to; only when it cannot does the file's
  // name decide.
  if (state ? state->test != test_name : other_test) return std::nullopt;
  // The name is built again from the login inside the record and must give this very path. A
  // record copied under another candidate's file name therefore fails here, even if it parses.
  bool own = state && attempt_file_name(test.files, state->who.user) == path;
  if (!own) {
    // Nothing of it is believed, the login aside, which only its name gives.
    row.login = shown_field(file_login);
    // Without a key, as in a plain folder, a record that fails is only called damaged; with one,
    // it is called forged.
    row.state = test.key.empty() ? LiveState::kDamaged : LiveState::kForged;
    k.key = path;
    return k;
  }
  row.login = shown_field(state->who.user);
  row.host = shown_field(state->who.host);
  row.questions = state->questions;
  row.question = state->question;
  count_given(state->given, row);
  // Must be put together exactly as journal_rows does it, or an attempt and its journal line would
  // show as two rows.
  k.key = number_of(state->number) + ";" + state->started;
  k.answers = state->answers;
  // The user is kept as recorded, not in its shown form, because it goes into the teacher's file.
  // An attempt that has not started keeps both fields unset, and takes_actions then refuses it.
  if (!state->started.empty()) {
    row.user = state->who.user;
    row.attempt = k.key;
  }
  // The results stage is no question number, so the 0 makes row_line print "-". read_live_rows
  // drops this row once the journal has its line.
  if (state->question == kAttemptOver) {
    row.question = 0;
    row.state = LiveState::kFinished;
    return k;
  }
  if (state->started.empty()) {
    // At the welcome screen: its time has not begun.
    row.seconds_left = static_cast<int64_t>(state->minutes) * 60;
    row.state = look.held ? LiveState::kRunning : LiveState::kInterrupted;
    return k;
  }
  int64_t left = seconds_left(*state, now);
  row.seconds_left = left;
  // The lock comes first: a held file is running or stopped even with no time left. Without a
  // holder, time run out comes before resuming, since an attempt with nothing left is not offered
  // as one to take up again.
  if (look.held) {
    row.state = answers(watch, path, look.mtime, now_seconds(now)) ? LiveState::kRunning
                                                                   : LiveState::kStopped;
  } else if (left == 0) {
    row.state = LiveState::kTimedOut;
  } else if (test.resume_allowed) {
    row.state = LiveState::kToResume;
  } else {
    row.state = LiveState::kInterrupted;
  }
  return k;
}

// A run's answer file, where no attempt file speaks for it: a plain folder
// whose runs may share one login. The file is its candidate's own, four
// bytes a question.
LiveRow answer_file_row(const FileLook& look) {
  LiveRow row;
  row.login = shown_field(login_of_owner(look.owner));
  std::string given;
  // Turns the four-byte groups into the pairs count_given expects, from the first two bytes of
  // each. A last group of fewer than four bytes is left out, so 14 bytes give three questions.
  for (std::size_t k = 0; k + 4 <= look.bytes.size(); k += 4) {
    given.push_back(std::strchr("ABCDE", look.bytes[k]) != nullptr ? look.bytes[k] : '*');
    given.push_back(look.bytes[k + 1] == 'M' ? 'M' : '-');
  }
  row.questions = static_cast<int>(given.size() / 2);
  count_given(given, row);
  row.state = look.held ? LiveState::kRunning : LiveState::kInterrupted;
  return row;
}

int field_index(const std::vector<std::string>& header, std::string_view name) {
  for (std::size_t k = 0; k < header.size(); ++k)
    if (header[k] == name) return static_cast<int>(k);
  return -1;
}

// Zero-padded, because journal_rows compares it with the start of "debut": tm_mon 0 and tm_mday 9
// must end in "-01-09". tm_mon counts from 0 and tm_year from 1900.
std::string today_of(const std::tm& now) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", now.tm_year + 1900, now.tm_mon + 1,
                now.tm_mday);
  return text;
}

// The journal's lines of the day, the last one of an attempt standing for it
// (an attempt cut short and taken up again has a line of each).
bool journal_rows(const LiveTest& test, const std::tm& now, std::vector<Keyed>& out,
                  std::set<std::string>& numbers) {
  std::unique_ptr<TextStream> stream =
      TextStream::open(test.files.journal_name, TextStream::Mode::kRead);
  // No journal yet is a normal state and gives no rows; any other failure to open is reported.
  // errno has to be read before another call can change it.
  if (!stream) return errno == ENOENT;
  std::optional<std::string> bytes = read_whole_file(*stream);
  if (!bytes) return false;
  std::string_view text = *bytes;
  std::size_t end = text.find('\n');
  // An empty journal is accepted, but a first line that is not ended is not taken as a header.
  if (end == std::string_view::npos) return text.empty();
  std::string_view first = text.substr(0, end);
  if (first.ends_with('\r')) first.remove_suffix(1);
  std::optional<std::vector<std::string>> header = csv_fields(first);
  if (!header) return false;
  // Columns are found by name, so their order is free. One that is missing gives -1 and the whole
  // journal is refused, since the lines below are indexed without further checks.
  int started = field_index(*header, "debut"), user = field_index(*header, "utilisateur"),
      host = field_index(*header, "machine"), number = field_index(*header, "numero"),
      outcome = field_index(*header, "issue"), questions = field_index(*header, "questions"),
      score = field_index(*header, "score"), verdict = field_index(*header, "verdict"),
      given = field_index(*header, "reponses");
  if (std::min({started, user, host, number, outcome, questions, score, verdict, given}) < 0)
    return false;
  std::string today = today_of(now);
  std::map<std::string, std::size_t> at;
  text.remove_prefix(end + 1);
  while (!text.empty()) {
    end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::optional<std::vector<std::string>> f = csv_fields(line);
    // A line with fewer fields than the header is skipped alone; this keeps every column index
    // found above within range.
    if (!f || f->size() < header->size()) continue;
    const std::vector<std::string>& v = *f;
    if (!v[started].starts_with(today)) continue;
    Keyed k;
    k.key = v[number] + ";" + v[started];
    LiveRow& row = k.row;
    row.login = shown_field(v[user]);
    row.host = shown_field(v[host]);
    row.questions = std::atoi(v[questions].c_str());
    const std::string& how = v[outcome];
    // An outcome other than these two words counts as interrupted, and such a row gets no score
    // below.
    row.state = how == "confirme" ? LiveState::kFinished
                : how == "temps"  ? LiveState::kTimedOut
                                  : LiveState::kInterrupted;
    if (row.state != LiveState::kInterrupted) {
      row.score = std::atoi(v[score].c_str());
      row.passed = v[verdict] == "reussi";
    }
    // "1 3? 0": an item a question, "0" for none, "?" for a doubt.
    std::string_view items = v[given];
    // The example gives 2 answers and 1 doubt: the "?" is taken off before the test for "0", so
    // "0?" would add a doubt and no answer.
    while (!items.empty()) {
      std::size_t blank = items.find(' ');
      std::string_view item = items.substr(0, blank);
      items.remove_prefix(blank == std::string_view::npos ? items.size() : blank + 1);
      if (item.empty()) continue;
      if (item.ends_with('?')) {
        ++row.doubts;
        item.remove_suffix(1);
      }
      if (item != "0") ++row.answered;
    }
    // Kept aside so that read_live_rows can tell which answer files already have a line today.
    numbers.insert(v[number]);
    // Maps a key to its place in out, an index because out may move as it grows. A later line
    // takes the place of the earlier one and does not go to the end.
    auto [it, fresh] = at.try_emplace(k.key, out.size());
    if (fresh) {
      out.push_back(k);
    } else {
      out[it->second] = k;
    }
  }
  return true;
}

// The rank used for sorting: 0 for rows that may call for the teacher, 1 for running, 2 for ended.
// row_line relies on it too, showing the time left only up to rank 1.
int needs_teacher(LiveState s) {
  switch (s) {
    case LiveState::kForged:
    case LiveState::kDamaged:
    case LiveState::kStopped:
    case LiveState::kToResume:
      return 0;
    case LiveState::kRunning:
      return 1;
    default:
      return 2;
  }
}

}  // namespace

// The attempt is required because the teacher's line names one; a candidate still at the welcome
// screen has none.
bool takes_actions(const LiveRow& row) {
  return !row.attempt.empty() &&
         (row.state == LiveState::kRunning || row.state == LiveState::kStopped ||
          row.state == LiveState::kToResume);
}

// Each word must fit the 12 columns row_line gives it; "temps écoulé" fills them exactly, an
// accented letter being one byte in code page 437.
const char* live_state_word(LiveState state) {
  switch (state) {
    case LiveState::kForged:
      return "sceau faux";
    case LiveState::kDamaged:
      return "illisible";
    case LiveState::kStopped:
      return "arrêté"_cp;
    case LiveState::kToResume:
      return "à reprendre"_cp;
    case LiveState::kRunning:
      return "en cours";
    case LiveState::kTimedOut:
      return "temps écoulé"_cp;
    case LiveState::kInterrupted:
      return "interrompu";
    case LiveState::kFinished:
      return "terminé"_cp;
  }
  return "";
}

// Sources are read from the most telling to the least: attempt files, then the journal, then
// answer files, each adding only what the earlier ones do not cover. A source that cannot be read
// leaves the others in place.
LiveRows read_live_rows(const LiveTest& test, const std::tm& now, LiveWatch& watch) {
  LiveRows result;
  std::string folder = test.files.directory.empty() ? std::string(".") : test.files.directory;
  // What stands before the login in an attempt file's name, got by naming an empty login and
  // cutting off the ending and the folder. For QUIZ it is "QUIZ-", so "QUIZ-B-x.en-cours" gives
  // the login "B-x".
  std::string prefix = attempt_file_name(test.files, "");
  prefix.resize(prefix.size() - std::strlen(kAttemptEnd));
  prefix = prefix.substr(test.files.directory.size());
  std::vector<std::string> attempt_names, answer_names, test_bases;
  DIR* dir = nullptr;
  {
    // A protected folder is listed by its group alone.
    GroupHold hold;
    // Only the opening needs the group: reading the entries works on the handle, so the hold can
    // end with this block.
    dir = ::opendir(folder.c_str());
  }
  if (dir != nullptr) {
    while (dirent* e = ::readdir(dir)) {
      std::string_view name = e->d_name;
      if (name.starts_with(prefix) && name.ends_with(kAttemptEnd) &&
          name.size() > prefix.size() + std::strlen(kAttemptEnd))
        attempt_names.emplace_back(name);
      else if (name.size() > 4 && name.ends_with(".ASW"))
        answer_names.emplace_back(name);
      // Setting bit 0x20 lowers a letter, so ".QST" and ".qst" are both found.
      if (name.size() > 4 && name[name.size() - 4] == '.' &&
          (name[name.size() - 3] | 0x20) == 'q' && (name[name.size() - 2] | 0x20) == 's' &&
          (name[name.size() - 1] | 0x20) == 't')
        test_bases.emplace_back(name.substr(0, name.size() - 4));
    }
    ::closedir(dir);
  }
  // A folder is listed in no fixed order. Sorting here, with the stable sort at the end, keeps
  // equal rows from changing places at each refresh.
  std::sort(attempt_names.begin(), attempt_names.end());
  std::sort(answer_names.begin(), answer_names.end());

  std::vector<Keyed> attempts;
  std::set<std::string> named;  // answer files an attempt speaks for
  std::set<std::string> seen_paths;
  for (const std::string& name : attempt_names) {
    std::string path = test.files.directory + name;
    std::string login = login_of_file(std::string_view(name).substr(
        prefix.size(), name.size() - prefix.size() - std::strlen(kAttemptEnd)));
    seen_paths.insert(path);
    // With the prefix "QUIZ-", the base "QUIZ-B" is long enough and "QUIZ-B-x.en-cours" starts
    // with "QUIZ-B-", so it may be that test's. The length check leaves out "QUIZ" itself, which
    // would otherwise match each of its own files.
    bool other_test = std::any_of(test_bases.begin(), test_bases.end(), [&](const std::string& b) {
      return b.size() >= prefix.size() && name.starts_with(b + "-");
    });
    std::optional<Keyed> k = attempt_row(test, path, login, other_test, now, watch);
    if (!k) continue;
    if (!k->answers.empty()) named.insert(k->answers);
    attempts.push_back(*k);
  }
  // A file no longer there is forgotten with it.
  for (auto it = watch.files.begin(); it != watch.files.end();)
    it = seen_paths.count(it->first) != 0 ? std::next(it) : watch.files.erase(it);

  std::vector<Keyed> journal;
  std::set<std::string> journal_numbers;
  // journal_rows fails only before it has added a row, so an unreadable journal leaves the list
  // empty, never half filled.
  result.journal_unreadable = !journal_rows(test, now, journal, journal_numbers);

  std::set<std::string> attempt_keys;
  for (const Keyed& k : attempts) {
    // Once its results are shown, the journal's line says how it ended.
    bool over = k.row.state == LiveState::kFinished;
    // An attempt that is over but not yet in the journal keeps its row, so it does not vanish in
    // between. In the other states the attempt file wins and the journal's line is hidden, as when
    // an interrupted test is taken up again.
    bool journaled =
        std::any_of(journal.begin(), journal.end(), [&](const Keyed& j) { return j.key == k.key; });
    if (over && journaled) continue;
    attempt_keys.insert(k.key);
    result.rows.push_back(k.row);
  }
  for (const Keyed& j : journal)
    if (attempt_keys.count(j.key) == 0) result.rows.push_back(j.row);
  for (const std::string& name : answer_names) {
    // Where attempts are kept by login, answer files are not used at all; elsewhere, one that an
    // attempt names would show the same run twice.
    if (test.keeps_attempts || named.count(name) != 0) continue;
    std::string path = test.files.directory + name;
    FileLook look = look_at(path, 4 * 1000);
    if (!look.opened) continue;
    // A dead run's file whose line the journal already holds is the same
    // attempt.
    if (!look.held && journal_numbers.count(name.substr(0, name.size() - 4)) != 0) continue;
    result.rows.push_back(answer_file_row(look));
  }
  // The accounts database is asked once a login.
  for (LiveRow& row : result.rows) {
    // An empty name is remembered as well, so an unknown login is not looked up again each second.
    auto [it, fresh] = watch.full_names.try_emplace(row.login);
    if (fresh) it->second = full_name_of(row.login);
    row.full_name = it->second;
  }
  // Within a rank, the least time left comes first: 90 seconds before 600. A row without a time
  // counts as the longest and falls after those that have one.
  std::stable_sort(result.rows.begin(), result.rows.end(), [](const LiveRow& a, const LiveRow& b) {
    int ta = needs_teacher(a.state), tb = needs_teacher(b.state);
    if (ta != tb) return ta < tb;
    int64_t la = a.seconds_left.value_or(INT64_MAX);
    int64_t lb = b.seconds_left.value_or(INT64_MAX);
    if (la != lb) return la < lb;
    return a.login < b.login;
  });
  return result;
}

namespace {

// Also cuts a longer text to 80, so each line fills exactly the width of the screen.
std::string padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

std::string row_line(const LiveRow& r) {
  char question[32] = "-";
  // A question number past the last one is the review stage. With 20 questions, 21 gives "rév.", 3
  // gives "3/20" and 0 leaves "-".
  if (r.questions > 0 && r.question > r.questions)
    std::snprintf(question, sizeof question, "%s", "rév."_cp);
  else if (r.questions > 0 && r.question > 0)
    std::snprintf(question, sizeof question, "%d/%d", r.question, r.questions);
  std::string answered = std::to_string(r.answered) + " rép."_cp;
  std::string doubts = std::to_string(r.doubts) + " ?";
  std::string last;
  if (r.score) {
    last = std::to_string(*r.score) + " % " + (r.passed ? "réussi"_cp : "échoué"_cp);
  } else if (r.seconds_left && needs_teacher(r.state) <= 1) {
    // Minutes are not turned into hours: 5400 seconds show as "90:00".
    char left[48];
    std::snprintf(left, sizeof left, "%02lld:%02lld", static_cast<long long>(*r.seconds_left / 60),
                  static_cast<long long>(*r.seconds_left % 60));
    last = left;
  }
  char line[128];
  // The precisions cut as the widths pad, so a long name cannot push the next columns. The fixed
  // part takes 67 columns and leaves 13 for the score or time.
  std::snprintf(line, sizeof line, "%-8.8s %-16.16s %-8.8s %-12.12s %5.5s %7.7s %4.4s %s",
                r.login.c_str(), r.full_name.c_str(), r.host.c_str(), live_state_word(r.state),
                question, answered.c_str(), doubts.c_str(), last.c_str());
  return padded(line);
}

}  // namespace

// Builds text only and writes nothing, which lets run_live_view compare it with the last picture.
// The chosen row is not marked here.
std::vector<std::string> live_picture(const std::string& test_name, const LiveRows& rows,
                                      const std::tm& now, const std::string& told) {
  std::vector<std::string> lines(25, std::string(80, ' '));
  char clock[32];
  std::snprintf(clock, sizeof clock, "%02d:%02d", now.tm_hour, now.tm_min);
  std::string title = std::string(kProgramLabel) + "suivi du test " + shown_field(test_name);
  title.resize(74, ' ');
  lines[0] = padded(title + clock);
  // Indexed by state, one place for each of the eight; a state added to the enum needs a larger
  // array.
  int counts[8] = {};
  for (const LiveRow& r : rows.rows) ++counts[static_cast<int>(r.state)];
  char heading[128];
  std::snprintf(heading, sizeof heading, "%s %d  %s %d  %s %d  %s %d  %s %d  %s %d", "en cours",
                counts[static_cast<int>(LiveState::kRunning)], "arrêtés"_cp,
                counts[static_cast<int>(LiveState::kStopped)], "à reprendre"_cp,
                counts[static_cast<int>(LiveState::kToResume)], "terminés"_cp,
                counts[static_cast<int>(LiveState::kFinished)], "interrompus",
                counts[static_cast<int>(LiveState::kInterrupted)], "temps écoulé"_cp,
                counts[static_cast<int>(LiveState::kTimedOut)]);
  lines[1] = padded(heading);
  lines[2] =
      padded("Login    Nom              Machine  État         Quest.  Rép. Dout Reste / score"_cp);
  lines[3] = std::string(80, '\xC4');  // ─
  if (rows.rows.empty()) {
    std::string none = "Aucune tentative aujourd'hui.";
    lines[11] = padded(std::string((80 - none.size()) / 2, ' ') + none);
  }
  for (std::size_t k = 0; k < rows.rows.size() && k < static_cast<std::size_t>(kRowLines); ++k)
    lines[kFirstRowLine - 1 + k] = row_line(rows.rows[k]);
  std::string note;
  // With 24 rows, 19 are shown and the note says 5 more.
  if (rows.rows.size() > static_cast<std::size_t>(kRowLines))
    note = "... et " + std::to_string(rows.rows.size() - kRowLines) + " autres plus bas.";
  if (rows.journal_unreadable) {
    if (!note.empty()) note += "  ";
    note += "Le journal des résultats ne peut être lu."_cp;
  }
  // The answer to the teacher's last key goes first, because padded cuts the end of a note that is
  // too long.
  if (!told.empty()) note = note.empty() ? told : told + "  " + note;
  lines[23] = padded(note);
  lines[24] =
      padded("Flèches : choisir   + : 5 minutes de plus   F : terminer   Q ou Échap : quitter"_cp);
  return lines;
}

namespace {

// What the teacher asks for the row, written to the teacher's file; the
// sentence that says how it went.
std::string act_on(const LiveTest& test, const LiveRow& row, TeacherAction action,
                   const std::tm& now) {
  // A row that cannot be put into a line is refused before anything is written.
  std::optional<std::string> line = teacher_line(row.user, row.attempt, action, now);
  if (!line) return "Cette ligne ne peut être nommée dans " + shown_field(test.files.teacher_name);
  if (!record_teacher_action(test.files.teacher_name, *line))
    return "Erreur : Impossible d'écrire dans " + shown_field(test.files.teacher_name);
  return action == TeacherAction::kMoreTime ? row.login + " : 5 minutes de plus."
                                            : row.login + " : fin du test demandée."_cp;
}

// A row is known again after a refresh by its attempt, or its login.
std::string row_key(const LiveRow& row) { return row.attempt.empty() ? row.login : row.attempt; }

}  // namespace

int run_live_view(Program& p, const LiveTest& test, const std::string& test_name) {
  p.console.ensure_screen_size();
  LiveWatch watch;
  std::vector<std::string> shown;
  int at = 0, shown_at = -1;
  std::string chosen, told;
  bool ending = false;  // F was typed: O confirms
  for (;;) {
    std::tm now = p.clock.local_time();
    LiveRows rows = read_live_rows(test, now, watch);
    // The rows move as they are sorted again: the one chosen stays chosen.
    int visible = static_cast<int>(std::min<std::size_t>(rows.rows.size(), kRowLines));
    for (int k = 0; k < visible; ++k)
      if (!chosen.empty() && row_key(rows.rows[static_cast<std::size_t>(k)]) == chosen) at = k;
    // If the chosen row is gone, its place on the screen is kept and whichever row now stands
    // there becomes the chosen one. With no rows, this gives 0 and nothing is marked.
    at = std::max(0, std::min(at, visible - 1));
    if (visible > 0) chosen = row_key(rows.rows[static_cast<std::size_t>(at)]);
    int chosen_line = visible > 0 ? kFirstRowLine - 1 + at : -1;
    std::vector<std::string> lines = live_picture(test_name, rows, now, told);
    // Only the lines that changed are written: an idle room sends nothing.
    if (shown.empty()) clear_screen(p);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      int line_at = static_cast<int>(k);
      // The marking is not part of the text, so the line it leaves and the line it enters must
      // both be written even when their text is the same.
      bool moved = shown_at != chosen_line && (line_at == shown_at || line_at == chosen_line);
      if (!shown.empty() && shown[k] == lines[k] && !moved) continue;
      move_cursor(p, static_cast<int16_t>(k + 1), 1);
      // The last column of the last line is left alone: writing it would
      // scroll a terminal.
      std::string_view line = lines[k];
      if (k + 1 == lines.size()) line.remove_suffix(1);
      bool reverse = line_at == chosen_line;
      if (reverse) put(p, "%s", "\x1B[7m");
      put_text(p, "%.*s", static_cast<int>(line.size()), line.data());
      // The 0 ends the reverse video but resets the colours too, so the settings' colours are set
      // again.
      if (reverse) put(p, "\x1B[0;%d;%dm", p.settings.background_colour, p.settings.text_colour);
    }
    if (shown != lines || shown_at != chosen_line) move_cursor(p, 25, 1);
    shown = lines;
    shown_at = chosen_line;
    p.console.flush();
    // Without a key before the next second, everything is read again; the message and a pending F
    // both stay.
    if (!p.console.wait_for_key(p.clock.millis_to_next_second())) continue;
    int key = p.console.read_key();
    // An arrow arrives as two reads; the second must be taken now, or it would pass for a typed
    // key in the next round.
    int scan = key == kKeyExtended ? p.console.read_key() : -1;
    bool was_ending = ending;
    // A pending F lasts for one key only. Any key but O cancels it and does nothing else, so Q or
    // Échap does not leave the view at that point.
    ending = false;
    told.clear();
    const LiveRow* row = visible > 0 ? &rows.rows[static_cast<std::size_t>(at)] : nullptr;
    if (was_ending && (key == 'o' || key == 'O') && row != nullptr) {
      told = act_on(test, *row, TeacherAction::kEnd, p.clock.local_time());
    } else if (was_ending) {
      told = "Le test continue.";
    } else if (key == kKeyEscape || key == 'q' || key == 'Q') {
      break;
    } else if (scan == kScanUp || scan == kScanDown) {
      // The chosen key must move along with the position, or the search at the top of the loop
      // would bring the mark back to the old row.
      at = std::max(0, std::min(at + (scan == kScanUp ? -1 : 1), visible - 1));
      if (visible > 0) chosen = row_key(rows.rows[static_cast<std::size_t>(at)]);
    } else if ((key == '+' || key == 'f' || key == 'F') &&
               (row == nullptr || !takes_actions(*row))) {
      // Catching a missing row here is what lets the two branches below use the pointer without a
      // check.
      told = "Aucune action sur cette ligne : pas de test en cours.";
    } else if (key == '+') {
      told = act_on(test, *row, TeacherAction::kMoreTime, p.clock.local_time());
    } else if (key == 'f' || key == 'F') {
      ending = true;
      told = "Terminer le test de " + row->login + " ? O : oui, autre touche : non";
    }
  }
  clear_screen(p);
  return finish_process(p, 0);
}

int live_view_command(Program& p, int argc, char** argv) {
  if (argc != 3 || argv[2][0] == '\0' || argv[2][0] == '-') {
    put(p, "Syntaxe : kiz --suivi NOM\r\n");
    return leave_program(p, false, 1);
  }
  LiveTest test;
  TestName name = test_name_of(argv[2]);
  name_files(test.files, name, 0);
  // What the candidates are doing is the teacher's to see: in a protected
  // directory its owner's alone, whatever path names the test.
  TestDirectory directory = inspect_test_directory(test_directory_of(test.files.question_name));
  if (directory.is_protected && !owns_test_directory(directory)) {
    put(p, "%s\r\n", "Erreur : Le suivi est réservé au propriétaire du dossier du test."_cp);
    return leave_program(p, false, 1);
  }
  enter_test_directory(directory);
  if (::access(test.files.question_name.c_str(), F_OK) != 0)
    return refuse_to_open(p, test.files.question_name);
  if (directory.is_protected) {
    // In a plain folder the key stays empty, and attempt_row relies on that to choose between
    // damaged and forged.
    std::optional<std::string> key = read_test_key(test.files.key_name);
    // Without its key no record can be believed: the view would show every
    // one as false.
    if (!key) return refuse_to_open(p, test.files.key_name);
    test.key = *key;
  }
  TestOptionsFile options = read_test_options(test.files.options_name);
  if (options.fault) {
    put_text(p, "%s\r\n", fault_message(*options.fault).c_str());
    return leave_program(p, false, 1);
  }
  // A copy, so that the test's options do not change the program's own settings, whose colours the
  // view uses. The two values below are read from it only after the options are applied.
  Settings settings = p.settings;
  if (options.present) apply_test_options(settings, options.options);
  test.resume_allowed = settings.resume_allowed;
  test.keeps_attempts = keeps_login_attempt(settings, directory.is_protected);
  return run_live_view(p, test, name.base + name.extension);
}

}  // namespace kiz
