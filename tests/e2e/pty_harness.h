// End-to-end test harness: runs a built program in a real pseudo-terminal
// and shows its output through a real terminal emulator (libvterm), so that
// a test sees the 80x25 grid a candidate would see.
//
//   kiz::e2e::PtyOptions options;
//   options.args = {"ASTRO"};
//   options.cwd = dir.path();
//   kiz::e2e::PtySession s(KIZ_BINARY, options);
//   ASSERT_TRUE(s.wait_for_text("Appuyer"));   // the screen is up: raw mode is on
//   s.send("\r");
//   EXPECT_EQ(s.row(5), "┌──...──┐");
//   s.send("q");
//   EXPECT_EQ(s.wait_exit(), 0);                // the status as waitpid gives it
//
// Rules of thumb:
// - Wait for a text of the screen before sending keys: bytes sent before the
//   program has put the terminal in raw mode are echoed and held by the
//   line discipline.
// - A lone ESC is told from the start of a sequence by a short silence;
//   send kEscapeKey (the kitty protocol's form, understood at once whatever
//   the terminal) when more keys follow right after it.
// - The emulated terminal answers the program's queries (device attributes)
//   as xterm does; it knows neither the kitty protocol nor modifyOtherKeys
//   unless PtyOptions::extra_answer says otherwise.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace kiz::e2e {

// Keys as a terminal sends them.
inline constexpr std::string_view kEscapeKey = "\x1B[27u";
inline constexpr std::string_view kEnterKey = "\r";
inline constexpr std::string_view kCtrlJKey = "\n";
inline constexpr std::string_view kCtrlEnterKey = "\x1B[13;5u";
inline constexpr std::string_view kUpKey = "\x1B[A";
inline constexpr std::string_view kDownKey = "\x1B[B";
inline constexpr std::string_view kF1Key = "\x1BOP";

struct PtyOptions {
  std::vector<std::string> args;  // argv[1] onwards
  std::string cwd;                // where it runs; empty: the test's own directory
  // The whole environment of the program.
  std::vector<std::string> env = {"LANG=C.UTF-8", "TERM=xterm"};
  int rows = 25;
  int cols = 80;
  bool utf8 = true;  // whether the emulated terminal decodes UTF-8
  // With utf8 false: the emulated terminal shows bytes 0xA0-0xFF as
  // ISO-8859-1 (as xterm in a Latin-1 locale does), and a byte 0x80-0x9F as
  // U+FFFD; otherwise it takes them as libvterm's 8-bit mode does.
  bool latin1 = false;
  // Sent just before the emulator's answers to the program's queries, to
  // play another terminal: "\x1B[?1u" answers as kitty with its keyboard
  // protocol on, "\x1B[>4;1m" as xterm with modifyOtherKeys.
  std::string extra_answer;
  // The terminal's own colours: black on white when light (xterm's and
  // urxvt's defaults), else the emulator's light grey on black.
  bool light = false;
  // The program logs the grid of its screen model at every picture (the
  // KIZ_GRID_DUMP file); when the session ends, each one is held to what the
  // emulator showed at that point of the output, cell by cell. Off for a
  // session whose terminal also shows another program's output (a shell).
  bool check_grid = true;
  // The account the program runs as (the harness running as root): its
  // user and group, with no supplementary group. -1: the test's own.
  int uid = -1;
  int gid = -1;
};

// How one cell of the grid looks. Colours are the ANSI numbers 0-7 (8-15
// bright), -1 for the terminal's default.
struct CellLook {
  std::string text;  // UTF-8, " " for an empty cell
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  int fg = -1;
  int bg = -1;
};

class PtySession {
 public:
  // Starts binary in a new pty; the pty's modes before the start are kept
  // for termios_before(). Throws std::runtime_error when no pty or process
  // can be had (the test then fails with that message).
  PtySession(const std::string& binary, const PtyOptions& options);
  // Kills the program if it still runs.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Types bytes on the keyboard.
  void send(std::string_view bytes);
  // Shows bytes on the terminal as if another program had written them
  // there (a message from wall, a background job).
  void scribble(std::string_view bytes);
  // Reads what the program writes for millis and puts it on the screen.
  void pump(int millis);
  // Pumps until text is somewhere on the screen; false after timeout_ms.
  bool wait_for_text(std::string_view text, int timeout_ms = 5000);

  // Line 1 to rows, as UTF-8 without its trailing blanks.
  std::string row(int line) const;
  // Every row, each ended by '\n'.
  std::string screen() const;
  CellLook cell(int line, int column) const;
  int cursor_line() const;
  int cursor_column() const;
  // Every byte the program wrote so far, unchanged.
  const std::string& output() const { return output_; }
  // How many times the terminal rang its bell.
  int bells() const { return bells_; }

  pid_t pid() const { return pid_; }
  void kill(int signal);
  // Changes the window size, of the pty and of the emulator (the program
  // gets SIGWINCH).
  void resize(int rows, int cols);
  // Waits for the program to end, pumping its output; the status as waitpid
  // gives it, or -1 when it still runs after timeout_ms.
  int wait_exit(int timeout_ms = 5000);

  // "" when every grid the program logged matches what the emulator showed
  // once the output up to that grid had arrived; else the first difference.
  // Grids of a window of another size than the first are passed over.
  std::string grid_log_mismatch() const;
  // How many logged grids were compared.
  int grids_checked() const { return grids_checked_; }

  // The pty's modes now (also after the program has ended) and before it
  // started.
  termios termios_now() const;
  const termios& termios_before() const { return before_; }

 private:
  static void on_output(const char* bytes, std::size_t len, void* user);
  static int on_bell(void* user);
  void feed(const char* bytes, std::size_t len);

  int master_ = -1;
  int slave_ = -1;  // kept open so the modes outlive the program
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  termios before_{};
  std::string output_;
  int bells_ = 0;
  std::string extra_answer_;
  int rows_;
  int cols_;
  int first_rows_;
  int first_cols_;
  bool utf8_;
  bool latin1_;
  bool light_;
  std::string grid_log_;  // the file's path, empty when not checked
  mutable int grids_checked_ = 0;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
};

// Whether two sets of terminal modes are the same in every field that
// matters (flags and control characters).
bool same_modes(const termios& a, const termios& b);

// Runs a shell command in the current directory: its standard output and its
// exit status, as pclose gives it.
std::pair<std::string, int> run_command(const std::string& command);

// The letter of each answer of question q that the screen shows, by the
// answer's place in the file (1, the good one, is first there), for a test
// whose answers read "qN-aK".
std::map<int, char> shown_answers(const PtySession& s, int q);

}  // namespace kiz::e2e
