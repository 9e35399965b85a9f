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

#include "files/text_stream.h"

namespace kiz {

enum class TextEncoding {
  kCp437,  // the bytes are the characters
  kUtf8,
  kUtf16,  // no text kiz reads
};

// The text of a file: its bytes up to the first Ctrl+Z, which ends a DOS
// text file.
std::string_view text_part(std::string_view file_bytes);

// How a file is written, decided once on its whole text: UTF-8 when it opens
// with the UTF-8 byte-order mark, or when all of it is valid UTF-8 holding at
// least one multi-byte sequence; UTF-16 when its first bytes, after a
// UTF-16 byte-order mark or without one, are mostly Latin letters in UTF-16
// (every other byte zero), or the mark stands alone; code page 437 otherwise, so that every older
// file keeps its meaning and a file with one stray byte is never read half and half.
TextEncoding detect_encoding(std::string_view file_bytes);

// The number of bytes of the byte-order mark a UTF-8 file opens with: 3 or 0.
std::size_t utf8_mark_length(std::string_view file_bytes);

// One line converted to code page 437. A UTF-8 line gets the look-alikes of
// the typographic characters the code page lacks (' " ... - space oe OE EUR)
// and a tab becomes a blank; a character that has no such place, a control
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
std::optional<std::string> read_shown_line(TextStream& file, bool utf8);

}  // namespace kiz
