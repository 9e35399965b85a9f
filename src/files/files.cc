#include "files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>  // renameat2
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "files/check.h"
#include "files/doomed_files.h"
#include "files/privileges.h"

namespace kiz {

namespace {

std::vector<FileFault>& faults() {
  static std::vector<FileFault> list;
  return list;
}

// The fault aimed at this step of the file, if any: the file itself or a new
// file made beside it, whose name is the file's name and a suffix. A fault
// that strikes a given number of times counts this one.
FileFault* fault_at(FileFault::Step step, const std::string& path) {
  for (FileFault& f : faults()) {
    if (f.step != step || (f.times > 0 && f.struck >= f.times)) continue;
    if (path == f.path ||
        (path.size() > f.path.size() && path.compare(0, f.path.size(), f.path) == 0 &&
         path[f.path.size()] == '.')) {
      ++f.struck;
      return &f;
    }
  }
  return nullptr;
}

bool fail_with(int error) {
  errno = error;
  return false;
}

// The rename is only as lasting as the directory entry; some file systems
// cannot sync a directory, and the rename has been made by then anyway.
void sync_directory(const std::string& path) {
  GroupHold hold;
  int fd = ::open(test_directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

int open_test_file(const std::string& path, int flags, mode_t mode) {
  // An open for writing refuses a link as the last part of the path; a read-only open follows it.
  if ((flags & O_ACCMODE) != O_RDONLY) flags |= O_NOFOLLOW;
  int fd;
  {
    GroupHold hold;
    // Without O_NONBLOCK, opening a FIFO would wait for its other end. The flag is taken off again
    // below, once the descriptor is known to be a regular file.
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  }
  if (fd < 0) return -1;
  // The check is made on the descriptor and not on the path, so it concerns the very file that was
  // opened.
  struct stat st;
  int refusal = 0;
  if (::fstat(fd, &st) != 0) {
    refusal = errno;
  } else if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) && !give_test_file_mode(fd, path)) {
    // Made here: its mode is the one kiz gives such a file, whatever the
    // umask or the mode asked for.
    refusal = errno;
  } else if (!S_ISREG(st.st_mode)) {
    refusal = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else {
    int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) refusal = errno;
  }
  if (refusal != 0) {
    ::close(fd);
    // Set after the close, which may change errno itself.
    errno = refusal;
    return -1;
  }
  return fd;
}

// On success path becomes the name actually made, for instance "NOM" with suffix ".tmp" becoming
// "NOMaB12cd.tmp"; on failure it is left as it was. The caller owns the descriptor and the file.
int create_unique_test_file(std::string& path, const std::string& suffix) {
  std::string name = path + "XXXXXX" + suffix;
  int fd;
  {
    GroupHold hold;
    fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  }
  if (fd < 0) return -1;
  if (!give_test_file_mode(fd, name)) {
    int error = errno;
    ::close(fd);
    remove_test_file(name.c_str());
    errno = error;
    return -1;
  }
  path = name;
  return fd;
}

bool lock_run_file(int fd, short type, int patience_ms) {
  return lock_file_range(fd, type, kLockRegion, 1, patience_ms);
}

bool lock_file_range(int fd, short type, off_t start, off_t length, int patience_ms) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = start;
  request.l_len = length;
  request.l_pid = 0;
  int tries = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &request) == 0) return true;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(
        std::chrono::milliseconds(ask_pause_ms(tries++, static_cast<unsigned>(::getpid()))));
  }
}

// A class of 256 asking every 10 to 25 ms kept an SMB server so busy that
// the holder's own calls took up to a second and a half each, and a turn
// at the journal several seconds (measured under emulation): the asks slow
// down while the wait lasts. Two candidates finishing together still find
// the lock within a few milliseconds of its release.
int ask_pause_ms(int asks, unsigned salt) {
  constexpr int kFirst = 10, kLongest = 250;
  int pause = kFirst;
  for (int i = 0; i < asks && pause < kLongest; ++i) pause += pause / 4;
  if (pause > kLongest) pause = kLongest;
  unsigned mix = salt * 2654435761u + static_cast<unsigned>(asks) * 40503u;
  return pause + static_cast<int>((mix >> 16) % static_cast<unsigned>(pause / 2 + 1));
}

ssize_t read_around_cache(const std::string& path, off_t offset, char* buffer, std::size_t size,
                          int* read_error, bool around) {
  if (read_error != nullptr) *read_error = 0;
  for (int flags : {O_RDONLY | O_DIRECT, O_RDONLY}) {
    bool direct = (flags & O_DIRECT) != 0;
    if (direct && !around) continue;
    int fd = open_test_file(path, flags);
    if (fd < 0) {
      if (errno == EINVAL && direct) continue;
      return -1;
    }
    std::size_t got = 0;
    ssize_t n = 0;
    while (got < size) {
      n = read_at(fd, path, buffer + got, size - got, offset + static_cast<off_t>(got));
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    int error = n < 0 ? errno : 0;
    // A read around the cache goes on from a block's start only: a short
    // one ended the file, and a local disk refuses the read after it.
    if (error == EINVAL && direct && got % kDirectBlock != 0) error = 0;
    ::close(fd);
    if (error == EINVAL && direct) continue;
    if (error != 0 && read_error != nullptr) *read_error = error;
    if (error != 0 && read_error == nullptr) {
      errno = error;
      return -1;
    }
    return static_cast<ssize_t>(got);
  }
  return -1;
}

namespace {

bool smb_type(const struct statfs& fs) {
  constexpr long kSmbMagic = 0xFF534D42;   // CIFS_SUPER_MAGIC
  constexpr long kSmb2Magic = 0xFE534D42;  // SMB2_SUPER_MAGIC
  return static_cast<long>(fs.f_type) == kSmbMagic || static_cast<long>(fs.f_type) == kSmb2Magic;
}

// What pretend_smb_shares says.
bool smb_everywhere = false;

}  // namespace

bool on_smb_share(const std::string& path) {
  struct statfs fs;
  return smb_everywhere || (::statfs(path.c_str(), &fs) == 0 && smb_type(fs));
}

bool on_smb_share(int fd) {
  struct statfs fs;
  return smb_everywhere || (::fstatfs(fd, &fs) == 0 && smb_type(fs));
}

void pretend_smb_shares(bool on) { smb_everywhere = on; }

int close_locked_file(int fd) {
  struct flock request {};
  request.l_type = F_UNLCK;
  request.l_whence = SEEK_SET;
  ::fcntl(fd, F_OFD_SETLK, &request);  // a failure leaves the close to let go
  return ::close(fd);
}

std::string describe_write_error(int error) {
  if (error == ENOSPC) return "disque plein";
  return std::strerror(error);
}

namespace {

// write(2) or, from a given offset, pwrite(2), every byte.
bool write_every_byte(int fd, const std::string& path, std::string_view bytes, off_t offset) {
  const FileFault* fault = fault_at(FileFault::Step::kWrite, path);
  std::size_t allowed = fault ? fault->bytes_before : bytes.size();
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (done >= allowed) return fault->error == 0 ? true : fail_with(fault->error);
    std::size_t chunk = std::min(bytes.size(), allowed) - done;
    ssize_t n = offset < 0
                    ? ::write(fd, bytes.data() + done, chunk)
                    : ::pwrite(fd, bytes.data() + done, chunk, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return fail_with(ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool write_all(int fd, const std::string& path, std::string_view bytes) {
  return write_every_byte(fd, path, bytes, -1);
}

bool write_all_at(int fd, const std::string& path, std::string_view bytes, off_t offset) {
  return write_every_byte(fd, path, bytes, offset);
}

namespace {
off_t size_limit = -1;
}  // namespace

bool append_whole(int fd, const std::string& path, off_t end, std::string_view bytes) {
  if (size_limit >= 0 && end + static_cast<off_t>(bytes.size()) > size_limit)
    return fail_with(EFBIG);
  if (write_all_at(fd, path, bytes, end)) return true;
  int error = errno;
  if (::ftruncate(fd, end) != 0) {
    // Nothing more to do: the caller tells the failure either way.
  }
  errno = error;
  return false;
}

void raise_file_size_limit() {
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  size_limit = limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<off_t>(limit.rlim_cur);
}

off_t file_size_limit() { return size_limit; }

bool sync_file(int fd, const std::string& path) {
  if (const FileFault* fault = fault_at(FileFault::Step::kSync, path))
    return fail_with(fault->error);
  return ::fsync(fd) == 0;
}

ssize_t read_at(int fd, const std::string& path, char* buffer, std::size_t size, off_t offset) {
  if (const FileFault* fault = fault_at(FileFault::Step::kRead, path)) {
    off_t bad = static_cast<off_t>(fault->bytes_before);
    if (offset >= bad) {
      errno = fault->error;
      return -1;
    }
    size = std::min(size, static_cast<std::size_t>(bad - offset));
  }
  const FileFault* garble = fault_at(FileFault::Step::kGarble, path);
  const FileFault* stale = fault_at(FileFault::Step::kStaleCache, path);
  if (stale != nullptr && (::fcntl(fd, F_GETFL) & O_DIRECT) != 0) stale = nullptr;
  for (;;) {
    ssize_t n = ::pread(fd, buffer, size, offset);
    if (n < 0 && errno == EINTR) continue;
    for (const FileFault* fault : {garble, stale}) {
      if (fault == nullptr) continue;
      for (ssize_t i = 0; i < n; ++i)
        if (offset + i >= static_cast<off_t>(fault->bytes_before))
          buffer[i] = fault == garble ? '#' : '\0';
    }
    return n;
  }
}

namespace {

// A stream that reads through read_at: the file and its own position.
struct SeamCookie {
  int fd;
  std::string path;
  off_t position = 0;
};

ssize_t cookie_read(void* cookie, char* buffer, std::size_t size) {
  auto* c = static_cast<SeamCookie*>(cookie);
  ssize_t n = read_at(c->fd, c->path, buffer, size, c->position);
  if (n > 0) c->position += n;
  return n;
}

ssize_t cookie_write(void* cookie, const char* buffer, std::size_t size) {
  auto* c = static_cast<SeamCookie*>(cookie);
  ssize_t n = ::pwrite(c->fd, buffer, size, c->position);
  if (n > 0) c->position += n;
  return n;
}

// offset comes in as a distance and goes out as the new absolute position: -4 from the end of a
// 100-byte file gives 96. A place before the start is refused and the position stays.
int cookie_seek(void* cookie, off64_t* offset, int whence) {
  auto* c = static_cast<SeamCookie*>(cookie);
  off_t base = 0;
  if (whence == SEEK_CUR) {
    base = c->position;
  } else if (whence == SEEK_END) {
    struct stat st;
    if (::fstat(c->fd, &st) != 0) return -1;
    base = st.st_size;
  }
  if (base + *offset < 0) {
    errno = EINVAL;
    return -1;
  }
  c->position = base + *offset;
  *offset = c->position;
  return 0;
}

int cookie_close(void* cookie) {
  auto* c = static_cast<SeamCookie*>(cookie);
  int result = ::close(c->fd);
  delete c;
  return result;
}

}  // namespace

// The stream takes over fd and closes it with fclose; when null is returned, fd is still the
// caller's to close. The cookie stream is used only when a read fault is aimed at this path.
std::FILE* open_stream(int fd, const std::string& path, const char* mode) {
  if (!fault_at(FileFault::Step::kRead, path)) return ::fdopen(fd, mode);
  cookie_io_functions_t io{cookie_read, cookie_write, cookie_seek, cookie_close};
  auto* cookie = new SeamCookie{fd, path};
  std::FILE* file = ::fopencookie(cookie, mode, io);
  if (!file) delete cookie;
  return file;
}

Replacement::Replacement(std::string path, std::string temp, int fd)
    : path_(std::move(path)), temp_(std::move(temp)), fd_(fd) {
  // One new file at a time: the doomed-files slot holds one path, and a
  // second Replacement begun before the first is committed or discarded
  // would leave the first one's new file behind at a signal.
  KIZ_CHECK(!file_doomed(DoomedFile::kReplacement));
  doom_file(DoomedFile::kReplacement, temp_);
}

Replacement::~Replacement() { discard(); }

// May run again, as the destructor always calls it: a closed descriptor and an empty name are
// skipped. The name is spared only after its removal, so a signal in between still finds it.
void Replacement::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) remove_test_file(temp_.c_str());
  temp_.clear();
  spare_file(DoomedFile::kReplacement);
}

std::unique_ptr<Replacement> Replacement::begin(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    // A link is let through because the rename replaces the link itself and leaves its target
    // alone. A missing path is fine too.
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      return nullptr;
    }
  }
  if (const FileFault* fault = fault_at(FileFault::Step::kCreate, path)) {
    errno = fault->error;
    return nullptr;
  }
  // mkostemp creates the file exclusively under a name nobody can guess, so
  // a link planted in advance can neither be written through nor block it.
  std::string temp = path + ".XXXXXX";
  int fd;
  {
    GroupHold hold;
    fd = ::mkostemp(temp.data(), O_CLOEXEC);
  }
  if (fd < 0) return nullptr;
  std::unique_ptr<Replacement> r(new Replacement(path, temp, fd));
  if (!give_test_file_mode(fd, path)) {
    // Dropping r closes and removes the temporary file, which may change errno, so the reason is
    // kept across it.
    int error = errno;
    r.reset();
    errno = error;
  }
  return r;
}

namespace {

// rename(2) that leaves a file already at to alone (EEXIST); where the file
// system has no such rename, a hard link does the same.
int rename_keeping(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // These two say that the rename flag is not supported. link fails with EEXIST on a taken name,
  // so the fallback never overwrites either.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from, to) != 0) return errno;
  ::unlink(from);
  return 0;
}

}  // namespace

int Replacement::commit(std::string_view bytes, bool keep_existing) {
  int error = 0;
  // Synced before the rename, or a crash could leave the final name on content that never reached
  // the disk.
  if (!write_all(fd_, temp_, bytes) || !sync_file(fd_, temp_)) error = errno;
  // A network file system may report a lost write only when it is closed.
  if (::close(fd_) != 0 && error == 0) error = errno;
  // Cleared even when the close failed, so that discard does not close a number that may since
  // belong to another file.
  fd_ = -1;
  if (error == 0) {
    if (const FileFault* fault = fault_at(FileFault::Step::kRename, path_)) {
      error = fault->error;
    } else {
      GroupHold hold;
      if (keep_existing) {
        error = rename_keeping(temp_.c_str(), path_.c_str());
      } else if (::rename(temp_.c_str(), path_.c_str()) != 0) {
        error = errno;
      }
    }
  }
  // A failure up to here leaves the target untouched; only the temporary file goes.
  if (error != 0) {
    discard();
    return error;
  }
  temp_.clear();
  spare_file(DoomedFile::kReplacement);
  sync_directory(path_);
  return 0;
}

int replace_file(const std::string& path, std::string_view bytes) {
  std::unique_ptr<Replacement> r = Replacement::begin(path);
  if (!r) return errno;
  return r->commit(bytes);
}

int write_new_file(const std::string& path, std::string_view bytes) {
  std::unique_ptr<Replacement> r = Replacement::begin(path);
  if (!r) return errno;
  // A file already at path is kept, and the result is EEXIST.
  return r->commit(bytes, true);
}

// For "dir/J.csv" it looks in "dir/" for "J.csv." followed by exactly six letters or digits, the
// form begin gives its temporary names. A replacement still being written matches as well, so none
// of this file may be under way.
void remove_left_replacements(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
  GroupHold hold;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  // Names are gathered first and removed after closedir, so the directory does not change while it
  // is being read.
  std::vector<std::string> left;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) continue;
    std::string_view tail = name.substr(prefix.size());
    if (std::all_of(tail.begin(), tail.end(),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
      left.emplace_back(name);
  }
  ::closedir(d);
  for (const std::string& name : left) {
    std::string full = slash == std::string::npos ? name : dir + name;
    struct stat st;
    // A directory or a link that happens to have such a name stays.
    if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(full.c_str());
  }
}

// Faults add up and stay in force for the whole process until clear_file_faults.
void inject_file_fault(const FileFault& fault) { faults().push_back(fault); }

void clear_file_faults() { faults().clear(); }

}  // namespace kiz
