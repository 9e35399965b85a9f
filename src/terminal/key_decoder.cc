#include "terminal/key_decoder.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "terminal/cp437.h"

namespace kiz {

namespace {

// DOS scan codes of the keys without a character.
constexpr int kScanUp = 72, kScanDown = 80, kScanLeft = 75, kScanRight = 77;
constexpr int kScanHome = 71, kScanEnd = 79, kScanPageUp = 73, kScanPageDown = 81;
constexpr int kScanInsert = 82, kScanDelete = 83, kScanF1 = 59, kScanF6 = 64;
constexpr int kScanF11 = 133, kScanF12 = 134, kScanShiftTab = 15, kScanCtrlAt = 3;

// The key of a final letter, shared by CSI and SS3 (xterm, VTE, screen,
// tmux in both cursor modes; rxvt's lower-case forms with Shift or Ctrl).
int scan_of_letter(unsigned char final_byte) {
  switch (final_byte) {
    case 'A':
    case 'a':
      return kScanUp;
    case 'B':
    case 'b':
      return kScanDown;
    case 'C':
    case 'c':
      return kScanRight;
    case 'D':
    case 'd':
      return kScanLeft;
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    case 'P':
      return kScanF1;
    case 'Q':
      return kScanF1 + 1;
    case 'R':
      return kScanF1 + 2;
    case 'S':
      return kScanF1 + 3;
    default:
      return -1;
  }
}

// The key of ESC [ n ~ (vt220, the Linux console, rxvt, screen, tmux).
int scan_of_number(int n) {
  switch (n) {
    case 1:
    case 7:
      return kScanHome;
    case 2:
      return kScanInsert;
    case 3:
      return kScanDelete;
    case 4:
    case 8:
      return kScanEnd;
    case 5:
      return kScanPageUp;
    case 6:
      return kScanPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return kScanF1 + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return kScanF6 + (n - 17);
    case 23:
      return kScanF11;
    case 24:
      return kScanF12;
    default:
      return -1;
  }
}

// DOS gives Alt with a letter or a digit as 0 and the key's scan code.
int alt_scan(int c) {
  static constexpr char kRows[][11] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr int kFirst[] = {16, 30, 44};
  if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  for (int r = 0; r < 3; ++r)
    for (int i = 0; kRows[r][i] != 0; ++i)
      if (kRows[r][i] == c) return kFirst[r] + i;
  if (c >= '1' && c <= '9') return 120 + (c - '1');
  if (c == '0') return 129;
  return -1;
}

// DOS gives a cursor or function key with Alt its own scan code.
int alt_scan_of(int scan) {
  switch (scan) {
    case kScanUp:
      return 152;
    case kScanDown:
      return 160;
    case kScanLeft:
      return 155;
    case kScanRight:
      return 157;
    case kScanHome:
      return 151;
    case kScanEnd:
      return 159;
    case kScanPageUp:
      return 153;
    case kScanPageDown:
      return 161;
    case kScanInsert:
      return 162;
    case kScanDelete:
      return 163;
    case kScanF11:
      return 139;
    case kScanF12:
      return 140;
    default:
      if (scan >= kScanF1 && scan < kScanF1 + 10) return 104 + (scan - kScanF1);
      return scan;
  }
}

// Ctrl, Alt and Shift of a modifier parameter (1 + the bits).
constexpr int kShift = 1, kAlt = 2, kCtrl = 4;

struct CsiParams {
  char marker = 0;             // one of < = > ? before the numbers
  std::vector<int> values;     // missing ones are 0
  int event_type = 1;          // kitty: 1 press, 2 repeat, 3 release
  bool intermediates = false;  // a byte of 0x20-0x2F among them
  int value(std::size_t i, int absent) const {
    return i < values.size() && values[i] != 0 ? values[i] : absent;
  }
};

CsiParams parse_params(const std::string& seq) {
  CsiParams p;
  std::size_t i = 0;
  if (!seq.empty() && seq[0] >= '<' && seq[0] <= '?') p.marker = seq[i++];
  int value = 0, sub = 0, sub_value = 0;
  for (; i <= seq.size(); ++i) {
    char c = i < seq.size() ? seq[i] : ';';
    if (c >= '0' && c <= '9') {
      int& target = sub == 0 ? value : sub_value;
      if (target < 1000000) target = target * 10 + (c - '0');
    } else if (c == ':') {
      if (sub == 1 && p.values.size() == 1) p.event_type = sub_value;
      ++sub;
      sub_value = 0;
    } else if (c == ';') {
      if (sub == 1 && p.values.size() == 1) p.event_type = sub_value;
      p.values.push_back(value);
      value = sub = sub_value = 0;
    } else {
      p.intermediates = true;
    }
  }
  return p;
}

}  // namespace

KeyEvent KeyDecoder::next_event() {
  KeyEvent e = events_.front();
  events_.pop_front();
  return e;
}

void KeyDecoder::extended_key(int scan, bool alt) { extended(alt ? alt_scan_of(scan) : scan); }

void KeyDecoder::feed(std::string_view bytes) {
  escape_this_read_ = false;
  for (char c : bytes) {
    idle_millis_ = 0;
    feed_byte(static_cast<unsigned char>(c));
  }
}

void KeyDecoder::timeout(int millis) {
  if (!pending()) return;
  idle_millis_ += millis;
  if (idle_millis_ >= kLoneEscapeMillis) settle();
}

void KeyDecoder::end_of_input() {
  if (pending()) settle();
}

void KeyDecoder::settle() {
  if (state_ == State::kEscape) {
    if (alt_prefix_) key(27);
    key(27);
  }
  alt_prefix_ = false;
  state_ = State::kGround;
  seq_.clear();
  idle_millis_ = 0;
}

void KeyDecoder::feed_byte(unsigned char b) {
  switch (state_) {
    case State::kGround:
      ground(b);
      return;
    case State::kEscape:
      state_ = State::kGround;
      if (b == '[') {
        state_ = State::kCsi;  // a sequence may come split, whatever the reads
      } else if (b == 'O') {
        state_ = State::kSs3;
      } else if (!escape_this_read_) {
        // The ESC key, then another key typed soon after it.
        if (alt_prefix_) key(27);
        key(27);
        alt_prefix_ = false;
        ground(b);
      } else if (b == 0x1B) {
        // ESC ESC: a meta prefix before a key's sequence (rxvt's Alt), or the
        // ESC key before the next ESC.
        if (alt_prefix_) key(27);
        alt_prefix_ = true;
        state_ = State::kEscape;
      } else if (b == 'P' || b == ']' || b == 'X' || b == '^' || b == '_') {
        if (alt_prefix_) key(27);
        alt_prefix_ = false;
        state_ = State::kString;
      } else if (b >= 0x20 && b < 0x7F) {
        if (alt_prefix_) key(27);
        alt_prefix_ = false;
        int scan = alt_scan(b);  // Alt+key as the terminal's meta prefix
        if (scan >= 0) extended(scan);
      } else {
        if (alt_prefix_) key(27);
        alt_prefix_ = false;
        key(27);
        ground(b);
      }
      return;
    case State::kCsi:
      if (b >= 0x40 && b <= 0x7E && !(b == '[' && seq_.empty())) {
        state_ = State::kGround;
        finish_csi(b);
        seq_.clear();
      } else if (b == '$' && !seq_.empty() && seq_[0] >= '0' && seq_[0] <= '9') {
        state_ = State::kGround;  // rxvt ends its Shift forms with '$'
        finish_csi('~');
        seq_.clear();
      } else if (b >= 0x20 && b <= 0x3F) {
        if (seq_.size() < 64) seq_.push_back(static_cast<char>(b));
      } else if (b == '[' && seq_.empty()) {
        seq_.push_back('[');  // the Linux console's ESC [ [ A .. E
      } else {
        state_ = State::kGround;  // a broken sequence: dropped
        seq_.clear();
        alt_prefix_ = false;
        ground(b);
      }
      return;
    case State::kSs3:
      if (b >= '0' && b <= '9') {
        if (seq_.size() < 8) seq_.push_back(static_cast<char>(b));
      } else {
        state_ = State::kGround;
        if (b >= 0x40 && b <= 0x7E) {
          finish_ss3(b);
        } else {
          alt_prefix_ = false;
          ground(b);
        }
        seq_.clear();
      }
      return;
    case State::kString:
      if (b == 0x07) state_ = State::kGround;
      if (b == 0x1B) state_ = State::kStringEscape;
      return;
    case State::kStringEscape:
      state_ = b == '\\' ? State::kGround : State::kString;
      return;
    case State::kUtf8:
      if ((b & 0xC0) != 0x80) {
        state_ = State::kGround;  // a broken character: dropped
        ground(b);
        return;
      }
      utf8_code_ = (utf8_code_ << 6) | (b & 0x3F);
      if (--utf8_left_ > 0) return;
      state_ = State::kGround;
      {
        int c = unicode_to_cp437(utf8_code_);
        // Only the upper half: a graphic that stands for a control byte
        // must not arrive as that control.
        if (c >= 0x80) key(c);
      }
      return;
  }
}

void KeyDecoder::ground(unsigned char b) {
  if (b == 0x1B) {
    state_ = State::kEscape;
    escape_this_read_ = true;
  } else if (b == 0x0C) {
    events_.push_back({KeyEvent::Kind::kRepaint, 0});
  } else if (b == 0x7F) {
    key(8);
  } else if (b == 0x00) {
    extended(kScanCtrlAt);
  } else if (b < 0x80) {
    key(b);
  } else if (!charset_.utf8()) {
    if (int c = charset_.typed(b); c >= 0) key(c);
  } else if (b >= 0xC2 && b <= 0xF4) {
    state_ = State::kUtf8;
    utf8_left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    utf8_code_ = b & (0x3F >> utf8_left_);
  }
  // Any other byte above 0x7F cannot start a UTF-8 character: dropped.
}

void KeyDecoder::finish_csi(unsigned char final_byte) {
  bool prefixed = std::exchange(alt_prefix_, false);
  if (seq_ == "[") {
    if (final_byte >= 'A' && final_byte <= 'E')
      extended_key(kScanF1 + (final_byte - 'A'), prefixed);
    return;
  }
  if (seq_.size() >= 64) return;
  CsiParams p = parse_params(seq_);
  if (p.marker != 0) {
    if (prefixed) key(27);  // a report after the ESC key
    if (p.marker == '?' && final_byte == 'u')
      events_.push_back({KeyEvent::Kind::kKittyFlags, p.value(0, 0)});
    else if (p.marker == '>' && final_byte == 'm' && p.value(0, 0) == 4)
      events_.push_back({KeyEvent::Kind::kModifyOtherKeys, p.value(1, 0)});
    else if (p.marker == '?' && final_byte == 'c')
      events_.push_back({KeyEvent::Kind::kDeviceAttributes, 0});
    return;  // every other report is swallowed
  }
  if (p.intermediates) return;
  int modifiers = p.value(1, 1) - 1;
  if (prefixed) modifiers |= kAlt;
  bool alt = (modifiers & kAlt) != 0;
  switch (final_byte) {
    case 'u':
      if (p.event_type != 3) modified_key(p.value(0, 0), modifiers);
      return;
    case '~':
    case '^':
    case '@': {
      int n = p.value(0, 0);
      if (n == 27 && p.values.size() >= 3) {
        modified_key(p.value(2, 0), modifiers);  // xterm's modifyOtherKeys form
        return;
      }
      int scan = scan_of_number(n);
      if (scan >= 0) extended_key(scan, alt);
      return;
    }
    case 'Z':
      extended(kScanShiftTab);
      return;
    default: {
      int scan = scan_of_letter(final_byte);
      if (scan >= 0) extended_key(scan, alt);
    }
  }
}

void KeyDecoder::finish_ss3(unsigned char final_byte) {
  bool prefixed = std::exchange(alt_prefix_, false);
  // Some terminals put the modifiers between ESC O and the letter.
  int modifiers = seq_.empty() ? 0 : std::atoi(seq_.c_str()) - 1;
  int scan = scan_of_letter(final_byte);
  if (scan >= 0) {
    extended_key(scan, prefixed || (modifiers > 0 && (modifiers & kAlt) != 0));
  } else if (final_byte == 'M') {
    key(13);  // keypad Enter in application keypad mode
  } else if (final_byte >= 'j' && final_byte <= 'y') {
    key("*+,-./0123456789"[final_byte - 'j']);
  } else if (final_byte == 'X') {
    key('=');
  }
}

// A key as the kitty protocol or modifyOtherKeys reports it: the Unicode
// code of its unshifted character and the modifiers.
void KeyDecoder::modified_key(int codepoint, int modifiers) {
  bool ctrl = modifiers & kCtrl, alt = modifiers & kAlt, shift = modifiers & kShift;
  switch (codepoint) {
    case 13:
      key(ctrl ? 10 : 13);
      return;
    case 27:
      key(27);
      return;
    case 9:
      if (shift) {
        extended(kScanShiftTab);
      } else {
        key(9);
      }
      return;
    case 8:
    case 127:
      key(8);
      return;
    default:
      break;
  }
  if (alt) {
    int scan = alt_scan(codepoint);
    if (scan >= 0) extended(scan);
    return;
  }
  if (ctrl) {
    int c = codepoint >= 'A' && codepoint <= 'Z' ? codepoint + ('a' - 'A') : codepoint;
    if (c == 'c') {
      events_.push_back({KeyEvent::Kind::kInterrupt, 0});
    } else if (c == 'l') {
      events_.push_back({KeyEvent::Kind::kRepaint, 0});
    } else if (c == '\\') {
      events_.push_back({KeyEvent::Kind::kQuit, 0});
    } else if (c == 'z') {
      events_.push_back({KeyEvent::Kind::kSuspend, 0});
    } else if (c >= 'a' && c <= 'z') {
      key(c - 'a' + 1);
    } else if (c == '@' || c == ' ' || c == '2') {
      extended(kScanCtrlAt);
    } else if (c == '[' || c == ']' || c == '_') {
      key(c & 0x1F);
    }
    return;
  }
  if (shift && codepoint >= 'a' && codepoint <= 'z') codepoint -= 'a' - 'A';
  if (codepoint < 0x20 || codepoint == 0x7F) return;
  int c = unicode_to_cp437(static_cast<char32_t>(codepoint));
  if (c >= 0x20) key(c);
}

}  // namespace kiz
