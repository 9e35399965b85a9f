// The real console: the terminal on standard input and output.
//
// Everything this program knows about terminals is in this file and in
// key_decoder.cc (what keys send) and glyphs.cc (code page 437 as UTF-8).
//
// Sent by the screens and passed through unchanged:
//   ESC [ n ; m H        cursor position
//   ESC [ 2 J            clear the screen
//   ESC [ K              erase to the end of the line
//   ESC [ ... m          graphic rendition (0, 1, 5, 7, 30-37, 40-47)
//   CR, LF (sent as CR LF by the terminal driver), BEL
// Sent by this module:
//   ESC [ D              cursor left, to rub out a character in read_line
//   ESC [ > 1 u          push kitty keyboard flags: disambiguate keys
//   ESC [ < u            pop them again
//   ESC [ > 4 ; 1 m      xterm modifyOtherKeys level 1
//   ESC [ > 4 m          modifyOtherKeys back to the terminal's default
//   ESC [ ? u            ask the kitty keyboard flags in force
//   ESC [ ? 4 m          ask the modifyOtherKeys level in force
//   ESC [ c              primary device attributes, which every terminal answers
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
//   ESC letter or digit                                   Alt+key
//   ESC P / ] / X / ^ / _ strings up to BEL or ESC \, and every other
//   ESC [ sequence: swallowed whole
//
// Signals: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and SIGABRT put the
// terminal back, add the journal line prepared for them (an interrupted
// test), delete the doomed files and are raised again with their default
// action; SIGTSTP puts the terminal back, stops, and on SIGCONT
// takes raw mode and the keyboard modes again; SIGWINCH wakes the wait for a
// large enough window.
#include "shell/terminal.h"

#include <errno.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "shell/append_file.h"
#include "shell/cp437.h"
#include "shell/exit.h"
#include "shell/glyphs.h"
#include "shell/key_decoder.h"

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

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT};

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
};
TerminalState g_term;

struct sigaction g_previous[NSIG];
struct sigaction g_stop_action;

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n > 0) {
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

// Both run inside signal handlers: only write(2) and tcsetattr(3).
void leave_terminal() {
  if (g_term.modes_on) write_all(g_term.out_fd, kModesOff, sizeof kModesOff - 1);
  g_term.modes_on = 0;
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
  leave_terminal();
  write_last_line();
  remove_doomed_files();
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered with its default action once the handler returns
}

extern "C" void on_stop_signal(int) {
  int saved_errno = errno;
  leave_terminal();
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::raise(SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until SIGCONT
  ::sigprocmask(SIG_BLOCK, &stop, nullptr);
  ::sigaction(SIGTSTP, &g_stop_action, nullptr);
  enter_terminal();
  errno = saved_errno;
}

// Only there to end the wait of ensure_screen_size.
extern "C" void on_window_change(int) {}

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
  sa.sa_flags = SA_RESTART;
  ::sigaction(sig, &sa, nullptr);
  if (sig == SIGTSTP) g_stop_action = sa;
}

void uninstall(int sig) { ::sigaction(sig, &g_previous[sig], nullptr); }

long long now_millis() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The character set of the user's locale. The program itself keeps the C
// locale: its texts are code page 437 bytes and its numbers are written the
// DOS way, whatever the user's language.
bool locale_is_utf8() {
  bool utf8 = false;
  if (std::setlocale(LC_ALL, "") != nullptr) utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  std::setlocale(LC_ALL, "C");
  return utf8;
}

class TerminalConsole : public Console {
 public:
  TerminalConsole(int in_fd, int out_fd)
      : utf8_(locale_is_utf8()), decoder_(utf8_), in_tty_(::isatty(in_fd) == 1) {
    g_term.in_fd = in_fd;
    g_term.out_fd = out_fd;
    g_term.out_tty = ::isatty(out_fd) == 1;
    for (int s : kFatalSignals) install(s, on_fatal_signal);
    install(SIGWINCH, on_window_change);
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
      if (g_term.wants_modes) ask_keyboard();
    }
  }

  ~TerminalConsole() override {
    flush();
    if (queried_ && !answered_) {
      long long end = now_millis() + kLateAnswerMillis;
      while (!answered_ && !input_ended_ && now_millis() < end)
        read_input(static_cast<int>(end - now_millis()), nullptr);
    }
    leave_terminal();
    for (int s : kFatalSignals) uninstall(s);
    uninstall(SIGWINCH);
    if (stop_installed_) uninstall(SIGTSTP);
  }

  void write(std::string_view bytes) override {
    if (utf8_) {
      encoder_.program(bytes, out_);
    } else {
      out_.append(bytes);
    }
    if (out_.size() > kFlushAt) send_buffer();
  }

  void write_text(std::string_view bytes) override {
    if (utf8_) {
      encoder_.text(bytes, out_);
    } else {
      out_.append(text_as_bytes(bytes));
    }
    if (out_.size() > kFlushAt) send_buffer();
  }

  bool key_waiting() override { return wait_for_key(0); }

  bool wait_for_key(int timeout_ms) override {
    flush();
    long long end = now_millis() + (timeout_ms > 0 ? timeout_ms : 0);
    for (;;) {
      if (!keys_.empty() || input_ended_) return true;
      long long left = end - now_millis();
      read_input(left > 0 ? static_cast<int>(left) : 0, nullptr);
      if (!keys_.empty() || input_ended_) return true;
      if (now_millis() >= end) return false;
    }
  }

  int read_key() override {
    flush();
    while (keys_.empty() && !input_ended_) read_input(-1, nullptr);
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

  void flush() override {
    if (utf8_) encoder_.settle(out_);
    send_buffer();
  }

  bool reports_ctrl_enter() const override {
    if (!in_tty_) return true;  // a script's line feed is 10 already
    return kitty_ctrl_enter_ || modify_other_keys_ctrl_enter_;
  }

  void ensure_screen_size() override {
    if (!g_term.out_tty) return;
    flush();
    // SIGWINCH stays blocked but inside the wait, so that a change between
    // the size check and the wait is not missed.
    sigset_t winch, old, waiting;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    ::sigprocmask(SIG_BLOCK, &winch, &old);
    waiting = old;
    sigdelset(&waiting, SIGWINCH);
    bool told = false;
    for (;;) {
      winsize ws{};
      if (::ioctl(g_term.out_fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) break;
      if (ws.ws_col >= 80 && ws.ws_row >= 24) break;
      if (!told) {
        write("Agrandissez la fenêtre à 80 colonnes sur 24 lignes au moins, "_cp);
        write("ou appuyez sur une touche.\n"_cp);
        flush();
        told = true;
      }
      if (!keys_.empty()) {
        keys_.pop_front();  // the key that said to go on regardless
        break;
      }
      if (input_ended_) break;
      read_input(-1, &waiting);
    }
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
  }

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;

  // Sends the kitty and xterm requests and reads their answers up to the
  // device attributes, which every terminal sends.
  void ask_keyboard() {
    write_all(g_term.out_fd, kQueries, sizeof kQueries - 1);
    queried_ = true;
    long long end = now_millis() + kQueryMillis;
    while (!answered_ && !input_ended_) {
      long long left = end - now_millis();
      if (left <= 0) break;
      read_input(static_cast<int>(left), nullptr);
    }
  }

  void send_buffer() {
    write_all(g_term.out_fd, out_.data(), out_.size());
    out_.clear();
  }

  // Waits at most wait_ms (-1: no limit) for input, then hands what came to
  // the decoder; a held ESC is settled once it has waited long enough. With
  // a mask, the wait is ppoll with that signal mask, so a signal blocked
  // elsewhere can end it.
  void read_input(int wait_ms, const sigset_t* mask) {
    if (decoder_.pending()) {
      int settle = decoder_.millis_to_settle();
      if (settle < 0) settle = 0;
      if (wait_ms < 0 || settle < wait_ms) wait_ms = settle;
    }
    pollfd pfd{g_term.in_fd, POLLIN, 0};
    int r;
    if (mask != nullptr) {
      timespec ts{wait_ms / 1000, (wait_ms % 1000) * 1000000L};
      r = ::ppoll(&pfd, 1, wait_ms < 0 ? nullptr : &ts, mask);
    } else {
      r = ::poll(&pfd, 1, wait_ms);
    }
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
  }

  void take_events() {
    while (decoder_.has_event()) {
      KeyEvent e = decoder_.next_event();
      switch (e.kind) {
        case KeyEvent::Kind::kKey:
          keys_.push_back(e.code);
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

  bool utf8_;
  Utf8Encoder encoder_;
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
};

}  // namespace

std::unique_ptr<Console> open_terminal() { return std::make_unique<TerminalConsole>(0, 1); }

}  // namespace kiz
