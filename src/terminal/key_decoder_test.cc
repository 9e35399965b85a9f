#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiz {
namespace {

using Kind = KeyEvent::Kind;

// Feeds the bytes in one go, lets the lone-ESC wait run out, and gives the
// key codes that came out (other events as negative markers).
std::vector<int> decode(const std::string& bytes, const Charset& charset = Charset()) {
  KeyDecoder d(charset);
  d.feed(bytes);
  d.timeout(kLoneEscapeMillis);
  std::vector<int> out;
  while (d.has_event()) {
    KeyEvent e = d.next_event();
    out.push_back(e.kind == Kind::kKey ? e.code : -static_cast<int>(e.kind));
  }
  return out;
}

// One table row. An extended key takes two entries of expected, 0 and then its scan code; an empty
// list means that the input must give no event at all. A NUL in the input needs the std::string
// constructor with a length, since a plain literal would end there.
struct Case {
  const char* name;
  std::string input;
  std::vector<int> expected;
};

// Some inputs are split into adjacent literals because a hex escape takes in every hex digit after
// it: "\x1B" "1" written as one would be the single escape \x1B1, too large for a char. A letter
// after a swallowed sequence shows where the swallowing ends: "\x1B[99;99;99zq" must give just
// 'q'. A carriage return inside a sequence breaks it off and still counts as Enter, hence {13,
// 'A'} for "\x1B[1\rA".
const Case kCases[] = {
    {"enter", "\r", {13}},
    {"ctrl_j", "\n", {10}},
    {"tab", "\t", {9}},
    {"delete_byte_is_backspace", "\x7F", {8}},
    {"ctrl_h_is_backspace", "\x08", {8}},
    {"letters", "aZ1", {'a', 'Z', '1'}},
    {"nul_is_ctrl_at", std::string("\0", 1), {0, 3}},
    {"lone_escape", "\x1B", {27}},
    {"escape_escape", "\x1B\x1B", {27, 27}},
    // Cursor keys, normal and application cursor mode.
    {"up_csi", "\x1B[A", {0, 72}},
    {"down_csi", "\x1B[B", {0, 80}},
    {"right_csi", "\x1B[C", {0, 77}},
    {"left_csi", "\x1B[D", {0, 75}},
    {"up_ss3", "\x1BOA", {0, 72}},
    {"left_ss3", "\x1BOD", {0, 75}},
    {"up_with_ctrl_xterm", "\x1B[1;5A", {0, 72}},
    {"up_shift_rxvt", "\x1B[a", {0, 72}},
    {"left_ctrl_rxvt", "\x1BOd", {0, 75}},
    {"home_xterm", "\x1B[H", {0, 71}},
    {"end_xterm_app", "\x1BOF", {0, 79}},
    {"home_vt220", "\x1B[1~", {0, 71}},
    {"end_vt220", "\x1B[4~", {0, 79}},
    {"home_rxvt", "\x1B[7~", {0, 71}},
    {"end_rxvt", "\x1B[8~", {0, 79}},
    {"insert", "\x1B[2~", {0, 82}},
    {"delete", "\x1B[3~", {0, 83}},
    {"page_up", "\x1B[5~", {0, 73}},
    {"page_down", "\x1B[6~", {0, 81}},
    {"page_down_shift_rxvt", "\x1B[6$", {0, 81}},
    {"delete_ctrl_rxvt", "\x1B[3^", {0, 83}},
    // Function keys.
    {"f1_ss3", "\x1BOP", {0, 59}},
    {"f4_ss3", "\x1BOS", {0, 62}},
    {"f1_vt220", "\x1B[11~", {0, 59}},
    {"f1_linux", "\x1B[[A", {0, 59}},
    {"f5_linux", "\x1B[[E", {0, 63}},
    {"f1_shift_xterm", "\x1B[1;2P", {0, 59}},
    {"f3_kitty", "\x1B[13~", {0, 61}},
    {"f5", "\x1B[15~", {0, 63}},
    {"f6", "\x1B[17~", {0, 64}},
    {"f10", "\x1B[21~", {0, 68}},
    {"f11", "\x1B[23~", {0, 133}},
    {"f12", "\x1B[24~", {0, 134}},
    {"shift_tab", "\x1B[Z", {0, 15}},
    // Keypad in application mode.
    {"keypad_enter", "\x1BOM", {13}},
    {"keypad_digit", "\x1BOp\x1BOy", {'0', '9'}},
    // Ctrl+Enter and friends in both opt-in forms.
    {"ctrl_enter_kitty", "\x1B[13;5u", {10}},
    {"ctrl_enter_modify_other_keys", "\x1B[27;5;13~", {10}},
    {"shift_enter_kitty", "\x1B[13;2u", {13}},
    {"escape_kitty_at_once", "\x1B[27u", {27}},
    {"ctrl_j_kitty", "\x1B[106;5u", {10}},
    {"ctrl_a_kitty", "\x1B[97;5u", {1}},
    {"alt_a_kitty", "\x1B[97;3u", {0, 30}},
    {"release_ignored", "\x1B[13;5:3u", {}},
    {"ctrl_c_kitty", "\x1B[99;5u", {-static_cast<int>(Kind::kInterrupt)}},
    {"ctrl_backslash_kitty", "\x1B[92;5u", {-static_cast<int>(Kind::kQuit)}},
    {"ctrl_z_kitty", "\x1B[122;5u", {-static_cast<int>(Kind::kSuspend)}},
    {"letter_kitty", "\x1B[233u", {0x82}},
    // Meta prefix.
    {"alt_q", "\x1Bq", {0, 16}},
    {"alt_1",
     "\x1B"
     "1",
     {0, 120}},
    {"escape_then_enter", "\x1B\r", {27, 13}},
    // UTF-8 to code page 437.
    {"accented", "\xC3\xA9\xC3\xA0\xC3\xA7", {0x82, 0x85, 0x87}},
    {"euro_has_no_cp437_form",
     "\xE2\x82\xAC"
     "a",
     {'a'}},
    {"graphic_of_a_control_ignored", "\xE2\x96\xBA", {}},
    {"box_drawing", "\xE2\x94\x82", {0xB3}},
    {"broken_utf8_dropped",
     "\xC3"
     "a\xFF"
     "b",
     {'a', 'b'}},
    {"overlong_dropped",
     "\xC0\xAF"
     "a",
     {'a'}},
    // Answers of the terminal and unknown sequences never reach the keys.
    {"device_attributes", "\x1B[?62;22c", {-static_cast<int>(Kind::kDeviceAttributes)}},
    {"kitty_flags", "\x1B[?1u", {-static_cast<int>(Kind::kKittyFlags)}},
    {"modify_other_keys", "\x1B[>4;1m", {-static_cast<int>(Kind::kModifyOtherKeys)}},
    {"unknown_csi_swallowed", "\x1B[99;99;99zq", {'q'}},
    {"secondary_attributes_swallowed",
     "\x1B[>1;2c"
     "x",
     {'x'}},
    {"osc_swallowed", "\x1B]11;rgb:0000/0000/0000\x1B\\x", {'x'}},
    {"osc_bel_swallowed", "\x1B]0;t\x07y", {'y'}},
    {"dcs_swallowed", "\x1BP1$r0m\x1B\\z", {'z'}},
    {"focus_event_swallowed", "\x1B[I\x1B[O", {}},
    {"broken_csi_then_key", "\x1B[1\rA", {13, 'A'}},
    {"sequence_with_intermediate", "\x1B[ qk", {'k'}},
};

// EXPECT_EQ lets the loop go on after a failing row, and the streamed name tells which row it was.
TEST(KeyDecoderTest, SequencesGiveTheirCodes) {
  for (const Case& c : kCases) EXPECT_EQ(decode(c.input), c.expected) << c.name;
}

// Alt with a cursor or function key, as each terminal family sends it: the
// DOS Alt scan code, never the ESC key.
const Case kAltCases[] = {
    // xterm, VTE, kitty, alacritty: a modifier parameter of 3 (or 4 with Shift).
    {"xterm_alt_left", "\x1B[1;3D", {0, 155}},
    {"xterm_alt_up", "\x1B[1;3A", {0, 152}},
    {"xterm_alt_home", "\x1B[1;3H", {0, 151}},
    {"xterm_alt_end", "\x1B[1;3F", {0, 159}},
    {"xterm_alt_f1", "\x1B[1;3P", {0, 104}},
    {"xterm_alt_f5", "\x1B[15;3~", {0, 108}},
    {"xterm_alt_f12", "\x1B[24;3~", {0, 140}},
    {"xterm_alt_delete", "\x1B[3;3~", {0, 163}},
    {"xterm_alt_page_down", "\x1B[6;3~", {0, 161}},
    {"xterm_alt_shift_right", "\x1B[1;4C", {0, 157}},
    {"old_xterm_alt_f1_ss3", "\x1BO3P", {0, 104}},
    // urxvt: ESC before the key's own sequence.
    {"urxvt_alt_left", "\x1B\x1B[D", {0, 155}},
    {"urxvt_alt_up", "\x1B\x1B[A", {0, 152}},
    {"urxvt_alt_f1", "\x1B\x1B[11~", {0, 104}},
    {"urxvt_alt_home", "\x1B\x1B[7~", {0, 151}},
    {"urxvt_alt_delete", "\x1B\x1B[3~", {0, 163}},
    {"urxvt_alt_page_down", "\x1B\x1B[6~", {0, 161}},
    {"urxvt_alt_shift_page_down", "\x1B\x1B[6$", {0, 161}},
    {"urxvt_alt_f1_application", "\x1B\x1BOP", {0, 104}},
    {"urxvt_alt_up_application", "\x1B\x1BOA", {0, 152}},
    // The Linux console: its own F-key and Home forms behind the meta ESC.
    {"linux_alt_f1", "\x1B\x1B[[A", {0, 104}},
    {"linux_alt_f5", "\x1B\x1B[[E", {0, 108}},
    {"linux_alt_home", "\x1B\x1B[1~", {0, 151}},
    {"linux_alt_end", "\x1B\x1B[4~", {0, 159}},
    {"linux_alt_right", "\x1B\x1B[C", {0, 157}},
    // ESC ESC before no key: both were ESC keys.
    {"escape_before_a_report", "\x1B\x1B[?62c", {27, -static_cast<int>(Kind::kDeviceAttributes)}},
    {"three_escapes_then_left", "\x1B\x1B\x1B[D", {27, 0, 155}},
    {"escape_then_alt_b",
     "\x1B\x1B"
     "b",
     {27, 0, 48}},
    // Ctrl+L redraws, in both forms; it is never a key.
    {"ctrl_l",
     "a\x0C"
     "b",
     {'a', -static_cast<int>(Kind::kRepaint), 'b'}},
    {"ctrl_l_kitty", "\x1B[108;5u", {-static_cast<int>(Kind::kRepaint)}},
};

// The Alt code is not a fixed distance from the plain one, so cursor and function keys need rows
// of their own: left goes from 75 to 155, but F1 from 59 to 104.
TEST(KeyDecoderTest, AltWithACursorOrFunctionKeyIsItsAltCode) {
  for (const Case& c : kAltCases) EXPECT_EQ(decode(c.input), c.expected) << c.name;
}

// ESC then a key: one read is Alt+key (what a terminal sends for it), two
// reads are the ESC key and then the key.
TEST(KeyDecoderTest, EscapeAndALetterAreAltOnlyInOneRead) {
  struct Reads {
    const char* name;
    std::vector<std::string> reads;
    std::vector<int> expected;
  };
  const Reads kReads[] = {
      {"alt_b_one_read",
       {"\x1B"
        "b"},
       {0, 48}},
      {"escape_then_b", {"\x1B", "b"}, {27, 'b'}},
      {"escape_then_digit", {"\x1B", "1"}, {27, '1'}},
      {"escape_then_capital_p", {"\x1B", "Pz"}, {27, 'P', 'z'}},
      {"escape_then_escape", {"\x1B", "\x1B"}, {27, 27}},
      {"escape_then_alt_left", {"\x1B", "\x1B\x1B[D"}, {27, 0, 155}},
      {"escape_then_left", {"\x1B", "\x1B[D"}, {27, 0, 75}},
      {"sequence_split_after_escape", {"\x1B", "[D"}, {0, 75}},
      {"urxvt_alt_split", {"\x1B\x1B", "[D"}, {0, 155}},
  };
  for (const Reads& r : kReads) {
    KeyDecoder d{Charset()};
    for (const std::string& bytes : r.reads) {
      d.feed(bytes);
      d.timeout(kLoneEscapeMillis / 5);
    }
    d.timeout(kLoneEscapeMillis);
    std::vector<int> out;
    while (d.has_event()) {
      KeyEvent e = d.next_event();
      out.push_back(e.kind == Kind::kKey ? e.code : -static_cast<int>(e.kind));
    }
    EXPECT_EQ(out, r.expected) << r.name;
  }
}

// A Latin-1 terminal's letters become their code page 437 bytes; what the
// code page lacks (Ã, ©), C1 controls and the signs it keeps among its
// controls (§, ¶) are dropped.
TEST(KeyDecoderTest, ALatin1TerminalsLettersAreTheirCodePageBytes) {
  Charset latin1("ISO-8859-1", LineDrawing{});
  EXPECT_EQ(decode("J\xE9r\xF4me \xC9LODIE", latin1),
            (std::vector<int>{'J', 0x82, 'r', 0x93, 'm', 'e', ' ', 0x90, 'L', 'O', 'D', 'I', 'E'}));
  EXPECT_EQ(decode("\xC3\xA9\x82\x9B\xA7\xB6\xFFx", latin1), (std::vector<int>{0x98, 'x'}));
  EXPECT_EQ(decode("\xC3\xA9", Charset()), (std::vector<int>{0x82}));
}

// However long the parameter, its digits must not leak out as keys, and the '~' must still close
// the sequence so that x is read as a key.
TEST(KeyDecoderTest, ParameterOverflowIsSwallowedWhole) {
  EXPECT_EQ(decode("\x1B[" + std::string(200, '1') + "~x"), (std::vector<int>{'x'}));
}

TEST(KeyDecoderTest, LoneEscapeWaitsForItsTimeout) {
  KeyDecoder d{Charset()};
  d.feed("\x1B");
  EXPECT_TRUE(d.pending());
  EXPECT_EQ(d.millis_to_settle(), kLoneEscapeMillis);
  d.timeout(kLoneEscapeMillis - 1);
  EXPECT_FALSE(d.has_event());
  EXPECT_EQ(d.millis_to_settle(), 1);
  d.timeout(1);
  ASSERT_TRUE(d.has_event());
  EXPECT_EQ(d.next_event(), (KeyEvent{Kind::kKey, 27}));
  EXPECT_FALSE(d.pending());
}

TEST(KeyDecoderTest, SequenceSplitAcrossReadsIsStillOneKey) {
  KeyDecoder d{Charset()};
  d.feed("\x1B");
  d.timeout(kLoneEscapeMillis - 1);
  d.feed("[");  // a byte restarts the wait
  d.timeout(kLoneEscapeMillis - 1);
  d.feed("B");
  std::vector<int> codes;
  while (d.has_event()) codes.push_back(d.next_event().code);
  EXPECT_EQ(codes, (std::vector<int>{0, 80}));
}

TEST(KeyDecoderTest, UnfinishedSequenceIsDroppedAtTimeout) {
  KeyDecoder d{Charset()};
  d.feed("\x1B[1;5");
  d.timeout(kLoneEscapeMillis);
  EXPECT_FALSE(d.has_event());
  EXPECT_FALSE(d.pending());
  d.feed("A");
  ASSERT_TRUE(d.has_event());
  EXPECT_EQ(d.next_event().code, 'A');
}

TEST(KeyDecoderTest, EndOfInputDeliversAHeldEscape) {
  KeyDecoder d{Charset()};
  d.feed("\x1B");
  d.end_of_input();
  ASSERT_TRUE(d.has_event());
  EXPECT_EQ(d.next_event().code, 27);
}

TEST(KeyDecoderTest, ReportsCarryTheirValues) {
  KeyDecoder d{Charset()};
  d.feed("\x1B[?0u\x1B[>4;2m\x1B[>4m");
  EXPECT_EQ(d.next_event(), (KeyEvent{Kind::kKittyFlags, 0}));
  EXPECT_EQ(d.next_event(), (KeyEvent{Kind::kModifyOtherKeys, 2}));
  EXPECT_EQ(d.next_event(), (KeyEvent{Kind::kModifyOtherKeys, 0}));
}

}  // namespace
}  // namespace kiz
