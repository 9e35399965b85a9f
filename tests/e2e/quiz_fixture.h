// The question file most end-to-end tests take: three questions of 3, 2 and
// 4 answers, the good one first, the last holding code page 437 letters
// (é is 0x82), for the given minutes. One file for all of them, so that a
// change of the format is made once.
#pragma once

#include <string>

namespace kiz::e2e {

inline std::string three_question_quiz(int minutes) {
  return "Petit test\r\n"
         "~" +
         std::to_string(minutes) +
         "\r\n"
         "\r\n"
         ";;Quelle est la capitale de la France ?\r\n"
         "#Paris\r\n"
         "#Lyon\r\n"
         "#Nice\r\n"
         "\r\n"
         ";;Combien font deux et deux ?\r\n"
         "#Quatre\r\n"
         "#Cinq\r\n"
         "\r\n"
         ";;De quelle couleur est le ciel d'\x82t\x82 ?\r\n"
         "#Bleu\r\n"
         "#Vert\r\n"
         "#Rouge\r\n"
         "#Noir\r\n";
}

}  // namespace kiz::e2e
