// Screen primitives: every screen is built from these. They write code page
// 437 bytes and ANSI sequences straight to the console, in order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/program.h"
#include "terminal/cp437.h"

namespace kiz {

// printf into the console. Formats and literal texts are the program's own;
// put_text is for output that holds text read from a file or the keyboard.
void put(Program& p, const char* format, ...) __attribute__((format(printf, 2, 3)));
void put_text(Program& p, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ESC [0;<background>;<text>m ESC [2J
void clear_screen(Program& p);
// ESC [<line>;<column>H, no range check.
void move_cursor(Program& p, int16_t line, int16_t column);
// A single-line box on the edges of the rectangle; the inside is left alone.
void draw_frame(Program& p, int16_t top, int16_t left, int16_t bottom, int16_t right);
void draw_frame(Program& p, const ScreenFrame& frame);

// The colour conventions of highlighted text, each one formatted write.
// "\x1B[1;%dm%s\x1B[0;%dm"
void write_highlight(Program& p, std::string_view text);
// "\x1B[1;5;%dm%s\x1B[0;0;%dm"
void write_blinking(Program& p, std::string_view text);
// "\x1B[7;30m%s\x1B[0;%dm"
void write_reverse_prompt(Program& p, std::string_view text);
// "\x1B[0;%dm%s\x1B[0;%dm"
void write_plain(Program& p, std::string_view text);

// The program label and title, the notice line, as the head of every error
// message and help screen.
inline constexpr const char* kProgramLabel = "KIZ.EXE : ";
void print_banner(Program& p);

// "Merçi d'avoir utiliser  KIZ.EXE : " and "A Bientôt ....".
void show_farewell(Program& p);

// The message of a file that cannot be opened, with its name, alone (no
// clearing, no banner); then the run is finished, with status 1, which it
// returns.
inline constexpr const char* kCannotOpen = "Erreur : Impossible d'ouvrir le fichier";
// The start of the message of a file that could not be written, before its
// name and the cause.
inline constexpr const char* kCannotWrite = "Erreur : Impossible d'écrire le fichier"_cp;
[[nodiscard]] int refuse_to_open(Program& p, const std::string& name);
// The start of the message of a file whose read failed, before its name and
// the cause.
inline constexpr const char* kCannotRead = "Erreur : Impossible de lire le fichier";
// The message of a file whose read failed, with its name and the cause, alone
// like refuse_to_open's; then the run is finished with status 1, returned.
[[nodiscard]] int refuse_to_read(Program& p, const std::string& name, int error);

}  // namespace kiz
