// The lines of the linear mode (Settings::linear): what a screen reader
// speaks and a braille display shows, one line after another. Nothing is
// drawn at a place, nothing cleared, framed, coloured or made to blink: the
// text scrolls as a shell's does, wrapped at the window's width, and the
// cursor waits at the end of the last prompt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/program.h"

namespace kiz {

// Writes text (code page 437) as whole lines, wrapped between words at the
// window's width. An open prompt is ended first.
void say(Program& p, std::string_view text);

// Writes a prompt: wrapped as say() does, its last line left open with the
// cursor after it, where what the candidate types goes.
void ask(Program& p, std::string_view text);

// A line that comes while the candidate is at a prompt (the time, told by
// the countdown): said, then the prompt asked again, so that the cursor
// waits at its end as before.
void say_between(Program& p, std::string_view text);

// The lines text takes in a window of width columns, none wider than one
// column less, so that the cursor never waits past the edge.
std::string wrapped(std::string_view text, int width);

// "12 minutes 30 secondes", "1 minute", "30 secondes": a time in words,
// which a speech synthesizer reads as a time, where "01:58" reads as a time
// of day.
std::string time_in_words(int64_t seconds);

// What the countdown has left, in seconds: what it showed last, or the whole
// time before it first ticks.
int64_t seconds_remaining(const Program& p);

}  // namespace kiz
