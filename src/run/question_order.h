// The questions of one attempt and their order, where the teacher's NOM.OPT
// asks for them to differ from one attempt to the next: every attempt gets
// its own order, drawn from the attempt's seed, so that neighbours cannot
// compare question by question. The answer file, the summary and the recall
// go by the attempt's numbers; the journal keeps the question file's order,
// so that the report weighs every question alike.
#pragma once

#include <cstdint>
#include <vector>

#include "bank/index_file.h"
#include "core/program.h"
#include "results/journal.h"

namespace kiz {

// The question file's numbers (1 to count) of an attempt's questions in the
// order it shows them, drawn from seed: all of them, or those of a draw of
// s.drawn_questions (in file order unless the order is the attempt's own
// too); empty where the settings keep every question in file order. The draws are a generator of
// their own, seeded from a value mixed out of seed: the answers' shuffles stay those the seed gives
// without the setting.
std::vector<int16_t> draw_question_order(const Settings& s, uint32_t seed, int16_t count);

// Whether order can be the order of an attempt of questions questions at a
// test of count: empty, or questions file numbers from 1 to count, each once.
bool sound_question_order(const std::vector<int16_t>& order, int16_t questions, int16_t count);

// The index entries of the attempt's questions, in its order.
std::vector<IndexEntry> entries_in_order(const std::vector<IndexEntry>& entries,
                                         const std::vector<int16_t>& order);

// Answers given in the attempt's order put back in the question file's, one
// for each of its file_count questions; those the attempt did not draw are
// marked so.
std::vector<JournalAnswer> answers_by_file_order(const std::vector<JournalAnswer>& shown,
                                                 const std::vector<int16_t>& order,
                                                 std::size_t file_count);

// "3,1,2" and back; nullopt for anything else.
std::string order_text(const std::vector<int16_t>& order);
std::optional<std::vector<int16_t>> parse_order(std::string_view text);

}  // namespace kiz
