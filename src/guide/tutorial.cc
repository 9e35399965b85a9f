/*
 * Plays a fixed lesson of annotated screens, each drawn and then held until its key comes.
 * script() builds the table of steps; play_step hands a step's items to draw_item, which turns
 * their places into rows and columns from p.settings.frame, and write_form sends the text with its
 * colours. Many steps draw over what the step before left on the screen, so they must run in
 * order. run_tutorial narrows the frame through TutorialFrame and plays the notice;
 * play_tutorial_script plays the rest in whatever frame is set. In linear mode tell_the_keys
 * speaks instead and nothing is drawn.
 */
#include "guide/tutorial.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/screen.h"
#include "guide/linear_welcome.h"
#include "terminal/cp437.h"

namespace kiz {

namespace {

// The script is a table: each step is a list of items drawn in order, then
// the key it waits for. Places follow the tutorial's frame or stay fixed on
// the 80x25 screen; the walker below resolves them once the frame is set.

enum class Base : uint8_t { kSame, kScreen, kTop, kBottom, kLeft, kRight };

// A row or column as an edge and a distance from it. The default, kSame with offset 0, means the
// item's own start, which is how an item without a last place stays one cell long.
struct Place {
  Base base = Base::kSame;
  int16_t offset = 0;
};

constexpr Place at(int n) { return {Base::kScreen, static_cast<int16_t>(n)}; }
constexpr Place top(int n = 0) { return {Base::kTop, static_cast<int16_t>(n)}; }
constexpr Place bottom(int n = 0) { return {Base::kBottom, static_cast<int16_t>(n)}; }
constexpr Place left(int n = 0) { return {Base::kLeft, static_cast<int16_t>(n)}; }
// Offsets grow to the right and down, so places inside the frame are negative from the right or
// bottom edge: right(-22) with the edge at 60 is column 38.
constexpr Place right(int n = 0) { return {Base::kRight, static_cast<int16_t>(n)}; }

// The text forms have their case in write_form, the whole drawings in draw_item; a new form needs
// one in the right switch.
enum class Form : uint8_t {
  kBare,                 // the text alone
  kHighlight,            // ESC[1;fg m text ESC[0;fg m
  kSpacedHighlight,      // as highlight, a blank inside the bold run first
  kLeadHighlight,        // a blank, then as highlight
  kBlinking,             // ESC[1;5;fg m text ESC[0;0;fg m
  kReversePrompt,        // ESC[7;30m text ESC[0;fg m
  kSpacedReversePrompt,  // as reverse prompt, a blank first
  // Lines with a format of their own, named by the arguments they take.
  kOwnText,
  // In the own forms the name gives the order of the arguments: Text stands for a %s, Fg for a %d
  // that takes the text colour. The compiler does not check the table's formats, so their
  // placeholders have to be matched to the form by hand.
  kOwnTextFg,
  kOwnFgFg,
  kOwnFgTextFg,
  kOwnFgFgTextFg,
  // Whole drawings.
  kClearAndFrame,   // clear_screen, then the tutorial's frame
  kBox,             // draw_frame from (row, column) to (last_row, last_column)
  kSampleQuestion,  // the sample question screen
};

// One item. A text whose last_row or last_column is set is written once per
// cell of that run, each with its own cursor move.
struct Item {
  Place row;
  Place column;
  Form form = Form::kBare;
  // Just the pointer is kept, so the characters must live as long as the script, which is static.
  const char* text = "";
  const char* format = nullptr;
  Place last_row;
  Place last_column;
};

enum class Wait : uint8_t {
  kAnyKeyOrEscape,  // the opening notice: ESC skips the script
  kEnter,
  kEnterElseRedraw,  // any other key draws the step again
  kLetterD,
  kLetterB,
  kEscape,
};

struct Step {
  std::vector<Item> items;
  Wait wait;
};

using Items = std::vector<Item>;

// These helpers fill Item by position, so a field moved or added in Item changes the meaning of
// each list here.
Item text(Place row, Place column, Form form, const char* t) {
  return {row, column, form, t, nullptr, {}, {}};
}
Item own(Place row, Place column, Form form, const char* format, const char* t = "") {
  return {row, column, form, t, format, {}, {}};
}
// Repeats t along one row. The end column comes third here, while down() takes its end row second,
// right after the start row.
Item across(Place row, Place column, Place last_column, Form form, const char* t) {
  return {row, column, form, t, nullptr, {}, last_column};
}
Item down(Place row, Place last_row, Place column, Form form, const char* t) {
  return {row, column, form, t, nullptr, last_row, {}};
}
Item box(Place t, Place l, Place b, Place r) { return {t, l, Form::kBox, "", nullptr, b, r}; }
Item clear_and_frame() { return {{}, {}, Form::kClearAndFrame, "", nullptr, {}, {}}; }
Item sample_question() { return {{}, {}, Form::kSampleQuestion, "", nullptr, {}, {}}; }

// Copies the parts one after another. Their order is the drawing order, so a part that clears the
// screen has to come first.
Items cat(std::initializer_list<Items> parts) {
  Items all;
  for (const Items& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const char* const kHeading = "Simulation d'un écran durant le test   (Tutorial)."_cp;
const char* const kQuestion = "  Quel est le plus proche satellite de la Terre ?"_cp;
const char* const kEnterPrompt = " Appuyer sur Entrée "_cp;
const char* const kAnswers[5] = {"  A)  Jupiter."_cp, "  B)  Lune."_cp, "  C)  Mars"_cp,
                                 "  D)  Mercure."_cp, "  E)  Etoile du Soleil."_cp};
// A letter box with its choice marks, as the question screen shows it.
// clang-format off
const char* const kMarkedB = "\x10" "B\x11"_cp;
// The literal is split after \x10 because B and D are hexadecimal digits and would otherwise be
// read as part of the escape. The three cells fill a letter box from side to side, and step 11
// removes the marks by writing " D " over them.
const char* const kMarkedD = "\x10" "D\x11"_cp;
// clang-format on
const char* const kLetters[5] = {"A"_cp, "B"_cp, "C"_cp, "D"_cp, "E"_cp};

// A fixed time, not a running clock. The text is 21 cells long, so from right(-22) it ends at
// right(-2), and the arrow of step 6 starts in the next cell.
Item counter() {
  return own(bottom(1), right(-22), Form::kOwnText, "%s 12:43"_cp, "Temps restant :"_cp);
}

// The places are the same whatever the form, so writing the answers bare in step 6 takes away the
// blinking of step 5.
Items answers(Form form) {
  Items items;
  for (int k = 0; k < 5; ++k) items.push_back(text(top(5 + k), left(2), form, kAnswers[k]));
  return items;
}

Items letters(Form form) {
  Items items;
  // Boxes are five cells wide and start seven apart, so the letter falls on the middle cell: for B
  // (k = 1) the box spans left + 7 to left + 11 and the letter is at left + 9.
  for (int k = 0; k < 5; ++k) items.push_back(text(bottom(2), left(2 + 7 * k), form, kLetters[k]));
  return items;
}

Items sample_question_items() {
  Items items = {clear_and_frame(), text(at(1), at(15), Form::kLeadHighlight, kHeading),
                 text(top(), left(5), Form::kBare, " Question No 33 "_cp),
                 text(top(3), left(2), Form::kBare, kQuestion)};
  items = cat({items, answers(Form::kBare), {counter()}});
  for (int k = 0; k < 5; ++k)
    items.push_back(box(bottom(1), left(7 * k), bottom(3), left(7 * k + 4)));
  return cat({items, letters(Form::kBare)});
}

// The constructor is not explicit, so comment_box can be given bare strings, which take the spaced
// highlight. A pair in braces, such as the blank lines with kHighlight, picks another form.
struct Line {
  // A default line is one blank and up to 24 cells of text: from right(-4) with the edge at 60 it
  // runs from column 56 to column 80, the last on the screen.
  Line(const char* t, Form f = Form::kSpacedHighlight) : text(t), form(f) {}
  const char* text;
  Form form;
};

// The comment box stands on the frame's lower right corner: no right side,
// no bottom line; its lines start on row B-2.
Items comment_box(std::initializer_list<Line> lines) {
  // The side runs from bottom - 2 to bottom + 5, which gives room for eight lines. With the bottom
  // at 19 the eighth is on row 24, where a prompt at column 58 would overlap it; the steps with
  // eight lines have their prompt at column 35.
  Items items = {text(bottom(-3), right(-5), Form::kBare, "┌─────────────────────────"_cp),
                 down(bottom(-2), bottom(5), right(-5), Form::kBare, "│"_cp)};
  int row = -2;
  for (const Line& line : lines)
    items.push_back(text(bottom(row++), right(-4), line.form, line.text));
  return items;
}

// The review box of the sample summary, on fixed rows first..last.
Items review_box(int first, int last, std::initializer_list<const char*> lines) {
  // The lines fill the rows between the two borders, so last - first - 1 of them fit:
  // review_box(1, 8) holds six, on rows 2 to 7. The rows are fixed, but the columns follow the
  // frame's right edge.
  Items items = {text(at(first), right(-5), Form::kBare, "┌─────────────────────────"_cp),
                 down(at(first + 1), at(last - 1), right(-5), Form::kBare, "│"_cp),
                 text(at(last), right(-5), Form::kBare, "└─────────────────────────"_cp)};
  int row = first + 1;
  for (const char* line : lines)
    items.push_back(text(at(row++), right(-4), Form::kHighlight, line));
  return items;
}

// Where a step does not clear the screen, its prompt has to start at the old one's column and be
// at least as long to cover it: step 11 writes 20 cells over the 20 of step 10.
Item prompt(int column, Form form, const char* t) { return text(at(24), at(column), form, t); }

// Built on the first call and kept. Its places are still unresolved, so one table serves whatever
// frame is set when a step is drawn. run_tutorial plays step 0 apart from the rest, so the notice
// has to stay first.
const std::vector<Step>& script() {
  using F = Form;
  // Steps 3 to 8 draw over the sample screen of step 2. From step 4 on, each sets the part that
  // blinked before back to plain text and lights up the next, so a text or place changed in one
  // step has to be changed in the step after it too.
  static const std::vector<Step> steps = {
      // 0: the opening notice.
      {{clear_and_frame(),
        text(top(2), left(2), F::kBare, "  *****  Ici commence l'explication de ce test *****"_cp),
        text(top(4), left(2), F::kBare, "  Soyez attentif à chaque commentaire dans les écrans"_cp),
        text(top(5), left(2), F::kBare, "  suivants. Ces commentaires vous permettent de com-"_cp),
        text(top(6), left(2), F::kBare, "  prendre parfaitement l'utilisation de ce programme"_cp),
        text(top(7), left(2), F::kBare, "  de test."_cp),
        text(bottom(-1), left(2), F::kBare, "    Appuyer une touche pour continuer  ou ESC."_cp)},
       Wait::kAnyKeyOrEscape},
      // 1: what the script is about.
      {{clear_and_frame(), text(at(1), at(15), F::kLeadHighlight, kHeading),
        text(top(2), left(2), F::kBare, "  L'écran suivant simule un écran durant le test."_cp),
        text(top(4), left(2), F::kBare, "  Les commentaires seront faits au fur et à mesure."_cp),
        text(top(6), left(2), F::kBare, "  Après chaque commentaire une pause est faite, et"_cp),
        text(top(7), left(2), F::kBare, "  il vous sera demandé d'appuyer une touche soit"_cp),
        text(top(8), left(2), F::kBare, "  quelconque, soit particulière pour continuer."_cp),
        text(bottom(-1), left(2), F::kBare, "    Appuyer sur Entrée pour continuer."_cp)},
       Wait::kEnter},
      // 2: the sample screen.
      {{sample_question(),
        text(at(23), at(3), F::kBare, " Touche ESC pour Activer/Désactiver Pointeur Question"_cp),
        prompt(58, F::kReversePrompt, kEnterPrompt)},
       Wait::kEnterElseRedraw},
      // 3: the question number.
      {{text(top(), left(18), F::kBlinking, "33"_cp),
        text(top(-2), left(19), F::kHighlight, "┌"_cp),
        text(top(-1), left(19), F::kHighlight, "\x19"_cp),
        across(top(-2), left(20), left(34), F::kHighlight, "─"_cp),
        text(top(-2), left(35), F::kHighlight, " No de la Question en Cours"_cp)},
       Wait::kEnter},
      // 4: the question.
      {{text(top(), left(18), F::kBare, "33"_cp), text(top(3), left(2), F::kBlinking, kQuestion),
        across(top(3), left(52), left(61), F::kHighlight, "─"_cp),
        text(top(3), left(62), F::kHighlight, "> Question posée"_cp),
        prompt(58, F::kReversePrompt, kEnterPrompt)},
       Wait::kEnter},
      // 5: the answers.
      {cat({{text(top(3), left(2), F::kBare, kQuestion)},
            answers(F::kBlinking),
            {text(top(5), left(26), F::kHighlight, "\\\\"_cp),
             text(top(6), left(27), F::kHighlight, "\\\\"_cp),
             own(top(7), left(29), F::kOwnFgTextFg,
                 "\x1B[1;%dm>────────────────────────────────> %s\x1B[0;%dm"_cp,
                 "Réponses possi-"_cp),
             text(top(8), left(27), F::kHighlight, "//"_cp),
             text(top(9), left(26), F::kHighlight, "//"_cp),
             own(top(8), left(29), F::kOwnFgTextFg,
                 "                              │    \x1B[1;%dm%s\x1B[0;%dm"_cp,
                 "bles: Ici 5 ré-"_cp),
             own(top(9), left(29), F::kOwnFgTextFg,
                 "                              │    \x1B[1;%dm%s\x1B[0;%dm"_cp,
                 "ponses soit: A,"_cp),
             own(top(10), left(29), F::kOwnFgTextFg,
                 "                              │    \x1B[1;%dm%s\x1B[0;%dm"_cp,
                 "B,C,D ou E."_cp)}}),
       Wait::kEnter},
      // 6: the time counter. The arrow's head is the byte 0x1B, the left
      // arrow of the code page.
      {cat({answers(F::kBare),
            {own(bottom(1), right(-22), F::kOwnFgFg,
                 "\x1B[1;5;%dmTemps restant : 12:43\x1B[0;0;%dm"_cp),
             own(bottom(1), right(-1), F::kOwnFgFg, "\x1B[1;%dm\x1B───┘\x1B[0;%dm"_cp),
             text(bottom(), right(2), F::kHighlight, "│"_cp),
             text(bottom(-1), right(2), F::kHighlight, "│"_cp),
             text(bottom(-2), right(2), F::kHighlight, "┌> Temps restant."_cp)}}),
       Wait::kEnter},
      // 7: the answer keys.
      {cat({{counter()},
            letters(F::kBlinking),
            {own(bottom(2), left(33), F::kOwnFgFgTextFg,
                 "\x1B[1;%dm─────────────────────────────> \x1B[1;%dm%s\x1B[0;%dm"_cp,
                 "Choix  possible"_cp),
             own(bottom(3), right(-26), F::kOwnFgTextFg,
                 "                               \x1B[1;%dm%s\x1B[0;%dm"_cp,
                 "pour la réponse."_cp)}}),
       Wait::kEnter},
      // 8: the doubt key.
      {cat({letters(F::kBare),
            {own(at(23), at(3), F::kOwnFgTextFg, " \x1B[1;5;%dm%s\x1B[0;0;%dm"_cp,
                 "Touche ESC pour pointer une question difficile     "_cp),
             own(bottom(4), right(-5), F::kOwnFgTextFg, "\x1B[1;%dm─────> %s\x1B[0;%dm"_cp,
                 "Voir écran suivant."_cp)}}),
       Wait::kEnter},
      // 9: choosing D.
      {cat({{sample_question()},
            comment_box({"Nous supposons  que vous"_cp,
                         "choisissiez  la lettre D"_cp,
                         "comme bonne réponse."_cp,
                         {"                  "_cp, F::kHighlight}}),
            {prompt(58, F::kSpacedReversePrompt, "Appuyer sur lettre D"_cp)}}),
       Wait::kLetterD},
      // 10: changing the answer.
      {cat({{sample_question(), text(bottom(2), left(22), F::kBlinking, kMarkedD)},
            comment_box({"Vous pensez que votre ré"_cp,
                         "ponse D n'est pas la bon"_cp,
                         "ne.                     "_cp,
                         "Vous choisissez donc une"_cp,
                         "autre lettre.           "_cp,
                         {"                  "_cp, F::kHighlight},
                         "Ici choisissez B."_cp}),
            {prompt(58, F::kSpacedReversePrompt, "Choisissez Lettre B"_cp)}}),
       Wait::kLetterB},
      // 11: B chosen.
      {{text(bottom(2), left(22), F::kBare, " D "_cp),
        text(bottom(2), left(8), F::kBlinking, kMarkedB),
        prompt(58, F::kReversePrompt, kEnterPrompt)},
       Wait::kEnter},
      // 12: marking the question.
      {cat({{sample_question(), text(bottom(2), left(8), F::kBare, kMarkedB)},
            comment_box({"Mais vous n'êtes pas cer"_cp, "tain  de  votre nouvelle"_cp,
                         "réponse.Il faut donc mar"_cp, "quer cette question avec"_cp,
                         "la touche ESC.          "_cp, "Ainsi, cette question se"_cp,
                         "ra notée par <─ dans le "_cp, "tableau des résultats.  "_cp}),
            {prompt(35, F::kSpacedReversePrompt, "Tapez touche ESC "_cp)}}),
       Wait::kEscape},
      // 13: the mark on the top border.
      {cat({{sample_question(), text(top(), left(2), F::kBlinking, "\x10\x10\x10"_cp),
             text(bottom(2), left(8), F::kBare, kMarkedB)},
            comment_box({"Vous venez de marquez vo"_cp,
                         "tre  question.Si vous dé"_cp,
                         "cidez d'ôter le marquage"_cp,
                         "'\x10\x10\x10', vous devez à nou-"_cp,
                         "veau  pressez  la touche"_cp,
                         "ESC.                    "_cp,
                         "                        "_cp,
                         {"                         "_cp, F::kHighlight}}),
            {own(at(24), at(35), F::kOwnTextFg, "\x1B[7;30m %s \x1B[0;%dm"_cp,
                 "Tapez touche ESC "_cp)}}),
       Wait::kEscape},
      // 14: the mark removed.
      {{text(top(), left(2), F::kBare, "───"_cp), prompt(35, F::kReversePrompt, kEnterPrompt)},
       Wait::kEnter},
      // 15: the question screen concluded.
      {cat({{sample_question()},
            comment_box({"Vous venez donc de jugez"_cp, "que votre réponse était "_cp,
                         "bonne. Nous allons consi"_cp, "dérez que vous hésiterez"_cp,
                         "à  la question  suivante"_cp, "durant le test.         "_cp,
                         "Ces différences apparaî-"_cp, "tront dans les résultats"_cp}),
            {prompt(35, F::kReversePrompt, kEnterPrompt)}}),
       Wait::kEnter},
      // 16: the sample summary.
      {[] {
         // A lambda called on the spot, because the loops that place the dividers and entries do
         // not fit in a braced list.
         Items items = {clear_and_frame(),
                        text(top(-1), left(20), F::kBare, "Tapez Enter pour Fin du Test"_cp)};
         for (int column = 10; column <= 50; column += 10) {
           items.push_back(text(top(), left(column), F::kBare, "┬"_cp));
           items.push_back(down(top(1), bottom(-1), left(column), F::kBare, "│"_cp));
           items.push_back(text(bottom(), left(column), F::kBare, "┴"_cp));
         }
         // Steps 18 and 19 blink the marks of entries 2 and 5 by place. "2) C <-" starts at left +
         // 2, so its arrow is at left + 7 on row top + 2; moving or reordering the entries means
         // changing those steps as well.
         const char* entries[8] = {"1) B"_cp,   "2) C <-"_cp, "3) C"_cp,    "4) A"_cp,
                                   "5)   *"_cp, "6) C"_cp,    "7) C <-"_cp, "8) A"_cp};
         for (int k = 0; k < 8; ++k)
           items.push_back(text(top(1 + k), left(2), F::kBare, entries[k]));
         // Step 20 blinks the word Enter at fixed row 23, column 17. With the frame's bottom at 19
         // and left at 1 this line puts it there: the text starts at column 11 and the word is six
         // cells in.
         items.push_back(text(bottom(4), left(10), F::kBare, "Tapez Enter pour Fin du Test"_cp));
         items.push_back(
             text(bottom(5), left(10), F::kBare, "ou le No de la question à revoir: "_cp));
         items.push_back(prompt(58, F::kReversePrompt, kEnterPrompt));
         return items;
       }(),
       Wait::kEnter},
      // 17: the table.
      {cat({review_box(1, 8,
                       {"Ici figure le tableau ré-"_cp, "capitulatif de  vos répon"_cp,
                        "ses. Certaines  réponses "_cp, "dans ce  tableau  compor-"_cp,
                        "tent des flags,expliqués"_cp, "ci-après."_cp}),
            {prompt(58, F::kReversePrompt, kEnterPrompt)}}),
       Wait::kEnter},
      // 18: the doubt mark.
      {cat({{text(top(2), left(7), F::kBlinking, "<─"_cp),
             across(top(2), left(10), left(23), F::kHighlight, "─"_cp),
             text(top(2), left(24), F::kHighlight, "┐"_cp),
             down(top(3), top(6), left(24), F::kHighlight, "│"_cp),
             own(top(7), left(24), F::kOwnFgFg,
                 "\x1B[1;%dm└────────────────────────────>\x1B[0;%dm"_cp)},
            review_box(9, 16,
                       {"La flèche <- signifie que"_cp, "cette question a été mar-"_cp,
                        "quée durant le test. Ceci"_cp, "permet de visualiser rapi"_cp,
                        "dement les réponses dont "_cp, "vous n'êtes pas sûr."_cp}),
            {prompt(58, F::kReversePrompt, kEnterPrompt)}}),
       Wait::kEnter},
      // 19: the no-answer mark.
      {cat({{text(top(2), left(7), F::kBare, "<─"_cp), text(top(5), left(7), F::kBlinking, "*"_cp),
             across(top(5), left(10), left(14), F::kHighlight, "─"_cp),
             text(top(5), left(15), F::kHighlight, "┐"_cp),
             down(top(6), top(12), left(15), F::kHighlight, "│"_cp),
             own(top(13), left(15), F::kOwnFgFg,
                 "\x1B[1;%dm└─────────────────────────────────────>\x1B[0;%dm"_cp)},
            review_box(17, 21,
                       {"Le caractère  *  signifie"_cp, "qu'il n'y a pas eu de ré-"_cp,
                        "ponse à cette  question."_cp}),
            {prompt(58, F::kReversePrompt, kEnterPrompt)}}),
       Wait::kEnter},
      // 20: ending the review.
      {{text(top(5), left(7), F::kBare, "*"_cp), text(at(23), at(17), F::kBlinking, "Enter"_cp),
        text(at(22), at(19), F::kHighlight, "\x19"_cp),
        text(at(21), at(19), F::kHighlight, "┌──────>"_cp), box(at(19), at(27), at(22), at(54)),
        text(at(20), at(28), F::kHighlight, "Pressez Entrée pour Fin du"_cp),
        text(at(21), at(28), F::kHighlight, "test, ou un No à revoir.  "_cp),
        prompt(58, F::kReversePrompt, kEnterPrompt)},
       Wait::kEnter},
      // 21: the final score.
      {cat({{clear_and_frame(),
             text(top(5), left(5), F::kBare, "Votre Score est de 76 % de bonnes réponses."_cp)},
            review_box(9, 12, {"Ici est affiché votre"_cp, "Score final."_cp}),
            {prompt(58, F::kReversePrompt, kEnterPrompt)}}),
       Wait::kEnter},
  };
  return steps;
}

const Items& sample_question_screen() {
  static const Items items = sample_question_items();
  return items;
}

// Uses the frame as it is at the time of drawing, so the same item moves when the frame does.
// first stands in for a place that was left out: for {} with first at top(3) and the top at 5, the
// result is 8.
int16_t resolve(const Program& p, Place place, Place first) {
  const ScreenFrame& f = p.settings.frame;
  if (place.base == Base::kSame) place = first;
  int base = 0;
  switch (place.base) {
    case Base::kSame:
    case Base::kScreen:
      base = 0;
      break;
    case Base::kTop:
      base = f.top;
      break;
    case Base::kBottom:
      base = f.bottom;
      break;
    case Base::kLeft:
      base = f.left;
      break;
    case Base::kRight:
      base = f.right;
      break;
  }
  return static_cast<int16_t>(base + place.offset);
}

// Writes at the cursor that draw_item has just placed. The sequences spelled out here end by
// returning to the text colour: with colour 33, a spaced highlight is ESC[1;33m, a blank, the
// text, then ESC[0;33m.
void write_form(Program& p, const Item& item) {
  const int fg = p.settings.text_colour;
  const char* t = item.text;
  switch (item.form) {
    case Form::kBare:
      // Goes to the console as it is, not through put, so a percent sign stays plain text, as in
      // the "76 %" of step 21.
      p.console.write(t);
      break;
    case Form::kHighlight:
      write_highlight(p, t);
      break;
    case Form::kSpacedHighlight:
      put(p, "\x1B[1;%dm %s\x1B[0;%dm", fg, t, fg);
      break;
    case Form::kLeadHighlight:
      put(p, " \x1B[1;%dm%s\x1B[0;%dm", fg, t, fg);
      break;
    case Form::kBlinking:
      write_blinking(p, t);
      break;
    case Form::kReversePrompt:
      write_reverse_prompt(p, t);
      break;
    case Form::kSpacedReversePrompt:
      put(p, "\x1B[7;30m %s\x1B[0;%dm", t, fg);
      break;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    case Form::kOwnText:
      put(p, item.format, t);
      break;
    case Form::kOwnTextFg:
      put(p, item.format, t, fg);
      break;
    case Form::kOwnFgFg:
      put(p, item.format, fg, fg);
      break;
    case Form::kOwnFgTextFg:
      put(p, item.format, fg, t, fg);
      break;
    case Form::kOwnFgFgTextFg:
      put(p, item.format, fg, fg, t, fg);
      break;
#pragma GCC diagnostic pop
    case Form::kClearAndFrame:
    case Form::kBox:
    case Form::kSampleQuestion:
      break;
  }
}

void draw_items(Program& p, const Items& items);

void draw_item(Program& p, const Item& item) {
  switch (item.form) {
    case Form::kClearAndFrame:
      clear_screen(p);
      draw_frame(p, p.settings.frame);
      return;
    case Form::kSampleQuestion:
      draw_items(p, sample_question_screen());
      return;
    case Form::kBox:
      draw_frame(p, resolve(p, item.row, {}), resolve(p, item.column, {}),
                 resolve(p, item.last_row, item.row), resolve(p, item.last_column, item.column));
      return;
    default:
      break;
  }
  const int first_row = resolve(p, item.row, {});
  const int first_column = resolve(p, item.column, {});
  const int last_row = resolve(p, item.last_row, item.row);
  const int last_column = resolve(p, item.last_column, item.column);
  // Both ends are included, so an item without last places is written once, and a last place
  // before the first writes nothing. In step 3 the line from left(20) to left(34) is 15 separate
  // writes.
  for (int row = first_row; row <= last_row; ++row) {
    for (int column = first_column; column <= last_column; ++column) {
      // The cursor is moved for each cell because writing leaves it further along the row; a
      // vertical line would otherwise come out flat.
      move_cursor(p, static_cast<int16_t>(row), static_cast<int16_t>(column));
      write_form(p, item);
    }
  }
}

void draw_items(Program& p, const Items& items) {
  for (const Item& item : items) draw_item(p, item);
}

// One key as the candidate pressed it: a key without a character comes as
// kKeyExtended and its scan code, which is read with it so that the scan
// code is never taken for a letter or for Enter.
int read_one_key(Program& p) {
  int key = read_whole_key(p.console);
  // -1 equals none of the keys a step asks for, so the later steps refuse an arrow key; on the
  // notice, where any key will do, it starts the script.
  return key == kKeyExtended ? -1 : key;
}

bool accepts(Wait wait, int key) {
  switch (wait) {
    case Wait::kAnyKeyOrEscape:
      // Escape is accepted too; run_tutorial tells it apart by the key that play_step returns.
      return true;
    case Wait::kEnter:
    case Wait::kEnterElseRedraw:
      return key == kKeyEnter;
    case Wait::kLetterD:
      return key == 'D' || key == 'd';
    case Wait::kLetterB:
      return key == 'B' || key == 'b';
    case Wait::kEscape:
      return key == kKeyEscape;
  }
  return false;
}

// Draws the step and waits for its key; returns that key.
int play_step(Program& p, const Step& step) {
  draw_items(p, step.items);
  for (;;) {
    int key = read_one_key(p);
    if (accepts(step.wait, key)) return key;
    // The whole list is drawn again, the clearing of the screen included. In the other steps a
    // wrong key leaves the screen as it is.
    if (step.wait == Wait::kEnterElseRedraw) draw_items(p, step.items);
  }
}

// Gives the comments their room on the right and, with the graphic counter,
// takes back the line it lowered the frame by; puts the frame back as it was
// however the tutorial is left.
class TutorialFrame {
 public:
  // saved_ is copied before the body changes the frame. With the graphic counter, rows 6 to 20 and
  // right edge 80 become rows 5 to 19 and edge 60; with the digital one the rows stay and just the
  // right edge moves.
  explicit TutorialFrame(Settings& s) : settings_(s), saved_(s.frame) {
    settings_.frame.right = static_cast<int16_t>(settings_.frame.right - 20);
    if (!settings_.digital_counter) {
      settings_.frame.top = static_cast<int16_t>(settings_.frame.top - 1);
      settings_.frame.bottom = static_cast<int16_t>(settings_.frame.bottom - 1);
    }
  }
  // Also runs when an exception leaves the tutorial, as when the input ends in the middle of a
  // step.
  ~TutorialFrame() { settings_.frame = saved_; }
  TutorialFrame(const TutorialFrame&) = delete;
  TutorialFrame& operator=(const TutorialFrame&) = delete;

 private:
  Settings& settings_;
  ScreenFrame saved_;
};

}  // namespace

void run_tutorial(Program& p) {
  if (p.settings.linear) return tell_the_keys(p);
  p.console.ensure_screen_size();
  // Has to exist before the first step and live until the return, since places are resolved while
  // drawing.
  TutorialFrame frame(p.settings);
  // Only here does Escape leave the tutorial; in the later steps it is either the key asked for or
  // a wrong one.
  if (play_step(p, script()[0]) == kKeyEscape) return;
  play_tutorial_script(p);
}

// Does not touch the frame, so a caller that wants room for the comments on the right has to
// narrow it first.
void play_tutorial_script(Program& p) {
  const std::vector<Step>& steps = script();
  // The returned key is dropped: play_step returns only with an accepted one, so each step leads
  // to the next.
  for (std::size_t k = 1; k < steps.size(); ++k) play_step(p, steps[k]);
}

void draw_sample_question(Program& p) { draw_items(p, sample_question_screen()); }

}  // namespace kiz
