#include "files/text_stream.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/files.h"

namespace kiz {

namespace {
constexpr int kCtrlZ = 0x1A;
}

std::unique_ptr<TextStream> TextStream::open(const std::string& path, Mode mode) {
  struct How {
    int flags;
    const char* stdio;
  };
  const How how = mode == Mode::kRead        ? How{O_RDONLY, "rb"}
                  : mode == Mode::kWrite     ? How{O_WRONLY | O_CREAT | O_TRUNC, "wb"}
                  : mode == Mode::kReadWrite ? How{O_RDWR, "r+b"}
                  : mode == Mode::kCreateNew ? How{O_RDWR | O_CREAT | O_EXCL, "w+b"}
                                             : How{O_RDWR | O_CREAT | O_TRUNC, "w+b"};
  // The files live in a directory that others can write into: the open
  // neither follows a planted link when it writes, nor blocks, nor takes
  // anything but a regular file.
  int fd = open_test_file(path, how.flags);
  if (fd < 0) return nullptr;
  return adopt(fd, path, how.stdio);
}

std::unique_ptr<TextStream> TextStream::create_unique(const std::string& prefix,
                                                      const std::string& suffix) {
  std::string path = prefix;
  int fd = create_unique_test_file(path, suffix);
  if (fd < 0) return nullptr;
  return adopt(fd, path, "w+b");
}

std::unique_ptr<TextStream> TextStream::adopt(int fd, const std::string& path, const char* stdio) {
  std::FILE* file = open_stream(fd, path, stdio);
  if (!file) {
    int error = errno;
    ::close(fd);
    errno = error;
    return nullptr;
  }
  return std::unique_ptr<TextStream>(new TextStream(file, fd, path));
}

TextStream::~TextStream() { std::fclose(file_); }

// The C library needs a positioning call between reading and writing.
void TextStream::prepare(bool writing) {
  if (writing != writing_) {
    std::fseek(file_, 0, SEEK_CUR);
    writing_ = writing;
  }
}

// The next byte, or EOF at the end of the file and when the read fails, the
// error then kept.
int TextStream::next_char() {
  int c = std::getc(file_);
  if (c == EOF && std::ferror(file_) && read_error_ == 0) read_error_ = errno != 0 ? errno : EIO;
  return c;
}

std::optional<std::string> TextStream::read_line(std::size_t max_chars) {
  prepare(false);
  if (ended_ || read_error_ != 0) return std::nullopt;
  std::string line;
  while (line.size() < max_chars) {
    int c = next_char();
    if (c == EOF) break;
    if (c == kCtrlZ) {
      ended_ = true;
      break;
    }
    if (c == '\r') {
      int next = next_char();
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, file_);
      }
    }
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  if (line.empty() || read_error_ != 0) return std::nullopt;
  return line;
}

bool TextStream::write(std::string_view text) {
  prepare(true);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    if (end > start && std::fwrite(text.data() + start, 1, end - start, file_) != end - start)
      return false;
    if (nl == std::string_view::npos) break;
    if (std::fwrite("\r\n", 1, 2, file_) != 2) return false;
    start = nl + 1;
  }
  return true;
}

int32_t TextStream::tell() { return static_cast<int32_t>(std::ftell(file_)); }

bool TextStream::seek(int32_t offset) {
  ended_ = false;
  read_error_ = 0;
  std::clearerr(file_);
  bool ok = std::fseek(file_, offset, SEEK_SET) == 0;
  writing_ = false;
  return ok;
}

int32_t TextStream::length() {
  std::fflush(file_);
  struct stat st;
  if (::fstat(fd_, &st) != 0) return 0;
  return static_cast<int32_t>(st.st_size);
}

bool TextStream::truncate(int32_t length) {
  // fflush also drops what a reading stream has buffered of the cut bytes.
  std::fflush(file_);
  return ::ftruncate(fd_, length) == 0;
}

bool TextStream::flush() { return std::fflush(file_) == 0; }

int TextStream::fd() const { return fd_; }

}  // namespace kiz
