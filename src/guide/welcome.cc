/*
 * Draws the full-screen page shown before the first question and waits there for a key.
 * show_welcome hands over to the linear version when that setting is on; otherwise it loops,
 * redrawing the page through draw_welcome before each key it reads, so the screen is whole again
 * after the tutorial. Only Enter and ESC end the loop, and the returned choice tells them apart.
 * The page's texts follow the configured frame, while the holiday box keeps fixed coordinates.
 */
#include "guide/welcome.h"

#include <ctime>

#include "core/screen.h"
#include "guide/linear_welcome.h"
#include "guide/tutorial.h"
#include "terminal/cp437.h"

namespace kiz {

namespace {

struct Holiday {
  int day;
  int month;
  const char* first_line;
  const char* second_line;
};

constexpr const char* kCheers = "A ta santé.   Hips..!!"_cp;

// No two rows share a date, so at most one box is drawn.
const Holiday kHolidays[] = {
    {1, 1, "Bonne Année  "_cp, kCheers},
    {31, 12, "Bon Réveillon"_cp, kCheers},
    {25, 12, "Joyeux Noël"_cp, kCheers},
    {1, 5, "Fête du Travail"_cp, "Journée de repos  ..!!"_cp},
};

void text_at(Program& p, int row, int column, const char* text) {
  move_cursor(p, static_cast<int16_t>(row), static_cast<int16_t>(column));
  put(p, "%s", text);
}

void draw_welcome(Program& p) {
  const ScreenFrame& f = p.settings.frame;
  const int T = f.top, L = f.left, B = f.bottom, R = f.right;
  clear_screen(p);
  // Has to come after the clearing, which would wipe the box.
  show_holiday_greeting(p);
  draw_frame(p, f);
  text_at(p, T, L + 55, " Test limité en Temps "_cp);
  text_at(p, T + 1, L + 2, " Bienvenue ...");
  // The teacher's title, on the blank row under the greeting, highlighted in
  // the test's text colour as the screens highlight.
  if (!p.settings.title.empty()) {
    move_cursor(p, static_cast<int16_t>(T + 2), static_cast<int16_t>(L + 2));
    int colour = p.settings.text_colour;
    put(p, " \x1B[1;%dm", colour);
    put_text(p, "%s", p.settings.title.c_str());
    // The 0 ends the bold but resets the colour too, so the colour is set again for the texts that
    // follow.
    put(p, "\x1B[0;%dm", colour);
  }
  text_at(p, T + 3, L + 2,
          " Ce test est destiné aux personnes habilitées. Le niveau de certaines"_cp);
  text_at(p, T + 4, L + 2, " questions est hautement spécialisé."_cp);
  move_cursor(p, static_cast<int16_t>(T + 6), static_cast<int16_t>(L + 2));
  // The minutes are shown plus one: 34 left reads as 35.
  put(p, "%s%d%s%d%s", " Ce test comprend ", p.run.question_count,
      " questions.   Le temps accordé est de "_cp, p.run.minutes_left + 1, " Minutes.");
  move_cursor(p, static_cast<int16_t>(T + 8), static_cast<int16_t>(L + 2));
  put(p, "%s%d %%.", " Vos bonnes réponses doivent être supérieures à "_cp,
      p.settings.pass_percent);
  text_at(p, B - 1, L + 2, " Bonne Chance.");
  text_at(p, B + 2, L + 8, "... Appuyer sur Entrée pour commencer ...    ou ESC pour Abandon."_cp);
  move_cursor(p, static_cast<int16_t>(B), static_cast<int16_t>(R - 30));
  int fg = p.settings.text_colour;
  // A braille display cannot show a blink: the hint is bold alone there.
  if (p.settings.braille) {
    put(p, " \x1B[1;%dm%s\x1B[0;%dm ", fg, "Appuyer E pour explication", fg);
  } else {
    put(p, " \x1B[1;5;%dm%s\x1B[0;0;%dm ", fg, "Appuyer E pour explication", fg);
  }
}

}  // namespace

WelcomeChoice show_welcome(Program& p) {
  if (p.settings.linear) return show_linear_welcome(p);
  for (;;) {
    draw_welcome(p);
    // The up arrow comes as two codes, 0 then 72, but is read as one key, so it causes one redraw.
    switch (read_whole_key(p.console)) {
      case 'E':
      case 'e':
        run_tutorial(p);
        break;
      case kKeyEnter:
        clear_screen(p);
        return WelcomeChoice::kStart;
      case kKeyEscape:
        return WelcomeChoice::kAbandon;
      default:
        break;
    }
  }
}

void show_holiday_greeting(Program& p) {
  std::tm now = p.clock.local_time();
  int fg = p.settings.text_colour;
  for (const Holiday& h : kHolidays) {
    // tm_mon counts from 0: December is 11, and 11 + 1 matches the table's 12.
    if (now.tm_mday != h.day || now.tm_mon + 1 != h.month) continue;
    draw_frame(p, 1, 55, 4, 80);
    move_cursor(p, 2, 57);
    put(p, " \x1B[1;%dm%s\x1B[0;%dm", fg, h.first_line, fg);
    move_cursor(p, 3, 57);
    put(p, " \x1B[1;%dm%s\x1B[0;%dm", fg, h.second_line, fg);
  }
}

}  // namespace kiz
