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
#include "bank/question_file.h"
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
// With long questions only: a question and its answers need more rows than
// the frame has.
constexpr const char* kDoesNotFit = "Erreur : Question trop longue pour le cadre en ligne";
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

std::string shown_as_cp437(const std::string& utf8) {
  return convert_line(utf8, TextEncoding::kUtf8).text;
}

void start_refusal(Program& p) {
  clear_screen(p);
  print_banner(p);
}

// A line of the program's own: on a screen only, so that a script reading
// the refusals gets the same bytes as ever.
void say_on_screen(Program& p, const std::string& utf8) {
  if (utf8.empty() || p.console.write_as_file("")) return;
  put_text(p, "%s", shown_as_cp437(utf8).c_str());
  put(p, "\n");
}

// A refusal deletes the index and finishes the run; on a screen the author
// is then told what to change. Returns the exit status.
int finish_refusal(Program& p, const std::string& hint) {
  if (delete_index(p)) say_on_screen(p, hint);
  return finish_process(p, 1);
}

const char* fault_message(QuestionFileFault fault) {
  switch (fault) {
    case QuestionFileFault::kTooLong:
      return kTooLong;
    case QuestionFileFault::kNoBlankLine:
      return kNoBlankLine;
    case QuestionFileFault::kAnswerCount:
      return kAnswerCount;
    case QuestionFileFault::kTooManyQuestions:
      return kTooManyQuestions;
    case QuestionFileFault::kNoQuestionMark:
      return kNoQuestionMark;
    case QuestionFileFault::kLineBeforeAnswers:
      return kLineBeforeAnswers;
    case QuestionFileFault::kSecondTime:
      return kSecondTime;
    case QuestionFileFault::kTimeRange:
      return kTimeRange;
    case QuestionFileFault::kTimeAfterQuestion:
      return kTimeAfterQuestion;
    case QuestionFileFault::kNoTime:
      return kNoTime;
    case QuestionFileFault::kNoQuestion:
      return kNoQuestion;
    case QuestionFileFault::kUtf16:
      return kNotText;
    case QuestionFileFault::kDoesNotFit:
      return kDoesNotFit;
    case QuestionFileFault::kNone:
    case QuestionFileFault::kLatin1:
    case QuestionFileFault::kUnshown:
      break;
  }
  return "";
}

// ", 20 d'après T.OPT": the time the candidates get when /M changes the
// file's, and where the /M comes from.
std::string forced_time_source(const Program& p) {
  int minutes = p.settings.forced_minutes + 1;
  TestOptionsFile file = read_test_options(p.files.options_name);
  bool from_file = false;
  for (const std::string& o : file.options.options) {
    Settings alone;
    if (apply_option(alone, o.c_str()) && alone.forced_minutes == p.settings.forced_minutes)
      from_file = true;
  }
  return ", " + std::to_string(minutes) +
         (from_file ? " d'après " + p.files.options_name : " avec /M" + std::to_string(minutes));
}

// A word of the file as written: what the code page has goes out as its
// bytes, the rest as the character itself, which the terminal draws where
// it can.
void put_word(Program& p, std::string_view utf8) {
  std::string run;
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t c = next_utf8_character(utf8, at);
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

// The fault's message, as the verifier has always worded and laid it out.
int refuse(Program& p, const QuestionFileReading& r) {
  start_refusal(p);
  switch (r.fault) {
    case QuestionFileFault::kLatin1: {
      // Read as code page 437 its letters would be Greek and box pieces (é is
      // Θ): the author is told what the file is and how to make it UTF-8.
      bool windows = r.encoding == TextEncoding::kWindows1252;
      const char* name = p.files.question_name.c_str();
      put(p, "\n");
      put_text(p, kLatin1File, encoding_name(r.encoding),
               windows ? " (\xAE ANSI \xAF de Windows)" : "",
               windows ? "WINDOWS-1252" : "ISO-8859-1", name, name, name, name);
      put(p, "\n\n");
      break;
    }
    case QuestionFileFault::kUnshown:
      // The character is named as itself, where the terminal can draw it, and
      // by its code, which every screen shows.
      put(p, "\n%s", kUnshown);
      p.console.write_character(r.character);
      put(p, "%s%s) en ligne %d\n\n", kUnshownCode, character_name(r.character).c_str(), r.line);
      break;
    case QuestionFileFault::kTimeRange:
      put(p, "\n %s\n", kTimeRange);
      break;
    case QuestionFileFault::kTooLong:
    case QuestionFileFault::kNoBlankLine:
    case QuestionFileFault::kAnswerCount:
    case QuestionFileFault::kNoQuestionMark:
    case QuestionFileFault::kLineBeforeAnswers:
    case QuestionFileFault::kTimeAfterQuestion:
    case QuestionFileFault::kDoesNotFit:
      put(p, "\n%s %d\n\n", fault_message(r.fault), r.line);
      break;
    default:
      put(p, "\n%s\n\n", fault_message(r.fault));
      break;
  }
  return finish_refusal(p, r.hint);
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
    return finish_refusal(p, "");
  }
  const QuestionFileReading reading = read_question_file_bytes(*whole, layout_of(p.settings));
  if (p.settings.diagnostic_mode)
    for (const TraceLine& t : reading.trace) {
      if (t.file_text)
        put_text(p, "%s", t.bytes.c_str());
      else
        put(p, "%s", t.bytes.c_str());
    }
  if (!reading.ok()) return refuse(p, reading);
  IndexContents index = reading.index;
  index.question_length = questions.length();

  close_all_files(p);
  if (int error = new_index->commit(index_bytes(index))) {
    start_refusal(p);
    put_text(p, "\n%s %s : %s\n\n", kCannotWrite, f.index_name.c_str(),
             describe_write_error(error).c_str());
    return finish_refusal(p, "");
  }
  f.index_in_progress = false;
  spare_file(DoomedFile::kIndex);
  // A script or a pipe gets the two line breaks it always got; on a screen
  // the author also sees that the index was built, and of what.
  if (!p.console.write_as_file("\r\n\r\n")) {
    put(p, "\r\n\r\n");
    put_text(p, "%s", f.index_name.c_str());
    int count = index.question_count;
    put(p, " : %d question%s, %d minutes", count, count > 1 ? "s" : "",
        parse_decimal16(index.time_text));
    if (p.settings.forced_minutes != 0)
      put_text(p, "%s", shown_as_cp437(forced_time_source(p)).c_str());
    put(p, ".\r\n");
    for (const FoldedWord& fold : reading.folds) {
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
