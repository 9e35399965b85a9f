/*
 * Keeps a line-per-action file of what a teacher grants to, or ends for, a candidate's attempt,
 * and applies it in the candidate's run. On one side an action is formatted as a line, then
 * appended. On the other, watch_teacher must first set p.run.teacher; look_for_teacher then polls
 * the file, parses it again from the start when it has changed, and gives only the gifts beyond
 * the count already kept there.
 */
#include "run/teacher_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "files/files.h"
#include "files/privileges.h"
#include "results/journal.h"
#include "run/attempt.h"

namespace kiz {

namespace {

constexpr const char* kMoreTimeWord = "+5";
constexpr const char* kEndWord = "fin";
// Far more than a day of a room's actions: a bigger file is not the
// teacher's, and is read no further.
constexpr std::size_t kMostBytes = 1 << 20;
// The journal's minutes go up to 999.
constexpr int kMostMinutes = 999;

bool one_field(std::string_view text) {
  return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
    return c == ';' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

// An empty field is kept: "a;;b" gives three fields and an empty line gives one. The views point
// into the caller's text, which must outlive them.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> out;
  for (;;) {
    std::size_t semi = line.find(';');
    out.push_back(line.substr(0, semi));
    if (semi == std::string_view::npos) return out;
    line.remove_prefix(semi + 1);
  }
}

// The whole file, when it is the teacher's: a regular file of one name,
// owned by the owner of the test's directory.
std::optional<std::string> teachers_text(const std::string& path, uid_t owner) {
  int fd = open_test_file(path, O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat st {};
  // Checked on the open descriptor, so the owner and link count are those of the very file read
  // below, even if the path was replaced after the caller's stat.
  if (::fstat(fd, &st) == 0 && st.st_uid == owner && st.st_nlink == 1) {
    std::string bytes(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), kMostBytes),
                      '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n =
          read_at(fd, path, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    text = std::move(bytes);
  }
  ::close(fd);
  return text;
}

// The attempt's record says how many gifts its minutes count, so that a
// run taking it up gives none twice.
void keep_minutes(Program& p) {
  // The record is read afresh and only its two time fields change before it is written back.
  FoundAttempt found = read_claimed_attempt(p, p.run.teacher.user);
  if (found.kind != FoundAttempt::Kind::kSound) return;
  found.state.minutes = p.run.minutes;
  found.state.added = p.run.teacher.added;
  write_attempt(p, found.state);
}

}  // namespace

std::optional<std::string> teacher_line(const std::string& user, const std::string& attempt,
                                        TeacherAction action, const std::tm& now) {
  std::vector<std::string_view> parts = fields_of(attempt);
  if (!one_field(user) || parts.size() != 2 || !one_field(parts[0]) || !one_field(parts[1]))
    return std::nullopt;
  // The attempt brings its own semicolon, so the line has the five fields that teacher_actions_for
  // requires.
  return iso_local_time(now) + ";" + user + ";" + attempt + ";" +
         (action == TeacherAction::kMoreTime ? kMoreTimeWord : kEndWord) + "\n";
}

bool record_teacher_action(const std::string& path, const std::string& line) {
  int fd = open_test_file(path, O_WRONLY | O_APPEND);
  // O_EXCL lets one process alone create the file; one that loses that race gets EEXIST and opens
  // the winner's file to append.
  if (fd < 0 && errno == ENOENT) fd = open_test_file(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL);
  if (fd < 0 && errno == EEXIST) fd = open_test_file(path, O_WRONLY | O_APPEND);
  if (fd < 0) return false;
  bool written = write_all(fd, path, line);
  return ::close(fd) == 0 && written;
}

TeacherActions teacher_actions_for(std::string_view text, std::string_view user,
                                   std::string_view attempt) {
  TeacherActions out;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    // A line not yet ended may be one being written: it waits for its end.
    if (end == std::string_view::npos) break;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    std::vector<std::string_view> f = fields_of(line);
    if (f.size() != 5 || f[1] != user) continue;
    // The sizes are compared first, which keeps the index of the semicolon within the attempt: 5 +
    // 1 + 25 characters for "00100;2027-01-03T09:15:02+01:00".
    if (attempt.size() != f[2].size() + 1 + f[3].size() || !attempt.starts_with(f[2]) ||
        attempt[f[2].size()] != ';' || !attempt.ends_with(f[3]))
      continue;
    if (f[4] == kMoreTimeWord) ++out.more_time;
    if (f[4] == kEndWord) out.ended = true;
  }
  return out;
}

void watch_teacher(Program& p, const std::string& user, const std::string& attempt, int16_t added) {
  TeacherLook& t = p.run.teacher;
  t = TeacherLook{};
  t.user = user;
  t.attempt = attempt;
  t.added = added;
  TestDirectory d = inspect_test_directory(test_directory_of(p.files.question_name));
  t.owner_known = d.found;
  t.owner = d.owner;
}

bool look_for_teacher(Program& p) {
  TeacherLook& t = p.run.teacher;
  if (t.attempt.empty() || !t.owner_known || t.ended || p.files.teacher_name.empty()) return false;
  struct stat st {};
  int found;
  {
    GroupHold hold;
    found = ::stat(p.files.teacher_name.c_str(), &st);
  }
  if (found != 0) return false;
  int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  if (st.st_size == t.size && mtime == t.mtime_ns) return false;
  // Noted before the owner check, so a refused file is not looked into again until it changes.
  t.size = st.st_size;
  t.mtime_ns = mtime;
  if (st.st_uid != t.owner) return false;
  std::optional<std::string> text = teachers_text(p.files.teacher_name, t.owner);
  if (!text) return false;
  TeacherActions a = teacher_actions_for(*text, t.user, t.attempt);
  t.ended = a.ended;
  // The file counts gifts from the attempt's start: three "+5" lines with one already added leave
  // two to give.
  int more = std::max(0, a.more_time - t.added);
  // Whole gifts only, up to the limit: at 990 minutes, (999 - 990) / 5 allows one, making 995.
  more = std::min(more, (kMostMinutes - p.run.minutes) / kMinutesGiven);
  if (more <= 0) return false;
  p.run.minutes = static_cast<int16_t>(p.run.minutes + more * kMinutesGiven);
  p.run.minutes_left = static_cast<int16_t>(p.run.minutes_left + more * kMinutesGiven);
  // The count of lines, not of gifts that fitted, so those cut by the limit count as given.
  t.added = static_cast<int16_t>(a.more_time);
  keep_minutes(p);
  return true;
}

}  // namespace kiz
