// A stand-in program for the end-to-end tests of the terminal: it runs the
// real console of the program and shows what comes through it.
//
//   kiz_keyprobe keys [FILE]  "ready N" (N: whether Ctrl+Enter is its own key),
//                             then the code of every key read, until 'q';
//                             FILE is created and doomed like an answer file
//   kiz_keyprobe frame        the question frame with a hostile file text in
//                             it, then waits for a key
//   kiz_keyprobe size         waits for a window of 80x24, then "size ok"
//   kiz_keyprobe line         reads a line of at most 5 characters, shows it
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/exit.h"
#include "core/program.h"
#include "core/screen.h"
#include "terminal/console.h"
#include "terminal/system_clock.h"
#include "terminal/terminal.h"

namespace {

void probe_keys(kiz::Program& p, const char* doomed) {
  if (doomed != nullptr) {
    int fd = ::open(doomed, O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd >= 0) ::close(fd);
    kiz::doom_file(kiz::DoomedFile::kAnswer, doomed);
  }
  kiz::put(p, "ready %d\n", p.console.reports_ctrl_enter() ? 1 : 0);
  for (;;) {
    int code = p.console.read_key();
    kiz::put(p, "%d ", code);
    if (code == 'q') break;
  }
  kiz::put(p, "\nbye\n");
  kiz::remove_doomed_files();
}

void probe_frame(kiz::Program& p) {
  kiz::clear_screen(p);
  kiz::draw_frame(p, p.settings.frame);
  kiz::move_cursor(p, 7, 3);
  kiz::put(p, "Question \x10 caf\x82 \x1B\xC4\xC4");
  kiz::move_cursor(p, 9, 3);
  p.console.write_text("\x1B]0;pwned\x07\x1B[2J\x1B[1;1Hfile text");
  kiz::move_cursor(p, 24, 78);
  p.console.read_key();
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<kiz::Console> console = kiz::open_terminal();
  kiz::SystemClock clock;
  kiz::Program p(*console, clock, static_cast<uint16_t>(::getpid()));
  const char* mode = argc > 1 ? argv[1] : "keys";
  try {
    if (std::strcmp(mode, "frame") == 0) {
      probe_frame(p);
    } else if (std::strcmp(mode, "line") == 0) {
      kiz::put(p, "> ");
      std::string line = console->read_line(5);
      kiz::put_text(p, "\n[%s]\n", line.c_str());
      console->read_key();
    } else if (std::strcmp(mode, "size") == 0) {
      console->ensure_screen_size();
      kiz::put(p, "size ok\n");
      console->read_key();
    } else {
      probe_keys(p, argc > 2 ? argv[2] : nullptr);
    }
  } catch (const kiz::InputEnded&) {
    kiz::remove_doomed_files();
  }
  return 0;
}
