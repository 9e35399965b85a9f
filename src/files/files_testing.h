// Test helpers for the files of a test directory: whole files read and
// written, the names a directory holds, and a scratch directory per test.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiz {

// The text of a file, or "<missing>" when there is none.
std::string read_file_bytes(const std::string& path);
void write_file_bytes(const std::string& path, std::string_view bytes);
// Every name in the current directory, sorted.
std::vector<std::string> names_here();
// Whether the current directory's file system takes reads around the cache
// (O_DIRECT): tmpfs, for one, refuses them.
bool direct_reads_here();

// A fresh empty directory for one test, made the current directory while the
// object lives (the run writes its answer file in the current directory).
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

}  // namespace kiz
