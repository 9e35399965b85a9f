// Runs a command inside a throwaway copy of the system
// (enter_system_sandbox): whatever it installs, and the accounts and groups
// it makes, are gone when it ends. Exits 77, the tests' skip, with the
// reason where none can be made here.
//   kiz_in_sandbox COMMAND [ARGUMENT...]
#include <unistd.h>

#include <cstdio>
#include <string>

#include "files/system_sandbox_testing.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s COMMAND [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  std::string why = kiz::enter_system_sandbox();
  if (!why.empty()) {
    std::printf("SKIPPED: no throwaway system here: %s\n", why.c_str());
    return 77;
  }
  ::execvp(argv[1], argv + 1);
  std::perror(argv[1]);
  return 127;
}
