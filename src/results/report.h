// The teacher's report, kiz --rapport NOM: who took the test and how it
// went, read from the results journal, and for every question of NOM.QST how
// it behaved (facility, discrimination, correlation with the rest of the
// test, doubt, blanks, the choice of each answer), with the questions worth
// rewriting marked "à revoir"; the sheet of every attempt, candidate by
// candidate; the same as one printable HTML page.
//
// The report checks what it reads: every finished attempt's good answers,
// score and verdict are worked out again from its answers, and a line that
// says otherwise is left out and named; only the attempts taken on the
// question file as it is now enter the figures.
#pragma once

#include <cstdio>
#include <string>

#include "core/settings.h"
#include "results/report_analysis.h"
#include "terminal/charset.h"

namespace kiz {

// Where the report goes. The text report is made of code page 437 text, like
// the screens; charset says what it goes out as: UTF-8, or the locale's
// character set of one byte a character (Latin-1), its frames then in plain
// + - | and its bars in #. The CSV and HTML forms are always UTF-8.
struct ReportOutput {
  std::FILE* out = stdout;
  std::FILE* errors = stderr;
  Charset charset;
};

// UTF-8 on a pipe or a file, whatever the locale; on a terminal, as the
// screens go out: UTF-8 unless the locale names another character set.
ReportOutput report_output(std::FILE* out, std::FILE* errors);

enum class ReportForm {
  kText,           // the report
  kCsv,            // --csv: the question table for a spreadsheet
  kCandidates,     // --candidats: one row per attempt
  kCandidatesCsv,  // --candidats --csv
  kHtml,           // --html: the whole report and the sheet as one page
};

// Reads NOM-resultats.csv and the question file through its index, and
// prints the report in the given form. Returns the exit status: 0, or 1 when
// the journal or the test cannot be read, after saying so on the error
// output.
// options: the mark's scale, the one class to read, the attempts the time
// cut left out.
int print_report(const TestName& name, ReportForm form, const ReportOutput& output,
                 const SheetOptions& options = {});
int print_report(const std::string& base_name, ReportForm form, const ReportOutput& output,
                 const SheetOptions& options = {});

// The command: the base name, "--csv", "--candidats", "--html",
// "--sans-temps", "--sur N" (1 to 1000) and "--groupe GROUPE" in any order
// after "--rapport" (or "--report"), on standard output and error. Anything
// else, or "--html" with "--csv", gets the usage line and status 1.
int report_command(int argc, const char* const* argv);

}  // namespace kiz
