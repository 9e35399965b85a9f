// The run state of one program: the records every screen reads and writes,
// with the console and the clock they speak through. One Program lives for
// one run; tests build as many as they like in one process.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "files/text_stream.h"
#include "terminal/console.h"

namespace kiz {

// The four files of a run. Names are empty until the base name is known.
struct RunFiles {
  std::string question_name;
  std::string index_name;
  std::string score_name;
  std::string answer_name;
  std::string journal_name;  // the results journal, NOM-resultats.csv
  std::string options_name;  // the teacher's settings, NOM.OPT
  std::string key_name;      // the test's key in a protected directory, NOM.CLE
  std::string teacher_name;  // what the teacher did from kiz --suivi, NOM.PROF
  // The folder of the test as typed ("" or "../autre/"), where the answer
  // file and the attempt files of its runs are kept.
  std::string directory;
  std::unique_ptr<TextStream> question_stream;
  std::unique_ptr<TextStream> index_stream;
  std::unique_ptr<TextStream> answer_stream;
  // The question file is UTF-8, converted as it is read; decided once, when
  // it is opened, on its whole text.
  bool question_utf8 = false;
  // Set while the file exists and must not outlive the run.
  bool answer_created = false;
  bool index_in_progress = false;
  // The record of this login's attempt (run/attempt.h), open and locked for
  // the whole run so that a second window of the same login is refused.
  std::string attempt_name;
  int attempt_fd = -1;
};

// What the run knows of the teacher's file (run/teacher_file.h): the
// attempt it looks for, the file's size and time when last read, and what
// it has done of it.
struct TeacherLook {
  std::string user;     // the run's login
  std::string attempt;  // "numero;debut", as the journal names the attempt
  bool owner_known = false;
  uint32_t owner = 0;  // of the test's directory: the teacher
  int64_t size = -1;
  int64_t mtime_ns = -1;
  int16_t added = 0;  // five minutes each, given and counted in minutes
  bool ended = false;
};

// The run state of a test.
struct TestRun {
  int16_t question_count = 0;
  int16_t minutes_left = 0;
  int16_t answer_count = 0;
  // Set where the test ends: the candidate confirmed the end (rather than
  // the time running out).
  bool ended_by_candidate = false;
  int16_t chosen_question = 0;
  std::string line_buffer;  // at most 74 characters, as read
  int32_t question_offset = 0;
  // The name typed for the best-scores table; empty when none was asked.
  std::string candidate_name;
  // What the journal says of the attempt: the minutes it had, the version of
  // the question file, how many times it was taken up again.
  int16_t minutes = 0;
  std::string version;
  int16_t resumes = 0;
  // The test's key (files/seal.h), read at start in a protected directory;
  // empty elsewhere, where a candidate's records cannot be told from forged.
  std::string seal_key;
  // The linear mode's prompt is on its line, the cursor after it: the next
  // line starts on a line of its own.
  bool prompt_open = false;
  std::string prompt;  // the last one asked, asked again after a line between
  // The question file's numbers of the attempt's questions in the order it
  // shows them (run/question_order.h); empty for all, in file order.
  std::vector<int16_t> question_order;
  // The questions of the file, question_count being the attempt's.
  int16_t file_question_count = 0;
  TeacherLook teacher;
};

struct AnswerSlot {
  int16_t number = 0;
  char letter[2] = {'A', '\0'};
  std::string text;  // at most 80 characters
  bool drawn = false;
};

struct AnswerTally {
  int16_t question_number = 0;
  bool review_mode = false;
  int16_t good_count = 0;
  float score_percent = 0.0f;
  // The question on screen when the time ran out, which got no record: the
  // letter selected then ('\0' when none) and its doubt mark.
  char unrecorded_letter = '\0';
  bool unrecorded_mark = false;
  // The questions the first pass left blank with the doubt mark set, by
  // number - 1: their record keeps no mark (the summary shows a lone star),
  // the journal does.
  std::vector<bool> blank_marks;
};

struct Countdown {
  int16_t seconds_left = 59;
  int16_t last_second = 0;
  int16_t tick_second = 0;
  bool sampled = false;
  bool summary_mode = false;
  // The last minute's warning is on the screen, to be wiped should the
  // teacher give more time before it goes.
  bool warning_shown = false;
};

// x <- x * 214013 + 2531011 (mod 2^32); each value is bits 16 to 30 of x.
struct Random {
  uint32_t x = 0;
  void seed(uint32_t s) { x = s; }
  int next() {
    x = x * 214013u + 2531011u;
    return static_cast<int>((x >> 16) & 0x7FFF);
  }
};

struct Program {
  Program(Console& console, Clock& clock, uint16_t process_number)
      : console(console),
        clock(clock),
        process_number(process_number),
        shuffle_seed(process_number) {
    for (int k = 0; k < 5; ++k) {
      answer_slots[k].number = static_cast<int16_t>(k);
      answer_slots[k].letter[0] = static_cast<char>('A' + k);
    }
  }

  Console& console;
  Clock& clock;
  // The platform's process number as an unsigned 16-bit value, asked once
  // at start; it names the answer file and the run in the journal.
  uint16_t process_number;
  // What every shuffle of the test is drawn from, the first pass's and the
  // recall's alike. Anyone can see a process number, so a real run takes
  // it from the system's random source (main); a program made for a test
  // keeps the number, for shuffles the test can foresee.
  uint32_t shuffle_seed;

  Settings settings;
  RunFiles files;
  TestRun run;
  AnswerTally tally;
  Countdown countdown;
  Random random;
  std::array<AnswerSlot, 5> answer_slots;  // entry k is answer_slots[k - 1]
};

}  // namespace kiz
