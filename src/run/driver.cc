#include "run/driver.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bank/index_file.h"
#include "guide/welcome.h"
#include "results/results.h"
#include "results/scores.h"
#include "run/question.h"
#include "run/recall.h"
#include "run/summary.h"
#include "shell/command_line.h"
#include "shell/cp437.h"
#include "shell/decimal.h"
#include "shell/exit.h"
#include "shell/files.h"
#include "shell/screen.h"

namespace kiz {

const char* const kEndPromptCtrlEnter =
    " \a>>>>>      Tapez CTRL + ENTREE pour afficher les résultats      <<<<<"_cp;
// Same length as the line above: the five characters the key's name loses
// go to the blanks before the arrows.
const char* const kEndPromptCtrlJ =
    " \a>>>>>      Tapez CTRL + J pour afficher les résultats           <<<<<"_cp;

namespace {

constexpr int16_t kMostQuestions = 70;
constexpr int16_t kMostAnswers = 5;
const char* const kDamagedQuestions = "Erreur : Fichier .QST détérioré ou modifié."_cp;
const char* const kDamagedIndex =
    "Erreur : Fichier .INX détérioré, refaire la vérification (/V)."_cp;

[[noreturn]] void refuse_file(Program& p, const char* message) {
  clear_screen(p);
  print_banner(p);
  put(p, "\n%s \n\n", message);
  end_process(p, 1);
}

// The answer file is made exclusively: two runs that get the same process
// number in one directory (ids wrap at 16 bits, a network drive is shared by
// many machines) would otherwise write into one file. A taken name moves the
// run to the next free number, which then also seeds the generator, so the
// first pass and every recall draw from the same seed.
//
// The file gets its whole size at once, one unanswered record per question:
// a disk that is full, or a network drive that fails, is then found before
// the first question rather than as a summary without answers.
void create_answer_file(Program& p) {
  RunFiles& f = p.files;
  uint16_t number = p.process_number;
  for (int tries = 0; tries < 65536 && !f.answer_stream; ++tries) {
    f.answer_stream = TextStream::open(f.answer_name, TextStream::Mode::kCreateNew);
    if (f.answer_stream) break;
    if (errno != EEXIST) break;
    number = static_cast<uint16_t>(number + 1);
    f.answer_name = answer_file_name(number);
  }
  if (!f.answer_stream) refuse_to_open(p, f.answer_name);
  f.answer_created = true;
  doom_file(DoomedFile::kAnswer, f.answer_name);
  std::string records;
  for (int k = 0; k < p.run.question_count; ++k) records += "* \r\n";
  int fd = f.answer_stream->fd();
  if (!write_all(fd, f.answer_name, records) || !sync_file(fd, f.answer_name) ||
      !f.answer_stream->seek(0))
    refuse_to_open(p, f.answer_name);
  p.process_number = number;
  p.random.seed(number);
}

void open_files(Program& p) {
  RunFiles& f = p.files;
  f.question_stream = TextStream::open(f.question_name, TextStream::Mode::kRead);
  if (!f.question_stream) refuse_to_open(p, f.question_name);
  f.index_stream = TextStream::open(f.index_name, TextStream::Mode::kRead);
  if (!f.index_stream) refuse_to_open(p, f.index_name);
}

// Reads the next index line into the line buffer; a missing line reads as
// an empty one.
const std::string& next_index_line(Program& p) {
  p.run.line_buffer = p.files.index_stream->read_line(74).value_or("");
  return p.run.line_buffer;
}

// The header lines hold their number right after the separator byte.
std::string_view after_separator(const std::string& line) {
  return line.empty() ? std::string_view() : std::string_view(line).substr(1);
}

std::optional<IndexEntry> parse_entry(std::string_view line) {
  std::optional<IndexEntry> e = parse_index_entry(line);
  if (e && (e->answer_count < 0 || e->answer_count > kMostAnswers)) return std::nullopt;
  return e;
}

// Reads every question line of the index and checks it against the question
// file before the candidate sees anything: its two separators, an answer
// count the question screen can show, an offset inside the question file at
// a question line, with all its answer lines under it. Nullopt when any of
// them fails; the index is then refused as a whole.
std::optional<std::vector<IndexEntry>> read_entries(Program& p, int32_t question_length) {
  int16_t count = p.run.question_count;
  if (count < 1 || count > kMostQuestions) return std::nullopt;
  TextStream& questions = *p.files.question_stream;
  std::vector<IndexEntry> entries;
  for (int j = 0; j < count; ++j) {
    std::optional<std::string> line = p.files.index_stream->read_line(74);
    if (!line) return std::nullopt;
    std::optional<IndexEntry> e = parse_entry(*line);
    if (!e || e->offset < 0 || e->offset >= question_length) return std::nullopt;
    if (!entry_fits(questions, *e)) return std::nullopt;
    entries.push_back(*e);
  }
  return entries;
}

}  // namespace

int parse_index_line(std::string_view line) { return second_separator(line); }

void show_end_prompt(Program& p) {
  p.run.ended_by_candidate = 1;
  move_cursor(p, 23, 3);
  put(p, "%s", p.console.reports_ctrl_enter() ? kEndPromptCtrlEnter : kEndPromptCtrlJ);
  move_cursor(p, 24, 3);
  put(p, "%s", " >>>>>      et quitter le programme, ou une autre touche :       <<<<< ");
  p.run.last_key = 0;
  // A key without a character is taken whole: its scan code left waiting
  // would be typed into the summary's field (the up arrow as "H").
  p.run.last_key = static_cast<int16_t>(read_whole_key(p.console));
  if (p.run.last_key == kKeyCtrlEnter) show_results(p);
  p.run.ended_by_candidate = 0;
}

void run_test(Program& p) {
  open_files(p);
  p.console.ensure_screen_size();

  int32_t question_length = p.files.question_stream->length();
  p.run.question_count = parse_decimal16(after_separator(next_index_line(p)));
  if (parse_decimal32(after_separator(next_index_line(p))) != question_length)
    refuse_file(p, kDamagedQuestions);
  int16_t time_limit = parse_decimal16(after_separator(next_index_line(p)));
  p.run.minutes_left = p.settings.forced_minutes != 0 ? p.settings.forced_minutes
                                                      : static_cast<int16_t>(time_limit - 1);

  // The verifier only writes limits of 2 to 59 minutes: any other was forged
  // or damaged, and one under a minute would start the countdown below zero,
  // where it never runs out.
  std::optional<std::vector<IndexEntry>> entries = read_entries(p, question_length);
  if (!entries || time_limit < kShortestTimeLimit || time_limit > kLongestTimeLimit)
    refuse_file(p, kDamagedIndex);
  create_answer_file(p);

  show_welcome(p);

  TextStream& questions = *p.files.question_stream;
  for (const IndexEntry& e : *entries) {
    p.run.answer_count = e.answer_count;
    p.run.question_offset = e.offset;
    p.run.line_buffer = read_question_at(questions, e.offset).value_or("");
    draw_frame(p, p.settings.frame);
    if (p.settings.show_best_score == 1) show_best_score_line(p);
    show_question(p);
  }

  for (;;) {
    show_summary(p);
    if (p.run.chosen_question == 0) {
      show_end_prompt(p);
      continue;
    }
    p.run.last_key = 0;
    clear_screen(p);
    recall_question(p);
    draw_frame(p, p.settings.frame);
    show_question(p);
  }
}

}  // namespace kiz
