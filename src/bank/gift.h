// GIFT, the plain-text question format of the learning platforms: the
// multiple-choice questions of a GIFT file, and a test written as one.
#pragma once

#include <string>
#include <string_view>

#include "bank/question_bank.h"

namespace kiz {

// The multiple-choice questions of a GIFT text in UTF-8: "::titre:: texte
// {=bonne ~fausse ~fausse}", over as many lines as it likes, with the
// escapes \: \= \~ \# \{ \} \\ and \n. Questions are parted by empty
// lines; "//" lines are comments, and "// Temps : 30 minutes", as the
// writer leaves it, gives the time. $CATEGORY lines, titles, weights of
// wrong answers (~%-50%) and feedback (#...) are left out; a format tag
// ([html], [moodle], [markdown], [plain]) makes the question and its answers
// the text a candidate would read (see rich_text.h), an answer's own tag
// overriding the question's. A question with text after its answers (a
// missing word) gets "_____" where they stood. A true/false question ({T},
// {FALSE}) gets the two answers "Vrai" and "Faux", the good one first. The
// other kinds of question (short answer, numerical, matching, essay, several
// good answers, description) are skipped, each with its line and its kind.
QuestionBank read_gift(std::string_view text);

// The test as GIFT, in UTF-8: a comment with the time, then each question
// titled Q1, Q2..., its good answer first, every special character escaped.
std::string gift_text(const QuestionBank& bank, std::string_view source_name, int minutes);

}  // namespace kiz
