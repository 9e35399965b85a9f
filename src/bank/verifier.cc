#include "bank/verifier.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bank/index_file.h"
#include "bank/question_text.h"
#include "bank/test_options.h"
#include "core/exit.h"
#include "core/screen.h"
#include "core/settings.h"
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

struct FoldedWord {
  int line = 0;
  std::string word;  // UTF-8, as written
};

// The next character of valid UTF-8 text at `at`, which moves past it.
char32_t next_character(std::string_view text, std::size_t& at) {
  unsigned char b = static_cast<unsigned char>(text[at++]);
  if (b < 0x80) return b;
  int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
  char32_t c = b & (0x3F >> more);
  for (; more > 0 && at < text.size(); --more)
    c = (c << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
  return c;
}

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
      folded |= folded_letter(next_character(line, at));
    std::string_view word = line.substr(start, at - start);
    // The word alone, without the ;; or # before it or a comma after.
    while (!word.empty() && is_ascii_mark(word.front())) word.remove_prefix(1);
    while (!word.empty() && is_ascii_mark(word.back())) word.remove_suffix(1);
    if (folded) folds.push_back({line_number, std::string(word)});
  }
}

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
  int16_t time_line = 0;
  int16_t first_question_line = 0;
  // The lines read so far, as the screens show them, for the hints.
  std::vector<std::string> lines;
  // Words of a UTF-8 file whose letters the screens show otherwise.
  std::vector<FoldedWord> folds;
  // What to change, in UTF-8, told on a terminal after a refusal's message.
  std::string hint;
};

std::string shown_as_cp437(const std::string& utf8) {
  return convert_line(utf8, TextEncoding::kUtf8).text;
}

std::string utf8_of_cp437(std::string_view cp437) {
  return text_as_utf8(cp437, TextEncoding::kCp437);
}

std::string answer_count_hint(int answers) {
  return "une question a de 2 à 5 réponses, celle-ci en a " + std::to_string(answers);
}

// A block of answers with no question above it: most often the question's
// ";;" lost one of its ';'.
std::string question_mark_hint(int line, const std::vector<std::string>& lines) {
  std::string hint = "une question commence par ;;";
  if (line >= 1 && static_cast<std::size_t>(line) <= lines.size()) {
    const std::string& text = lines[line - 1];
    if (text.starts_with(';')) return hint + " (ligne " + std::to_string(line) + " : un seul ;)";
  }
  return hint + " et ses réponses # la suivent";
}

// ", 20 d'après T.OPT": the time the candidates get when /M changes the
// file's, and where the /M comes from.
std::string forced_time_source(const Program& p) {
  int minutes = p.settings.forced_minutes + 1;
  std::string option = "/M" + std::to_string(minutes);
  TestOptionsFile file = read_test_options(p.files.options_name);
  bool from_file = false;
  for (const std::string& o : file.options.options) {
    Settings alone;
    if (apply_option(alone, o.c_str()) && alone.forced_minutes == p.settings.forced_minutes)
      from_file = true;
  }
  return ", " + std::to_string(minutes) +
         (from_file ? " d'après " + p.files.options_name : " avec " + option);
}

// A word of the file as written: what the code page has goes out as its
// bytes, the rest as the character itself, which the terminal draws where
// it can.
void put_word(Program& p, std::string_view utf8) {
  std::string run;
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t c = next_character(utf8, at);
    int b = unicode_to_cp437(c);
    if (b >= 0x20) {
      run.push_back(static_cast<char>(b));
      continue;
    }
    put_text(p, "%s", run.c_str());
    run.clear();
    p.console.write_character(c);
  }
  put_text(p, "%s", run.c_str());
}

// A line of the program's own: on a screen only, so that a script reading
// the refusals gets the same bytes as ever.
void say_on_screen(Program& p, const std::string& utf8) {
  if (utf8.empty() || p.console.write_as_file("")) return;
  put_text(p, "%s", shown_as_cp437(utf8).c_str());
  put(p, "\n");
}

void start_refusal(Program& p) {
  clear_screen(p);
  print_banner(p);
}

// A refusal shows its message, deletes the index and finishes the run, its
// status kept in the verifier; it returns false, and the check stops there.
bool finish_refusal(Program& p, Verifier& v) {
  if (delete_index(p)) say_on_screen(p, v.hint);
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
  v.hint = "l'écran de kiz n'a pas ce caractère : remplacez-le par un autre (ligne " +
           std::to_string(line) + ")";
  start_refusal(p);
  put(p, "\n%s", kUnshown);
  p.console.write_character(c);
  put(p, "%s%s) en ligne %d\n\n", kUnshownCode, character_name(c).c_str(), line);
  return finish_refusal(p, v);
}

std::string too_long_hint(const std::string& line) {
  std::string measure = " a " + std::to_string(line.size()) + " caractères, 72 au plus";
  if (line.starts_with(";;"))
    return "la ligne de la question" + measure + " (;; compris) : elle tient sur une seule ligne";
  if (line.starts_with("#"))
    return "la ligne de la réponse" + measure + " (# compris) : elle tient sur une seule ligne";
  return "la ligne" + measure;
}

bool is_question_line(const std::string& line) {
  return line.size() >= 2 && line[0] == ';' && line[1] == ';';
}

bool on_question_line(Program& p, Verifier& v, int32_t line_start) {
  // Asked of the line before rather than counted from the question line: a
  // text line between a question and its answers would throw the count off
  // and let the next question run into the open entry.
  if (v.questions_seen > 0 && v.after_block_line == 1) {
    v.hint = "une ligne vide sépare chaque question, avec ses réponses, de la suivante";
    return refuse_at(p, v, kNoBlankLine, v.line_number);
  }
  v.block_open = 1;
  if (v.awaiting_answer == 1) {
    v.hint = answer_count_hint(0);
    return refuse_at(p, v, kAnswerCount, v.question_line);
  }
  v.awaiting_answer = 1;
  if (p.settings.diagnostic_mode) put(p, "\nQST en Ligne %d", v.line_number);
  v.question_line = v.line_number;
  if (v.questions_seen == 0) v.first_question_line = v.line_number;
  ++v.questions_seen;
  v.answers_seen = 0;
  if (v.questions_seen > kMaxQuestions) {
    v.hint = "un test a 70 questions au plus : partagez-les en deux fichiers";
    return refuse(p, v, kTooManyQuestions);
  }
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
  if (v.awaiting_answer == 1 && v.after_block_line == 0) {
    v.hint =
        "une question tient sur sa seule ligne ;; et ses réponses # suivent juste en dessous "
        "(ligne " +
        std::to_string(v.question_line + 1) + " : ni ;; ni #)";
    return refuse_at(p, v, kLineBeforeAnswers, v.question_line + 1);
  }
  v.awaiting_answer = 0;
  ++v.answers_seen;
  if (v.answers_seen == kMaxAnswers + 1) {
    v.hint = answer_count_hint(v.answers_seen);
    return refuse_at(p, v, kAnswerCount, v.question_line);
  }
  return true;
}

bool close_answer_block(Program& p, Verifier& v) {
  if (v.block_open == 0) {
    v.hint = question_mark_hint(v.line_number - v.answers_seen - 1, v.lines);
    return refuse_at(p, v, kNoQuestionMark, v.line_number - v.answers_seen - 1);
  }
  if (p.settings.diagnostic_mode)
    put(p, "\n*** %d reponse QST ligne %d", v.answers_seen, v.question_line);
  v.index.entries.back().answer_count = v.answers_seen;
  v.awaiting_answer = 0;
  v.block_open = 0;
  if (v.answers_seen == 1) {
    v.hint = answer_count_hint(1);
    return refuse_at(p, v, kAnswerCount, v.question_line);
  }
  v.answers_seen = 0;
  return true;
}

bool on_time_line(Program& p, Verifier& v, const std::string& line) {
  if (v.time_found == 1) {
    v.hint = "le temps ~ se donne une seule fois (lignes " + std::to_string(v.time_line) + " et " +
             std::to_string(v.line_number) + ")";
    return refuse(p, v, kSecondTime);
  }
  // Its entry would land among the question entries, where every reader of
  // the index takes it for a question.
  if (v.questions_seen > 0) {
    v.hint = "le temps ~ vient avant la première question (ligne " +
             std::to_string(v.first_question_line) + ")";
    return refuse_at(p, v, kTimeAfterQuestion, v.line_number);
  }
  std::string value = line.substr(1);
  if (p.settings.diagnostic_mode) put_text(p, "\nTemps : %s", value.c_str());
  int16_t minutes = parse_decimal16(value);
  if (minutes > 59 || minutes < 2) {
    v.hint = "le temps va de 2 à 59 minutes (ligne " + std::to_string(v.line_number) + " : ~" +
             utf8_of_cp437(value.substr(0, value.find('\n'))) + ")";
    start_refusal(p);
    put(p, "\n %s\n", kTimeRange);
    return finish_refusal(p, v);
  }
  v.index.time_text = value;
  v.time_found = 1;
  v.time_line = v.line_number;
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
    v.lines.push_back(line);
    if (encoding == TextEncoding::kUtf8) note_folds(without_line_end(raw), v.line_number, v.folds);
    if (feed != std::string_view::npos) line.push_back('\n');
    if (line.size() >= kLongLine) {
      v.hint = too_long_hint(v.lines.back());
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
      v.hint = answer_count_hint(v.answers_seen);
      refuse_at(p, v, kAnswerCount, v.question_line);
      return v.status;
    }
  } else if (v.answers_seen > 0) {
    v.hint = question_mark_hint(v.line_number - v.answers_seen, v.lines);
    refuse_at(p, v, kNoQuestionMark, v.line_number - v.answers_seen);
    return v.status;
  }
  if (v.time_found == 0) {
    v.hint = "une ligne ~25 donne le temps en minutes, de 2 à 59, avant la première question";
    refuse(p, v, kNoTime);
    return v.status;
  }
  if (v.questions_seen == 0) {
    v.hint = "une question commence par ;; et ses réponses par #";
    for (std::size_t k = 0; k < v.lines.size(); ++k)
      if (v.lines[k].starts_with(';')) {
        v.hint = question_mark_hint(static_cast<int>(k + 1), v.lines);
        break;
      }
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
    put(p, " : %d question%s, %d minutes", v.questions_seen, v.questions_seen > 1 ? "s" : "",
        parse_decimal16(v.index.time_text));
    if (p.settings.forced_minutes != 0)
      put_text(p, "%s", shown_as_cp437(forced_time_source(p)).c_str());
    put(p, ".\r\n");
    for (const FoldedWord& fold : v.folds) {
      put(p, "ligne %d : \xAE ", fold.line);
      put_word(p, fold.word);
      put_text(p, "%s",
               (" \xAF sera affich\x82 \xAE " + shown_as_cp437(fold.word) + " \xAF").c_str());
      put(p, "\r\n");
    }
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
