#include "bank/index_file.h"

namespace kiz {

std::optional<std::string> read_question_at(TextStream& question_file, int32_t offset) {
  if (offset < 0 || !question_file.seek(offset)) return std::nullopt;
  std::optional<std::string> line = question_file.read_line(74);
  if (line && *line == "\n") line = question_file.read_line(74);
  return line;
}

}  // namespace kiz
