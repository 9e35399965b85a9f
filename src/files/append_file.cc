#include "files/append_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "files/files.h"

namespace kiz {

namespace {

// The signal path cannot wait long: the terminal is already given back and
// the candidate is leaving.
constexpr int kLastLinePatienceMillis = 500;
constexpr std::size_t kTimeLength = 25;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT};

// Everything up to the prepared line runs in a signal handler too: system
// calls only (the helpers of files.h are no more), nothing allocated.

// The file open for appending, or -1. Made here, it gets its mode with
// fchmod, as the umask would otherwise take bits away from it.
int open_shared(const std::string& path, mode_t mode) {
  int fd = open_test_file(path, O_WRONLY | O_APPEND);
  if (fd < 0 && errno == ENOENT) {
    fd = open_test_file(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
      ::fchmod(fd, mode);
    } else if (errno == EEXIST) {
      fd = open_test_file(path, O_WRONLY | O_APPEND);  // made by another a moment ago
    }
  }
  return fd;
}

bool write_header(int fd, const std::string& path, const char* header) {
  char line[512];
  std::size_t size = std::strlen(header);
  if (size + 2 > sizeof line) return false;
  std::memcpy(line, header, size);
  std::memcpy(line + size, "\r\n", 2);
  return append_whole(fd, path, 0, std::string_view(line, size + 2));
}

// Under the lock nobody else appends, so the line lands whole after every
// line before it, in one write unless the disk fills. Closing the file is
// what lets the next candidate in.
bool add_line_and_close(int fd, bool locked, const std::string& path, const char* header,
                        std::string_view line, off_t* at) {
  bool ok = locked;
  struct stat st;
  if (ok) ok = ::fstat(fd, &st) == 0;
  if (ok && st.st_size == 0) ok = write_header(fd, path, header);
  off_t end = ok && st.st_size == 0 ? static_cast<off_t>(std::strlen(header) + 2) : st.st_size;
  if (ok && at != nullptr) *at = end;
  if (ok && !line.empty()) ok = append_whole(fd, path, end, line);
  if (::close(fd) != 0) ok = false;  // a network drive may tell a lost write only now
  return ok;
}

// The signal path's way: one open, one bounded wait for the lock.
bool add_line(const std::string& path, const char* header, mode_t mode, int patience_ms,
              std::string_view line) {
  int fd = open_shared(path, mode);
  if (fd < 0) return false;
  return add_line_and_close(fd, lock_file_range(fd, F_WRLCK, kAppendLockByte, 1, patience_ms), path,
                            header, line, nullptr);
}

void put_digits(char* at, long value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// "YYYY-MM-DDThh:mm:ss+hh:mm" of now, with the arithmetic of the civil
// calendar done by hand: localtime_r may not be called from a handler.
void put_local_time(char* at, long utc_offset) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  long long t = static_cast<long long>(now.tv_sec) + utc_offset;
  long long days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  long seconds = static_cast<long>(t - days * 86400);
  long long z = days + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long day = static_cast<long>(doy - (153 * mp + 2) / 5 + 1);
  long month = static_cast<long>(mp < 10 ? mp + 3 : mp - 9);
  long year = static_cast<long>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  long offset = utc_offset / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  put_digits(at, year, 4);
  at[4] = '-';
  put_digits(at + 5, month, 2);
  at[7] = '-';
  put_digits(at + 8, day, 2);
  at[10] = 'T';
  put_digits(at + 11, seconds / 3600, 2);
  at[13] = ':';
  put_digits(at + 14, seconds / 60 % 60, 2);
  at[16] = ':';
  put_digits(at + 17, seconds % 60, 2);
  at[19] = sign;
  put_digits(at + 20, offset / 60 % 100, 2);
  at[22] = ':';
  put_digits(at + 23, offset % 60, 2);
}

// Two slots: a new line is written into the one the handler is not pointed
// at, then the handler is pointed at it, so a signal in the middle of an
// update finds a whole line. The slots are plain memory behind a volatile
// index: the fences keep the compiler from moving a slot's writes past the
// index's store, or the handler's reads of it before the index's load.
struct LastLine {
  std::string path;  // assigned outside the handler, only read in it
  const char* header;
  mode_t mode;
  char line[4096];
  std::size_t size;
  std::size_t time_at;
  long utc_offset;
};
LastLine g_last[2];
volatile sig_atomic_t g_armed = -1;

}  // namespace

// Outside a handler the lock is asked for as the scores update asks for it:
// a network drive may refuse it on a file another machine made a moment ago,
// and a new open then gets it.
bool append_shared_line(const SharedFile& file, std::string_view line, off_t* at) {
  SharedHold hold = hold_shared_file(file);
  if (hold.fd < 0) return false;
  return add_line_and_close(hold.fd, true, file.path, file.header, line, at);
}

SharedHold hold_shared_file(const SharedFile& file, off_t lock_byte) {
  SharedHold hold;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(file.patience_ms);
  for (;;) {
    int fd = open_shared(file.path, file.mode);
    if (fd < 0) return hold;
    hold.opened = true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (lock_file_range(fd, F_WRLCK, lock_byte, 1,
                        left.count() > 0 ? static_cast<int>(left.count()) : 0)) {
      hold.fd = fd;
      return hold;
    }
    ::close(fd);
    if (std::chrono::steady_clock::now() >= deadline) return hold;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void prepare_last_line(const SharedFile& file, std::string_view line, std::size_t time_at,
                       long utc_offset) {
  int slot = g_armed == 0 ? 1 : 0;
  LastLine& l = g_last[slot];
  bool time_fits = time_at == std::string_view::npos || time_at + kTimeLength <= line.size();
  if (line.size() > sizeof l.line || !time_fits) {
    g_armed = -1;
    return;
  }
  l.path = file.path;
  l.header = file.header;
  l.mode = file.mode;
  std::memcpy(l.line, line.data(), line.size());
  l.size = line.size();
  l.time_at = time_at;
  l.utc_offset = utc_offset;
  std::atomic_signal_fence(std::memory_order_release);
  g_armed = slot;
}

void drop_last_line() { g_armed = -1; }

void write_last_line() {
  int slot = g_armed;
  if (slot < 0) return;
  g_armed = -1;
  std::atomic_signal_fence(std::memory_order_acquire);
  int saved_errno = errno;
  LastLine& l = g_last[slot];
  if (l.time_at != std::string_view::npos) put_local_time(l.line + l.time_at, l.utc_offset);
  add_line(l.path, l.header, l.mode, kLastLinePatienceMillis, std::string_view(l.line, l.size));
  errno = saved_errno;
}

bool append_in_place_of_last_line(const SharedFile& file, std::string_view line, off_t* at) {
  sigset_t ending, old;
  sigemptyset(&ending);
  for (int s : kEndingSignals) sigaddset(&ending, s);
  ::sigprocmask(SIG_BLOCK, &ending, &old);
  bool added = append_shared_line(file, line, at);
  drop_last_line();
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  return added;
}

}  // namespace kiz
