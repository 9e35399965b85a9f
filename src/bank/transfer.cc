#include "bank/transfer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "bank/aiken.h"
#include "bank/csv_bank.h"
#include "bank/gift.h"
#include "bank/question_bank.h"
#include "bank/question_file.h"
#include "bank/question_text.h"
#include "bank/test_options.h"
#include "core/exit.h"
#include "core/screen.h"
#include "core/settings.h"
#include "files/decimal.h"
#include "files/files.h"
#include "files/text_stream.h"

namespace kiz {

namespace {

enum class BankFormat { kCsv, kGift, kAiken };

const char* format_name(BankFormat f) {
  switch (f) {
    case BankFormat::kCsv:
      return "CSV";
    case BankFormat::kGift:
      return "GIFT";
    case BankFormat::kAiken:
      return "Aiken";
  }
  // Gives the function a result on the path after the switch, which the three formats don't take.
  return "";
}

// The extension must be given in small letters, as only the name's capitals are folded: ".CSV"
// matches ".csv".
bool has_extension(const std::string& name, std::string_view extension) {
  // Without this a shorter name would make the unsigned subtraction below wrap around.
  if (name.size() < extension.size()) return false;
  for (std::size_t k = 0; k < extension.size(); ++k) {
    char c = name[name.size() - extension.size() + k];
    if ((c >= 'A' && c <= 'Z' ? c + 32 : c) != extension[k]) return false;
  }
  return true;
}

// By its extension, and for any other (.txt, as platforms save both), by
// what it holds: an ANSWER: line is Aiken, a { GIFT, anything else CSV.
BankFormat format_of(const std::string& name, std::string_view text) {
  if (has_extension(name, ".csv")) return BankFormat::kCsv;
  if (has_extension(name, ".gift")) return BankFormat::kGift;
  // The whole text is searched for an answer line first, so a brace in an Aiken question doesn't
  // make it GIFT. The words must open the line and be in capitals.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t feed = text.find('\n', at);
    std::string_view line = text.substr(at, feed == std::string_view::npos ? text.npos : feed - at);
    if (line.starts_with("ANSWER:") || line.starts_with("ANSWER :")) return BankFormat::kAiken;
    if (feed == std::string_view::npos) break;
    at = feed + 1;
  }
  return text.find('{') != std::string_view::npos ? BankFormat::kGift : BankFormat::kCsv;
}

// A line of UTF-8 text (the program's French and the names of files) on the
// console, which shows code page 437: a character it has no place for goes
// to the console as itself, which draws it where it can and '?' elsewhere,
// never as a control.
void say(Program& p, std::string_view utf8) {
  std::string shown;
  std::size_t at = 0;
  while (at < utf8.size()) {
    // Takes one whole character: the first byte and the continuation bytes (binary 10xxxxxx) after
    // it, so é, C3 A9, moves the end by 2.
    std::size_t end = at + 1;
    while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) ++end;
    LineText t = convert_line(utf8.substr(at, end - at), TextEncoding::kUtf8);
    if (t.ok()) {
      shown += t.text;
    } else {
      // What was gathered goes out first, to keep the characters in order. The "%s" keeps a
      // percent sign in a file name from being read as a format.
      put_text(p, "%s", shown.c_str());
      shown.clear();
      p.console.write_character(t.refused);
    }
    at = end;
  }
  put_text(p, "%s", shown.c_str());
  put(p, "\r\n");
}

// The message must be in UTF-8, since say converts it.
int refuse(Program& p, const std::string& utf8_message) {
  say(p, "Erreur : " + utf8_message);
  return finish_process(p, 1);
}

bool exists(const std::string& path) {
  struct stat st {};
  // lstat looks at the name itself, so a symbolic link counts as existing even when it leads
  // nowhere.
  return ::lstat(path.c_str(), &st) == 0;
}

// status is set only when the result is empty; the caller then returns it as it is.
std::optional<std::string> read_file(Program& p, const std::string& path, int& status) {
  std::unique_ptr<TextStream> file = TextStream::open(path, TextStream::Mode::kRead);
  if (!file) {
    status = refuse_to_open(p, path);
    return std::nullopt;
  }
  std::optional<std::string> bytes = read_whole_file(*file);
  // errno must still be the one left by the failed read, so no other call may come in between.
  if (!bytes) status = refuse_to_read(p, path, errno);
  return bytes;
}

int refuse_existing(Program& p, const std::string& path) {
  return refuse(
      p, path + " existe déjà : donnez un autre nom, ou ajoutez --remplacer pour l'écraser.");
}

// Without replace, a file that came at path after the first look is kept
// all the same: the new one is put there only if the name is still free.
int write_out(Program& p, const std::string& path, std::string_view bytes, bool replace) {
  int error = replace ? replace_file(path, bytes) : write_new_file(path, bytes);
  if (error == EEXIST && !replace) return refuse_existing(p, path);
  if (error != 0) {
    put_text(p, "%s %s : %s", kCannotWrite, path.c_str(), describe_write_error(error).c_str());
    put(p, "\r\n");
    return finish_process(p, 1);
  }
  // Zero means written; the callers return any other value as their own status.
  return 0;
}

// A title line the verifier takes as it is: code page 437, at most 72.
std::string title_for(const std::string& source) {
  std::string title = "Importé de " + source;
  LineText shown = convert_line(title, TextEncoding::kUtf8);
  // The length is taken after conversion, where é is one byte instead of two. "Importé de " takes
  // 11, which leaves 61 for the source. The title itself is returned in UTF-8, like the rest of
  // the question file.
  if (shown.ok() && shown.text.size() <= 72) return title;
  return "Importé par kiz --importer";
}

// A teacher tries the spreadsheet or the document before its text: an
// office file is told by its first bytes (a zip container for .ods, .xlsx,
// .odt and .docx; the compound file of the old .xls and .doc), whatever its
// name, and gets how to save it as the text the importer reads.
const char* container_advice(std::string_view bytes) {
  bool zip = bytes.starts_with(std::string_view("PK\x03\x04", 4)) ||
             bytes.starts_with(std::string_view("PK\x05\x06", 4));
  bool compound = bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  if (!zip && !compound) return nullptr;
  bool document = bytes.find("word/") != std::string_view::npos ||
                  bytes.find("opendocument.text") != std::string_view::npos ||
                  bytes.find(std::string_view("W\0o\0r\0d\0D\0o\0c", 14)) != std::string_view::npos;
  if (document)
    return " est un document de traitement de texte, pas un texte : enregistrez-le en texte "
           "brut (Fichier > Enregistrer sous, type Texte .txt, encodage UTF-8), puis importez "
           "le .txt.";
  return " est un classeur, pas un texte : enregistrez-le en CSV (Fichier > Enregistrer sous, "
         "type CSV, séparateur « ; », encodage UTF-8), puis importez le .csv.";
}

}  // namespace

int import_bank(Program& p, const ImportRequest& r) {
  name_files(p.files, test_name_of(r.base), p.process_number);
  const std::string& target = p.files.question_name;
  int status = 0;
  std::optional<std::string> bytes = read_file(p, r.source, status);
  if (!bytes) return status;
  if (exists(target) && !r.replace) return refuse_existing(p, target);
  if (const char* advice = container_advice(*bytes)) return refuse(p, r.source + advice);

  // A spreadsheet saves UTF-8 or, on a French Windows, Windows-1252: a file
  // that is not UTF-8 is taken for the latter (ISO-8859-1 is a part of it).
  TextEncoding encoding = detect_encoding(*bytes);
  if (encoding == TextEncoding::kUtf16)
    return refuse(p, r.source + " est en UTF-16 : enregistrez-le en UTF-8.");
  bool has_high = false;
  for (unsigned char b : *bytes) has_high |= b >= 0x80;
  if (encoding != TextEncoding::kUtf8)
    encoding = has_high ? TextEncoding::kWindows1252 : TextEncoding::kUtf8;
  std::string text = text_as_utf8(*bytes, encoding);

  BankFormat format = format_of(r.source, text);
  QuestionBank bank = format == BankFormat::kCsv    ? read_csv_bank(text)
                      : format == BankFormat::kGift ? read_gift(text)
                                                    : read_aiken(text);
  // Long questions are taken when the test may have them: its NOM.OPT says
  // so, or there is none yet and the importer writes one that does.
  TestOptionsFile settings = read_test_options(p.files.options_name);
  bool long_allowed = !settings.present || (!settings.fault && settings.options.long_questions);
  keep_sound_questions(bank, long_allowed);
  say(p, r.source + " : " + format_name(format) + ", " + encoding_name(encoding));
  std::vector<SkippedItem> skipped = bank.skipped;
  std::stable_sort(skipped.begin(), skipped.end(),
                   [](const SkippedItem& a, const SkippedItem& b) { return a.line < b.line; });
  for (const SkippedItem& s : skipped) say(p, "ligne " + std::to_string(s.line) + " : " + s.reason);
  if (bank.questions.empty()) return refuse(p, "aucune question à importer de " + r.source + ".");
  if (bank.questions.size() > kMostBankQuestions)
    return refuse(p, std::to_string(bank.questions.size()) + " questions, " +
                         std::to_string(kMostBankQuestions) +
                         " au plus par test : partagez la banque en plusieurs fichiers.");

  bool bank_time = bank.minutes >= 2 && bank.minutes <= 59;
  int minutes = r.minutes != 0 ? r.minutes : bank_time ? bank.minutes : kImportMinutes;
  std::size_t count = bank.questions.size();
  say(p, std::to_string(count) + (count > 1 ? " questions importées" : " question importée") +
             (skipped.empty() ? ""
                              : ", " + std::to_string(skipped.size()) + " laissée" +
                                    (skipped.size() > 1 ? "s" : "") + " de côté") +
             ".");
  if (int failed =
          write_out(p, target, question_file_text(bank, title_for(r.source), minutes), r.replace))
    return failed;
  if (bank.needs_long_questions) {
    p.settings.long_questions = true;
    if (!settings.present) {
      if (int failed = write_out(p, p.files.options_name,
                                 "# Écrit par kiz --importer : des questions y prennent plusieurs "
                                 "lignes de l'écran.\r\nquestions-longues oui\r\n",
                                 false))
        return failed;
      say(p, p.files.options_name +
                 " écrit : questions-longues oui, des questions prenant plusieurs lignes.");
    }
  }
  say(p, target + " écrit en UTF-8, " + std::to_string(minutes) + " minutes" +
             (r.minutes == 0 && !bank_time ? " (/Mx pour en donner d'autres)" : "") + ".");
  return 0;
}

int export_bank(Program& p, const ExportRequest& r) {
  name_files(p.files, test_name_of(r.base), p.process_number);
  const std::string& source = p.files.question_name;
  bool gift = has_extension(r.target, ".gift");
  if (!gift && !has_extension(r.target, ".txt"))
    return refuse(p, r.target + " : l'extension dit le format, .gift (GIFT) ou .txt (Aiken).");
  int status = 0;
  std::optional<std::string> bytes = read_file(p, source, status);
  if (!bytes) return status;
  // Read as /V reads it: what /V refuses is never exported.
  QuestionFileReading reading = read_question_file_bytes(*bytes);
  if (reading.fault == QuestionFileFault::kLatin1 || reading.fault == QuestionFileFault::kUtf16)
    return refuse(p, source + " est en " + encoding_name(reading.encoding) + " : kiz " + r.base +
                         " /V dit comment l'enregistrer en UTF-8.");
  if (!reading.ok())
    return refuse(p,
                  source + " ne passe pas la vérification : kiz " + r.base + " /V dit pourquoi.");
  QuestionBank bank;
  bank.questions = std::move(reading.questions);
  bank.minutes = parse_decimal16(reading.index.time_text);
  if (exists(r.target) && !r.replace) return refuse_existing(p, r.target);
  // The platforms take the texts as the author wrote them, blanks at the
  // ends aside.
  for (BankItem& q : bank.questions) {
    q.question = one_line(q.question);
    for (std::string& a : q.answers) a = one_line(a);
  }
  std::string text = gift ? gift_text(bank, source, bank.minutes) : aiken_text(bank);
  if (int failed = write_out(p, r.target, text, r.replace)) return failed;
  std::size_t count = bank.questions.size();
  say(p, source + " : " + std::to_string(count) +
             (count > 1 ? " questions exportées" : " question exportée") + " en " +
             (gift ? "GIFT" : "Aiken") + " dans " + r.target + ".");
  return finish_process(p);
}

}  // namespace kiz
