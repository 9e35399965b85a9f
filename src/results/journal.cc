#include "results/journal.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "shell/glyphs.h"

namespace kiz {

int journal_lock_patience_ms = 5000;

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr int kLockStepMillis = 5;
// The signal path cannot wait long: the terminal is already given back and
// the candidate is leaving.
constexpr int kSignalPatienceMillis = 500;

// Everything below up to the prepared line runs in a signal handler too:
// system calls only, no allocation, errno left as found by the caller.

int open_existing(const char* path) {
  return ::open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// The journal open for appending, or -1. Never follows a symbolic link and
// never blocks in the open (a FIFO put there would hold the run forever);
// anything but a regular file is refused. A journal made here gets 0622
// whatever the umask, which would otherwise take the others' right to add
// their lines.
int open_journal(const char* path) {
  int fd = open_existing(path);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                0622);
    if (fd >= 0) {
      ::fchmod(fd, 0622);
    } else if (errno == EEXIST) {
      fd = open_existing(path);  // another candidate made it a moment ago
    }
  }
  if (fd < 0) return -1;
  struct stat st;
  int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The same kind of lock as the scores file: an open file description lock
// on the whole file, which reaches the server of a network drive. Tries
// again every few milliseconds up to the patience.
bool lock_journal(int fd, int patience_ms) {
  struct flock request {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  request.l_start = 0;
  request.l_len = 0;
  for (int waited = 0;; waited += kLockStepMillis) {
    if (::fcntl(fd, F_OFD_SETLK, &request) == 0) return true;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    if (waited >= patience_ms) return false;
    ::poll(nullptr, 0, kLockStepMillis);
  }
}

// One write for the whole line: with O_APPEND it lands after every line
// before it, in one piece.
bool write_once(int fd, const char* data, std::size_t size) {
  for (;;) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(size);
  }
}

bool write_header(int fd) {
  char header[160];
  std::size_t size = std::strlen(kJournalHeader);
  std::memcpy(header, kJournalHeader, size);
  std::memcpy(header + size, kLineEnd, 2);
  return write_once(fd, header, size + 2);
}

// Opens, locks, puts the header into an empty journal (just made here or by
// another candidate who has not written it yet), adds the line and closes,
// which lets the next candidate in.
bool add_line(const char* path, const char* line, std::size_t size, int patience_ms) {
  int fd = open_journal(path);
  if (fd < 0) return false;
  bool ok = lock_journal(fd, patience_ms);
  struct stat st;
  if (ok) ok = ::fstat(fd, &st) == 0;
  if (ok && st.st_size == 0) ok = write_header(fd);
  if (ok && size > 0) ok = write_once(fd, line, size);
  ::close(fd);
  return ok;
}

// The line of the signal path, in plain memory. Two slots: a new line is
// written into the one the handler is not pointed at, then the handler is
// pointed at it, so a signal in the middle of an update finds a whole line.
struct PreparedLine {
  char path[PATH_MAX];
  char line[4096];
  std::size_t size;
};
PreparedLine g_prepared[2];
volatile sig_atomic_t g_armed = -1;

}  // namespace

std::string journal_name(const std::string& base_name) { return base_name + "-resultats.csv"; }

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

std::string cp437_to_utf8(std::string_view text) {
  std::string out;
  for (char c : text) append_glyph(static_cast<unsigned char>(c), out);
  return out;
}

std::string answers_field(const std::vector<JournalAnswer>& answers) {
  std::string field;
  for (const JournalAnswer& a : answers) {
    if (!field.empty()) field.push_back(' ');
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
      iso_local_time(r.started),
      iso_local_time(r.ended),
      r.who.user,
      r.who.host,
      r.who.terminal,
      r.number,
      outcome_word(r.outcome),
      std::to_string(r.questions),
      std::to_string(r.good),
      std::to_string(shown_score(r.score_percent)),
      std::to_string(r.pass_percent),
      verdict,
      cp437_to_utf8(r.name),
      answers_field(r.answers),
  };
  std::string line;
  for (int i = 0; i < kJournalFields; ++i) {
    if (i > 0) line.push_back(';');
    line += csv_field(fields[i]);
  }
  return line + kLineEnd;
}

bool create_journal(const std::string& path) {
  return add_line(path.c_str(), "", 0, journal_lock_patience_ms);
}

bool append_journal_line(const std::string& path, std::string_view line) {
  return add_line(path.c_str(), line.data(), line.size(), journal_lock_patience_ms);
}

void prepare_signal_line(const std::string& path, std::string_view line) {
  int slot = g_armed == 0 ? 1 : 0;
  PreparedLine& p = g_prepared[slot];
  if (path.size() >= sizeof p.path || line.size() > sizeof p.line) {
    g_armed = -1;
    return;
  }
  std::memcpy(p.path, path.c_str(), path.size() + 1);
  std::memcpy(p.line, line.data(), line.size());
  p.size = line.size();
  g_armed = slot;
}

void drop_signal_line() { g_armed = -1; }

void write_signal_line() {
  int slot = g_armed;
  if (slot < 0) return;
  g_armed = -1;
  int saved_errno = errno;
  const PreparedLine& p = g_prepared[slot];
  add_line(p.path, p.line, p.size, kSignalPatienceMillis);
  errno = saved_errno;
}

}  // namespace kiz
