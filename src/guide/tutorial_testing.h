// Test support for the tutorial: its steps cut out of the output, the keys
// that go through the script, and the pictures each step should draw.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console_testing.h"
#include "terminal/console.h"
#include "terminal/cp437.h"

namespace kiz {

// Cuts the output at every key read, so that chunk k holds what was drawn
// before the k-th key was read: with the right keys, chunk k is step k.
class StepConsole : public RecordingConsole {
 public:
  using RecordingConsole::RecordingConsole;
  // The chunk is stored before the base class reads, so a read that throws InputEnded still leaves
  // what was drawn ahead of it. An extended key takes two reads and so adds an empty chunk for its
  // scan code, which shifts the later steps by one.
  int read_key() override {
    chunks.push_back(take_output());
    return RecordingConsole::read_key();
  }
  // Notes how much untaken output there was at the check: 0 means nothing had been drawn since the
  // last key, and -1 means no check was made.
  void ensure_screen_size() override { size_checked_at = static_cast<int>(output.size()); }

  std::vector<std::string> chunks;
  int size_checked_at = -1;
};

// The right key of each step, 0 to 21.
inline std::vector<int> right_keys() {
  std::vector<int> keys(22, kKeyEnter);
  // Any key but ESC goes on from the opening notice; ESC there would end the tutorial after chunk
  // 0.
  keys[0] = 'x';
  keys[9] = 'D';
  // Lower case here and upper case at step 9, so that a pass through the script covers both.
  keys[10] = 'b';
  keys[12] = kKeyEscape;
  keys[13] = kKeyEscape;
  return keys;
}

// The bytes the screens should carry, written out by hand for a frame
// T, L, B, R (the tutorial's own) and the colours.
struct Picture {
  // The tutorial's right edge lies 20 columns inside the one in the settings: the tests pair 80
  // with 60 and 78 with 58.
  int T, L, B, R;
  int fg = 37;
  int bg = 40;

  std::string n(int v) const { return std::to_string(v); }
  std::string mv(int row, int column) const { return "\x1B[" + n(row) + ";" + n(column) + "H"; }
  // The closing 0 drops the text colour along with the bold, so fg has to be given again.
  std::string hl(const std::string& s) const {
    return "\x1B[1;" + n(fg) + "m" + s + "\x1B[0;" + n(fg) + "m";
  }
  std::string sp(const std::string& s) const { return hl(" " + s); }
  // Closes with 0;0 where hl has a single 0. The terminal sees no difference, but the tests
  // compare bytes.
  std::string blink(const std::string& s) const {
    return "\x1B[1;5;" + n(fg) + "m" + s + "\x1B[0;0;" + n(fg) + "m";
  }
  std::string rev(const std::string& s) const { return "\x1B[7;30m" + s + "\x1B[0;" + n(fg) + "m"; }
  // The colours come before the erase, because many terminals fill erased cells with the current
  // background.
  std::string clear() const { return "\x1B[0;" + n(bg) + ";" + n(fg) + "m\x1B[2J"; }
  static std::string rule(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += "─"_cp;
    return s;
  }
  // The order of the pieces counts even where the finished picture would be the same. The sides
  // run down to row b, and the bottom corners then overwrite their last cells: in box(20, 1, 22,
  // 5) the sides take rows 21 and 22, and the corners replace those on 22.
  std::string box(int t, int l, int b, int r) const {
    std::string s = mv(t, l) + "┌"_cp + mv(t, r) + "┐"_cp;
    for (int c = l + 1; c < r; ++c) s += mv(t, c) + "─"_cp;
    for (int row = t + 1; row <= b; ++row) s += mv(row, l) + "│"_cp + mv(row, r) + "│"_cp;
    s += mv(b, l) + "└"_cp + mv(b, r) + "┘"_cp;
    for (int c = l + 1; c < r; ++c) s += mv(b, c) + "─"_cp;
    return s;
  }
  std::string cleared_frame() const { return clear() + box(T, L, B, R); }
  // Fixed at row 24, column 58, wherever the frame stands.
  std::string enter_prompt() const { return mv(24, 58) + rev(" Appuyer sur Entrée "_cp); }

  std::string answers() const {
    return mv(T + 5, L + 2) + "  A)  Jupiter." + mv(T + 6, L + 2) + "  B)  Lune." +
           mv(T + 7, L + 2) + "  C)  Mars" + mv(T + 8, L + 2) + "  D)  Mercure." +
           mv(T + 9, L + 2) + "  E)  Etoile du Soleil.";
  }

  std::string sample() const {
    std::string s = cleared_frame() + mv(1, 15) + " " +
                    hl("Simulation d'un écran durant le test   (Tutorial)."_cp) + mv(T, L + 5) +
                    " Question No 33 " + mv(T + 3, L + 2) +
                    "  Quel est le plus proche satellite de la Terre ?" + answers() +
                    mv(B + 1, R - 22) + "Temps restant : 12:43";
    // The boxes are five columns wide and start seven apart: with L = 1 they span 1-5, 8-12,
    // 15-19, 22-26 and 29-33. The letters follow once all boxes are drawn, in the middle columns
    // 3, 10, 17, 24 and 31.
    for (int k = 0; k < 5; ++k) s += box(B + 1, L + 7 * k, B + 3, L + 7 * k + 4);
    s += mv(B + 2, L + 2) + "A" + mv(B + 2, L + 9) + "B" + mv(B + 2, L + 16) + "C" +
         mv(B + 2, L + 23) + "D" + mv(B + 2, L + 30) + "E";
    return s;
  }

  std::string step0() const {
    return cleared_frame() + mv(T + 2, L + 2) +
           "  *****  Ici commence l'explication de ce test *****" + mv(T + 4, L + 2) +
           "  Soyez attentif à chaque commentaire dans les écrans"_cp + mv(T + 5, L + 2) +
           "  suivants. Ces commentaires vous permettent de com-" + mv(T + 6, L + 2) +
           "  prendre parfaitement l'utilisation de ce programme" + mv(T + 7, L + 2) +
           "  de test." + mv(B - 1, L + 2) + "    Appuyer une touche pour continuer  ou ESC.";
  }

  // Begins with a full clearing, so the same bytes serve again when a wrong key makes this step
  // redraw itself.
  std::string step2() const {
    return sample() + mv(23, 3) + " Touche ESC pour Activer/Désactiver Pointeur Question"_cp +
           enter_prompt();
  }

  // Has no clearing: it draws over the question already shown. The blinking time lands on the
  // cells where sample() wrote it, and the pointer climbs outside the frame at column R + 2, which
  // is 62 for R = 60.
  std::string step6() const {
    std::string f = n(fg);
    return answers() + mv(B + 1, R - 22) + "\x1B[1;5;" + f + "mTemps restant : 12:43\x1B[0;0;" + f +
           "m" + mv(B + 1, R - 1) + "\x1B[1;" + f + "m\x1B" + rule(3) + "┘\x1B[0;"_cp + f + "m" +
           mv(B, R + 2) + hl("│"_cp) + mv(B - 1, R + 2) + hl("│"_cp) + mv(B - 2, R + 2) +
           hl("┌> Temps restant."_cp);
  }

  std::string step13() const {
    std::string s = sample() + mv(T, L + 2) + blink("\x10\x10\x10") + mv(B + 2, L + 8) + "►B◄"_cp +
                    mv(B - 3, R - 5) + "┌"_cp + rule(25);
    for (int row = B - 2; row <= B + 5; ++row) s += mv(row, R - 5) + "│"_cp;
    // Each text is 24 characters long and sp() puts a blank before it, which makes 25, the width
    // of the rule above. With R = 60 they fill columns 56 to 80 and leave nothing of the question
    // showing through.
    const char* lines[] = {"Vous venez de marquez vo",    "tre  question.Si vous dé"_cp,
                           "cidez d'ôter le marquage"_cp, "'\x10\x10\x10', vous devez à nou-"_cp,
                           "veau  pressez  la touche",    "ESC.                    ",
                           "                        "};
    for (int k = 0; k < 7; ++k) s += mv(B - 2 + k, R - 4) + sp(lines[k]);
    s += mv(B + 5, R - 4) + hl(std::string(25, ' '));
    return s + mv(24, 35) + "\x1B[7;30m Tapez touche ESC  \x1B[0;" + n(fg) + "m";
  }

  std::string step16() const {
    std::string s = cleared_frame() + mv(T - 1, L + 20) + "Tapez Enter pour Fin du Test";
    // Five dividers, at columns 11 to 51 for L = 1. Their end pieces replace cells of the border,
    // so the frame must be drawn first.
    for (int c = L + 10; c <= L + 50; c += 10) {
      s += mv(T, c) + "┬"_cp;
      for (int row = T + 1; row <= B - 1; ++row) s += mv(row, c) + "│"_cp;
      s += mv(B, c) + "┴"_cp;
    }
    const char* entries[] = {"1) B",   "2) C <-", "3) C",    "4) A",
                             "5)   *", "6) C",    "7) C <-", "8) A"};
    for (int k = 0; k < 8; ++k) s += mv(T + 1 + k, L + 2) + entries[k];
    return s + mv(B + 4, L + 10) + "Tapez Enter pour Fin du Test" + mv(B + 5, L + 10) +
           "ou le No de la question à revoir: "_cp + enter_prompt();
  }

  // Only the columns of the callout follow the frame; its rows 9 to 12 are fixed, while the score
  // line moves with T.
  std::string step21() const {
    return cleared_frame() + mv(T + 5, L + 5) + "Votre Score est de 76 % de bonnes réponses."_cp +
           mv(9, R - 5) + "┌"_cp + rule(25) + mv(10, R - 5) + "│"_cp + mv(11, R - 5) + "│"_cp +
           mv(12, R - 5) + "└"_cp + rule(25) + mv(10, R - 4) + hl("Ici est affiché votre"_cp) +
           mv(11, R - 4) + hl("Score final.") + enter_prompt();
  }
};

struct TutorialTest : ::testing::Test {
  // The order of these members matters: the console takes the clock's address, and the program is
  // built from both.
  ManualClock clock;
  StepConsole console{&clock};
  Program p{console, clock, 1};

  void press(const std::vector<int>& keys) {
    for (int k : keys) console.key(k);
  }
  // Compares six steps byte for byte and the rest only by their number. The ASSERT guards the
  // indexing below; when it fails it leaves this helper, not the calling test.
  void check_steps(const Picture& want) {
    ASSERT_EQ(22u, console.chunks.size());
    EXPECT_EQ(want.step0(), console.chunks[0]);
    EXPECT_EQ(want.step2(), console.chunks[2]);
    EXPECT_EQ(want.step6(), console.chunks[6]);
    EXPECT_EQ(want.step13(), console.chunks[13]);
    EXPECT_EQ(want.step16(), console.chunks[16]);
    EXPECT_EQ(want.step21(), console.chunks[21]);
  }
};

}  // namespace kiz
