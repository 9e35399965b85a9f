/*
 * Parses compiled terminfo entries held in memory and finds them on disk. Both terminal_ functions
 * pass the bytes from terminal_entry to the matching entry_ function, which checks the size and
 * magic before using the header's counts to locate a capability. A failed lookup yields an empty
 * string, which the parsers treat like any malformed entry, so callers get false or an empty set
 * rather than an error. No state is kept: each call reads the environment and the disk again.
 */
#include "terminal/terminfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kiz {

namespace {

constexpr int kLegacyMagic = 0432;
constexpr int kWideMagic = 01036;  // the same with 32-bit numbers
constexpr std::size_t kBceIndex = 28;
constexpr std::size_t kMaxEntry = 1 << 16;
// The string capabilities' places in the table, as term.h numbers them.
constexpr std::size_t kEnterAltCharset = 25;  // smacs
constexpr std::size_t kExitAltCharset = 38;   // rmacs
constexpr std::size_t kAcsChars = 146;        // acsc
constexpr std::size_t kEnableAcs = 155;       // enacs
// Longer than any of the four a real terminal has.
constexpr std::size_t kMaxCapability = 256;

// Little-endian and unsigned: bytes 1A 01 give 0x011A, which is 0432. An absent offset, FF FF,
// therefore comes out as 65535, not -1. The caller must ensure that at + 1 is inside the entry.
int short_at(std::string_view entry, std::size_t at) {
  auto lo = static_cast<unsigned char>(entry[at]);
  auto hi = static_cast<unsigned char>(entry[at + 1]);
  return lo | (hi << 8);
}

bool read_small_file(const std::string& path, std::string& out) {
  // A regular file only: a FIFO or a device in its place is not read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  // Checking the open descriptor rather than the path means the file tested is the one read.
  // O_NONBLOCK above keeps open from hanging on a FIFO before this test can reject it.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  out.clear();
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 && out.size() < kMaxEntry)
    out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  // An empty file counts as a failure, so the search goes on to the next candidate.
  return !out.empty();
}

// String capability index of an entry, without its padding; empty when the
// entry lacks it or it runs past the end.
std::string string_capability(std::string_view entry, std::size_t index) {
  if (entry.size() < 12) return "";
  int magic = short_at(entry, 0);
  if (magic != kLegacyMagic && magic != kWideMagic) return "";
  std::size_t names = static_cast<std::size_t>(short_at(entry, 2));
  std::size_t booleans = static_cast<std::size_t>(short_at(entry, 4));
  std::size_t numbers = static_cast<std::size_t>(short_at(entry, 6));
  std::size_t strings = static_cast<std::size_t>(short_at(entry, 8));
  std::size_t table_size = static_cast<std::size_t>(short_at(entry, 10));
  if (index >= strings) return "";
  // Sections follow one another, so each start depends on the sizes before it. With 12 bytes of
  // names, 3 booleans, 5 two-byte numbers and 200 strings: 27, rounded to 28, offsets at 38, table
  // at 438.
  std::size_t at = 12 + names + booleans;
  at += at % 2;  // numbers start on an even byte
  at += numbers * (magic == kWideMagic ? 4 : 2);
  std::size_t offsets = at;
  std::size_t table = offsets + strings * 2;
  if (table + table_size > entry.size() || offsets + index * 2 + 2 > entry.size()) return "";
  int offset = short_at(entry, offsets + index * 2);
  if (offset >= 0x8000 || static_cast<std::size_t>(offset) >= table_size) return "";  // absent
  std::string_view rest = entry.substr(table + static_cast<std::size_t>(offset),
                                       table_size - static_cast<std::size_t>(offset));
  std::size_t end = rest.find('\0');
  // The terminating NUL must lie inside the table; an overlong string is refused whole, not cut.
  if (end == std::string_view::npos || end > kMaxCapability) return "";
  std::string out;
  for (std::size_t k = 0; k < end; ++k) {
    if (rest[k] == '$' && k + 1 < end && rest[k + 1] == '<') {
      std::size_t close = rest.find('>', k);
      if (close != std::string_view::npos && close < end) {
        // The loop's own increment then steps past the '>'. An unclosed "$<" is copied as ordinary
        // text.
        k = close;
        continue;
      }
    }
    out.push_back(rest[k]);
  }
  return out;
}

}  // namespace

bool entry_has_back_colour_erase(std::string_view entry) {
  if (entry.size() < 12) return false;
  int magic = short_at(entry, 0);
  if (magic != kLegacyMagic && magic != kWideMagic) return false;
  std::size_t names = static_cast<std::size_t>(short_at(entry, 2));
  std::size_t booleans = static_cast<std::size_t>(short_at(entry, 4));
  std::size_t at = 12 + names + kBceIndex;
  // The count must be checked too: with too few booleans, this position would hold a byte of a
  // later section.
  return kBceIndex < booleans && at < entry.size() && entry[at] == 1;
}

LineDrawing entry_line_drawing(std::string_view entry) {
  LineDrawing d{string_capability(entry, kEnableAcs), string_capability(entry, kEnterAltCharset),
                string_capability(entry, kExitAltCharset), string_capability(entry, kAcsChars)};
  // A last name without its byte maps nothing. Dropping it before the usable() test makes a
  // one-byte acsc count as missing.
  if (d.pairs.size() % 2 != 0) d.pairs.pop_back();
  if (!d.usable()) return {};
  return d;
}

LineDrawing terminal_line_drawing(const char* term) {
  return entry_line_drawing(terminal_entry(term));
}

bool terminal_has_back_colour_erase(const char* term) {
  return entry_has_back_colour_erase(terminal_entry(term));
}

std::string terminal_entry(const char* term) {
  // The name becomes part of a path, so one that could lead out of the searched directories is
  // refused.
  if (term == nullptr || *term == '\0' || std::strchr(term, '/') != nullptr || term[0] == '.')
    return "";
  // Paths from the environment are the user's own: a binary installed
  // setgid reads the system's entries only.
  std::vector<std::string> dirs;
  if (const char* t = ::secure_getenv("TERMINFO"); t != nullptr && *t != '\0') dirs.emplace_back(t);
  if (const char* home = ::secure_getenv("HOME"); home != nullptr && *home != '\0')
    dirs.push_back(std::string(home) + "/.terminfo");
  if (const char* list = ::secure_getenv("TERMINFO_DIRS"); list != nullptr) {
    std::string_view rest(list);
    while (!rest.empty()) {
      std::size_t colon = rest.find(':');
      std::string_view one = rest.substr(0, colon);
      if (!one.empty()) dirs.emplace_back(one);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"})
    dirs.emplace_back(d);
  char hex[3];
  // Entries may sit under the first letter or its hex code: "kbce" is tried in k, then 6b. The
  // unsigned cast keeps a byte above 7F to two digits.
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  std::string entry;
  for (const std::string& dir : dirs) {
    for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
      // The first non-empty file wins, even if it later proves not to be a valid entry.
      if (read_small_file(dir + "/" + sub + "/" + term, entry)) return entry;
    }
  }
  return "";
}

}  // namespace kiz
