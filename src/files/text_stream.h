// DOS text files on a POSIX system: CR LF on disk and a single LF in memory,
// Ctrl+Z ends the text, positions are real byte offsets on disk. Every file of
// the program goes through this type, so no other code ever sees a CR LF pair.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kiz {

class TextStream {
 public:
  enum class Mode {
    kRead,             // "r": existing file, reading
    kWrite,            // "w": created or emptied, writing
    kReadWrite,        // "r+": existing file, content kept
    kCreateReadWrite,  // "w+": created or emptied, reading and writing
    kCreateNew,        // like "w+", but fails when the file already exists
  };

  // Null when the file cannot be opened in that mode (errno tells why). The
  // open is open_test_file's: no link followed for writing, no blocking, a
  // regular file only. The path names the file for the test seam of files.h.
  static std::unique_ptr<TextStream> open(const std::string& path, Mode mode);
  // A new file for reading and writing under a name nobody holds yet: the
  // prefix, six letters or digits, the suffix; path() gives the name made.
  static std::unique_ptr<TextStream> create_unique(const std::string& prefix,
                                                   const std::string& suffix);

  ~TextStream();
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;

  // Reads up to and including the next line end, at most max_chars
  // characters (a CR LF pair counts as one and comes back as "\n"). Stops at
  // a Ctrl+Z, which ends the text for good until the next seek. Nullopt when
  // nothing is left to read, or when a read fails: the line it cut is
  // dropped, and nothing more is read until the next seek.
  std::optional<std::string> read_line(std::size_t max_chars = 74);
  // The errno of the read that failed since the last seek, 0 when none did.
  // A file on a network drive can fail in the middle; taken for its end, it
  // would pass for a shorter file, and a file written back from what was
  // read would lose the rest.
  int read_error() const { return read_error_; }

  // Writes the bytes, each "\n" as CR LF.
  bool write(std::string_view text);

  // Byte position on disk.
  int32_t tell();
  bool seek(int32_t offset);
  // Length of the file in bytes, as the file system reports it.
  int32_t length();
  // Cuts the file to length bytes.
  bool truncate(int32_t length);
  bool flush();
  int fd() const;
  // The name it was opened by.
  const std::string& path() const { return path_; }

 private:
  TextStream(std::FILE* file, int fd, std::string path)
      : file_(file), fd_(fd), path_(std::move(path)) {}
  static std::unique_ptr<TextStream> adopt(int fd, const std::string& path, const char* stdio);
  void prepare(bool writing);
  int next_char();

  std::FILE* file_;
  int fd_;
  std::string path_;
  int read_error_ = 0;
  bool writing_ = false;
  bool ended_ = false;  // a Ctrl+Z was met
};

}  // namespace kiz
