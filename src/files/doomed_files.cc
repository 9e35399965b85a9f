#include "files/doomed_files.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "files/privileges.h"

namespace kiz {

namespace {

// A path is written outside the handler and read in it, behind its armed
// flag. The flag is volatile, the path is not: the fences keep the compiler
// from moving the path's bytes across the flag's stores and load, so that a
// signal never finds the flag set over a path half written.
struct DoomedPath {
  char path[PATH_MAX];
  volatile std::sig_atomic_t armed;
};
DoomedPath doomed[4];

}  // namespace

void doom_file(DoomedFile which, const std::string& path) {
  DoomedPath& d = doomed[static_cast<int>(which)];
  d.armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (path.size() >= sizeof d.path) return;
  std::memcpy(d.path, path.c_str(), path.size() + 1);
  std::atomic_signal_fence(std::memory_order_release);
  d.armed = 1;
}

void spare_file(DoomedFile which) { doomed[static_cast<int>(which)].armed = 0; }

void remove_doomed_files() {
  GroupHold hold;
  for (DoomedPath& d : doomed) {
    if (d.armed) {
      std::atomic_signal_fence(std::memory_order_acquire);
      ::unlink(d.path);
      d.armed = 0;
    }
  }
}

}  // namespace kiz
