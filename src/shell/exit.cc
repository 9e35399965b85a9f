/*
 * Ends a run by closing its streams, deleting what must not stay and throwing the status. A second
 * route serves signal handlers: doom_file() copies a path into a static table, and
 * remove_doomed_files() unlinks the armed entries without needing Program. The normal route
 * disarms an entry with spare_file() once it has unlinked the file itself.
 */
#include "shell/exit.h"

#include <limits.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace kiz {

namespace {

struct DoomedPath {
  char path[PATH_MAX];
  volatile std::sig_atomic_t armed;
};
DoomedPath doomed[3];

}  // namespace

void doom_file(DoomedFile which, const std::string& path) {
  DoomedPath& d = doomed[static_cast<int>(which)];
  // Disarmed before the path changes and armed again only after the copy, so that a signal in
  // between passes over the entry. A path without room for its NUL stays disarmed.
  d.armed = 0;
  if (path.size() >= sizeof d.path) return;
  std::memcpy(d.path, path.c_str(), path.size() + 1);
  d.armed = 1;
}

void spare_file(DoomedFile which) { doomed[static_cast<int>(which)].armed = 0; }

void remove_doomed_files() {
  for (DoomedPath& d : doomed) {
    if (d.armed) {
      ::unlink(d.path);
      d.armed = 0;
    }
  }
}

void close_all_files(Program& p) {
  p.files.question_stream.reset();
  p.files.index_stream.reset();
  p.files.answer_stream.reset();
}

void remove_answer_file(Program& p) {
  if (!p.files.answer_created) return;
  ::unlink(p.files.answer_name.c_str());
  p.files.answer_created = false;
  spare_file(DoomedFile::kAnswer);
}

void end_process(Program& p, int status) {
  close_all_files(p);
  remove_answer_file(p);
  if (p.files.index_in_progress) {
    ::unlink(p.files.index_name.c_str());
    p.files.index_in_progress = false;
    spare_file(DoomedFile::kIndex);
  }
  p.console.flush();
  throw ProgramExit{status};
}

}  // namespace kiz
