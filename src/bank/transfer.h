// Question banks in and out of kiz: kiz --importer and kiz --exporter.
#pragma once

#include <string>

#include "core/program.h"

namespace kiz {

struct ImportRequest {
  std::string source;  // the bank: CSV, GIFT or Aiken
  std::string base;    // the test: NOM.QST is written
  int minutes = 0;     // from /M; 0 for the bank's own, else 30
  bool replace = false;
};

// Reads the bank, says what it took and what it left out with their lines,
// and writes NOM.QST in UTF-8. Returns 0 when NOM.QST is written (the run
// goes on: the verifier is next), else the status of the finished run,
// whose message is shown: a bank that cannot be read or holds no question,
// too many questions, NOM.QST already there without `replace`.
int import_bank(Program& p, const ImportRequest& request);

struct ExportRequest {
  std::string base;    // the test whose NOM.QST is read
  std::string target;  // .gift for GIFT, .txt for Aiken
  bool replace = false;
};

// Writes the test's questions to the target in UTF-8 and finishes the run;
// returns its status.
int export_bank(Program& p, const ExportRequest& request);

// The time of an imported test when neither /M nor the bank gives one.
inline constexpr int kImportMinutes = 30;

}  // namespace kiz
