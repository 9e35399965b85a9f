// A spreadsheet's question bank saved as CSV: one question a row,
// question;good answer;wrong answer;... (up to four wrong answers).
#pragma once

#include <string_view>

#include "bank/question_bank.h"

namespace kiz {

// Reads the rows of a CSV text in UTF-8. The separator is ';' (what a French
// spreadsheet writes) or ',', whichever the first row holds more of outside
// quotes. A field in double quotes may hold the separator, line breaks and
// "" for a quote. A first row whose first field is "question" or
// "questions", in any case, is a header and is left out. Empty fields at the
// end of a row are the spreadsheet's padding; a row with nothing in it is
// no question. A question's line is the one its row starts on.
QuestionBank read_csv_bank(std::string_view text);

}  // namespace kiz
