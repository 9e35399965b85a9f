/*
 * Formats each message whole into one string, then hands it to the console in a single write; the
 * colour helpers, cursor moves and messages all go through that step. The frame mixes cursor moves
 * with direct writes of box characters, so what shows in a cell depends on drawing order. Colours
 * are read from the settings at each call, and the two refusals write their message before
 * finishing the run.
 */
#include "core/screen.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/exit.h"
#include "terminal/cp437.h"

namespace kiz {

namespace {

// Formats into 256 bytes on the stack, and a second time on the heap only when the text is longer.
// A va_list is spent by the first vsnprintf, so that call gets a copy and args stays fresh for the
// second. 255 characters fit beside the NUL; 256 take the long path. A formatting error gives an
// empty string.
std::string format_args(const char* format, va_list args) {
  char small[256];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, n);
  // One byte more than the text, for the NUL that vsnprintf writes; the resize then drops it.
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

void put(Program& p, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = format_args(format, args);
  va_end(args);
  p.console.write(s);
}

void put_text(Program& p, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = format_args(format, args);
  va_end(args);
  p.console.write_text(s);
}

void clear_screen(Program& p) {
  // The colours come before the erase, since many terminals fill the cleared screen with the
  // current background.
  put(p, "\x1B[0;%d;%dm\x1B[2J", p.settings.background_colour, p.settings.text_colour);
}

void move_cursor(Program& p, int16_t line, int16_t column) { put(p, "\x1B[%d;%dH", line, column); }

void draw_frame(Program& p, int16_t top, int16_t left, int16_t bottom, int16_t right) {
  const char* horizontal = "─"_cp;
  const char* vertical = "│"_cp;
  move_cursor(p, top, left);
  p.console.write("┌"_cp);
  move_cursor(p, top, right);
  p.console.write("┐"_cp);
  for (int column = left + 1; column <= right - 1; ++column) {
    move_cursor(p, top, static_cast<int16_t>(column));
    p.console.write(horizontal);
  }
  for (int line = top + 1; line <= bottom; ++line) {
    move_cursor(p, static_cast<int16_t>(line), left);
    p.console.write(vertical);
    move_cursor(p, static_cast<int16_t>(line), right);
    p.console.write(vertical);
  }
  move_cursor(p, bottom, left);
  p.console.write("└"_cp);
  move_cursor(p, bottom, right);
  p.console.write("┘"_cp);
  for (int column = left + 1; column <= right - 1; ++column) {
    move_cursor(p, bottom, static_cast<int16_t>(column));
    p.console.write(horizontal);
  }
}

void draw_frame(Program& p, const ScreenFrame& f) {
  draw_frame(p, f.top, f.left, f.bottom, f.right);
}

void write_highlight(Program& p, std::string_view text) {
  int fg = p.settings.text_colour;
  put(p, "\x1B[1;%dm%.*s\x1B[0;%dm", fg, static_cast<int>(text.size()), text.data(), fg);
}

void write_blinking(Program& p, std::string_view text) {
  int fg = p.settings.text_colour;
  put(p, "\x1B[1;5;%dm%.*s\x1B[0;0;%dm", fg, static_cast<int>(text.size()), text.data(), fg);
}

void write_reverse_prompt(Program& p, std::string_view text) {
  put(p, "\x1B[7;30m%.*s\x1B[0;%dm", static_cast<int>(text.size()), text.data(),
      p.settings.text_colour);
}

void write_plain(Program& p, std::string_view text) {
  int fg = p.settings.text_colour;
  put(p, "\x1B[0;%dm%.*s\x1B[0;%dm", fg, static_cast<int>(text.size()), text.data(), fg);
}

void print_banner(Program& p) {
  // The label already ends in a space, so the title follows two spaces.
  put(p, "\n %s %s", kProgramLabel, "Questionnaire à Réponses Aléatoires. v2.50"_cp);
  put(p, "\n %s\n", "Aide des options : kiz /A     Explication : kiz /E     Exemple : kiz /X");
}

int refuse_to_open(Program& p, const std::string& name) {
  // The name comes from the command line: written as text, never as controls.
  put_text(p, "\n%s %s\n\n", kCannotOpen, name.c_str());
  return finish_process(p, 1);
}

// The cause is passed in as a number, so no call made on the way here can change what is reported.
int refuse_to_read(Program& p, const std::string& name, int error) {
  put_text(p, "\n%s %s : %s\n\n", kCannotRead, name.c_str(), std::strerror(error));
  return finish_process(p, 1);
}

void show_farewell(Program& p) {
  put(p, "%s %s", "\n\n\nMerçi d'avoir utiliser "_cp, kProgramLabel);
  put(p, "%s", "\nA Bientôt ....\n\n"_cp);
}

}  // namespace kiz
