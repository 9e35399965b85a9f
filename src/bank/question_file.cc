#include "bank/question_file.h"

#include <cstdint>
#include <cstdio>

#include "files/decimal.h"
#include "terminal/cp437.h"

namespace kiz {

namespace {

constexpr int kMaxQuestions = 70;
constexpr int kMaxAnswers = 5;
// A line that fills the whole read (73 characters and its line end, or a
// read cut short) is too long.
constexpr std::size_t kLongLine = 74;

// A Latin letter the code page lacks, which the screens show as a plain
// letter (È as E, Œ as OE): the author is told, since it can change what a
// question asks. Typography (’ … €) has its look-alike and says nothing.
bool folded_letter(char32_t c) {
  return c >= 0xC0 && c <= 0x17F && c != 0xD7 && c != 0xF7 && unicode_to_cp437(c) < 0;
}

bool is_ascii_mark(char c) {
  return c > ' ' && c < 0x7F && !(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') &&
         !(c >= 'A' && c <= 'Z');
}

void note_folds(std::string_view line, int line_number, std::vector<FoldedWord>& folds) {
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::size_t start = at;
    bool folded = false;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t')
      folded |= folded_letter(next_utf8_character(line, at));
    std::string_view word = line.substr(start, at - start);
    // The word alone, without the ;; or # before it or a comma after.
    while (!word.empty() && is_ascii_mark(word.front())) word.remove_prefix(1);
    while (!word.empty() && is_ascii_mark(word.back())) word.remove_suffix(1);
    if (folded) folds.push_back({line_number, std::string(word)});
  }
}

std::string answer_count_hint(int answers) {
  return "une question a de 2 à 5 réponses, celle-ci en a " + std::to_string(answers);
}

std::string too_long_hint(const std::string& line) {
  std::string measure = " a " + std::to_string(line.size()) + " caractères, 72 au plus";
  if (line.starts_with(";;"))
    return "la ligne de la question" + measure + " (;; compris) : elle tient sur une seule ligne";
  if (line.starts_with("#"))
    return "la ligne de la réponse" + measure + " (# compris) : elle tient sur une seule ligne";
  return "la ligne" + measure;
}

// A block of answers with no question above it: most often the question's
// ";;" lost one of its ';'.
std::string question_mark_hint(int line, const std::vector<std::string>& lines) {
  std::string hint = "une question commence par ;;";
  if (line >= 1 && static_cast<std::size_t>(line) <= lines.size() &&
      lines[line - 1].starts_with(';'))
    return hint + " (ligne " + std::to_string(line) + " : un seul ;)";
  return hint + " et ses réponses # la suivent";
}

std::string trace_number(const char* format, int a, int b = 0) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

// The walk of the lines, one state for the whole file.
struct Reader {
  Reader(QuestionFileReading& out, const QuestionLayout& layout) : out(out), layout(layout) {}
  QuestionFileReading& out;
  const QuestionLayout& layout;
  // The rows of the frame the open question and its answers take so far.
  std::size_t question_rows = 0;
  std::size_t answer_rows = 0;
  int16_t line_number = 0;
  int16_t questions_seen = 0;
  int16_t question_line = 0;
  int16_t answers_seen = 0;
  int16_t awaiting_answer = 0;
  int16_t block_open = 0;
  int16_t time_found = 0;
  int16_t time_line = 0;
  int16_t first_question_line = 0;
  int32_t position = 0;
  // The line before was a question line or an answer line of the open block.
  int16_t after_block_line = 0;
  // The lines read so far, as the screens show them, for the hints.
  std::vector<std::string> lines;

  // A line over one row, with long questions: a question in three rows, an
  // answer in two, within what the readers take.
  bool fits_its_rows(const std::string& line) {
    const std::string& shown = lines.back();
    if (!layout.long_questions)
      return fail(QuestionFileFault::kTooLong, line_number, too_long_hint(shown));
    if (line.size() >= kLongShownLine)
      return fail(QuestionFileFault::kTooLong, line_number,
                  "la ligne a " + std::to_string(shown.size()) +
                      " caractères, 255 au plus avec questions-longues");
    bool question = shown.starts_with(";;");
    if (!question && !(shown.starts_with("#") && questions_seen > 0))
      return fail(QuestionFileFault::kTooLong, line_number, too_long_hint(shown));
    std::size_t rows = question ? wrapped_rows(shown.substr(2), kQuestionRowWidth).size()
                                : wrapped_rows(shown.substr(1), kAnswerRowWidth).size();
    std::size_t most = question ? kMostQuestionRows : kMostAnswerRows;
    if (rows <= most) return true;
    return fail(QuestionFileFault::kTooLong, line_number,
                std::string(question ? "la question" : "la réponse") + " prend " +
                    std::to_string(rows) + " lignes de l'écran, " + std::to_string(most) +
                    " au plus");
  }

  bool fail(QuestionFileFault fault, int line, std::string hint) {
    out.fault = fault;
    out.line = line;
    out.hint = std::move(hint);
    return false;
  }

  bool on_question_line(int32_t line_start, std::string_view text) {
    // Asked of the line before rather than counted from the question line: a
    // text line between a question and its answers would throw the count off
    // and let the next question run into the open entry.
    if (questions_seen > 0 && after_block_line == 1)
      return fail(QuestionFileFault::kNoBlankLine, line_number,
                  "une ligne vide sépare chaque question, avec ses réponses, de la suivante");
    block_open = 1;
    if (awaiting_answer == 1)
      return fail(QuestionFileFault::kAnswerCount, question_line, answer_count_hint(0));
    awaiting_answer = 1;
    out.trace.push_back({trace_number("\nQST en Ligne %d", line_number), false});
    question_line = line_number;
    if (questions_seen == 0) first_question_line = line_number;
    ++questions_seen;
    answers_seen = 0;
    if (questions_seen > kMaxQuestions)
      return fail(QuestionFileFault::kTooManyQuestions, 0,
                  "un test a 70 questions au plus : partagez-les en deux fichiers");
    // The reader skips a line feed found at the offset; from byte 1000 on the
    // offset points at the line feed that ends the line before. Counting from
    // where the line starts on disk keeps files with bare LF line ends right.
    int32_t offset = position < 1000 ? line_start : line_start - 1;
    out.index.entries.push_back({offset, 0});
    out.questions.push_back({line_number, std::string(text.substr(2)), {}});
    question_rows = rows_of(lines.back().substr(2), kQuestionRowWidth);
    answer_rows = 0;
    return true;
  }

  std::size_t rows_of(std::string_view shown, std::size_t width) const {
    return layout.long_questions ? wrapped_rows(shown, width).size() : 1;
  }

  // A long question's rows from the question's own down to its last
  // answer's, the two blank rows between them included, within the frame.
  bool fits_the_frame() {
    if (!layout.long_questions) return true;
    int taken = static_cast<int>(question_rows + 2 + answer_rows);
    int room = layout.frame_bottom - layout.frame_top - 3;
    if (taken <= room) return true;
    return fail(QuestionFileFault::kDoesNotFit, question_line,
                "la question et ses réponses prennent " + std::to_string(taken) +
                    " lignes du cadre, qui en a " + std::to_string(room) +
                    " : raccourcissez-les, ou donnez-lui moins de réponses");
  }

  bool on_answer_line(std::string_view text) {
    // The test reads the answers right under the question line: a line between
    // them would be shown as the good answer.
    if (awaiting_answer == 1 && after_block_line == 0)
      return fail(QuestionFileFault::kLineBeforeAnswers, question_line + 1,
                  "une question tient sur sa seule ligne ;; et ses réponses # suivent juste en "
                  "dessous (ligne " +
                      std::to_string(question_line + 1) + " : ni ;; ni #)");
    awaiting_answer = 0;
    ++answers_seen;
    if (answers_seen == kMaxAnswers + 1)
      return fail(QuestionFileFault::kAnswerCount, question_line, answer_count_hint(answers_seen));
    if (block_open == 1) {
      out.questions.back().answers.emplace_back(text.substr(1));
      answer_rows += rows_of(lines.back().substr(1), kAnswerRowWidth);
    }
    return true;
  }

  bool close_answer_block() {
    if (block_open == 0) {
      int line = line_number - answers_seen - 1;
      return fail(QuestionFileFault::kNoQuestionMark, line, question_mark_hint(line, lines));
    }
    out.trace.push_back(
        {trace_number("\n*** %d reponse QST ligne %d", answers_seen, question_line), false});
    out.index.entries.back().answer_count = answers_seen;
    awaiting_answer = 0;
    block_open = 0;
    if (answers_seen == 1)
      return fail(QuestionFileFault::kAnswerCount, question_line, answer_count_hint(1));
    if (!fits_the_frame()) return false;
    answers_seen = 0;
    return true;
  }

  bool on_time_line(const std::string& line) {
    if (time_found == 1)
      return fail(QuestionFileFault::kSecondTime, 0,
                  "le temps ~ se donne une seule fois (lignes " + std::to_string(time_line) +
                      " et " + std::to_string(line_number) + ")");
    // Its entry would land among the question entries, where every reader of
    // the index takes it for a question.
    if (questions_seen > 0)
      return fail(QuestionFileFault::kTimeAfterQuestion, line_number,
                  "le temps ~ vient avant la première question (ligne " +
                      std::to_string(first_question_line) + ")");
    std::string value = line.substr(1);
    out.trace.push_back({"\nTemps : " + value, true});
    int16_t minutes = parse_decimal16(value);
    if (minutes > 59 || minutes < 2)
      return fail(QuestionFileFault::kTimeRange, line_number,
                  "le temps va de 2 à 59 minutes (ligne " + std::to_string(line_number) + " : ~" +
                      text_as_utf8(value.substr(0, value.find('\n')), TextEncoding::kCp437) + ")");
    out.index.time_text = value;
    time_found = 1;
    time_line = line_number;
    return true;
  }

  bool finish() {
    if (block_open == 1) {
      out.trace.push_back(
          {trace_number("\n%d reponse QST ligne %d", answers_seen, question_line), false});
      out.index.entries.back().answer_count = answers_seen;
      // The last question is held to 2 to 5 answers like every other: one
      // answer would be a free point, none a screen without a choice.
      if (answers_seen < 2)
        return fail(QuestionFileFault::kAnswerCount, question_line,
                    answer_count_hint(answers_seen));
      if (!fits_the_frame()) return false;
    } else if (answers_seen > 0) {
      int line = line_number - answers_seen;
      return fail(QuestionFileFault::kNoQuestionMark, line, question_mark_hint(line, lines));
    }
    if (time_found == 0)
      return fail(QuestionFileFault::kNoTime, 0,
                  "une ligne ~25 donne le temps en minutes, de 2 à 59, avant la première question");
    if (questions_seen == 0) {
      std::string hint = "une question commence par ;; et ses réponses par #";
      for (std::size_t k = 0; k < lines.size(); ++k)
        if (lines[k].starts_with(';')) {
          hint = question_mark_hint(static_cast<int>(k + 1), lines);
          break;
        }
      return fail(QuestionFileFault::kNoQuestion, 0, hint);
    }
    out.index.question_count = questions_seen;
    return true;
  }
};

}  // namespace

char32_t next_utf8_character(std::string_view text, std::size_t& at) {
  unsigned char b = static_cast<unsigned char>(text[at++]);
  if (b < 0x80) return b;
  int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
  char32_t c = b & (0x3F >> more);
  for (; more > 0 && at < text.size(); --more)
    c = (c << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
  return c;
}

QuestionLayout layout_of(const Settings& s) {
  return {s.long_questions, s.frame.top, s.frame.bottom};
}

std::size_t longest_shown_line(const Settings& s) {
  return s.long_questions ? kLongShownLine : kShownLine;
}

QuestionFileReading read_question_file_bytes(std::string_view bytes, const QuestionLayout& layout) {
  QuestionFileReading out;
  const std::string_view text = text_part(bytes);
  const TextEncoding encoding = detect_encoding(bytes);
  out.encoding = encoding;
  if (encoding == TextEncoding::kUtf16) {
    out.fault = QuestionFileFault::kUtf16;
    return out;
  }
  if (encoding == TextEncoding::kWindows1252 || encoding == TextEncoding::kLatin1) {
    out.fault = QuestionFileFault::kLatin1;
    return out;
  }
  Reader r(out, layout);
  // A Ctrl+Z has always been counted in the position of the line it ends.
  const std::size_t text_end = text.size() < bytes.size() ? text.size() + 1 : text.size();

  std::size_t line_start = encoding == TextEncoding::kUtf8 ? utf8_mark_length(text) : 0;
  while (line_start < text.size()) {
    std::size_t feed = text.find('\n', line_start);
    std::size_t next = feed == std::string_view::npos ? text_end : feed + 1;
    std::string_view whole = text.substr(line_start, next - line_start);
    std::string_view raw = without_line_end(whole);
    // The run reads a line as a DOS text stream does: one CR before the LF
    // goes with it, any other CR is a character of the line, and counts.
    std::size_t kept_crs = 0;
    if (whole.ends_with('\n') && whole.size() > raw.size() + 2)
      kept_crs = whole.size() - raw.size() - 2;
    LineText converted = convert_line(raw, encoding);
    r.position = static_cast<int32_t>(next);
    ++r.line_number;
    if (!converted.ok()) {
      out.character = converted.refused;
      r.fail(QuestionFileFault::kUnshown, r.line_number,
             "l'écran de kiz n'a pas ce caractère : remplacez-le par un autre (ligne " +
                 std::to_string(r.line_number) + ")");
      return out;
    }
    std::string line = std::move(converted.text);
    r.lines.push_back(line);
    std::string as_written = encoding == TextEncoding::kUtf8
                                 ? std::string(raw)
                                 : text_as_utf8(raw, TextEncoding::kCp437);
    if (encoding == TextEncoding::kUtf8) note_folds(raw, r.line_number, out.folds);
    if (feed != std::string_view::npos) line.push_back('\n');
    if (line.size() + kept_crs >= kLongLine && !r.fits_its_rows(line)) return out;

    bool time_line = line[0] == '~';
    int16_t block_line = 0;
    bool passed = true;
    if (line.size() >= 2 && line[0] == ';' && line[1] == ';') {
      passed = r.on_question_line(static_cast<int32_t>(line_start), as_written);
      block_line = 1;
    } else if (line[0] == '#' && r.questions_seen > 0) {
      passed = r.on_answer_line(as_written);
      block_line = r.block_open;
    } else if (!time_line && r.answers_seen > 0) {
      passed = r.close_answer_block();
    }
    if (passed && time_line) passed = r.on_time_line(line);
    if (!passed) return out;
    r.after_block_line = block_line;
    line_start = next;
  }
  r.finish();
  return out;
}

}  // namespace kiz
