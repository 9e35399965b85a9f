// Aiken, the simplest question format of the learning platforms: a
// question line, its choices "A. ..." and "ANSWER: B".
#pragma once

#include <string>
#include <string_view>

#include "bank/question_bank.h"

namespace kiz {

// The questions of an Aiken text in UTF-8. A choice is a capital letter with
// "." or ")" before its text, a blank between them or none ("B)Correct"); "ANSWER:" names the good
// one, which goes first, the others keeping their order. A question spread over several lines
// before its choices is taken whole; one without its ANSWER line, or whose ANSWER names no choice,
// is skipped with its line.
QuestionBank read_aiken(std::string_view text);

// The test as Aiken, in UTF-8: the good answer is A.
std::string aiken_text(const QuestionBank& bank);

}  // namespace kiz
