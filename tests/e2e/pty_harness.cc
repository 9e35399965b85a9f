/*
 * Runs a program on the slave side of a pseudo-terminal and keeps the master side for the test.
 * Bytes read from the master are stored raw and also fed to a libvterm emulator, whose grid
 * answers every question about rows, cells and cursor. The emulator's own replies travel back
 * through the master as if typed. Nothing is read in the background: the screen advances only
 * while a caller pumps, directly or through one of the waits. When the session ends, the stored
 * bytes are replayed into a second emulator and held against the grids the program logged.
 */
#include "e2e/pty_harness.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "terminal/cp437.h"
#include "terminal/glyphs.h"

namespace kiz::e2e {

namespace {

// Monotonic, so a change of the wall clock can neither stretch nor cut a timeout.
long long now_millis() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// One grid as the program logs it: "KIZG", where it ends in the output, the
// window's rows and columns and the cursor (1-based), then 25 x 80 cells of
// byte, foreground, background, flags (1 bold, 2 blink, 4 reverse) and the
// character outside the code page that stands there (two bytes, 0 for none).
constexpr std::size_t kGridHeader = 4 + 8 + 4;
// Records have a fixed size, 16 + 25 * 80 * 6 = 12016 bytes, so the log is walked by stride alone.
constexpr std::size_t kGridCell = 6;
constexpr std::size_t kGridRecord = kGridHeader + 25 * 80 * kGridCell;

// Both the live session and the replay start from here, so they share the same initial state. The
// caller owns the result and releases it with vterm_free.
VTerm* new_emulator(int rows, int cols, bool utf8, bool light) {
  VTerm* vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, utf8 ? 1 : 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  if (light) {
    VTermColor black, white;
    vterm_color_rgb(&black, 0, 0, 0);
    vterm_color_rgb(&white, 255, 255, 255);
    vterm_state_set_default_colors(vterm_obtain_state(vt), &black, &white);
  }
  vterm_screen_reset(screen, 1);
  return vt;
}

// What the emulator is fed for the program's bytes: on a Latin-1 terminal,
// the upper half as the UTF-8 the emulator then decodes.
std::string emulator_input(const char* bytes, std::size_t len, bool latin1) {
  if (!latin1) return std::string(bytes, len);
  std::string out;
  for (std::size_t i = 0; i < len; ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if (b < 0xA0) {
      out += "\xEF\xBF\xBD";
    } else {
      // Two-byte UTF-8: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9, which decodes to
      // U+00E9.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

// The default flag is tested first, because a default colour also carries a concrete value that
// would otherwise be reported.
int colour_number(const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;  // a true colour: not one the program sends
}

}  // namespace

PtySession::PtySession(const std::string& binary, const PtyOptions& options)
    : extra_answer_(options.extra_answer),
      rows_(options.rows),
      cols_(options.cols),
      first_rows_(options.rows),
      first_cols_(options.cols),
      utf8_(options.utf8),
      latin1_(!options.utf8 && options.latin1),
      light_(options.light) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows_);
  ws.ws_col = static_cast<unsigned short>(cols_);
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0)
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  // The program must not inherit the master: with a copy of it open there, closing ours would no
  // longer hang up the terminal.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  tcgetattr(slave_, &before_);

  // Latin-1 also needs the decoder on, since emulator_input recodes those bytes as UTF-8.
  vt_ = new_emulator(rows_, cols_, utf8_ || latin1_, light_);
  vterm_output_set_callback(vt_, &PtySession::on_output, this);
  screen_ = vterm_obtain_screen(vt_);
  // Static because libvterm keeps the pointer to the table, not a copy.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.bell = &PtySession::on_bell;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);

  std::vector<std::string> argv_strings;
  argv_strings.push_back(binary);
  argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv, envp;
  for (std::string& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = options.env;
  if (options.check_grid) {
    // mkstemp writes the chosen name into this array. Only the name is needed, so the descriptor
    // is closed; if no file can be made, grid_log_ stays empty and the session runs without the
    // grid check.
    char path[] = "/tmp/kiz_grids_XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) {
      close(fd);
      grid_log_ = path;
      env.push_back("KIZ_GRID_DUMP=" + grid_log_);
    }
  }
  // Pointers into env are taken only after its last push_back, which could have moved the strings.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    // Only a session leader can acquire a controlling terminal, so setsid comes before TIOCSCTTY.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    if (slave_ > 2) close(slave_);
    // Ignored signals and the blocked mask survive execve, so both are reset lest the test
    // runner's settings reach the program.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP}) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Groups go first: once setuid has given up root, setgroups and setgid would be refused.
    if (options.uid >= 0 &&
        (setgroups(0, nullptr) != 0 || setgid(options.gid) != 0 || setuid(options.uid) != 0))
      _exit(125);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    execve(binary.c_str(), argv.data(), envp.data());
    // _exit leaves the stdio buffers and exit handlers copied from the test process alone. The
    // codes 125, 126 and 127 tell a failed change of account, chdir and execve apart.
    _exit(127);
  }
}

// The pending output is drained before the kill, so that the grid check has as many bytes to
// replay as possible. The reaped_ test keeps the signal from a process number that may have been
// reused.
PtySession::~PtySession() {
  pump(0);
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  if (!grid_log_.empty()) {
    std::string mismatch = grid_log_mismatch();
    if (!mismatch.empty()) ADD_FAILURE() << "screen model against the terminal: " << mismatch;
    unlink(grid_log_.c_str());
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  if (vt_ != nullptr) vterm_free(vt_);
}

std::string PtySession::grid_log_mismatch() const {
  std::ifstream in(grid_log_, std::ios::binary);
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  VTerm* vt = new_emulator(first_rows_, first_cols_, utf8_ || latin1_, light_);
  VTermScreen* screen = vterm_obtain_screen(vt);
  std::size_t fed = 0;
  std::string mismatch;
  grids_checked_ = 0;
  // A record cut short at the end of the log, as when the program is killed while writing, is left
  // out.
  for (std::size_t at = 0; at + kGridRecord <= log.size() && mismatch.empty(); at += kGridRecord) {
    const char* r = log.data() + at;
    if (std::memcmp(r, "KIZG", 4) != 0) {
      mismatch = "a broken grid log";
      break;
    }
    long long end = 0;
    std::memcpy(&end, r + 4, sizeof end);
    // The program can log a grid whose output was never read here; the comparison stops there, as
    // there is nothing to hold it against.
    if (end < 0 || static_cast<std::size_t>(end) > output_.size()) break;
    auto u = [&](std::size_t i) { return static_cast<unsigned char>(r[i]); };
    // Only the bytes since the previous grid are fed: with ends at 500 and 800, the second step
    // feeds bytes 500 to 799.
    std::string input =
        emulator_input(output_.data() + fed, static_cast<std::size_t>(end) - fed, latin1_);
    vterm_input_write(vt, input.data(), input.size());
    vterm_screen_flush_damage(screen);
    fed = static_cast<std::size_t>(end);
    // Skipped only after feeding, since later grids depend on these bytes too.
    if (u(12) != first_rows_ || u(13) != first_cols_) continue;
    ++grids_checked_;
    int rows = std::min(first_rows_, 25), cols = std::min(first_cols_, 80);
    for (int row = 0; row < rows && mismatch.empty(); ++row) {
      for (int col = 0; col < cols; ++col) {
        // The stride is 80 cells even in a narrower window: row 1, column 2 lies at 16 + 82 * 6 =
        // 508.
        const char* cell = r + kGridHeader + (row * 80 + col) * kGridCell;
        auto byte = static_cast<unsigned char>(cell[0]);
        VTermScreenCell c{};
        vterm_screen_get_cell(screen, VTermPos{row, col}, &c);
        uint32_t shown = c.chars[0] == 0 ? U' ' : c.chars[0];
        uint32_t foreign = static_cast<unsigned char>(cell[4]) | static_cast<unsigned char>(cell[5])
                                                                     << 8;
        // A character outside the code page takes precedence over the cell's byte.
        uint32_t want = foreign != 0 ? foreign : kCp437ToUnicode[byte];
        // A Latin-1 terminal shows the letters it has as themselves; what
        // else it shows for the code page is the program's choice.
        bool same_char = utf8_ || (latin1_ && want >= 0xA0 && want <= 0xFF)
                             ? shown == want
                             : (byte < 0x20 || byte >= 0x7F || shown == byte);
        // Both colours must be palette entries, so a cell left in an RGB colour counts as a
        // difference even if it looks alike.
        bool same = same_char && VTERM_COLOR_IS_INDEXED(&c.fg) && VTERM_COLOR_IS_INDEXED(&c.bg) &&
                    c.fg.indexed.idx == static_cast<unsigned char>(cell[1]) &&
                    c.bg.indexed.idx == static_cast<unsigned char>(cell[2]) &&
                    c.attrs.bold == ((cell[3] & 1) != 0) && c.attrs.blink == ((cell[3] & 2) != 0) &&
                    c.attrs.reverse == ((cell[3] & 4) != 0);
        if (!same) {
          mismatch = "grid " + std::to_string(grids_checked_) + " (output up to byte " +
                     std::to_string(end) + "), line " + std::to_string(row + 1) + " column " +
                     std::to_string(col + 1) + ": model byte " + std::to_string(byte) +
                     " colours " + std::to_string(cell[1]) + "/" + std::to_string(cell[2]) +
                     " flags " + std::to_string(cell[3]) + ", terminal U+" + std::to_string(shown);
          break;
        }
      }
    }
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    // The cursor is compared only when the model puts it inside the compared area. The emulator
    // counts from 0, the log from 1.
    if (mismatch.empty() && u(14) <= rows && u(15) <= cols &&
        (pos.row + 1 != u(14) || pos.col + 1 != u(15)))
      mismatch = "grid " + std::to_string(grids_checked_) + ": cursor at " +
                 std::to_string(pos.row + 1) + "," + std::to_string(pos.col + 1) + ", model " +
                 std::to_string(u(14)) + "," + std::to_string(u(15));
  }
  vterm_free(vt);
  return mismatch;
}

// A write may take only part of the bytes, so the rest is retried. An error other than EINTR drops
// what is left without telling the caller.
void PtySession::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Bypasses output_, so these bytes show up neither in output() nor in the replay of the grid
// check.
void PtySession::scribble(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

// Once the time is up, poll still runs with a zero timeout, so pump(0) takes all that is waiting,
// and steady output can hold the call beyond millis.
void PtySession::pump(int millis) {
  long long end = now_millis() + millis;
  for (;;) {
    long long left = end - now_millis();
    pollfd pfd{master_, POLLIN, 0};
    if (poll(&pfd, 1, left > 0 ? static_cast<int>(left) : 0) <= 0) return;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return;
    feed(buf, static_cast<std::size_t>(n));
  }
}

void PtySession::feed(const char* bytes, std::size_t len) {
  // Kept unconverted, because the grid log counts its positions in the program's own bytes.
  output_.append(bytes, len);
  std::string input = emulator_input(bytes, len, latin1_);
  vterm_input_write(vt_, input.data(), input.size());
  vterm_screen_flush_damage(screen_);
}

// The emulated terminal's answers (device attributes) go back to the
// program as a real terminal's would.
void PtySession::on_output(const char* bytes, std::size_t len, void* user) {
  auto* s = static_cast<PtySession*>(user);
  // Cleared after the first reply, so it is sent once per session.
  s->send(s->extra_answer_);
  s->extra_answer_.clear();
  s->send(std::string_view(bytes, len));
}

int PtySession::on_bell(void* user) {
  ++static_cast<PtySession*>(user)->bells_;
  return 1;
}

bool PtySession::wait_for_text(std::string_view text, int timeout_ms) {
  long long end = now_millis() + timeout_ms;
  for (;;) {
    // The screen is searched before the clock is checked, so text that arrives in the last pump
    // still counts. Rows are joined by newlines, so a text wrapped over two rows is not found.
    if (screen().find(text) != std::string::npos) return true;
    if (now_millis() >= end) return false;
    pump(20);
  }
}

CellLook PtySession::cell(int line, int column) const {
  CellLook look;
  VTermScreenCell c{};
  // A position outside the grid gives a CellLook with empty text, not a blank.
  if (vterm_screen_get_cell(screen_, VTermPos{line - 1, column - 1}, &c) == 0) return look;
  if (c.chars[0] == 0) {
    look.text.push_back(' ');
  } else {
    // A cell can hold a base character followed by combining marks.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i)
      append_utf8(c.chars[i], look.text);
  }
  look.bold = c.attrs.bold;
  look.blink = c.attrs.blink;
  look.reverse = c.attrs.reverse;
  look.fg = colour_number(c.fg, true);
  look.bg = colour_number(c.bg, false);
  return look;
}

std::string PtySession::row(int line) const {
  std::string out;
  for (int column = 1; column <= cols_; ++column) out += cell(line, column).text;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string PtySession::screen() const {
  std::string out;
  for (int line = 1; line <= rows_; ++line) {
    out += row(line);
    out.push_back('\n');
  }
  return out;
}

int PtySession::cursor_line() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int PtySession::cursor_column() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

void PtySession::kill(int signal) {
  if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

void PtySession::resize(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  // first_rows_ and first_cols_ keep the starting size, which the replay relies on.
  ioctl(master_, TIOCSWINSZ, &ws);
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
}

// Output is pumped while waiting, since a program blocked on a full pty would never end. Once
// reaped, further calls return the stored status. A failed waitpid also gives -1.
int PtySession::wait_exit(int timeout_ms) {
  long long end = now_millis() + timeout_ms;
  while (!reaped_) {
    pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      break;
    }
    if (r < 0 || now_millis() >= end) return -1;
    pump(10);
  }
  pump(0);
  return status_;
}

termios PtySession::termios_now() const {
  termios t{};
  tcgetattr(slave_, &t);
  return t;
}

// Compared field by field because the structure may hold padding; line speeds are not compared.
bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Standard error is not captured unless the command redirects it. The status is encoded as by
// waitpid, so an exit code of 1 arrives as 256; -1 with no output means popen failed.
std::pair<std::string, int> run_command(const std::string& command) {
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (f == nullptr) return {out, -1};
  char buf[512];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return {out, pclose(f)};
}

std::map<int, char> shown_answers(const PtySession& s, int q) {
  std::map<int, char> letters;
  std::string tag = " )  q" + std::to_string(q) + "-a";
  for (int row = 6; row <= 18; ++row) {
    std::string text = s.row(row);
    std::size_t at = text.find(tag);
    // Skips rows without a letter before the tag or a digit after it, so both reads below stay in
    // bounds.
    if (at == std::string::npos || at == 0 || at + tag.size() >= text.size()) continue;
    // For q = 2, a row holding "C )  q2-a1" sets letters[1] to 'C'. One digit is read, so places
    // run up to 9.
    letters[text[at + tag.size()] - '0'] = text[at - 1];
  }
  return letters;
}

}  // namespace kiz::e2e
