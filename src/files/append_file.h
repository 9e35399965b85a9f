// Adding lines to a file that every candidate of a test directory shares,
// and the one line a run ended by a signal still leaves there. It lives in
// the shell because the terminal's signal handlers write that line; the
// results journal (results/journal.h) says what the lines hold.
//
// The file is opened write-only in append mode as every file of the test
// directory is (shell/files.h: no link followed, no blocking open, regular
// files only). Each line
// goes out in one write under an exclusive lock of the whole file, so that
// candidates finishing at the same moment, also on a network drive, never
// mix their lines.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "files/files.h"

namespace kiz {

struct SharedFile {
  std::string path;
  const char* header;  // first line of the file, without its line end; static
  mode_t mode;         // given to the file made here, whatever the umask
  int patience_ms;     // how long to wait for another candidate's lock
};

// Adds line (its line end included) at the end of the file, making it with
// its header when absent and putting the header first into an empty one.
// The line goes where the file ends as the server tells it once the lock is
// held (never where a network client's append mode believes it ends), and is
// read back there, around the client's cache where the file system allows
// it; one that did not land whole is written again at the new end,
// a few times at most. A file this run cannot read (its owner's alone) is
// taken at its word.
// False when the line could not be added: the file cannot be made or
// opened, is a link or not a regular file, stays locked beyond the
// patience, takes the line only in part, or never reads back with the line
// whole at its end (EIO). An empty line only makes sure the file and its
// header are there.
// at, when given, gets the offset of the line's first byte in the file.
bool append_shared_line(const SharedFile& file, std::string_view line, off_t* at = nullptr);

// The file opened as for a line (made when absent, empty, with file.mode) and
// locked, waiting up to file.patience_ms, and as long again each time the
// file has grown meanwhile (a queue that moves), up to kLongestWait: every
// other candidate who adds a line or holds it waits until fd is closed. A
// file only ever appended to is never replaced, so its lock excludes on
// every client of a network drive, whatever the client's caches still show at a name that a rename
// gave a new file. A lock the drive refuses (as a network client may for a
// file another client made a moment ago) is asked again on a new open until
// the patience runs out. fd -1 when it is not held; opened then tells a file
// that could not be opened or made at all (a link at its name, no right:
// errno says why) from one that was, but stayed held by another candidate or
// refused its lock.
// The lock is that of one byte, lock_byte: lines are added under the lock of
// the first byte of the lock region (kAppendLockByte, files.h), so that a
// hold of another byte (the scores update holds the next one while it writes
// the table) never keeps a candidate from adding its line, and no hold ever
// covers a byte of the file's lines.
inline constexpr off_t kAppendLockByte = kLockRegion;
// The longest wait for a holder that keeps the queue moving, in patiences:
// a wait is given a patience more each time the holders have written
// meanwhile (here the file has grown), up to this many.
inline constexpr int kLongestWait = 12;
struct SharedHold {
  int fd = -1;
  bool opened = false;
};
SharedHold hold_shared_file(const SharedFile& file, off_t lock_byte = kAppendLockByte);

// Adds line as append_shared_line does, through fd, a hold of the file
// (hold_shared_file) that stays held.
bool add_line_held(int fd, const std::string& path, const char* header, std::string_view line,
                   off_t* at = nullptr);

// The line for the signal path, kept current while the run goes on. When
// time_at is not npos, the 25 characters there are replaced, as the line is
// written, by the local time of that moment ("2026-12-24T09:15:02+01:00"),
// taken with the given offset from UTC.
void prepare_last_line(const SharedFile& file, std::string_view line, std::size_t time_at,
                       long utc_offset);
void drop_last_line();
// Adds the prepared line, if any, once; the lock is waited for half a second
// at most. Async-signal-safe: only clock_gettime, nanosleep, open, fstat,
// fcntl, fchmod, pwrite, pread and close, through the helpers of files.h.
void write_last_line();
// Adds line and drops the prepared one with the signals that end the program
// held off in between, so that the file gets one of the two, never both.
bool append_in_place_of_last_line(const SharedFile& file, std::string_view line,
                                  off_t* at = nullptr);

}  // namespace kiz
