#include "files/doomed_files.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <iterator>

#include "files/check.h"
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

DoomedPath& slot(DoomedFile which) {
  auto k = static_cast<std::size_t>(which);
  KIZ_CHECK(k < std::size(doomed));
  return doomed[k];
}

}  // namespace

void doom_file(DoomedFile which, const std::string& path) {
  DoomedPath& d = slot(which);
  d.armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (path.size() >= sizeof d.path) return;
  std::memcpy(d.path, path.c_str(), path.size() + 1);
  std::atomic_signal_fence(std::memory_order_release);
  d.armed = 1;
}

void spare_file(DoomedFile which) { slot(which).armed = 0; }

bool file_doomed(DoomedFile which) { return slot(which).armed != 0; }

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
