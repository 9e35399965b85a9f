/*
 * Gives a test a temporary directory of its own and reads, writes and lists files there. The
 * listing and the direct-read probe look at whatever directory is current, which is the scratch
 * one once a ScratchDir has been constructed.
 */
#include "files/files_testing.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kiz {

std::string read_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file_bytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> names_here() {
  std::vector<std::string> names;
  DIR* dir = ::opendir(".");
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool direct_reads_here() {
  const char* probe = ".direct-probe";
  write_file_bytes(probe, "x");
  // The answer is whether the open succeeds; nothing is read.
  int fd = ::open(probe, O_RDONLY | O_DIRECT);
  if (fd >= 0) ::close(fd);
  ::unlink(probe);
  return fd >= 0;
}

ScratchDir::ScratchDir() {
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd)) previous_ = cwd;
  // mkdtemp writes the final name over the six X's, so templ must be writable.
  std::string templ = (std::filesystem::temp_directory_path() / "kiz-test-XXXXXX").string();
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
  if (::chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

ScratchDir::~ScratchDir() {
  // Without a way back, the directory stays in place.
  if (!previous_.empty() && ::chdir(previous_.c_str()) != 0) return;
  // With ec, a failed removal does not throw from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace kiz
