/*
 * Builds a main-style argv from a test's arguments and runs the whole program on it.
 */
#include "app/app_testing.h"

#include "app/command_line.h"

namespace kiz {

RunResult run_with_args(Program& p, const std::vector<std::string>& args) {
  std::vector<std::string> storage{"kiz"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers into storage: adding to it after this could leave them dangling.
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  return run_ending(p,
                    [&] { return run_program(p, static_cast<int>(storage.size()), argv.data()); });
}

}  // namespace kiz
