// Reading the question file through the offsets of its index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shell/text_stream.h"

namespace kiz {

// Positions the question file at an index offset and reads the question
// line (at most 74 characters). The index points one byte early, at the line
// feed of the line before, for lines past byte 1000: a line feed found at the
// offset is skipped. Nullopt when nothing can be read there.
std::optional<std::string> read_question_at(TextStream& question_file, int32_t offset);

}  // namespace kiz
