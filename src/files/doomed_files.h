// Files that must not survive the run even when a signal ends it: the
// answer file, a half-written index, a replacement not yet renamed, the
// record of an attempt that will not be taken up again. The
// terminal's signal handlers call remove_doomed_files(), which is safe there.
#pragma once

#include <string>

namespace kiz {

enum class DoomedFile { kAnswer = 0, kIndex = 1, kReplacement = 2, kAttempt = 3 };
void doom_file(DoomedFile which, const std::string& path);
void spare_file(DoomedFile which);
// Whether a path is armed in the slot: a file there would go at a signal.
bool file_doomed(DoomedFile which);
void remove_doomed_files();  // async-signal-safe

}  // namespace kiz
