#include <sys/auxv.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "app/command_line.h"
#include "core/exit.h"
#include "files/append_file.h"
#include "files/files.h"
#include "files/privileges.h"
#include "files/seal.h"
#include "results/report.h"
#include "terminal/console.h"
#include "terminal/system_clock.h"
#include "terminal/terminal.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build's leak check cannot look into a setgid process, which
// the system makes undumpable: it would end every such run with status 1.
extern "C" int __lsan_is_turned_off() { return ::getauxval(AT_SECURE) != 0 ? 1 : 0; }
#endif

int main(int argc, char** argv) {
  // Installed setgid kiz, the program lends its group to the test's own
  // files alone: from here on everything runs with the real ids.
  kiz::drop_group_privilege();
  // A limit on file sizes must fail a write, never kill the run in the
  // middle of a journal line.
  kiz::raise_file_size_limit();
  // The report goes to a pipe or a file as often as to a terminal, and takes
  // no key: it needs nothing of the console's raw mode.
  if (argc >= 2 &&
      (std::strcmp(argv[1], "--rapport") == 0 || std::strcmp(argv[1], "--report") == 0))
    return kiz::report_command(argc, argv);
  std::unique_ptr<kiz::Console> console = kiz::open_terminal();
  kiz::SystemClock clock;
  kiz::Program program(*console, clock, static_cast<uint16_t>(::getpid()));
  // Anyone sees a process number (ps, the answer file's name): the shuffles
  // come from a seed nobody can foresee.
  program.shuffle_seed = kiz::unpredictable_seed();
  int status = 0;
  try {
    status = kiz::run_program(program, argc, argv);
  } catch (const kiz::ProgramExit& e) {
    status = e.status;
  } catch (const kiz::InputEnded&) {
    // The terminal is gone: the test is as interrupted as by a hang-up.
    kiz::write_last_line();
    kiz::close_all_files(program);
    kiz::remove_answer_file(program);
    kiz::remove_doomed_files();
    kiz::close_attempt_file(program);
  }
  return status;
}
