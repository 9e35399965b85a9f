/*
 * Keeps a fixed table of paths, one slot per kind of file, that a signal handler can unlink
 * without allocating.
 */
#include "files/doomed_files.h"

#include <limits.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "files/privileges.h"

namespace kiz {

namespace {

struct DoomedPath {
  char path[PATH_MAX];
  volatile std::sig_atomic_t armed;
};
DoomedPath doomed[4];

}  // namespace

void doom_file(DoomedFile which, const std::string& path) {
  DoomedPath& d = doomed[static_cast<int>(which)];
  // Disarmed while the path is copied, so a signal in between never unlinks a half-written name. A
  // path too long for the slot stays disarmed.
  d.armed = 0;
  if (path.size() >= sizeof d.path) return;
  std::memcpy(d.path, path.c_str(), path.size() + 1);
  d.armed = 1;
}

void spare_file(DoomedFile which) { doomed[static_cast<int>(which)].armed = 0; }

void remove_doomed_files() {
  GroupHold hold;
  for (DoomedPath& d : doomed) {
    if (d.armed) {
      ::unlink(d.path);
      d.armed = 0;
    }
  }
}

}  // namespace kiz
