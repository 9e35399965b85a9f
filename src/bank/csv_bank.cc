/*
 * Turns CSV text into questions in three steps: the separator is chosen from the first row, the
 * text is cut into rows of cleaned fields, and each row becomes one BankItem. Nothing is skipped
 * here; odd rows are passed on with their line number.
 */
#include "bank/csv_bank.h"

#include <string>
#include <vector>

namespace kiz {

namespace {

struct Row {
  int line = 0;
  std::vector<std::string> fields;
};

// A doubled quote flips the flag twice and so changes nothing. For "a;b ?,oui,non" the counts are
// one semicolon and two commas, which gives ','; a tie gives ';'.
char choose_separator(std::string_view text) {
  int semicolons = 0, commas = 0;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n') break;
    semicolons += c == ';';
    commas += c == ',';
  }
  return commas > semicolons ? ',' : ';';
}

std::vector<Row> read_rows(std::string_view text, char separator) {
  std::vector<Row> rows;
  int line = 1;
  std::size_t at = 0;
  while (at < text.size()) {
    Row row{line, {}};
    std::string field;
    bool quoted = false, was_quoted = false;
    for (; at < text.size(); ++at) {
      char c = text[at];
      if (quoted) {
        if (c == '"' && at + 1 < text.size() && text[at + 1] == '"') {
          field.push_back('"');
          ++at;
        } else if (c == '"') {
          quoted = false;
        } else {
          // Breaks inside quotes count too, or the rows after a field of several lines would carry
          // too low a line number.
          if (c == '\n') ++line;
          field.push_back(c);
        }
      } else if (c == '"' && !was_quoted && one_line(field).empty()) {
        // Quotes open a field only at its start and only once; any later one is kept as plain
        // text.
        quoted = was_quoted = true;
        field.clear();
      } else if (c == separator) {
        row.fields.push_back(one_line(field));
        field.clear();
        was_quoted = false;
      } else if (c == '\n') {
        break;
      } else {
        field.push_back(c);
      }
    }
    row.fields.push_back(one_line(field));
    ++at;  // the line feed
    ++line;
    while (!row.fields.empty() && row.fields.back().empty()) row.fields.pop_back();
    // Rows stored here have at least one field, which is_header and read_csv_bank rely on when
    // they take fields[0].
    if (!row.fields.empty()) rows.push_back(std::move(row));
  }
  return rows;
}

bool is_header(const Row& row) {
  std::string first;
  for (char c : row.fields[0])
    first.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  return first == "question" || first == "questions";
}

}  // namespace

QuestionBank read_csv_bank(std::string_view text) {
  QuestionBank bank;
  std::vector<Row> rows = read_rows(text, choose_separator(text));
  for (std::size_t k = 0; k < rows.size(); ++k) {
    Row& row = rows[k];
    if (k == 0 && is_header(row)) continue;
    BankItem q{row.line, row.fields[0], {}};
    // A wrong answer left empty is a column the teacher did not need; an
    // empty good answer is a fault, told as such.
    for (std::size_t f = 1; f < row.fields.size(); ++f)
      if (f == 1 || !row.fields[f].empty()) q.answers.push_back(row.fields[f]);
    bank.questions.push_back(std::move(q));
  }
  return bank;
}

}  // namespace kiz
