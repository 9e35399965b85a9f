// The program's entry: the command line and its table of run modes.
#pragma once

#include "core/program.h"

namespace kiz {

// Reads the command line, fills the settings and the file names and runs
// exactly one mode: a help screen, the tutorial, the verifier or a test.
// Returns the exit status of the process.
int run_program(Program& p, int argc, char** argv);

}  // namespace kiz
