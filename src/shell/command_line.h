// The program's entry: the command line, its options and the run modes.
#pragma once

#include <cstdint>
#include <string>

#include "shell/program.h"

namespace kiz {

// Reads the command line, fills the settings and the file names and runs
// exactly one mode. Never returns: every path ends through ProgramExit.
[[noreturn]] void run_program(Program& p, int argc, char** argv);

// The common way out: closes every file, deletes the answer file, prints
// the farewell message when asked, and ends the process with status 0.
[[noreturn]] void leave_program(Program& p, bool with_farewell = false);

// The process number in base 9, then ".ASW".
std::string answer_file_name(uint16_t process_number);

// Applies one option argument ("/P90") to the settings. Returns false when
// it is refused (the usage screen follows); the letters of the screens that
// end the run (/A /E /U /X) are not settings and are refused here too.
bool apply_option(Settings& s, const char* argument);

}  // namespace kiz
