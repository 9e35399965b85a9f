// What the fuzz targets share: a clock that never moves, a scratch
// directory of their own that is gone when the fuzzer ends, whole files.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "terminal/console.h"

namespace kiz::fuzz {

// 15 June 2026, 10:00:00: no holiday, and the countdown never ticks.
class FixedClock : public Clock {
 public:
  std::tm local_time() override {
    std::tm t{};
    t.tm_mday = 15;
    t.tm_mon = 5;
    t.tm_year = 126;
    t.tm_hour = 10;
    return t;
  }
  int millis_to_next_second() override { return 1000; }
};

// A fresh directory under /tmp, removed with all it holds at exit. The
// current directory stays where it was: the corpus paths are relative to it.
inline std::string make_scratch_dir() {
  static std::string made;
  char dir[] = "/tmp/kiz-fuzz-XXXXXX";
  if (!::mkdtemp(dir)) std::abort();
  made = dir;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
  });
  return made;
}

inline void write_file(const std::string& path, const void* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

// The bytes of a file, or "<missing>" when there is none.
inline std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace kiz::fuzz
