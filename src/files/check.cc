#include "files/check.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace kiz {

void check_failed(const char* condition, const char* file, int line) {
  std::string text = std::string("kiz: ") + file + ":" + std::to_string(line) +
                     ": the program's own rule is broken: " + condition + "\n";
  // One write, not a stream: whatever state the program is in, it gets out.
  if (::write(STDERR_FILENO, text.data(), text.size()) < 0) {
  }
  std::abort();
}

}  // namespace kiz
