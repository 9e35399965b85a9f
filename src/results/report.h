// The teacher's report, kiz --rapport NOM: who took the test and how it
// went, read from the results journal, and for every question of NOM.QST how
// it behaved (facility, discrimination, doubt, blanks, the choice of each
// answer), with the questions worth rewriting marked "à revoir".
#pragma once

#include <cstdio>
#include <string>

#include "core/settings.h"

namespace kiz {

// Where the report goes. The report is made of code page 437 text, like the
// screens; utf8 turns it into UTF-8, otherwise the bytes go out as they are,
// for a terminal that shows the code page.
struct ReportOutput {
  std::FILE* out = stdout;
  std::FILE* errors = stderr;
  bool utf8 = true;
};

// UTF-8 on a pipe or a file, whatever the locale; on a terminal, as the
// screens go out: UTF-8 unless the locale names another character set.
ReportOutput report_output(std::FILE* out, std::FILE* errors);

// Reads NOM-resultats.csv and the question file through its index, and
// prints the report, or with csv the per-question table as CSV. Returns the
// exit status: 0, or 1 when the journal or the test cannot be read, after
// saying so on the error output.
int print_report(const TestName& name, bool csv, const ReportOutput& output);
int print_report(const std::string& base_name, bool csv, const ReportOutput& output);

// The command: the base name and "--csv" in either order after "--rapport"
// (or "--report"), on standard output and error. Anything else gets the
// usage line and status 1.
int report_command(int argc, const char* const* argv);

}  // namespace kiz
