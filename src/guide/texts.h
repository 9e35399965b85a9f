// The explanation (/E) and the example question file (/X) for authors.
#pragma once

#include <string>

#include "core/program.h"

namespace kiz {

void show_explanation(Program& p);
// On a screen, the example with its parts labelled; on a pipe or a file
// (kiz /X > NOM.QST), the example as a question file that passes /V, in
// UTF-8 where the terminal writes UTF-8 (so that the author's editor shows
// its letters), in code page 437 elsewhere.
void show_example(Program& p);

// The example as a question file: code page 437 or UTF-8, CR LF, no screen
// control.
std::string example_question_file(bool utf8 = false);

}  // namespace kiz
