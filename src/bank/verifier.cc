#include "bank/verifier.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "bank/index_file.h"
#include "bank/question_text.h"
#include "core/exit.h"
#include "core/screen.h"
#include "files/decimal.h"
#include "files/files.h"
#include "files/privileges.h"
#include "terminal/cp437.h"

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
constexpr const char* kUnshown = "Erreur : Caractère non affichable « "_cp;
constexpr const char* kUnshownCode = " » ("_cp;
constexpr const char* kNotText =
    "Erreur : Fichier en UTF-16, que KIZ ne lit pas : enregistrez-le en UTF-8.";

constexpr const char* kLatin1File =
    "Erreur : Fichier en %s%s, que KIZ ne lit pas :"
    "\nenregistrez-le en UTF-8 (Bloc-notes : Enregistrer sous,"
    " Encodage UTF-8), ou :\niconv -f %s -t UTF-8 %s > %s.utf8"
    " && mv %s.utf8 %s";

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
  // What the index will hold; it is written once the whole file has passed.
  IndexContents index;
  // The exit status once a refusal has finished the run.
  int status = 0;
};

void start_refusal(Program& p) {
  clear_screen(p);
  print_banner(p);
}

// A refusal shows its message, deletes the index and finishes the run, its
// status kept in the verifier; it returns false, and the check stops there.
bool finish_refusal(Program& p, Verifier& v) {
  delete_index(p);
  v.status = finish_process(p, 1);
  return false;
}

bool refuse_at(Program& p, Verifier& v, const char* message, int line) {
  start_refusal(p);
  put(p, "\n%s %d\n\n", message, line);
  return finish_refusal(p, v);
}

bool refuse(Program& p, Verifier& v, const char* message) {
  start_refusal(p);
  put(p, "\n%s\n\n", message);
  return finish_refusal(p, v);
}

// The character is named as itself, where the terminal can draw it, and by
// its code, which every screen shows.
bool refuse_character(Program& p, Verifier& v, char32_t c, int line) {
  start_refusal(p);
  put(p, "\n%s", kUnshown);
  p.console.write_character(c);
  put(p, "%s%s) en ligne %d\n\n", kUnshownCode, character_name(c).c_str(), line);
  return finish_refusal(p, v);
}

bool is_question_line(const std::string& line) {
  return line.size() >= 2 && line[0] == ';' && line[1] == ';';
}

bool on_question_line(Program& p, Verifier& v, int32_t line_start) {
  // Asked of the line before rather than counted from the question line: a
  // text line between a question and its answers would throw the count off
  // and let the next question run into the open entry.
  if (v.questions_seen > 0 && v.after_block_line == 1)
    return refuse_at(p, v, kNoBlankLine, v.line_number);
  v.block_open = 1;
  if (v.awaiting_answer == 1) return refuse_at(p, v, kAnswerCount, v.question_line);
  v.awaiting_answer = 1;
  if (p.settings.diagnostic_mode) put(p, "\nQST en Ligne %d", v.line_number);
  v.question_line = v.line_number;
  ++v.questions_seen;
  v.answers_seen = 0;
  if (v.questions_seen > kMaxQuestions) return refuse(p, v, kTooManyQuestions);
  // The reader skips a line feed found at the offset; from byte 1000 on the
  // offset points at the line feed that ends the line before. Counting from
  // where the line starts on disk keeps files with bare LF line ends right.
  int32_t offset = v.position < 1000 ? line_start : line_start - 1;
  v.index.entries.push_back({offset, 0});
  return true;
}

bool on_answer_line(Program& p, Verifier& v) {
  // The test reads the answers right under the question line: a line between
  // them would be shown as the good answer.
  if (v.awaiting_answer == 1 && v.after_block_line == 0)
    return refuse_at(p, v, kLineBeforeAnswers, v.question_line + 1);
  v.awaiting_answer = 0;
  ++v.answers_seen;
  if (v.answers_seen == kMaxAnswers + 1) return refuse_at(p, v, kAnswerCount, v.question_line);
  return true;
}

bool close_answer_block(Program& p, Verifier& v) {
  if (v.block_open == 0)
    return refuse_at(p, v, kNoQuestionMark, v.line_number - v.answers_seen - 1);
  if (p.settings.diagnostic_mode)
    put(p, "\n*** %d reponse QST ligne %d", v.answers_seen, v.question_line);
  v.index.entries.back().answer_count = v.answers_seen;
  v.awaiting_answer = 0;
  v.block_open = 0;
  if (v.answers_seen == 1) return refuse_at(p, v, kAnswerCount, v.question_line);
  v.answers_seen = 0;
  return true;
}

bool on_time_line(Program& p, Verifier& v, const std::string& line) {
  if (v.time_found == 1) return refuse(p, v, kSecondTime);
  // Its entry would land among the question entries, where every reader of
  // the index takes it for a question.
  if (v.questions_seen > 0) return refuse_at(p, v, kTimeAfterQuestion, v.line_number);
  std::string value = line.substr(1);
  if (p.settings.diagnostic_mode) put_text(p, "\nTemps : %s", value.c_str());
  int16_t minutes = parse_decimal16(value);
  if (minutes > 59 || minutes < 2) {
    start_refusal(p);
    put(p, "\n %s\n", kTimeRange);
    return finish_refusal(p, v);
  }
  v.index.time_text = value;
  v.time_found = 1;
  return true;
}

}  // namespace

int build_index(Program& p) {
  RunFiles& f = p.files;
  f.question_stream = TextStream::open(f.question_name, TextStream::Mode::kRead);
  if (!f.question_stream) return refuse_to_open(p, f.question_name);
  // Made now, so that an index that cannot be written is told before the
  // check, as when it could not be opened.
  std::unique_ptr<Replacement> new_index = Replacement::begin(f.index_name);
  if (!new_index) return refuse_to_open(p, f.index_name);
  // From here on every way out, a signal included, takes the index with it
  // until the whole file has passed: the old one no longer fits the file.
  f.index_in_progress = true;
  doom_file(DoomedFile::kIndex, f.index_name);

  TextStream& questions = *f.question_stream;
  Verifier v;
  v.index.question_length = questions.length();

  // The whole file in one read, its lines cut in memory: the encoding is
  // decided on all of it before the first line counts, and no line costs a
  // system call.
  std::optional<std::string> whole = read_whole_file(questions);
  if (!whole) {
    // A read that fails half-way is no shorter file: checked as one, the
    // index would stand for questions that were never read.
    int error = errno;
    start_refusal(p);
    put_text(p, "\n%s %s : %s\n\n", kCannotRead, f.question_name.c_str(), std::strerror(error));
    finish_refusal(p, v);
    return v.status;
  }
  const std::string bytes = std::move(*whole);
  const std::string_view text = text_part(bytes);
  const TextEncoding encoding = detect_encoding(bytes);
  if (encoding == TextEncoding::kUtf16) {
    refuse(p, v, kNotText);
    return v.status;
  }
  if (encoding == TextEncoding::kWindows1252 || encoding == TextEncoding::kLatin1) {
    // Read as code page 437 its letters would be Greek and box pieces (é is
    // Θ): the author is told what the file is and how to make it UTF-8.
    bool windows = encoding == TextEncoding::kWindows1252;
    const char* name = f.question_name.c_str();
    start_refusal(p);
    put(p, "\n");
    put_text(p, kLatin1File, encoding_name(encoding), windows ? " (\xAE ANSI \xAF de Windows)" : "",
             windows ? "WINDOWS-1252" : "ISO-8859-1", name, name, name, name);
    put(p, "\n\n");
    finish_refusal(p, v);
    return v.status;
  }
  // A Ctrl+Z has always been counted in the position of the line it ends.
  const std::size_t text_end = text.size() < bytes.size() ? text.size() + 1 : text.size();

  std::size_t line_start = encoding == TextEncoding::kUtf8 ? utf8_mark_length(text) : 0;
  while (line_start < text.size()) {
    std::size_t feed = text.find('\n', line_start);
    std::size_t next = feed == std::string_view::npos ? text_end : feed + 1;
    std::string_view raw = text.substr(line_start, next - line_start);
    LineText converted = convert_line(without_line_end(raw), encoding);
    v.position = static_cast<int32_t>(next);
    ++v.line_number;
    if (!converted.ok()) {
      refuse_character(p, v, converted.refused, v.line_number);
      return v.status;
    }
    std::string line = std::move(converted.text);
    if (feed != std::string_view::npos) line.push_back('\n');
    if (line.size() >= kLongLine) {
      refuse_at(p, v, kTooLong, v.line_number);
      return v.status;
    }

    bool time_line = line[0] == '~';
    int16_t block_line = 0;
    bool passed = true;
    if (is_question_line(line)) {
      passed = on_question_line(p, v, static_cast<int32_t>(line_start));
      block_line = 1;
    } else if (line[0] == '#' && v.questions_seen > 0) {
      passed = on_answer_line(p, v);
      block_line = v.block_open;
    } else if (!time_line && v.answers_seen > 0) {
      passed = close_answer_block(p, v);
    }
    if (passed && time_line) passed = on_time_line(p, v, line);
    if (!passed) return v.status;
    v.after_block_line = block_line;
    line_start = next;
  }

  if (v.block_open == 1) {
    if (p.settings.diagnostic_mode)
      put(p, "\n%d reponse QST ligne %d", v.answers_seen, v.question_line);
    v.index.entries.back().answer_count = v.answers_seen;
    // The last question is held to 2 to 5 answers like every other: one
    // answer would be a free point, none a screen without a choice.
    if (v.answers_seen < 2) {
      refuse_at(p, v, kAnswerCount, v.question_line);
      return v.status;
    }
  } else if (v.answers_seen > 0) {
    refuse_at(p, v, kNoQuestionMark, v.line_number - v.answers_seen);
    return v.status;
  }
  if (v.time_found == 0) {
    refuse(p, v, kNoTime);
    return v.status;
  }
  if (v.questions_seen == 0) {
    refuse(p, v, kNoQuestion);
    return v.status;
  }
  v.index.question_count = v.questions_seen;

  close_all_files(p);
  if (int error = new_index->commit(index_bytes(v.index))) {
    start_refusal(p);
    put_text(p, "\n%s %s : %s\n\n", kCannotWrite, f.index_name.c_str(),
             describe_write_error(error).c_str());
    finish_refusal(p, v);
    return v.status;
  }
  f.index_in_progress = false;
  spare_file(DoomedFile::kIndex);
  // A script or a pipe gets the two line breaks it always got; on a screen
  // the author also sees that the index was built, and of what.
  if (!p.console.write_as_file("\r\n\r\n")) {
    put(p, "\r\n\r\n");
    put_text(p, "%s", f.index_name.c_str());
    put(p, " : %d question%s, %d minutes.\r\n", v.questions_seen, v.questions_seen > 1 ? "s" : "",
        parse_decimal16(v.index.time_text));
  }
  return finish_process(p);
}

bool delete_index(Program& p) {
  close_all_files(p);
  // The index is only written once the whole file has passed: before that,
  // what there is to delete is an index from before, if any. A link is
  // removed, never what it points at.
  bool deleted = remove_test_file(p.files.index_name.c_str()) == 0 || errno == ENOENT;
  p.files.index_in_progress = false;
  spare_file(DoomedFile::kIndex);
  if (!deleted) {
    clear_screen(p);
    print_banner(p);
    put(p, "\n%s\n\n", kCannotDelete);
  }
  return deleted;
}

}  // namespace kiz
