#include "core/linear.h"

#include <algorithm>
#include <string>

namespace kiz {

namespace {

// A window narrower than this is taken as this wide: a line of a few
// letters a row helps nobody.
constexpr int kNarrowest = 20;

void end_prompt(Program& p) {
  if (!p.run.prompt_open) return;
  p.console.write("\r\n");
  p.run.prompt_open = false;
}

}  // namespace

std::string wrapped(std::string_view text, int width) {
  std::size_t most = static_cast<std::size_t>(std::max(width, kNarrowest) - 1);
  std::string out;
  std::string line;
  auto end_line = [&] {
    if (!out.empty()) out += "\r\n";
    out += line;
    line.clear();
  };
  std::size_t at = 0;
  bool any = false;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(at, end - at);
    at = end;
    if (word.empty()) break;
    any = true;
    while (word.size() > most) {
      if (!line.empty()) end_line();
      line = std::string(word.substr(0, most));
      end_line();
      word.remove_prefix(most);
    }
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() > most) end_line();
    if (!line.empty()) line.push_back(' ');
    line += word;
  }
  if (!line.empty() || !any) end_line();
  // A prompt keeps its last blank: what is typed does not stick to it.
  if (!text.empty() && text.back() == ' ' && !out.empty() && out.back() != ' ' &&
      out.size() - out.rfind('\n') <= most)
    out.push_back(' ');
  return out;
}

// The wrapped lines one by one: the text is written as text, whose control
// characters a terminal would act on, and the line ends as line ends.
void write_wrapped(Program& p, std::string_view text) {
  std::string lines = wrapped(text, p.console.window_columns());
  std::size_t at = 0;
  for (std::size_t end; (end = lines.find("\r\n", at)) != std::string::npos; at = end + 2) {
    p.console.write_text(lines.substr(at, end - at));
    p.console.write("\r\n");
  }
  p.console.write_text(lines.substr(at));
}

void say(Program& p, std::string_view text) {
  end_prompt(p);
  write_wrapped(p, text);
  p.console.write("\r\n");
}

void ask(Program& p, std::string_view text) {
  end_prompt(p);
  p.run.prompt = std::string(text);
  write_wrapped(p, text);
  p.run.prompt_open = true;
}

void say_between(Program& p, std::string_view text) {
  bool open = p.run.prompt_open;
  say(p, text);
  if (open) ask(p, std::string(p.run.prompt));
}

std::string time_in_words(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  int64_t minutes = seconds / 60;
  int64_t rest = seconds % 60;
  auto unit = [](int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n > 1 ? many : one);
  };
  if (minutes == 0) return unit(rest, "seconde", "secondes");
  std::string words = unit(minutes, "minute", "minutes");
  // Appended piece by piece: GCC 12 at -O3 takes a literal before a
  // temporary string for an overlapping copy.
  if (rest != 0) words.append(" ").append(unit(rest, "seconde", "secondes"));
  return words;
}

int64_t seconds_remaining(const Program& p) {
  return int64_t{p.run.minutes_left} * 60 + p.countdown.seconds_left + 1;
}

}  // namespace kiz
