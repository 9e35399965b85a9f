/*
 * Feeds raw terminal bytes to a KeyDecoder and checks the events that come out. Most sequences sit
 * in one table and go through decode(), which returns a flat list of codes. The tests after it
 * drive the decoder by hand where timing, the end of the input or the value inside a report
 * matters. Time is passed in as milliseconds through timeout(), so nothing here really waits.
 */
#include "shell/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiz {
namespace {

using Kind = KeyEvent::Kind;

// Feeds the bytes in one go, lets the lone-ESC wait run out, and gives the
// key codes that came out (other events as negative markers).
std::vector<int> decode(const std::string& bytes, bool utf8 = true) {
  KeyDecoder d(utf8);
  d.feed(bytes);
  // Without this step a trailing ESC would still be held and lone_escape would give an empty list.
  d.timeout(kLoneEscapeMillis);
  std::vector<int> out;
  while (d.has_event()) {
    KeyEvent e = d.next_event();
    // The marker keeps the kind and loses the event's code, which is why ReportsCarryTheirValues
    // looks at the events themselves.
    out.push_back(e.kind == Kind::kKey ? e.code : -static_cast<int>(e.kind));
  }
  return out;
}

struct Case {
  const char* name;
  // A std::string and not a char pointer, so that the input can hold a NUL byte, as nul_is_ctrl_at
  // does with an explicit length.
  std::string input;
  std::vector<int> expected;
};

// A key without a character comes out as two codes, 0 and then its own: up is 0, 72. An empty list
// means the bytes were swallowed. In the numbered forms the modifier is 1 plus a bit sum, so the 5
// in 13;5u is Ctrl and the 3 in 97;3u is Alt. Some literals are split because a hex escape takes
// in every hex digit that follows: "\x1B" and "1" written as one would be a single, different
// escape.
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

TEST(KeyDecoderTest, SequencesGiveTheirCodes) {
  for (const Case& c : kCases) EXPECT_EQ(decode(c.input), c.expected) << c.name;
}

// The second pair of bytes is é in UTF-8, which the accented case turns into the one key 0x82; in
// byte mode it stays two keys.
TEST(KeyDecoderTest, ByteModeTakesHighBytesAsCodePage437) {
  EXPECT_EQ(decode("\x82\xB3", false), (std::vector<int>{0x82, 0xB3}));
  EXPECT_EQ(decode("\xC3\xA9", false), (std::vector<int>{0xC3, 0xA9}));
}

// Neither the surplus digits nor the closing ~ may come out as typed keys; only the x after the
// sequence does.
TEST(KeyDecoderTest, ParameterOverflowIsSwallowedWhole) {
  EXPECT_EQ(decode("\x1B[" + std::string(200, '1') + "~x"), (std::vector<int>{'x'}));
}

// Elapsed times add up: one millisecond short of the limit nothing is released, and the last one
// delivers key 27.
TEST(KeyDecoderTest, LoneEscapeWaitsForItsTimeout) {
  KeyDecoder d(true);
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

// Each wait stops one millisecond short of the limit, so the key is lost only if time is counted
// across the feed between them.
TEST(KeyDecoderTest, SequenceSplitAcrossReadsIsStillOneKey) {
  KeyDecoder d(true);
  d.feed("\x1B");
  d.timeout(kLoneEscapeMillis - 1);
  d.feed("[");  // a byte restarts the wait
  d.timeout(kLoneEscapeMillis - 1);
  d.feed("B");
  std::vector<int> codes;
  while (d.has_event()) codes.push_back(d.next_event().code);
  EXPECT_EQ(codes, (std::vector<int>{0, 80}));
}

// Unlike a lone ESC, a sequence that has begun gives no key when time runs out. The A fed
// afterwards must be a plain letter; had the old bytes been kept, it would complete ESC[1;5A, the
// up key.
TEST(KeyDecoderTest, UnfinishedSequenceIsDroppedAtTimeout) {
  KeyDecoder d(true);
  d.feed("\x1B[1;5");
  d.timeout(kLoneEscapeMillis);
  EXPECT_FALSE(d.has_event());
  EXPECT_FALSE(d.pending());
  d.feed("A");
  ASSERT_TRUE(d.has_event());
  EXPECT_EQ(d.next_event().code, 'A');
}

// No timeout() call here: the end of the input alone has to release the ESC, since no later byte
// can complete it.
TEST(KeyDecoderTest, EndOfInputDeliversAHeldEscape) {
  KeyDecoder d(true);
  d.feed("\x1B");
  d.end_of_input();
  ASSERT_TRUE(d.has_event());
  EXPECT_EQ(d.next_event().code, 27);
}

// The last report has no value after the 4 and must read as 0, not repeat the 2 of the report
// before it.
TEST(KeyDecoderTest, ReportsCarryTheirValues) {
  KeyDecoder d(true);
  d.feed("\x1B[?0u\x1B[>4;2m\x1B[>4m");
  EXPECT_EQ(d.next_event(), (KeyEvent{Kind::kKittyFlags, 0}));
  EXPECT_EQ(d.next_event(), (KeyEvent{Kind::kModifyOtherKeys, 2}));
  EXPECT_EQ(d.next_event(), (KeyEvent{Kind::kModifyOtherKeys, 0}));
}

}  // namespace
}  // namespace kiz
