#include "run/question_order.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>

namespace kiz {

namespace {

// The most questions a test holds, as the driver takes them.
constexpr int16_t kMostQuestions = 70;

// A full mix of the seed's bits, so that the order's generator starts
// nowhere near the answers' own.
uint32_t mixed(uint32_t x) {
  x ^= 0x9E3779B9u;
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

}  // namespace

std::vector<int16_t> draw_question_order(const Settings& s, uint32_t seed, int16_t count) {
  bool drawing = s.drawn_questions > 0 && s.drawn_questions < count;
  if ((!s.random_question_order && !drawing) || count < 1) return {};
  std::vector<int16_t> order(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), int16_t{1});
  Random draws;
  draws.seed(mixed(seed));
  // Fisher and Yates, each place from the ones not yet taken; 15 bits a
  // draw are many more than the 70 questions a test can have.
  for (std::size_t k = order.size() - 1; k > 0; --k) {
    std::size_t pick = static_cast<std::size_t>(draws.next()) % (k + 1);
    std::swap(order[k], order[pick]);
  }
  // The questions drawn are the first ones of the shuffle; without an order
  // of its own the attempt shows them as the file has them.
  if (drawing) {
    order.resize(static_cast<std::size_t>(s.drawn_questions));
    if (!s.random_question_order) std::sort(order.begin(), order.end());
  }
  return order;
}

bool sound_question_order(const std::vector<int16_t>& order, int16_t questions, int16_t count) {
  if (order.empty()) return true;
  if (static_cast<int>(order.size()) != questions || questions > count || count > kMostQuestions)
    return false;
  std::vector<bool> seen(static_cast<std::size_t>(std::max<int16_t>(count, 0)) + 1, false);
  for (int16_t n : order) {
    if (n < 1 || n > count || seen[static_cast<std::size_t>(n)]) return false;
    seen[static_cast<std::size_t>(n)] = true;
  }
  return true;
}

std::vector<IndexEntry> entries_in_order(const std::vector<IndexEntry>& entries,
                                         const std::vector<int16_t>& order) {
  if (order.empty()) return entries;
  std::vector<IndexEntry> shown;
  for (int16_t n : order) shown.push_back(entries.at(static_cast<std::size_t>(n - 1)));
  return shown;
}

std::vector<JournalAnswer> answers_by_file_order(const std::vector<JournalAnswer>& shown,
                                                 const std::vector<int16_t>& order,
                                                 std::size_t file_count) {
  if (order.empty()) return shown;
  JournalAnswer not_drawn;
  not_drawn.drawn = false;
  std::vector<JournalAnswer> in_file(std::max(file_count, shown.size()), not_drawn);
  for (std::size_t k = 0; k < order.size() && k < shown.size(); ++k) {
    std::size_t at = static_cast<std::size_t>(order[k] - 1);
    if (at < in_file.size()) in_file[at] = shown[k];
  }
  return in_file;
}

std::string order_text(const std::vector<int16_t>& order) {
  std::string text;
  for (int16_t n : order) {
    if (!text.empty()) text += ',';
    text += std::to_string(n);
  }
  return text;
}

std::optional<std::vector<int16_t>> parse_order(std::string_view text) {
  std::vector<int16_t> order;
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    std::string_view number = text.substr(0, comma);
    if (number.empty() || number.size() > 2 ||
        number.find_first_not_of("0123456789") != std::string_view::npos)
      return std::nullopt;
    order.push_back(static_cast<int16_t>(std::stoi(std::string(number))));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    if (text.empty()) return std::nullopt;
  }
  return order;
}

}  // namespace kiz
