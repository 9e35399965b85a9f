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
#include <new>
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

// The file open for writing, or -1. Not in append mode: a line goes where
// the server says the file ends (land_line). Made here, it gets its mode
// with fchmod, as the umask would otherwise take bits away from it.
int open_shared(const std::string& path, mode_t mode) {
  int fd = open_test_file(path, O_WRONLY);
  if (fd < 0 && errno == ENOENT) {
    fd = open_test_file(path, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
      ::fchmod(fd, mode);
    } else if (errno == EEXIST) {
      fd = open_test_file(path, O_WRONLY);  // made by another a moment ago
    }
  }
  return fd;
}

// A line is written again this many times when it did not land whole and
// alone where the file ended.
constexpr int kLandingTries = 3;
// The read back goes around the page cache where the file system allows it,
// in whole blocks at offsets of their size.
constexpr std::size_t kBlock = kDirectBlock;
// The header's most, and so the scratch a landing needs for the longest line
// of the signal path.
constexpr std::size_t kHeaderMost = 510;
constexpr std::size_t kLineMost = 4096;
constexpr std::size_t kScratchSize = kHeaderMost + 2 + kLineMost + 2 * kBlock;

// What the file holds from offset on, as its server has it (files.h): the
// bytes go to scratch from the block start at or before offset, *first gets
// where offset's byte is in scratch. -1 when the file cannot be read at all
// (it is the owner's alone).
ssize_t read_back(const std::string& path, off_t offset, std::size_t want, char* scratch,
                  std::size_t scratch_size, std::size_t* first) {
  off_t start = offset - offset % static_cast<off_t>(kBlock);
  *first = static_cast<std::size_t>(offset - start);
  std::size_t span = (*first + want + kBlock) / kBlock * kBlock;  // one byte past, at least
  if (span > scratch_size) return -1;
  return read_around_cache(path, start, scratch, span);
}

// Where the bytes written from offset landed: whole (every byte as written,
// the header's and the line's), or not. What follows them is another
// machine's line added since, where two machines' clients both believed
// they held the lock (as an SMB client may, a moment): writing the line
// again for that would only put it in twice. Unknown when the file cannot
// be read back.
enum class Landing { kWhole, kWrong, kUnknown };
Landing check_landing(const std::string& path, off_t offset, const char* header,
                      std::size_t header_size, std::string_view line, char* scratch,
                      std::size_t scratch_size) {
  std::size_t size = header_size + line.size();
  std::size_t first = 0;
  ssize_t got = read_back(path, offset, size, scratch, scratch_size, &first);
  if (got < 0) return Landing::kUnknown;
  if (static_cast<std::size_t>(got) < first + size) return Landing::kWrong;
  const char* at = scratch + first;
  if (header_size > 0 && (std::memcmp(at, header, header_size - 2) != 0 ||
                          std::memcmp(at + header_size - 2, "\r\n", 2) != 0))
    return Landing::kWrong;
  if (std::memcmp(at + header_size, line.data(), line.size()) != 0) return Landing::kWrong;
  return Landing::kWhole;
}

// The file's size as its server has it: a network client keeps the sizes it
// was told for a moment (a second on an SMB mount's defaults), and a line
// written at a size a moment old lands on the last line another machine
// added, exactly over it when the two are of one length. An SMB client asks
// its server on a seek to the end, through the open file; asked by statx(2),
// it would open the file again by its name, and such an open waits, seconds
// at times, while the server calls back what other machines cache of the
// file. Elsewhere statx is told to go to the server (NFS), and where it
// cannot, fstat answers.
off_t server_size(int fd) {
  if (on_smb_share(fd)) return ::lseek(fd, 0, SEEK_END);
  struct statx sx;
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &sx) == 0 &&
      (sx.stx_mask & STATX_SIZE) != 0)
    return static_cast<off_t>(sx.stx_size);
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

// Under the lock nobody else adds a line, but a network client's idea of
// where the file ends may be older than the server's (append mode on such a
// client writes over the last lines of another machine): the line goes
// where the file ends as asked after the lock was taken, and is read back
// there. One that did not land whole (another machine wrote over it) is
// written again at the new end; after kLandingTries the client is taken
// for one that cannot add a line safely. The header goes first into an
// empty file. Async-signal-safe with a scratch of kScratchSize that is the
// caller's.
bool land_line(int fd, const std::string& path, const char* header, std::string_view line,
               off_t* at, char* scratch, std::size_t scratch_size) {
  std::size_t header_text = std::strlen(header);
  if (header_text > kHeaderMost) return false;
  for (int tries = 0; tries < kLandingTries; ++tries) {
    off_t end = server_size(fd);
    if (end < 0) return false;
    std::size_t header_size = end == 0 ? header_text + 2 : 0;
    if (header_size > 0) {
      std::memcpy(scratch, header, header_text);
      std::memcpy(scratch + header_text, "\r\n", 2);
      if (!append_whole(fd, path, 0, std::string_view(scratch, header_size))) return false;
    }
    // Never begun where the file-size limit would cut it, taken back where
    // it fails part way: no piece is left for the next line to be glued to.
    if (!line.empty() && !append_whole(fd, path, end + static_cast<off_t>(header_size), line))
      return false;
    // A network client keeps what it was given to write for a while: the
    // read back around its cache would find the file without the line, and
    // the line would go in twice.
    bool synced = sync_file(fd, path);
    int sync_error = errno;
    Landing landed = check_landing(path, end, header, header_size, line, scratch, scratch_size);
    if (landed == Landing::kWhole || (synced && landed == Landing::kUnknown)) {
      // A failed sync may be another write's: an NFS client tells every
      // open of a file the error of any write to it, and one whose lease
      // the server has dropped fails every sync for a while, though its
      // lines reach the server (measured). A line read back whole is in;
      // taken for failed, its entry would go into the table alone, and
      // again with the journal's lines.
      if (at != nullptr) *at = end + static_cast<off_t>(header_size);
      return true;
    }
    if (!synced) {
      // Not found, or not readable: the line may still be on its way, and
      // written again it could go in twice.
      errno = sync_error;
      return false;
    }
  }
  errno = EIO;
  return false;
}

// The line landed, then the file closed: closing it is what lets the next
// candidate in.
bool add_line_and_close(int fd, bool locked, const std::string& path, const char* header,
                        std::string_view line, off_t* at, char* scratch, std::size_t scratch_size) {
  bool ok = locked && land_line(fd, path, header, line, at, scratch, scratch_size);
  int error = errno;
  if (close_locked_file(fd) != 0)
    ok = false;  // a network drive may tell a lost write only now
  else if (!ok)
    errno = error;
  return ok;
}

// The signal path's scratch: nothing may be allocated there.
alignas(kBlock) char g_signal_scratch[kScratchSize];

// The signal path's way: one open, one bounded wait for the lock.
bool add_line(const std::string& path, const char* header, mode_t mode, int patience_ms,
              std::string_view line) {
  int fd = open_shared(path, mode);
  if (fd < 0) return false;
  return add_line_and_close(fd, lock_file_range(fd, F_WRLCK, kAppendLockByte, 1, patience_ms), path,
                            header, line, nullptr, g_signal_scratch, sizeof g_signal_scratch);
}

// A scratch for a line of any length, aligned as the read back needs it.
struct Scratch {
  explicit Scratch(std::size_t line_size)
      : size(kScratchSize + line_size),
        bytes(static_cast<char*>(::operator new (size, std::align_val_t{kBlock}))) {}
  ~Scratch() { ::operator delete (bytes, std::align_val_t{kBlock}); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::size_t size;
  char* bytes;
};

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
  Scratch scratch(line.size());
  return add_line_and_close(hold.fd, true, file.path, file.header, line, at, scratch.bytes,
                            scratch.size);
}

bool add_line_held(int fd, const std::string& path, const char* header, std::string_view line,
                   off_t* at) {
  if (fd < 0) return false;
  Scratch scratch(line.size());
  return land_line(fd, path, header, line, at, scratch.bytes, scratch.size);
}

SharedHold hold_shared_file(const SharedFile& file, off_t lock_byte) {
  using Clock = std::chrono::steady_clock;
  SharedHold hold;
  const auto patience = std::chrono::milliseconds(file.patience_ms);
  const Clock::time_point start = Clock::now();
  Clock::time_point deadline = start + patience;
  off_t seen = -1;  // the file's size when the wait began, or last grew
  for (;;) {
    int fd = open_shared(file.path, file.mode);
    if (fd < 0) return hold;
    hold.opened = true;
    bool locked = lock_file_range(fd, F_WRLCK, lock_byte, 1, 0);
    if (!locked) {
      if (seen < 0) seen = server_size(fd);
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      locked = lock_file_range(fd, F_WRLCK, lock_byte, 1,
                               left.count() > 0 ? static_cast<int>(left.count()) : 0);
    }
    if (locked) {
      hold.fd = fd;
      return hold;
    }
    // While the file grows, the candidates ahead are having their turns: a
    // class finishing at once on a network drive queues longer than the
    // patience (256 at 25 ms a turn, measured under emulation), and only a
    // holder that adds nothing for a whole patience is given up on.
    Clock::time_point now = Clock::now();
    if (now >= deadline && file.patience_ms > 0 && now < start + kLongestWait * patience) {
      off_t size = server_size(fd);
      if (size >= 0 && seen >= 0 && size != seen) {
        seen = size;
        deadline = now + patience;
      }
    }
    ::close(fd);
    if (now >= deadline) return hold;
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
