#include "run/driver.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bank/index_file.h"
#include "bank/question_text.h"
#include "core/exit.h"
#include "core/screen.h"
#include "files/decimal.h"
#include "files/files.h"
#include "guide/welcome.h"
#include "results/journal.h"
#include "results/results.h"
#include "results/scores.h"
#include "run/question.h"
#include "run/recall.h"
#include "run/run_record.h"
#include "run/summary.h"
#include "terminal/cp437.h"

namespace kiz {

const char* const kEndPromptCtrlEnter =
    " \a>>>>>      Tapez CTRL + ENTREE pour afficher les résultats      <<<<<"_cp;
// Same length as the line above: the five characters the key's name loses
// go to the blanks before the arrows.
const char* const kEndPromptCtrlJ =
    " \a>>>>>      Tapez CTRL + J pour afficher les résultats           <<<<<"_cp;

namespace {

constexpr int16_t kMostQuestions = 70;
constexpr int16_t kFewestAnswers = 2;
constexpr int16_t kMostAnswers = 5;
constexpr int kNumbersTried = 64;
const char* const kDamagedQuestions = "Erreur : Fichier .QST détérioré ou modifié."_cp;
const char* const kDamagedIndex =
    "Erreur : Fichier .INX détérioré, refaire la vérification (/V)."_cp;

int refuse_file(Program& p, const char* message) {
  clear_screen(p);
  print_banner(p);
  put(p, "\n%s \n\n", message);
  return leave_program(p, false, 1);
}
// The answer file is made exclusively: two runs that get the same process
// number in one directory (ids wrap at 16 bits, a network drive is shared by
// many machines) would otherwise write into one file. A taken name moves the
// run to the next free number, which then also seeds the generator, so the
// first pass and every recall draw from the same seed. Past a few taken
// names the run is not moved on: anyone who can write into the directory
// can take every number's name, and a walk through all 65 536 would keep
// everyone from starting. The run then makes a file under a name of its
// own (its number, six letters or digits, ".ASW") and keeps its number.
//
// The file gets its whole size at once, one unanswered record per question:
// a disk that is full, or a network drive that fails, is then found before
// the first question rather than as a summary without answers. False when
// no answer file could be made or given its size.
bool create_answer_file(Program& p) {
  RunFiles& f = p.files;
  uint16_t number = p.process_number;
  for (int tries = 0; tries < kNumbersTried && !f.answer_stream; ++tries) {
    f.answer_stream = TextStream::open(f.answer_name, TextStream::Mode::kCreateNew);
    if (f.answer_stream) break;
    if (errno != EEXIST) return false;
    number = static_cast<uint16_t>(number + 1);
    f.answer_name = answer_file_name(number);
  }
  if (!f.answer_stream) {
    number = p.process_number;
    std::string own = answer_file_name(number);
    own.resize(own.size() - 4);  // ".ASW"
    f.answer_stream = TextStream::create_unique(own + "-", ".ASW");
    if (!f.answer_stream) return false;
    f.answer_name = f.answer_stream->path();
  }
  f.answer_created = true;
  doom_file(DoomedFile::kAnswer, f.answer_name);
  std::string records;
  for (int k = 0; k < p.run.question_count; ++k) records += "* \r\n";
  int fd = f.answer_stream->fd();
  if (!write_all(fd, f.answer_name, records) || !sync_file(fd, f.answer_name) ||
      !f.answer_stream->seek(0))
    return false;
  p.process_number = number;
  p.random.seed(number);
  return true;
}

// The name of the first file that cannot be opened (or made), or null when
// all three are open.
const std::string* open_files(Program& p) {
  RunFiles& f = p.files;
  f.question_stream = TextStream::open(f.question_name, TextStream::Mode::kRead);
  if (!f.question_stream) return &f.question_name;
  f.index_stream = TextStream::open(f.index_name, TextStream::Mode::kRead);
  if (!f.index_stream) return &f.index_name;
  return nullptr;
}

// The stream of the run whose last read failed, or null. A failed read ends
// what the readers get as the end of the file would: it is told as what it
// is, never taken for a shorter index or a damaged one.
TextStream* failed_read(Program& p) {
  if (p.files.index_stream->read_error() != 0) return p.files.index_stream.get();
  if (p.files.question_stream->read_error() != 0) return p.files.question_stream.get();
  return nullptr;
}

int refuse_failed_read(Program& p, TextStream& stream) {
  return refuse_to_read(p, stream.path(), stream.read_error());
}

// Checks every entry of the index against the question file before the
// candidate sees anything: 2 to 5 answers, an offset inside the question
// file at a question line, with all its answer lines under it.
bool entries_fit(TextStream& questions, const std::vector<IndexEntry>& entries,
                 int32_t question_length, bool utf8) {
  for (const IndexEntry& e : entries) {
    // The verifier writes 2 to 5 answers: a question of one would show the
    // good answer alone.
    if (e.answer_count < kFewestAnswers || e.answer_count > kMostAnswers) return false;
    if (e.offset < 0 || e.offset >= question_length) return false;
    if (!entry_fits(questions, e, utf8)) return false;
  }
  return true;
}

// One question of the first pass: its line from the question file, the
// frame, the best score when asked, and the question screen.
QuestionEnd show_question_of(Program& p, const IndexEntry& e) {
  p.run.answer_count = e.answer_count;
  p.run.question_offset = e.offset;
  p.run.line_buffer =
      read_question_at(*p.files.question_stream, e.offset, p.files.question_utf8).value_or("");
  draw_frame(p, p.settings.frame);
  if (p.settings.show_best_score) show_best_score_line(p);
  return show_question(p);
}

// The first pass over every question in index order, then the review loop:
// the summary, a recalled question or the end prompt, until the candidate
// confirms the end or the time runs out. From the first question on, the
// journal line that a signal would leave is kept up with every answer.
TestEnd take_test(Program& p, const std::vector<IndexEntry>& entries, JournalRecord& record) {
  note_progress(p, entries, record);
  for (const IndexEntry& e : entries) {
    if (show_question_of(p, e) == QuestionEnd::kTimeUp) return TestEnd::kTimeUp;
    note_progress(p, entries, record);
  }
  for (;;) {
    SummaryChoice choice = show_summary(p);
    if (choice.kind == SummaryChoice::kTimeUp) return TestEnd::kTimeUp;
    if (choice.kind == SummaryChoice::kEnd) {
      if (show_end_prompt(p)) return TestEnd::kConfirmed;
      continue;
    }
    clear_screen(p);
    recall_question(p, entries, choice.question);
    draw_frame(p, p.settings.frame);
    if (show_question(p) == QuestionEnd::kTimeUp) return TestEnd::kTimeUp;
    note_progress(p, entries, record);
  }
}

// Every test that started ends here, and only here, its outcome known. Up to
// show_results the answer file is still open and holds one record per
// question in index order; the results screen deletes it. Then the process
// is finished.
// The journal line goes in after the name entry, or after the verdict when no
// name is asked; a line that could not be added makes the status 1.
int end_test(Program& p, const std::vector<IndexEntry>& entries, JournalRecord& record,
             TestEnd end) {
  p.run.ended_by_candidate = end == TestEnd::kConfirmed;
  record.outcome = end == TestEnd::kConfirmed ? RunOutcome::kConfirmed : RunOutcome::kTimedOut;
  record.answers = answers_in_file_order(p, entries);
  record.good = p.tally.good_count;
  record.score_percent = p.tally.score_percent;
  // A hang-up at the name entry comes after the verdict: the test was over,
  // its line tells how it ended, with no name.
  prepare_signal_line(p.files.journal_name, record);
  bool recorded = true;
  ResultsEnd results = show_results(p, end, [&]() -> off_t {
    record.name = p.run.candidate_name;
    record.ended = p.clock.local_time();
    off_t at = -1;
    recorded = append_journal_line(p.files.journal_name, journal_line(record), &at);
    return recorded ? at : -1;
  });
  return finish_process(p, results == ResultsEnd::kDone && recorded ? 0 : 1);
}

}  // namespace

int parse_index_line(std::string_view line) { return second_separator(line); }

bool show_end_prompt(Program& p) {
  move_cursor(p, 23, 3);
  put(p, "%s", p.console.reports_ctrl_enter() ? kEndPromptCtrlEnter : kEndPromptCtrlJ);
  move_cursor(p, 24, 3);
  put(p, "%s", " >>>>>      et quitter le programme, ou une autre touche :       <<<<< ");
  // A key without a character is taken whole: its scan code left waiting
  // would be typed into the summary's field (the up arrow as "H").
  return read_whole_key(p.console) == kKeyCtrlEnter;
}

int run_test(Program& p) {
  if (const std::string* name = open_files(p)) return refuse_to_open(p, *name);
  std::optional<std::string> question_bytes = read_whole_file(*p.files.question_stream);
  if (!question_bytes) return refuse_to_read(p, p.files.question_name, errno);
  p.files.question_utf8 = detect_encoding(*question_bytes) == TextEncoding::kUtf8;
  question_bytes.reset();
  p.console.ensure_screen_size();

  int32_t question_length = p.files.question_stream->length();
  IndexHeader header = read_run_header(*p.files.index_stream);
  if (TextStream* failed = failed_read(p)) return refuse_failed_read(p, *failed);
  p.run.question_count = header.question_count;
  if (header.question_length != question_length) return refuse_file(p, kDamagedQuestions);
  p.run.minutes_left = p.settings.forced_minutes != 0 ? p.settings.forced_minutes
                                                      : static_cast<int16_t>(header.time_limit - 1);

  // The verifier only writes limits of 2 to 59 minutes: any other was forged
  // or damaged, and one under a minute would start the countdown below zero,
  // where it never runs out.
  std::optional<std::vector<IndexEntry>> entries;
  if (header.question_count >= 1 && header.question_count <= kMostQuestions)
    entries = read_index_entries(*p.files.index_stream, header.question_count, kMostAnswers);
  bool fit = entries && entries_fit(*p.files.question_stream, *entries, question_length,
                                    p.files.question_utf8);
  if (TextStream* failed = failed_read(p)) return refuse_failed_read(p, *failed);
  if (!fit || header.time_limit < kShortestTimeLimit || header.time_limit > kLongestTimeLimit)
    return refuse_file(p, kDamagedIndex);
  if (!create_answer_file(p)) return refuse_to_open(p, p.files.answer_name);

  if (show_welcome(p) == WelcomeChoice::kAbandon) {
    // Abandoned before the first question: the files closed, the answer file
    // deleted, the farewell, the end.
    return leave_program(p, /*with_farewell=*/true);
  }
  JournalRecord record = start_record(p);
  TestEnd end = take_test(p, *entries, record);
  return end_test(p, *entries, record, end);
}

}  // namespace kiz
