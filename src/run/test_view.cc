#include "run/test_view.h"

#include "run/linear_view.h"

namespace kiz {

TestView& test_view(Program& p) {
  // Neither keeps anything of a run: one of each serves every program.
  static FullScreenView full_screen;
  static LinearView linear;
  if (p.settings.linear) return linear;
  return full_screen;
}

}  // namespace kiz
