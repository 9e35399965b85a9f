#include "shell/terminal.h"

#include <poll.h>
#include <unistd.h>

#include <string>

namespace kiz {

namespace {

// Raw bytes on standard output, keys byte by byte from standard input.
class PlainConsole : public Console {
 public:
  ~PlainConsole() override { flush(); }
  void write(std::string_view bytes) override { out_.append(bytes); }
  void write_text(std::string_view bytes) override { out_.append(text_as_bytes(bytes)); }
  bool key_waiting() override { return wait_for_key(0); }
  bool wait_for_key(int timeout_ms) override {
    flush();
    pollfd fd{0, POLLIN, 0};
    return ::poll(&fd, 1, timeout_ms) > 0;
  }
  int read_key() override {
    flush();
    unsigned char c;
    if (::read(0, &c, 1) != 1) throw InputEnded{};
    return c;
  }
  std::string read_line(std::size_t max_chars) override {
    std::string line;
    for (;;) {
      int c = read_key();
      if (c == '\r' || c == '\n') return line;
      if (c >= 0x20 && c != 0x7F && line.size() < max_chars) line.push_back(static_cast<char>(c));
    }
  }
  void flush() override {
    std::size_t done = 0;
    while (done < out_.size()) {
      ssize_t n = ::write(1, out_.data() + done, out_.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    out_.clear();
  }

 private:
  std::string out_;
};

}  // namespace

std::unique_ptr<Console> open_terminal() { return std::make_unique<PlainConsole>(); }

}  // namespace kiz
