#include "run/test_view.h"

#include "run/braille_view.h"
#include "run/linear_view.h"

namespace kiz {

TestView& test_view(Program& p) {
  // None keeps anything of a run beyond the screen it drew last: one of
  // each serves every program.
  static FullScreenView full_screen;
  static LinearView linear;
  static BrailleView braille;
  if (p.settings.linear) return linear;
  if (p.settings.braille) return braille;
  return full_screen;
}

}  // namespace kiz
