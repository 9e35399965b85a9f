// Which ways of reading a file after taking its lock see the last write made
// through another mount of the same volume. Every worker adds 1 to a counter
// kept in one small file, under an exclusive lock, as many times as asked;
// the workers are spread over the mounts given, so that every update that
// reads a stale copy shows up as a missing count at the end.
//
//   probe STRATEGY FILE_ON_MOUNT_A FILE_ON_MOUNT_B [updates] [workers per mount] [fresh]
//
// PROBE_TRACE=1 prints, for land, where each line went and how it read back.
//
// Strategies (what an update does between the lock and the unlock):
//   inplace  open, lock, read and rewrite through that descriptor (the way the
//            scores table is rewritten today)
//   reopen   open, lock, then open the file again and read and write through
//            the new descriptor
//   direct   open, lock, then read and write through a new O_DIRECT descriptor
//   rename   open, lock, compare fstat of the locked descriptor with stat of the
//            path (another one renamed a new file in: start again), read,
//            write a new file beside it, fsync, rename it over the path
//   append   open with O_APPEND, lock, append one line; the lines are counted
//            and checked at the end instead of a counter
//   land     kiz's way with its journal: open write-only, lock one byte far
//            past the end (1 TiB), write the line where the server says the
//            file ends (a seek to the end on SMB, a forced statx elsewhere),
//            fsync, read it back through an O_DIRECT open, unlock, close;
//            counted as append is
// "fresh" removes the file first, so that the workers also create it while
// the others are already using it.
//
// Prints one line: strategy, fresh or existing, the count reached and the
// count expected, the lost updates, how often the identity check sent a
// worker back (rename) and how often a lock was refused for another reason
// than being held, after which the update starts again.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBlock = 4096;  // O_DIRECT wants aligned buffers and sizes
constexpr int kPatience = 30;         // seconds a whole run may take
volatile sig_atomic_t hung = 0;

[[noreturn]] void die(const char* what, const std::string& path) {
  std::fprintf(stderr, "probe: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
  std::_Exit(2);
}

// Taken the way kiz takes the scores lock: tried again every 10 ms rather
// than waited for in the kernel.
// False when the lock is refused for another reason than being held (a
// client that does not know the file yet answers ENOENT).
bool lock_whole(int fd) {
  struct flock request {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  while (::fcntl(fd, F_OFD_SETLK, &request) != 0) {
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    ::usleep(10000);
  }
  return true;
}

long identity_retries = 0;  // the locked file was no longer the one at the path
long lock_refusals = 0;     // the lock was refused, the update was started again

std::string read_all(int fd, bool direct) {
  std::string text;
  void* buffer = nullptr;
  if (::posix_memalign(&buffer, kBlock, kBlock) != 0) std::_Exit(2);
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buffer, kBlock, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(static_cast<char*>(buffer), static_cast<std::size_t>(n));
    at += n;
    if (direct && static_cast<std::size_t>(n) < kBlock) break;
  }
  std::free(buffer);
  return text;
}

void write_all(int fd, const std::string& text, bool direct, const std::string& path) {
  if (direct) {
    void* buffer = nullptr;
    if (::posix_memalign(&buffer, kBlock, kBlock) != 0) std::_Exit(2);
    std::memset(buffer, ' ', kBlock);
    std::memcpy(buffer, text.data(), text.size());
    if (::pwrite(fd, buffer, kBlock, 0) != static_cast<ssize_t>(kBlock)) die("write", path);
    std::free(buffer);
  } else if (::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    die("write", path);
  }
  if (::ftruncate(fd, static_cast<off_t>(text.size())) != 0) die("truncate", path);
  if (::fsync(fd) != 0) die("fsync", path);
}

std::string next_count(const std::string& text) {
  return std::to_string(std::atol(text.c_str()) + 1) + "\n";
}

int open_file(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CREAT, 0644);
  if (fd < 0) die("open", path);
  return fd;
}

// One update; false when it has to be started again.
bool lock_far(int fd) {
  struct flock request {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  request.l_start = off_t{1} << 40;
  request.l_len = 1;
  while (::fcntl(fd, F_OFD_SETLK, &request) != 0) {
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    ::usleep(10000);
  }
  return true;
}

// As kiz asks it: a seek to the end on SMB, a forced statx elsewhere.
off_t server_size(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) == 0 && (static_cast<unsigned long>(fs.f_type) == 0xFF534D42ul ||
                                  static_cast<unsigned long>(fs.f_type) == 0xFE534D42ul))
    return ::lseek(fd, 0, SEEK_END);
  struct statx sx;
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &sx) != 0) return -1;
  return static_cast<off_t>(sx.stx_size);
}

long land_retries = 0;  // a line not found whole and alone where it was written

bool update(const std::string& strategy, const std::string& path, int worker, long seq) {
  if (strategy == "land") {
    int fd = open_file(path, O_WRONLY);
    if (!lock_far(fd)) {
      ::close(fd);
      return false;
    }
    std::string line = "w" + std::to_string(worker) + " " + std::to_string(seq) + "\n";
    for (int tries = 0;; ++tries) {
      off_t end = server_size(fd);
      if (end < 0) die("statx", path);
      if (::pwrite(fd, line.data(), line.size(), end) != static_cast<ssize_t>(line.size()))
        die("write", path);
      if (::fsync(fd) != 0) die("fsync", path);
      int back = ::open(path.c_str(), O_RDONLY | O_DIRECT);
      if (back < 0) die("open direct", path);
      void* buffer = nullptr;
      if (::posix_memalign(&buffer, kBlock, 2 * kBlock) != 0) std::_Exit(2);
      off_t start = end - end % static_cast<off_t>(kBlock);
      ssize_t n = ::pread(back, buffer, 2 * kBlock, start);
      ::close(back);
      std::size_t first = static_cast<std::size_t>(end - start);
      bool whole = n == static_cast<ssize_t>(first + line.size()) &&
                   std::memcmp(static_cast<char*>(buffer) + first, line.data(), line.size()) == 0;
      std::free(buffer);
      if (std::getenv("PROBE_TRACE") != nullptr)
        std::fprintf(stderr, "w%d %ld at %lld read %zd %s\n", worker, seq,
                     static_cast<long long>(end), n, whole ? "whole" : "WRONG");
      if (whole || tries >= 2) break;
      ++land_retries;
    }
    struct flock unlock {};
    unlock.l_type = F_UNLCK;
    ::fcntl(fd, F_OFD_SETLK, &unlock);
    ::close(fd);
    return true;
  }
  if (strategy == "append") {
    int fd = open_file(path, O_WRONLY | O_APPEND);
    if (!lock_whole(fd)) {
      ::close(fd);
      return false;
    }
    std::string line = "w" + std::to_string(worker) + " " + std::to_string(seq) + "\n";
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      die("append", path);
    if (::fsync(fd) != 0) die("fsync", path);
    ::close(fd);
    return true;
  }
  if (strategy == "rename") {
    for (;;) {
      int fd = open_file(path, O_RDWR);
      if (!lock_whole(fd)) {
        ::close(fd);
        return false;
      }
      struct stat held {
      }, named{};
      if (::fstat(fd, &held) != 0) die("fstat", path);
      if (::stat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
          held.st_ino != named.st_ino) {
        ::close(fd);
        ++identity_retries;
        continue;
      }
      std::string text = next_count(read_all(fd, false));
      std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
      int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (out < 0) die("open", temp);
      if (::write(out, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        die("write", temp);
      if (::fsync(out) != 0) die("fsync", temp);
      ::close(out);
      if (::rename(temp.c_str(), path.c_str()) != 0) die("rename", temp);
      ::close(fd);
      return true;
    }
  }
  int fd = open_file(path, O_RDWR);
  if (!lock_whole(fd)) {
    ::close(fd);
    return false;
  }
  if (strategy == "inplace") {
    write_all(fd, next_count(read_all(fd, false)), false, path);
  } else {
    bool direct = strategy == "direct";
    int again = ::open(path.c_str(), O_RDWR | (direct ? O_DIRECT : 0));
    if (again < 0) die("open again", path);
    write_all(again, next_count(read_all(again, direct)), direct, path);
    ::close(again);
  }
  ::close(fd);
  return true;
}

// The final count, and for append whether every line is whole and every
// (worker, seq) is there exactly once.
long final_count(const std::string& strategy, const std::string& path, long* damaged) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) die("open", path);
  std::string text = read_all(fd, false);
  ::close(fd);
  *damaged = 0;
  if (strategy != "append" && strategy != "land") return std::atol(text.c_str());
  std::set<std::string> seen;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    int worker = -1;
    long seq = -1;
    char tail = 0;
    if (end == std::string::npos ||
        std::sscanf(line.c_str(), "w%d %ld%c", &worker, &seq, &tail) != 2 ||
        !seen.insert(line).second) {
      ++*damaged;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return static_cast<long>(seen.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: probe inplace|reopen|direct|rename|append|land FILE_A FILE_B [updates] "
                 "[workers per mount] [fresh]\n");
    return 2;
  }
  const std::string strategy = argv[1];
  const std::vector<std::string> paths = {argv[2], argv[3]};
  const long updates = argc > 4 ? std::atol(argv[4]) : 200;
  const int per_mount = argc > 5 ? std::atoi(argv[5]) : 1;
  const bool fresh = argc > 6 && std::string(argv[6]) == "fresh";

  if (fresh) {
    ::unlink(paths[0].c_str());
  } else {
    int fd = ::open(paths[0].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) die("open", paths[0]);
    if (strategy != "append" && strategy != "land" && ::write(fd, "0\n", 2) != 2)
      die("write", paths[0]);
    ::fsync(fd);
    ::close(fd);
    // Left alone for a moment, as a file that has been there for a while:
    // the other client learns of it before the workers start.
    ::sleep(2);
  }

  const int workers = 2 * per_mount;
  int pipes[2];
  if (::pipe(pipes) != 0) return 2;
  std::vector<pid_t> children;
  for (int w = 0; w < workers; ++w) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipes[0]);
      const std::string& path = paths[static_cast<std::size_t>(w % 2)];
      for (long i = 0; i < updates; ++i) {
        while (!update(strategy, path, w, i)) {
          if (++lock_refusals > 100000) die("lock", path);
          ::usleep(10000);
        }
      }
      long figures[2] = {identity_retries, lock_refusals};
      if (::write(pipes[1], figures, sizeof figures) != sizeof figures) std::_Exit(2);
      std::_Exit(0);
    }
    children.push_back(pid);
  }
  ::close(pipes[1]);
  // A worker stuck in the file system never writes its figure: the read
  // is cut by the alarm, and the run counts as hung.
  struct sigaction on_alarm {};
  on_alarm.sa_handler = [](int) { hung = 1; };
  ::sigaction(SIGALRM, &on_alarm, nullptr);
  ::alarm(kPatience);
  long retries = 0, refusals = 0, one[2] = {0, 0};
  int finished = 0;
  while (finished < workers && !hung) {
    ssize_t n = ::read(pipes[0], one, sizeof one);
    if (n == sizeof one) {
      retries += one[0];
      refusals += one[1];
      ++finished;
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::alarm(0);
  bool failed = false;
  if (hung) {
    std::printf("%-8s %-8s hung: no progress for %d s\n", strategy.c_str(),
                fresh ? "fresh" : "existing", kPatience);
    for (pid_t pid : children) ::kill(pid, SIGKILL);
    return 3;
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  if (failed) return 2;

  long damaged = 0;
  const long expected = updates * workers;
  // Read back through the other mount than the one that created the file.
  const long reached = final_count(strategy, paths[1], &damaged);
  std::printf(
      "%-8s %-8s %6ld of %6ld  lost %4ld  damaged %4ld  identity retries %4ld  "
      "locks refused %4ld\n",
      strategy.c_str(), fresh ? "fresh" : "existing", reached, expected, expected - reached,
      damaged, retries, refusals);
  return 0;
}
