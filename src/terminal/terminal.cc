// The real console: the terminal on standard input and output.
//
// Everything this program knows about terminals is in this file and in
// key_decoder.cc (what keys send), charset.cc and glyphs.cc (code page 437
// as UTF-8 or in the locale's own character set), screen_model.cc (the
// picture) and terminfo.cc (bce and the line-drawing set).
//
// What the screens write goes, on a terminal, into the screen model (see
// screen_model.h); before every key wait the terminal is sent what changed:
//   ESC [ n ; m H, ESC [ n H, ESC [ n C    cursor position, cursor forward
//   ESC [ 0 ; [1;] [5;] 3f ; 4b m     every look in full, colours named, never
//                                      reverse video (played into the colours)
//   ESC [ 2 J, ESC [ K   clears, only where the terminal has bce
//   the glyphs, LF (to scroll, on a window of 24 or 25 lines), BEL
//   where the character set is not UTF-8, the terminfo entry's enacs once,
//   then smacs and rmacs around the pieces of the frames; every write ends
//   outside the line-drawing set, and the way out (a stop too) begins with
//   rmacs
// Until the program first clears the screen, and always when the output is
// not a terminal, its bytes go out as written (the glyphs in the terminal's
// character set): ESC [ n ; m H, ESC [ 2 J, ESC [ K, ESC [ ... m, CR, LF, BEL.
// Sent by this module:
//   ESC [ D              cursor left, to rub out a character in read_line
//   ESC [ > 1 u          push kitty keyboard flags: disambiguate keys
//   ESC [ < u            pop them again
//   ESC [ > 4 ; 1 m      xterm modifyOtherKeys level 1
//   ESC [ > 4 m          modifyOtherKeys back to the terminal's default
//   ESC [ ? u            ask the kitty keyboard flags in force
//   ESC [ ? 4 m          ask the modifyOtherKeys level in force
//   ESC [ c              primary device attributes, which every terminal answers
//   ESC [ n H, ESC [ 0 m CR LF   to a fresh line below the picture, on the way
//                        out (scrolling when it lies below the window)
//   ESC [ 0 m            attributes reset, on the way out
//   ESC [ ? 25 h         cursor visible, on the way out
// Understood from the terminal (see key_decoder.cc for the keys):
//   ESC [ ? flags u      the kitty flags; bit 1 set: Ctrl+Enter is its own key
//   ESC [ > 4 ; n m      the modifyOtherKeys level; 1 or more: likewise
//   ESC [ ? ... c        the device attributes: the end of the answers
//   ESC [ 13 ; 5 u, ESC [ 27 ; 5 ; 13 ~   Ctrl+Enter in the two modes
//   ESC [ 99;5u, 92;5u, 122;5u           Ctrl+C, Ctrl+\, Ctrl+Z under kitty
// Keys (key_decoder.cc), in normal and application cursor mode, with or
// without a ";modifiers" parameter:
//   ESC [ A-D, ESC O A-D, rxvt's ESC [ a-d, ESC O a-d    arrows
//   ESC [ H F, ESC O H F, ESC [ 1 ~ 7 ~, ESC [ 4 ~ 8 ~    Home, End
//   ESC [ 2 ~ 3 ~ 5 ~ 6 ~ (rxvt also ends in $ ^ @)      Ins, Del, PgUp, PgDn
//   ESC O P-S, ESC [ P-S, ESC [ 11-15 ~, ESC [ [ A-E      F1-F5
//   ESC [ 17-21 ~, ESC [ 23 ~, ESC [ 24 ~                 F6-F10, F11, F12
//   ESC [ Z  Shift+Tab;  ESC O M, ESC O j-y, ESC O X      keypad
//   ESC [ code ; mods u (kitty), ESC [ 27 ; mods ; code ~ (modifyOtherKeys)
//   ESC letter or digit in one read                       Alt+key
//   ESC then a key in another read                        ESC, then the key
//   ESC before a key's sequence, or ";3" (";4") in it     that key with Alt
//   Ctrl+L (12, or ESC [ 108 ; 5 u)                       the whole screen drawn again
//   ESC P / ] / X / ^ / _ strings up to BEL or ESC \, and every other
//   ESC [ sequence: swallowed whole
//
// Signals: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, and the faults SIGABRT,
// SIGSEGV, SIGBUS, SIGFPE and SIGILL (on a stack of their own) put the
// terminal back with the bytes of a normal end, the cursor on a fresh line
// below the picture, add the journal line prepared for them (an interrupted
// test), delete the doomed files and are raised again with their default
// action; SIGTSTP puts the terminal back, stops, and on SIGCONT takes raw
// mode and the keyboard modes again. After SIGCONT and SIGWINCH the screen is
// drawn again whole; once a test or the tutorial has started, a window under
// 80x24 shows the notice instead until it is large enough or a key says to go
// on as it is.
#include "terminal/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "files/append_file.h"
#include "files/doomed_files.h"
#include "terminal/charset.h"
#include "terminal/cp437.h"
#include "terminal/glyphs.h"
#include "terminal/key_decoder.h"
#include "terminal/notice.h"
#include "terminal/screen_model.h"
#include "terminal/terminfo.h"

namespace kiz {

namespace {

constexpr char kModesOn[] = "\x1B[>1u\x1B[>4;1m";
constexpr char kQueries[] = "\x1B[?u\x1B[?4m\x1B[c";
constexpr char kModesOff[] = "\x1B[<u\x1B[>4m";
constexpr char kResetLook[] = "\x1B[0m\x1B[?25h";
constexpr char kRubOut[] = "\x1B[D \x1B[D";

// How long the start waits for the answers to its queries, and how long the
// way out waits for answers still on their way (so that they do not end up
// typed into the shell).
constexpr int kQueryMillis = 80;
constexpr int kLateAnswerMillis = 200;

constexpr int kFatalSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
                                 SIGABRT, SIGSEGV, SIGBUS, SIGFPE,  SIGILL};

// What puts the cursor on a fresh line below the picture, ready for the
// shell, kept after every picture where a signal handler may take it: two
// copies, so that a handler always finds a whole one, and no allocation.
constexpr std::size_t kMaxLeaveBytes = 4096;
struct LeaveBytes {
  char bytes[kMaxLeaveBytes];
  std::size_t size = 0;
};
LeaveBytes g_leave[2];
volatile sig_atomic_t g_leave_current = 0;

void keep_leave_bytes(const std::string& bytes) {
  int next = 1 - g_leave_current;
  std::size_t size = std::min(bytes.size(), kMaxLeaveBytes);
  std::memcpy(g_leave[next].bytes, bytes.data(), size);
  g_leave[next].size = size;
  g_leave_current = next;
}

// A handler of a fault must run also when the fault is a stack overflow.
constexpr std::size_t kSignalStackSize = 64 * 1024;

// What the signal handlers need, in plain memory they may touch.
struct TerminalState {
  int in_fd = 0;
  int out_fd = 1;
  bool out_tty = false;
  termios found{};
  termios raw{};
  volatile sig_atomic_t raw_on = 0;
  volatile sig_atomic_t modes_on = 0;
  bool wants_modes = false;
  bool onlcr = false;  // the driver sends a line feed as CR LF
  // What leaves the terminal's line-drawing set (rmacs), which a signal may
  // have cut a write inside of; empty on UTF-8.
  char drawing_exit[32] = {};
  std::size_t drawing_exit_size = 0;
};
TerminalState g_term;

// Set by their handlers, taken by the key waits: the window changed, or the
// process went on after a stop; either way the picture is redrawn.
volatile sig_atomic_t g_window_changed = 0;
volatile sig_atomic_t g_continued = 0;

// Bytes that reached the terminal, as it receives them (a line feed counted
// as the CR LF the driver makes of it): where each picture ends in the
// terminal's stream, for the grid log of the tests.
std::atomic<long long> g_bytes_out{0};

struct sigaction g_previous[NSIG];
struct sigaction g_stop_action;

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      if (fd == g_term.out_fd) {
        long long sent = n;
        if (g_term.onlcr)
          for (ssize_t i = 0; i < n; ++i) sent += data[i] == '\n';
        g_bytes_out += sent;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd pfd{fd, POLLOUT, 0};
      ::poll(&pfd, 1, 100);
    } else {
      return;  // a terminal that is gone takes nothing more
    }
  }
}

// Both run inside signal handlers: only write(2) and tcsetattr(3). Leaving
// for good (an end, by any way) also puts the cursor on a fresh line, with
// the same bytes whether the program ended or a signal ended it; a stop
// leaves the picture as it is, to come back to.
void leave_terminal(bool for_good) {
  if (g_term.out_tty) write_all(g_term.out_fd, g_term.drawing_exit, g_term.drawing_exit_size);
  if (g_term.modes_on) write_all(g_term.out_fd, kModesOff, sizeof kModesOff - 1);
  g_term.modes_on = 0;
  if (for_good && g_term.out_tty) {
    const LeaveBytes& leave = g_leave[g_leave_current];
    write_all(g_term.out_fd, leave.bytes, leave.size);
  }
  if (g_term.out_tty) write_all(g_term.out_fd, kResetLook, sizeof kResetLook - 1);
  if (g_term.raw_on) ::tcsetattr(g_term.in_fd, TCSAFLUSH, &g_term.found);
  g_term.raw_on = 0;
}

void enter_terminal() {
  if (::tcsetattr(g_term.in_fd, TCSANOW, &g_term.raw) == 0) g_term.raw_on = 1;
  if (g_term.wants_modes) {
    write_all(g_term.out_fd, kModesOn, sizeof kModesOn - 1);
    g_term.modes_on = 1;
  }
}

extern "C" void on_fatal_signal(int sig) {
  leave_terminal(true);
  write_last_line();
  remove_doomed_files();
  ::signal(sig, SIG_DFL);
  // Delivered with its default action once the handler returns; a fault
  // (SIGSEGV and its kind) comes again from the same instruction anyway.
  ::raise(sig);
}

extern "C" void on_stop_signal(int) {
  int saved_errno = errno;
  leave_terminal(false);
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::raise(SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until SIGCONT
  ::sigprocmask(SIG_BLOCK, &stop, nullptr);
  ::sigaction(SIGTSTP, &g_stop_action, nullptr);
  enter_terminal();
  g_continued = 1;
  errno = saved_errno;
}

extern "C" void on_window_change(int) { g_window_changed = 1; }
extern "C" void on_continue(int) { g_continued = 1; }

void install(int sig, void (*handler)(int)) {
  struct sigaction old {};
  ::sigaction(sig, nullptr, &old);
  g_previous[sig] = old;
  if (old.sa_handler == SIG_IGN) return;  // ignored by who started us: keep it so
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  for (int s : kFatalSignals) sigaddset(&sa.sa_mask, s);
  sigaddset(&sa.sa_mask, SIGTSTP);
  sigaddset(&sa.sa_mask, SIGWINCH);
  sigaddset(&sa.sa_mask, SIGCONT);
  sa.sa_flags = SA_RESTART | SA_ONSTACK;
  ::sigaction(sig, &sa, nullptr);
  if (sig == SIGTSTP) g_stop_action = sa;
}

void uninstall(int sig) { ::sigaction(sig, &g_previous[sig], nullptr); }

long long now_millis() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The grid of every picture, with where it ends in the terminal's stream, is
// appended to the file this names: the end-to-end tests hold each one to
// what the terminal emulator shows at that point. It is read with
// secure_getenv, so that a binary installed setgid ignores it: a switch of
// the tests must not let a student aim the program at a file. (The tests
// run the very binary that is installed, so it cannot be left out of it.)
constexpr char kGridLogVariable[] = "KIZ_GRID_DUMP";

class TerminalConsole : public Console {
 public:
  TerminalConsole(int in_fd, int out_fd)
      : TerminalConsole(in_fd, out_fd,
                        ::isatty(out_fd) == 1 ? terminal_entry(std::getenv("TERM")) : "") {}

  // entry: the terminal's terminfo entry, empty when unknown or not a terminal.
  TerminalConsole(int in_fd, int out_fd, const std::string& entry)
      : charset_(locale_charset(entry_line_drawing(entry))),
        encoder_(charset_),
        decoder_(charset_),
        in_tty_(::isatty(in_fd) == 1),
        painter_(charset_, entry_has_back_colour_erase(entry)) {
    g_term.in_fd = in_fd;
    g_term.out_fd = out_fd;
    g_term.out_tty = ::isatty(out_fd) == 1;
    const std::string& exit = charset_.leave();
    g_term.drawing_exit_size = exit.size() <= sizeof g_term.drawing_exit ? exit.size() : 0;
    std::memcpy(g_term.drawing_exit, exit.data(), g_term.drawing_exit_size);
    screen_ = g_term.out_tty;
    keep_leave_bytes("");
    signal_stack_.ss_sp = signal_stack_memory_.get();
    signal_stack_.ss_size = kSignalStackSize;
    signal_stack_.ss_flags = 0;
    ::sigaltstack(&signal_stack_, &stack_before_);
    for (int s : kFatalSignals) install(s, on_fatal_signal);
    install(SIGWINCH, on_window_change);
    install(SIGCONT, on_continue);
    // Both are taken only inside the waits for input (ppoll), so that one
    // that comes just before a wait is not missed.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGWINCH);
    sigaddset(&block, SIGCONT);
    ::sigprocmask(SIG_BLOCK, &block, &mask_before_);
    wait_mask_ = mask_before_;
    sigdelset(&wait_mask_, SIGWINCH);
    sigdelset(&wait_mask_, SIGCONT);
    if (in_tty_ && ::tcgetattr(in_fd, &g_term.found) == 0) {
      termios raw = g_term.found;
      raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
      raw.c_lflag &= ~(ECHO | ICANON | IEXTEN);
      raw.c_lflag |= ISIG;
      raw.c_oflag |= OPOST | ONLCR;
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      g_term.raw = raw;
      // The Linux console knows neither keyboard mode and takes some of
      // the queries for its own settings: it is spared them.
      const char* term = std::getenv("TERM");
      g_term.wants_modes = g_term.out_tty && !(term && std::strncmp(term, "linux", 5) == 0);
      install(SIGTSTP, on_stop_signal);
      stop_installed_ = true;
      enter_terminal();
    }
    termios out_modes{};
    g_term.onlcr = ::tcgetattr(out_fd, &out_modes) == 0 && (out_modes.c_oflag & OPOST) &&
                   (out_modes.c_oflag & ONLCR);
    if (screen_) {
      update_window();
      if (const char* log = ::secure_getenv(kGridLogVariable); log != nullptr && *log != '\0')
        grid_log_ = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (in_tty_ && g_term.wants_modes) ask_keyboard();
  }

  ~TerminalConsole() override {
    flush();
    if (queried_ && !answered_) {
      long long end = now_millis() + kLateAnswerMillis;
      while (!answered_ && !input_ended_ && now_millis() < end)
        read_input(static_cast<int>(end - now_millis()));
    }
    leave_terminal(true);
    if (grid_log_ >= 0) ::close(grid_log_);
    for (int s : kFatalSignals) uninstall(s);
    uninstall(SIGWINCH);
    uninstall(SIGCONT);
    if (stop_installed_) uninstall(SIGTSTP);
    ::sigprocmask(SIG_SETMASK, &mask_before_, nullptr);
    ::sigaltstack(&stack_before_, nullptr);
  }

  // Until the program first clears the screen, what it writes goes out as it
  // comes, after what the shell left (a message, the farewell of /U); from
  // then on the screen is the model's, sent as differences.
  void write(std::string_view bytes) override {
    if (!attached_) {
      std::size_t clear = screen_ ? bytes.find("\x1B[2J") : std::string_view::npos;
      pass_through(bytes.substr(0, clear), false);
      if (clear != std::string_view::npos) attach();
    }
    if (screen_) model_.program(bytes);
  }

  void write_text(std::string_view bytes) override {
    if (!attached_) pass_through(bytes, true);
    if (screen_) model_.text(bytes);
  }

  void write_character(char32_t c) override {
    if (!attached_) encoder_.foreign(c, out_);
    if (screen_) model_.foreign(c);
  }

  // On the screen model, only looks: the picture goes out at the wait that
  // follows, in the same write as what the countdown changes meanwhile.
  bool key_waiting() override {
    if (!attached_) return wait_for_key(0);
    if (keys_.empty() && !input_ended_) read_input(0);
    return !keys_.empty() || input_ended_;
  }

  // The picture goes out before a wait; on the screen model, keys typed
  // ahead are taken without one, and what they bring is drawn at the next.
  bool wait_for_key(int timeout_ms) override {
    if (keys_.empty() || !attached_) flush();
    long long end = now_millis() + (timeout_ms > 0 ? timeout_ms : 0);
    for (;;) {
      if (!keys_.empty() || input_ended_) return true;
      long long left = end - now_millis();
      read_input(left > 0 ? static_cast<int>(left) : 0);
      if (!keys_.empty() || input_ended_) return true;
      if (now_millis() >= end) return false;
    }
  }

  int read_key() override {
    if (keys_.empty() || !attached_) flush();
    while (keys_.empty() && !input_ended_) read_input(-1);
    if (keys_.empty()) throw InputEnded{};
    int code = keys_.front();
    keys_.pop_front();
    return code;
  }

  std::string read_line(std::size_t max_chars) override {
    std::string line;
    for (;;) {
      int c = read_key();
      if (c == kKeyExtended) {
        read_key();  // a cursor or function key has no place in a line
      } else if (c == kKeyEnter || c == kKeyCtrlEnter) {
        return line;
      } else if (c == kKeyBackspace) {
        if (!line.empty()) {
          line.pop_back();
          write(kRubOut);
        }
      } else if (c >= 0x20 && c != 0x7F && line.size() < max_chars) {
        line.push_back(static_cast<char>(c));
        write_text(line.substr(line.size() - 1));
      }
    }
  }

  // The one write before a key wait: what came before the first clear, then
  // what changed on the grid (nothing while the window is too small, where
  // the notice stays up).
  void flush() override {
    encoder_.settle(out_);
    bool painted = false;
    if (attached_) {
      if (too_small()) {
        if (!notice_up_) show_notice();
      } else {
        painter_.paint(model_, out_);
        painted = true;
      }
    }
    send_buffer();
    if (painted) {
      keep_leave_bytes(painter_.fresh_line(model_));
      log_grid();
    }
  }

  bool write_as_file(std::string_view bytes) override {
    if (g_term.out_tty) return false;
    flush();
    write_all(g_term.out_fd, bytes.data(), bytes.size());
    return true;
  }

  bool reports_ctrl_enter() const override {
    if (!in_tty_) return true;  // a script's line feed is 10 already
    return kitty_ctrl_enter_ || modify_other_keys_ctrl_enter_;
  }

  int window_columns() override {
    winsize ws{};
    if (::ioctl(g_term.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return kScreenColumns;
  }

  // From here on the window is watched: too small, it shows the notice while
  // the program goes on; here, at the start, it also waits for the window
  // to grow or a key (taken, not delivered).
  void ensure_screen_size() override {
    if (!screen_) return;
    guarded_ = true;
    regardless_ = false;
    update_window();
    if (!too_small()) return;
    flush();
    if (!notice_up_) show_notice();
    send_buffer();
    while (too_small() && !input_ended_) read_input(-1);
  }

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;

  void pass_through(std::string_view bytes, bool text) {
    if (bytes.empty()) return;
    if (text) {
      encoder_.text(bytes, out_);
    } else {
      encoder_.program(bytes, out_);
    }
    if (out_.size() > kFlushAt) send_buffer();
  }

  // From the first clear on, the picture is the model's, and so is the
  // fresh line at the end; before it, the shell's lines and the program's
  // go on one after the other, and the cursor is already where they end.
  void attach() {
    encoder_.settle(out_);
    attached_ = true;
    painter_.forget();
  }

  void update_window() {
    winsize ws{};
    int rows = kScreenRows, columns = kScreenColumns;
    if (::ioctl(g_term.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      rows = ws.ws_row;
      columns = ws.ws_col;
    }
    painter_.set_window(rows, columns);
  }

  bool too_small() const {
    return guarded_ && !regardless_ &&
           (painter_.window_columns() < kScreenColumns || painter_.window_rows() < kScreenRows - 1);
  }

  // On a cleared screen, in the DOS colours; the picture under it is lost.
  void show_notice() {
    out_ += "\x1B[0;37;40m\x1B[2J\x1B[H";
    pass_through(small_window_notice(painter_.window_columns()), false);
    encoder_.settle(out_);
    painter_.forget();
    notice_up_ = true;
    keep_leave_bytes("");  // the notice ends on a fresh line
  }

  // A resize, a stop and go on, or Ctrl+L: the terminal's picture is not to
  // be trusted. Drawn again whole, or the notice when the window is too small.
  void redraw(bool window_changed) {
    if (!screen_) return;
    update_window();  // also after a stop: the window may have changed meanwhile
    if (window_changed) regardless_ = false;
    if (too_small()) {
      encoder_.settle(out_);
      show_notice();
      send_buffer();
      return;
    }
    notice_up_ = false;
    if (!attached_) return;
    painter_.forget();
    flush();
  }

  void log_grid() {
    if (grid_log_ < 0) return;
    std::string record = "KIZG";
    long long at = g_bytes_out.load();
    record.append(reinterpret_cast<const char*>(&at), sizeof at);
    for (int v : {painter_.window_rows(), painter_.window_columns(), model_.cursor_row(),
                  model_.cursor_column()})
      record.push_back(static_cast<char>(std::min(v, 255)));
    for (const auto& row : model_.grid())
      for (const Cell& c : row) {
        record.push_back(static_cast<char>(c.byte));
        record.push_back(static_cast<char>(c.fg));
        record.push_back(static_cast<char>(c.bg));
        record.push_back(static_cast<char>(c.flags));
        record.push_back(static_cast<char>(c.foreign & 0xFF));
        record.push_back(static_cast<char>(c.foreign >> 8));
      }
    write_all(grid_log_, record.data(), record.size());
  }

  // Sends the kitty and xterm requests and reads their answers up to the
  // device attributes, which every terminal sends.
  void ask_keyboard() {
    write_all(g_term.out_fd, kQueries, sizeof kQueries - 1);
    queried_ = true;
    long long end = now_millis() + kQueryMillis;
    while (!answered_ && !input_ended_) {
      long long left = end - now_millis();
      if (left <= 0) break;
      read_input(static_cast<int>(left));
    }
  }

  void send_buffer() {
    write_all(g_term.out_fd, out_.data(), out_.size());
    out_.clear();
  }

  // Takes a resize or a stop and go on that came, redrawing for it.
  void take_signals() {
    if (!g_window_changed && !g_continued) return;
    bool window_changed = g_window_changed != 0;
    g_window_changed = 0;
    g_continued = 0;
    redraw(window_changed);
  }

  // Waits at most wait_ms (-1: no limit) for input, then hands what came to
  // the decoder; a held ESC is settled once it has waited long enough. The
  // wait is the one place SIGWINCH and SIGCONT are let in.
  void read_input(int wait_ms) {
    take_signals();
    if (decoder_.pending()) {
      int settle = decoder_.millis_to_settle();
      if (settle < 0) settle = 0;
      if (wait_ms < 0 || settle < wait_ms) wait_ms = settle;
    }
    // pselect and not ppoll: the same atomic change of the signal mask, and
    // the tests' fast clock (libfaketime) scales a pselect timeout under one
    // second, which it does not for ppoll. The input is stdin or the
    // terminal opened at start, far below FD_SETSIZE.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(g_term.in_fd, &readable);
    timespec ts{wait_ms / 1000, (wait_ms % 1000) * 1000000L};
    int r = ::pselect(g_term.in_fd + 1, &readable, nullptr, nullptr, wait_ms < 0 ? nullptr : &ts,
                      &wait_mask_);
    long long now = now_millis();
    if (r > 0) {
      char buf[256];
      // Bytes from a pipe or a file are taken one by one, so that whatever
      // follows in it is left for whoever reads it next.
      ssize_t n = ::read(g_term.in_fd, buf, in_tty_ ? sizeof buf : 1);
      if (n > 0) {
        decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
        last_input_ = now;
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        decoder_.end_of_input();
        input_ended_ = true;
      }
    } else if (r < 0 && errno != EINTR) {
      decoder_.end_of_input();
      input_ended_ = true;
    }
    if (decoder_.pending()) {
      decoder_.timeout(static_cast<int>(now - last_input_));
      last_input_ = now;
    }
    take_events();
    take_signals();
  }

  void take_events() {
    while (decoder_.has_event()) {
      KeyEvent e = decoder_.next_event();
      switch (e.kind) {
        case KeyEvent::Kind::kKey:
          if (swallow_scan_) {
            swallow_scan_ = false;
          } else if (notice_up_ && guarded_) {
            // The key that says to go on with the window as it is.
            swallow_scan_ = e.code == kKeyExtended;
            regardless_ = true;
            redraw(false);
          } else {
            keys_.push_back(e.code);
          }
          break;
        case KeyEvent::Kind::kRepaint:
          redraw(false);
          break;
        case KeyEvent::Kind::kInterrupt:
          ::raise(SIGINT);
          break;
        case KeyEvent::Kind::kQuit:
          ::raise(SIGQUIT);
          break;
        case KeyEvent::Kind::kSuspend:
          ::raise(SIGTSTP);
          break;
        case KeyEvent::Kind::kKittyFlags:
          kitty_ctrl_enter_ = (e.code & 1) != 0;
          break;
        case KeyEvent::Kind::kModifyOtherKeys:
          modify_other_keys_ctrl_enter_ = e.code >= 1;
          break;
        case KeyEvent::Kind::kDeviceAttributes:
          answered_ = true;
          break;
      }
    }
  }

  Charset charset_;
  GlyphEncoder encoder_;
  KeyDecoder decoder_;
  bool in_tty_;
  bool stop_installed_ = false;
  std::string out_;
  std::deque<int> keys_;
  bool input_ended_ = false;
  long long last_input_ = now_millis();
  bool queried_ = false;
  bool answered_ = false;
  bool kitty_ctrl_enter_ = false;
  bool modify_other_keys_ctrl_enter_ = false;
  sigset_t mask_before_{};
  sigset_t wait_mask_{};
  // The screen: a model of it when the output is a terminal.
  bool screen_ = false;
  ScreenModel model_;
  ScreenPainter painter_;
  bool attached_ = false;    // the program has cleared the screen: the model is what shows
  bool guarded_ = false;     // a test or the tutorial runs: the window must be large enough
  bool regardless_ = false;  // a key said to go on in the window as it is
  bool notice_up_ = false;
  bool swallow_scan_ = false;
  int grid_log_ = -1;
  std::unique_ptr<char[]> signal_stack_memory_{new char[kSignalStackSize]};
  stack_t signal_stack_{};
  stack_t stack_before_{};
};

}  // namespace

std::unique_ptr<Console> open_terminal() { return std::make_unique<TerminalConsole>(0, 1); }

}  // namespace kiz
