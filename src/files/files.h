// The files of a test directory. A whole class shares that directory, often
// on a network drive, and every candidate can create files in it: nothing a
// neighbour plants there may turn a write of kiz against another file, hold
// the program up, or pass for the file it expects; and a full or failing disk
// must never cost a file that was whole before.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace kiz {

// open(2) for a file of the test directory, with the flags given (O_RDONLY,
// O_RDWR, O_CREAT, O_EXCL, O_APPEND, ...). A file opened for writing is
// never reached through a symbolic link (a neighbour's link would aim the
// write at a file of someone else's); a file only read may be, since authors
// link one question file into several directories. The open never blocks (a
// FIFO would hang it, or the first read) and lands on a regular file only.
// A file made by the open (O_CREAT with O_EXCL) gets the mode kiz gives a file
// of that name (test_file_mode), whatever the umask or the mode asked for.
// In a protected directory the open holds the program's group.
// The descriptor is close-on-exec and blocking again once open. -1 with errno
// set otherwise: ELOOP for a link, EISDIR for a directory, EINVAL for any
// other kind of file.
int open_test_file(const std::string& path, int flags, mode_t mode = 0666);

// Creates a new file exclusively under a name nobody can guess or hold in
// advance: path (on entry the name's start) gets six letters or digits and
// the suffix. The file gets the mode test_file_mode gives that suffix; in a
// protected directory the group is held for it. The descriptor, or -1 with
// errno set.
int create_unique_test_file(std::string& path, const std::string& suffix);

// Where the locks of the files a class shares lie: bytes far past any end of
// file a test directory holds, which nobody ever reads or writes. On a Samba
// share a byte-range lock is mandatory: every other open of the file that
// reads or writes a locked byte is refused (EACCES), the same process's own
// other opens included; a lock out there keeps its meaning between
// candidates and never refuses a read of the file nor an append to it. A
// lock of the whole file, as older copies of the program take, still covers
// these bytes and excludes them.
inline constexpr off_t kLockRegion = off_t{1} << 40;

// Takes the open file description lock (F_RDLCK or F_WRLCK) that a run keeps
// on a file of its own for its whole life (its answer file, its attempt), and
// that tells whether a run holds it, trying again for up to patience_ms while
// someone else holds it. Such a lock belongs to this open of the file alone,
// goes to the server on a network drive, and is let go when the holder
// closes the file or dies. It lies in the lock region, so that on an SMB
// share the file stays readable through every other open while its run
// lives (the live view, another run looking for dead attempts).
bool lock_run_file(int fd, short type, int patience_ms);
// The same for the bytes from start, length of them: locks on bytes apart
// never hold each other up, one on the whole file holds up all of them. A
// lock held by another reported as EACCES (as a network drive may) is waited
// for as EAGAIN is.
bool lock_file_range(int fd, short type, off_t start, off_t length, int patience_ms);
// How long a process waits before it asks for a lock again, having asked
// asks times already: 10 ms at first, a quarter longer at each ask up to a
// quarter of a second, and a share of its own on top (from salt), so that a
// class asking at once neither asks in step nor floods the file server.
// Async-signal-safe.
int ask_pause_ms(int asks, unsigned salt);
// Lets go of every lock fd holds, then closes it: close's answer. Closing
// alone lets the locks go on a local disk, but an SMB client may keep its
// handle of the file open on the server a moment past the close and give it
// to the next open of the file on that machine, and a lock the close left
// on it stays held there: every candidate of the class would then wait for
// a lock nobody holds. Async-signal-safe.
int close_locked_file(int fd);

// The cause of a failed write in the program's words: "disque plein" for a
// full disk, the system's text otherwise.
std::string describe_write_error(int error);

// Reads up to size bytes from offset, both multiples of kDirectBlock into a
// buffer aligned to it, through an open of the file's own that goes around
// this machine's cache where the file system allows it (O_DIRECT): an NFS or
// SMB client then asks its server, where its cache may still show another
// machine's write of a moment ago undone, or a file renamed over since. Where
// the file system refuses that, through the cache, which on a local disk is
// the file. Stops at the end of the file. The bytes read, or -1 with errno
// when the file cannot be opened (or is missing). A read that fails part way
// gives -1 too, or, with read_error given, the bytes read before it and
// its errno there. Async-signal-safe.
// With around false, the same read through the cache.
inline constexpr std::size_t kDirectBlock = 4096;
ssize_t read_around_cache(const std::string& path, off_t offset, char* buffer, std::size_t size,
                          int* read_error = nullptr, bool around = true);

// Whether path, or the open file, lies on an SMB share. Async-signal-safe.
bool on_smb_share(const std::string& path);
bool on_smb_share(int fd);

// Writes every byte, going on after a short write. path names the file for
// the test seam below. False with errno set; a write that takes no byte at
// all counts as a full disk.
bool write_all(int fd, const std::string& path, std::string_view bytes);
// The same at offset, whatever the file's position or its append mode says.
bool write_all_at(int fd, const std::string& path, std::string_view bytes, off_t offset);

// A line added at the end of a shared file, end being the file's size
// under its lock: never begun when the file-size limit would cut it, and a
// write that fails part way is taken back (the file truncated to end), so
// that no piece of a line is left for the next line to be glued to. False
// with errno set (EFBIG for the limit). Async-signal-safe.
bool append_whole(int fd, const std::string& path, off_t end, std::string_view bytes);

// At start: the soft limit on the size of the files this process writes
// (ulimit -f) raised to the hard one, and SIGXFSZ ignored, so that a write
// past the limit fails as a write rather than killing the run half done.
// The limit then in force, -1 when there is none.
void raise_file_size_limit();
off_t file_size_limit();
// fsync, through the test seam.
bool sync_file(int fd, const std::string& path);

// pread(2) through the test seam: what a read of the file at path gives, 0 at
// its end, -1 with errno set when the read fails.
ssize_t read_at(int fd, const std::string& path, char* buffer, std::size_t size, off_t offset);
// The stdio stream of an open file (fdopen). When the test seam aims a read
// fault at path, the stream reads through read_at instead, so that the fault
// reaches the stream's readers as a failing disk's error would.
std::FILE* open_stream(int fd, const std::string& path, const char* mode);

// A file rewritten whole: the new content goes to a new file beside it
// (same directory, so the rename stays on one file system), created
// exclusively so that nothing planted under its name is written through; it
// is flushed to the disk and only then renamed over the file. Whatever
// happens before the rename (a full disk, a write error, a kill), the old
// file is there whole; after it, the new one. A link at path is replaced,
// never followed. Until it is committed the new file is on the list the
// signal handlers clear, and it is removed when the object goes.
class Replacement {
 public:
  // Null with errno set when path holds something that is neither a regular
  // file nor a link (EISDIR, EINVAL) or when no file can be created beside
  // it. The new file gets the mode kiz gives a file of that name
  // (test_file_mode), never that of the file it replaces: a planted file's
  // mode, set-id bits and all, must not pass to the program's own.
  static std::unique_ptr<Replacement> begin(const std::string& path);
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Writes the bytes, syncs and closes the new file, renames it over path and
  // syncs the directory. 0 when the file at path is the new one, else the
  // errno of the step that failed (the new file is then gone). With
  // keep_existing, a file already at path stays and the answer is EEXIST,
  // even when it came there a moment ago.
  int commit(std::string_view bytes, bool keep_existing = false);
  const std::string& new_path() const { return temp_; }

 private:
  Replacement(std::string path, std::string temp, int fd);
  void discard();

  std::string path_;
  std::string temp_;
  int fd_;
};

// Replacement::begin and commit in one: 0 or the errno of the failed step.
int replace_file(const std::string& path, std::string_view bytes);

// The same for a file that must not replace one: EEXIST when path is taken.
int write_new_file(const std::string& path, std::string_view bytes);

// Removes the new files a Replacement of path left beside it: regular files
// named like them (path, a dot, six letters or digits). Only a writer killed
// (SIGKILL, a power cut) before its commit leaves one, so the caller must be
// sure that nobody is replacing path at this moment. Nothing else is touched.
void remove_left_replacements(const std::string& path);

// The test seam: makes one step of this layer fail as a full or broken disk
// would, for the file at path and the new files made beside it. The fault
// stays until it is cleared.
struct FileFault {
  // kGarble: reads give other bytes than the disk holds (a client whose
  // cache shows another client's line where this one wrote its own).
  // kStaleCache: reads through the cache give zero bytes where the disk
  // holds others (a network client's cached page, kept beside a larger size
  // it has learned since); reads around the cache (O_DIRECT) give the file.
  enum class Step { kCreate, kWrite, kSync, kRename, kRead, kGarble, kStaleCache };
  Step step = Step::kWrite;
  std::string path;
  // kWrite with 0: the write says it went through whole, though only
  // bytes_before of it reached the file (a network client's lost tail).
  int error = ENOSPC;
  // kWrite: this many bytes reach the file before the error (a short write).
  // kRead: the file reads well up to this offset, and fails from there on
  // (a bad sector, a network drive that lost its server).
  // kGarble: the bytes read from this offset on are '#'; kStaleCache: the
  // bytes read through the cache from this offset on are zero.
  std::size_t bytes_before = 0;
  // How many writes or reads the fault strikes before it goes; 0: all of
  // them until it is cleared.
  int times = 0;
  int struck = 0;
};
void inject_file_fault(const FileFault& fault);
void clear_file_faults();
// Makes every path and open file count as lying on an SMB share
// (on_smb_share), so that what the program does there alone can be tested
// on a local disk.
void pretend_smb_shares(bool on);

}  // namespace kiz
