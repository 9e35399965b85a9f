// The text of a question file as the screens show it. An author writes in
// code page 437 (every file made for the DOS program) or in UTF-8 (every
// Linux editor); the screens, the rules and the 72-character limit all work
// on code page 437 characters, so a UTF-8 file is converted line by line
// when it is read, by the verifier and by the test alike. Offsets in the
// index stay byte offsets into the file on disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/text_stream.h"

namespace kiz {

enum class TextEncoding {
  kCp437,  // the bytes are the characters
  kUtf8,
  kUtf16,        // no text kiz reads
  kWindows1252,  // Windows "ANSI": refused as a question file, read by the importer
  kLatin1,       // ISO-8859-1: likewise
};

// "UTF-8", "Windows-1252"...: how a message names an encoding.
const char* encoding_name(TextEncoding encoding);

// The text of a file: its bytes up to the first Ctrl+Z, which ends a DOS
// text file.
std::string_view text_part(std::string_view file_bytes);

// How a file is written, decided once on its whole text: UTF-8 when it opens
// with the UTF-8 byte-order mark, or when all of it is valid UTF-8 holding at
// least one multi-byte sequence; UTF-16 when its first bytes, after a
// UTF-16 byte-order mark or without one, are mostly Latin letters in UTF-16
// (every other byte zero), or the mark stands alone.
//
// Any other file with bytes from 0x80 on is code page 437 (every file made
// for the DOS program) or Latin-1 (Windows "ANSI", Windows-1252, or
// ISO-8859-1). The French letters tell them apart: in a Latin-1 text they
// stand at 0xC0-0xFF (é is 0xE9, where code page 437 has Θ), in a code page
// 437 text at 0x80-0x98 (é is 0x82). Each byte that is a French letter of
// one of them and stands beside an ASCII letter, as letters inside a word
// do, is a vote for it, and so is, for code page 437, each byte of
// 0x80-0x9F that Windows-1252 gives to a character a French text hardly
// uses (‚ ƒ „ † ‡ ˆ ‰ Š ‹ Ž ˜ š › ž Ÿ: only its typography € … ’ “ ” – —
// • ™ œ Œ is common). Latin-1 needs more votes than code page 437, so a
// mathematics test whose π, Σ, µ (0xE3, 0xE4, 0xE6: no French letters in
// Latin-1) or lone α stand apart stays code page 437, and a byte that
// Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90 É, 0x9D) makes the
// file code page 437 whatever the votes, as does a valid UTF-8 sequence
// (UTF-8 with a stray byte, never a Latin-1 text). A Latin-1 file with bytes at
// 0x80-0x9F (… ’ “ – € œ) is Windows-1252, otherwise ISO-8859-1. A file
// with one stray byte is never read half and half.
TextEncoding detect_encoding(std::string_view file_bytes);

// The whole text of a file as UTF-8: from code page 437, Windows-1252 or
// ISO-8859-1 byte by byte, from UTF-8 without its byte-order mark. Line ends
// and control bytes stay as they are. Not for UTF-16.
std::string text_as_utf8(std::string_view bytes, TextEncoding encoding);

// The number of bytes of the byte-order mark a UTF-8 file opens with: 3 or 0.
std::size_t utf8_mark_length(std::string_view file_bytes);

// One line converted to code page 437. A UTF-8 line gets the look-alikes of
// the typographic characters the code page lacks (' " ... - space oe OE EUR),
// the capitals it lacks become the plain capital, as French typists long
// wrote them (À Â A, È Ê Ë E, Î Ï I, Ô O, Ù Û U; É and Ç are in the code
// page), and a tab becomes a blank; a character that has no such place, a control
// character, and the code page's pictures of control bytes (which the
// conversion never makes: byte 1 separates the index's fields, byte 26 ends
// a text file) are refused: `refused` holds the first one.
struct LineText {
  std::string text;
  char32_t refused = 0;
  bool ok() const { return refused == 0; }
};
LineText convert_line(std::string_view bytes, TextEncoding encoding);

// A line without its line feed and the CRs before it: CR LF, LF alone and
// CR CR LF all end a line, and a CR there is never text. A line without a
// line feed comes back whole.
std::string_view without_line_end(std::string_view line);

// "U+0142": how a refused character is named on a screen that only shows
// code page 437.
std::string character_name(char32_t c);

// Every byte of an open file from its start, without moving the stream.
// Nullopt with errno set when a read fails: what came before it is not the
// file, and taken for it the rest would be missing without a word.
std::optional<std::string> read_whole_file(TextStream& file);

// Whether a question file is read as UTF-8, decided as the verifier does;
// false when it cannot be read.
bool is_utf8_file(TextStream& file);

// The next line of a question file as the screens show it, with its "\n"
// when it had a line end, at most 74 characters as the readers have always
// taken. A code page 437 line is read with at most 74 characters, as
// before; a UTF-8 line is read whole and converted, a refused character (the
// verifier lets none through) showing as '?'. Nullopt when nothing is left.
// With long questions (questions-longues in NOM.OPT) a line may run to
// kLongShownLine characters: read_shown_line takes that many when told.
inline constexpr std::size_t kShownLine = 74;
inline constexpr std::size_t kLongShownLine = 256;
std::optional<std::string> read_shown_line(TextStream& file, bool utf8,
                                           std::size_t longest = kShownLine);

// Long questions on the screen: a question takes up to three rows of 70
// characters, an answer up to two of 71, the widths of the one line they
// have without the setting.
inline constexpr std::size_t kQuestionRowWidth = 70;
inline constexpr std::size_t kAnswerRowWidth = 71;
inline constexpr std::size_t kMostQuestionRows = 3;
inline constexpr std::size_t kMostAnswerRows = 2;

// Code page 437 text cut into rows of at most width characters, between
// words (blanks dropped where a row ends); a word wider than a row is cut.
// Text that fits one row is one row, as it is.
std::vector<std::string> wrapped_rows(std::string_view text, std::size_t width);

}  // namespace kiz
