#include "run/countdown.h"

#include <algorithm>

#include "core/linear.h"
#include "core/screen.h"
#include "run/attempt.h"
#include "run/teacher_file.h"
#include "run/test_view.h"
#include "terminal/cp437.h"

namespace kiz {

namespace {

int clock_second(Program& p) { return p.clock.local_time().tm_sec; }

// The last minute the graphic scale shows a block for (column 60).
constexpr int kScaleMinutes = 59;

// Takes one minute off the time left. False when none was left: the test is
// over, and nothing more is drawn.
[[nodiscard]] bool take_minute(Program& p) {
  if (p.run.minutes_left == 0) return false;
  --p.run.minutes_left;
  return true;
}

void wipe_warning(Program& p) {
  const ScreenFrame& f = p.settings.frame;
  move_cursor(p, f.bottom, static_cast<int16_t>(f.left + 40));
  p.console.write("─────────────────────────────────────"_cp);
  move_cursor(p, 24, 78);
  p.countdown.warning_shown = false;
}

void show_warning(Program& p) {
  const ScreenFrame& f = p.settings.frame;
  int16_t seconds = p.countdown.seconds_left;
  if (seconds >= 56 && seconds <= 59) {
    if (seconds == 59) p.console.write("\a");
    move_cursor(p, f.bottom, static_cast<int16_t>(f.left + 40));
    int fg = p.settings.text_colour;
    put(p, " \x1B[1;%dm%s\x1B[0;%dm ", fg, "Il vous reste 1 Minute seulement !!", fg);
    move_cursor(p, 24, 78);
    p.countdown.warning_shown = true;
  } else if (seconds == 55) {
    wipe_warning(p);
  }
}

// A login's extra time can take the minutes past 99: once they drop to two
// digits, a blank after the figures wipes what the third one left on the
// line ("99:590", "99 Minute(s))"). A run that never had three digits
// writes its figures as always.
const char* after_minutes(const Program& p) {
  return p.run.minutes > 100 && p.run.minutes_left < 100 ? " " : "";
}

void show_digital(Program& p) {
  int16_t row = static_cast<int16_t>(p.settings.frame.bottom + 1);
  move_cursor(p, row, 55);
  put(p, "%s", "Temps restant :");
  move_cursor(p, row, 72);
  put(p, "\x1B[0;%dm%.2i:%.2i\x1B[0;%dm%s", p.settings.counter_colour, p.run.minutes_left,
      p.countdown.seconds_left, p.settings.text_colour, after_minutes(p));
}

// Writes one glyph between two colour changes, as every piece of the bars is.
void put_glyph(Program& p, int colour, const char* glyph) {
  put(p, "\x1B[0;%dm%s\x1B[0;%dm", colour, glyph, p.settings.text_colour);
}

void show_graphic(Program& p, int16_t& bar_drawn) {
  int16_t minutes = p.run.minutes_left;
  int16_t seconds = p.countdown.seconds_left;
  int counter = p.settings.counter_colour;
  int text = p.settings.text_colour;
  if (bar_drawn == 0) {
    move_cursor(p, 1, 2);
    p.console.write("┌──┬────┬────┬────┬────┬────┬────┬────┬────┬────┬────┬────┐"_cp);
    move_cursor(p, 2, 2);
    p.console.write("1  5    10   15   20   25   30   35   40   45   50   55   60");
    move_cursor(p, 4, 2);
    p.console.write("┌───┬────┬────┬────┬────┬────┬────┬────┬────┬────┬────┬────┐"_cp);
    move_cursor(p, 5, 2);
    p.console.write("0   5    10   15   20   25   30   35   40   45   50   55   60");
  }
  move_cursor(p, 1, 65);
  put(p, "%.2i Minute(s)%s", minutes, after_minutes(p));
  move_cursor(p, 4, 65);
  put(p, "%.2i Seconde(s)", seconds);
  if (bar_drawn == 0 && minutes != 0) {
    // The scale ends at 60: a login given more time than that sees its
    // minutes in figures, the bar full until it comes back under the scale.
    for (int i = std::min<int>(minutes, kScaleMinutes); i >= 1; --i) {
      move_cursor(p, 1, static_cast<int16_t>(i + 1));
      put_glyph(p, counter, "▓"_cp);
    }
  }
  if (bar_drawn == 0) {
    bar_drawn = 1;
    for (int i = seconds; i >= 1; --i) {
      move_cursor(p, 4, static_cast<int16_t>(i + 1));
      put_glyph(p, counter, "░"_cp);
    }
  }
  // The block of the second being counted goes; the scale shows through.
  move_cursor(p, 4, static_cast<int16_t>(seconds + 1));
  if (seconds % 5 == 0 && seconds != 0) {
    put_glyph(p, text, "┬"_cp);
  } else if (seconds % 5 != 0 && seconds != 1) {
    put_glyph(p, text, "─"_cp);
  }
  if (seconds == 1) {
    put_glyph(p, text, "┌"_cp);
    bar_drawn = 0;
  }
}

// One change of the clock's seconds field: s is the new value. False when
// the time is up.
[[nodiscard]] bool tick(Program& p, int s, int16_t& bar_drawn) {
  Countdown& c = p.countdown;
  int64_t before = seconds_remaining(p);
  if (c.summary_mode) {
    // The candidate typed without a pass running; the gap is read on the
    // seconds field alone, so it counts modulo one minute.
    int gap = c.tick_second < s ? s - c.tick_second : s - c.tick_second + 60;
    if (gap > 1) {
      c.seconds_left = static_cast<int16_t>(c.seconds_left - (gap - 1));
      if (c.seconds_left < 0) {
        c.seconds_left = static_cast<int16_t>(c.seconds_left + 60);
        if (!take_minute(p)) return false;
      }
    }
  }
  // The teacher's five minutes show at this very second, the bar drawn
  // again for them; the teacher's end is the time's.
  if (look_for_teacher(p)) bar_drawn = 0;
  if (p.run.teacher.ended) return false;
  TestView& view = test_view(p);
  view.tick(p, bar_drawn);
  // A run blocked in the middle of a question (a stopped process, a frozen
  // machine) stops touching its attempt file: the teacher's view tells it.
  // A second lost to a busy machine still gets its touch.
  if (s / 10 != c.tick_second / 10) touch_attempt(p);
  --c.seconds_left;
  c.tick_second = static_cast<int16_t>(s);
  c.sampled = false;
  if (c.seconds_left < 0) {
    c.seconds_left = 59;
    bar_drawn = 0;
    if (!take_minute(p)) return false;
  }
  view.time_passed(p, before, seconds_remaining(p));
  return true;
}

}  // namespace

void FullScreenView::park(Program& p) { move_cursor(p, 24, 78); }

void FullScreenView::tick(Program& p, int16_t& bar_drawn) {
  if (p.run.minutes_left == 0) {
    show_warning(p);
  } else if (p.countdown.warning_shown) {
    wipe_warning(p);  // the teacher gave more time in the last minute
  }
  if (p.settings.digital_counter) {
    show_digital(p);
  } else {
    show_graphic(p, bar_drawn);
  }
}

std::optional<int> wait_key(Program& p) {
  Countdown& c = p.countdown;
  int16_t bar_drawn = 0;
  for (bool first = true;; first = false) {
    test_view(p).park(p);
    // Sleep until a key comes or the seconds field turns: one wake-up a
    // second when idle, and every change of the field is still seen. The
    // sleep comes after the cursor went back to its corner, so that the
    // terminal shows it there, and not after the digits of the last tick.
    if (!first) p.console.wait_for_key(p.clock.millis_to_next_second());
    // The key is looked at before the clock, so a key already waiting is
    // returned without the countdown moving.
    if (!c.summary_mode && p.console.key_waiting()) return p.console.read_key();
    int s = clock_second(p);
    if (s != c.last_second && !tick(p, s, bar_drawn)) return std::nullopt;
    if (!c.sampled) {
      c.last_second = static_cast<int16_t>(clock_second(p));
      c.sampled = true;
    }
    if (c.summary_mode) return kNoKey;
  }
}

}  // namespace kiz
