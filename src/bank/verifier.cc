#include "bank/verifier.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

#include "shell/cp437.h"
#include "shell/decimal.h"
#include "shell/exit.h"
#include "shell/files.h"
#include "shell/screen.h"

namespace kiz {

namespace {

constexpr const char* kCannotDelete =
    "Erreur : Impossible effacer fichier !  Contacter Support Technique.";
constexpr const char* kTooLong = "Erreur : Texte trop long ( >74 c.) en ligne";
constexpr const char* kNoBlankLine = "Erreur : Pas de ligne vide avant la question en ligne ";
constexpr const char* kAnswerCount = "Erreur : Réponses < 1 ou > 6 sur la question en ligne"_cp;
constexpr const char* kTooManyQuestions =
    "Erreur : Trop de questions ( plus de 70 ) pour ce fichier.";
constexpr const char* kNoQuestionMark = "Erreur : Manque les ';;' à la question en ligne "_cp;
constexpr const char* kLineBeforeAnswers =
    "Erreur : Ligne sans '#' entre la question et ses réponses en ligne"_cp;
constexpr const char* kSecondTime = "Erreur : L'indice temps n'est pas unitaire.";
constexpr const char* kTimeRange = "Erreur : L'indice de temps est < 1 ou > 59.";
constexpr const char* kTimeAfterQuestion =
    "Erreur : L'indice de temps doit précéder la première question, en ligne"_cp;
constexpr const char* kNoTime = "Erreur : L'indice de temps n'a pas été trouvé."_cp;
constexpr const char* kNoQuestion = "Erreur : Aucune question trouvée dans ce fichier."_cp;

constexpr int kMaxQuestions = 70;
constexpr int kMaxAnswers = 5;
// A line that fills the whole read (73 characters and its line end, or a
// read cut short) is too long.
constexpr std::size_t kLongLine = 74;

struct Verifier {
  int16_t line_number = 0;
  int16_t questions_seen = 0;
  int16_t question_line = 0;
  int16_t answers_seen = 0;
  int16_t awaiting_answer = 0;
  int16_t block_open = 0;
  int16_t time_found = 0;
  int32_t position = 0;
  // The line before was a question line or an answer line of the open block.
  int16_t after_block_line = 0;
  // The index as it will be on disk, CR LF line ends included. It is written
  // only once the whole question file has passed, to a new file renamed over
  // the old index, so that a refusal, a full disk or a kill never leaves half
  // an index, and a candidate still reading the old one keeps it whole.
  std::string index;
};

// Text written to the index, each "\n" as CR LF.
void add_to_index(Verifier& v, std::string_view text) {
  for (char c : text) {
    if (c == '\n') v.index += '\r';
    v.index += c;
  }
}

void write_index(Verifier& v, const char* format, ...) __attribute__((format(printf, 2, 3)));
void write_index(Verifier& v, const char* format, ...) {
  char text[64];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n > 0) add_to_index(v, std::string_view(text, static_cast<std::size_t>(n)));
}

void start_refusal(Program& p) {
  clear_screen(p);
  print_banner(p);
}

[[noreturn]] void finish_refusal(Program& p) {
  delete_index(p);
  end_process(p, 1);
}

[[noreturn]] void refuse_at(Program& p, const char* message, int line) {
  start_refusal(p);
  put(p, "\n%s %d\n\n", message, line);
  finish_refusal(p);
}

[[noreturn]] void refuse(Program& p, const char* message) {
  start_refusal(p);
  put(p, "\n%s\n\n", message);
  finish_refusal(p);
}

bool is_question_line(const std::string& line) {
  return line.size() >= 2 && line[0] == ';' && line[1] == ';';
}

void on_question_line(Program& p, Verifier& v, int32_t line_start) {
  // Asked of the line before rather than counted from the question line: a
  // text line between a question and its answers would throw the count off
  // and let the next question run into the open entry.
  if (v.questions_seen > 0 && v.after_block_line == 1) refuse_at(p, kNoBlankLine, v.line_number);
  v.block_open = 1;
  if (v.awaiting_answer == 1) refuse_at(p, kAnswerCount, v.question_line);
  v.awaiting_answer = 1;
  if (p.settings.diagnostic_mode == 1) put(p, "\nQST en Ligne %d", v.line_number);
  v.question_line = v.line_number;
  ++v.questions_seen;
  v.answers_seen = 0;
  if (v.questions_seen > kMaxQuestions) refuse(p, kTooManyQuestions);
  // The reader skips a line feed found at the offset; from byte 1000 on the
  // offset points at the line feed that ends the line before. Counting from
  // where the line starts on disk keeps files with bare LF line ends right.
  int32_t offset = v.position < 1000 ? line_start : line_start - 1;
  write_index(v, "\x01%u\x01", static_cast<unsigned>(offset));
}

void on_answer_line(Program& p, Verifier& v) {
  // The test reads the answers right under the question line: a line between
  // them would be shown as the good answer.
  if (v.awaiting_answer == 1 && v.after_block_line == 0)
    refuse_at(p, kLineBeforeAnswers, v.question_line + 1);
  v.awaiting_answer = 0;
  ++v.answers_seen;
  if (v.answers_seen == kMaxAnswers + 1) refuse_at(p, kAnswerCount, v.question_line);
}

void close_answer_block(Program& p, Verifier& v) {
  if (v.block_open == 0) refuse_at(p, kNoQuestionMark, v.line_number - v.answers_seen - 1);
  if (p.settings.diagnostic_mode == 1)
    put(p, "\n*** %d reponse QST ligne %d", v.answers_seen, v.question_line);
  write_index(v, "%d\n", v.answers_seen);
  v.awaiting_answer = 0;
  v.block_open = 0;
  if (v.answers_seen == 1) refuse_at(p, kAnswerCount, v.question_line);
  v.answers_seen = 0;
}

void on_time_line(Program& p, Verifier& v, const std::string& line) {
  if (v.time_found == 1) refuse(p, kSecondTime);
  // Its entry would land among the question entries, where every reader of
  // the index takes it for a question.
  if (v.questions_seen > 0) refuse_at(p, kTimeAfterQuestion, v.line_number);
  std::string value = line.substr(1);
  if (p.settings.diagnostic_mode == 1) put_text(p, "\nTemps : %s", value.c_str());
  int16_t minutes = parse_decimal16(value);
  if (minutes > 59 || minutes < 2) {
    start_refusal(p);
    put(p, "\n %s\n", kTimeRange);
    finish_refusal(p);
  }
  add_to_index(v, "\x01");
  add_to_index(v, value);
  v.time_found = 1;
}

}  // namespace

void build_index(Program& p) {
  RunFiles& f = p.files;
  f.question_stream = TextStream::open(f.question_name, TextStream::Mode::kRead);
  if (!f.question_stream) refuse_to_open(p, f.question_name);
  // Made now, so that an index that cannot be written is told before the
  // check, as when it could not be opened.
  std::unique_ptr<Replacement> new_index = Replacement::begin(f.index_name);
  if (!new_index) refuse_to_open(p, f.index_name);
  // From here on every way out, a signal included, takes the index with it
  // until the whole file has passed: the old one no longer fits the file.
  f.index_in_progress = true;
  doom_file(DoomedFile::kIndex, f.index_name);

  TextStream& questions = *f.question_stream;
  int32_t length = questions.length();
  Verifier v;
  add_to_index(v, "                  \n");
  write_index(v, "\x01%d\n", static_cast<int>(length));

  int32_t line_start = questions.tell();
  while (std::optional<std::string> read = questions.read_line(kLongLine)) {
    const std::string& line = *read;
    v.position = questions.tell();
    ++v.line_number;
    if (line.size() >= kLongLine) refuse_at(p, kTooLong, v.line_number);

    bool time_line = line[0] == '~';
    int16_t block_line = 0;
    if (is_question_line(line)) {
      on_question_line(p, v, line_start);
      block_line = 1;
    } else if (line[0] == '#' && v.questions_seen > 0) {
      on_answer_line(p, v);
      block_line = v.block_open;
    } else if (!time_line && v.answers_seen > 0) {
      close_answer_block(p, v);
    }
    if (time_line) on_time_line(p, v, line);
    v.after_block_line = block_line;
    line_start = v.position;
  }

  if (v.block_open == 1) {
    // The last question is not held to the lower bound: its count goes in as
    // counted.
    if (p.settings.diagnostic_mode == 1)
      put(p, "\n%d reponse QST ligne %d", v.answers_seen, v.question_line);
    write_index(v, "%d\n", v.answers_seen);
  } else if (v.answers_seen > 0) {
    refuse_at(p, kNoQuestionMark, v.line_number - v.answers_seen);
  }
  std::string count = "\x01" + std::to_string(v.questions_seen);
  v.index.replace(0, count.size(), count);
  if (v.time_found == 0) refuse(p, kNoTime);
  if (v.questions_seen == 0) refuse(p, kNoQuestion);

  close_all_files(p);
  if (int error = new_index->commit(v.index)) {
    start_refusal(p);
    put_text(p, "\n%s %s : %s\n\n", kCannotWrite, f.index_name.c_str(),
             describe_write_error(error).c_str());
    finish_refusal(p);
  }
  f.index_in_progress = false;
  spare_file(DoomedFile::kIndex);
  put(p, "\r\n\r\n");
  end_process(p);
}

void delete_index(Program& p) {
  close_all_files(p);
  // The index is only written once the whole file has passed: before that,
  // what there is to delete is an index from before, if any. A link is
  // removed, never what it points at.
  bool deleted = ::unlink(p.files.index_name.c_str()) == 0 || errno == ENOENT;
  p.files.index_in_progress = false;
  spare_file(DoomedFile::kIndex);
  if (!deleted) {
    clear_screen(p);
    print_banner(p);
    put(p, "\n%s\n\n", kCannotDelete);
    end_process(p, 1);
  }
}

}  // namespace kiz
