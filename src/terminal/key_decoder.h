// Turns the bytes a terminal sends for keys into the DOS key codes the
// screens expect. Pure: bytes and the passing of time go in, codes come out,
// so a test can hand it any sequence and move time by hand.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "terminal/charset.h"

namespace kiz {

// A lone ESC is told from the start of a sequence by this much silence.
inline constexpr int kLoneEscapeMillis = 50;

struct KeyEvent {
  enum class Kind {
    kKey,               // code: one DOS key code (an extended key gives 0, then its scan code)
    kInterrupt,         // Ctrl+C sent as a key (kitty keyboard protocol)
    kQuit,              // Ctrl+Backslash, likewise
    kSuspend,           // Ctrl+Z, likewise
    kKittyFlags,        // answer to CSI ? u; code: the flags in force
    kModifyOtherKeys,   // answer to CSI ? 4 m; code: the level in force
    kDeviceAttributes,  // answer to CSI c, the last answer of the start-up query
    kRepaint,           // Ctrl+L: draw the screen again; never a key
  };
  Kind kind;
  int code = 0;
  bool operator==(const KeyEvent&) const = default;
};

class KeyDecoder {
 public:
  // What the terminal sends above 0x7F: UTF-8, or the bytes of the character
  // set, each turned into code page 437 (a character it lacks is dropped).
  explicit KeyDecoder(const Charset& charset) : charset_(charset) {}

  // The bytes of one read from the terminal. A terminal sends a whole key in
  // one write, so ESC and a letter in one read are Alt+letter, and in two
  // reads the ESC key and then the letter.
  void feed(std::string_view bytes);
  // Time that went by without a byte. When an unfinished sequence has been
  // waiting kLoneEscapeMillis, a lone ESC becomes the ESC key and anything
  // else unfinished is dropped.
  void timeout(int millis);
  // The input ended: settles what is held, as a timeout would.
  void end_of_input();

  // Bytes of an unfinished sequence are held; the caller should wait at most
  // millis_to_settle() for more before calling timeout().
  bool pending() const { return state_ != State::kGround; }
  int millis_to_settle() const { return pending() ? kLoneEscapeMillis - idle_millis_ : -1; }

  bool has_event() const { return !events_.empty(); }
  KeyEvent next_event();

 private:
  enum class State { kGround, kEscape, kCsi, kSs3, kString, kStringEscape, kUtf8 };
  void feed_byte(unsigned char b);
  void ground(unsigned char b);
  void key(int code) { events_.push_back({KeyEvent::Kind::kKey, code}); }
  void extended(int scan) {
    key(0);
    key(scan);
  }
  // A cursor or function key, with Alt when alt (or an ESC before it).
  void extended_key(int scan, bool alt);
  void finish_csi(unsigned char final_byte);
  void finish_ss3(unsigned char final_byte);
  void modified_key(int codepoint, int modifiers);
  void settle();

  Charset charset_;
  State state_ = State::kGround;
  std::string seq_;  // parameters and intermediates of the sequence in progress
  char32_t utf8_code_ = 0;
  int utf8_left_ = 0;
  int idle_millis_ = 0;
  bool escape_this_read_ = false;  // the ESC being held came in the current feed
  bool alt_prefix_ = false;        // an ESC came before the one being held
  std::deque<KeyEvent> events_;
};

}  // namespace kiz
