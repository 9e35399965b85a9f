// What the results and the best-scores table report as they go (the time
// run out, the verdict, the name asked, the table, a line that could not be
// recorded), to a view that puts it before the candidate: the full screen,
// or the lines of the linear mode (core/linear.h).
#pragma once

#include <string>
#include <vector>

#include "core/program.h"

namespace kiz {

// The table as it stands after the update, and what went wrong with it.
struct TableShown {
  std::vector<std::string> lines;  // the entries, as the file holds them
  int read_error = 0;              // errno of a failed read, else 0
  int write_error = 0;             // errno of a failed write, else 0
  std::string error_words;         // the cause of either, in words
  bool damaged = false;            // the file was too long and is replaced
};

class ResultsView {
 public:
  virtual ~ResultsView() = default;
  // The time ran out: said, then any key.
  virtual void time_up(Program& p) = 0;
  // score is the whole figure shown, halves up.
  virtual void verdict(Program& p, bool passed, double score) = 0;
  // Where the cursor waits once the verdict or the table is written.
  virtual void park(Program& p) = 0;
  virtual void not_recorded(Program& p) = 0;
  // The last key before the farewell.
  virtual void wait_to_leave(Program& p) = 0;
  // The name for the table: asked again until it is one.
  virtual std::string ask_name(Program& p, std::size_t longest) = 0;
  // Said while another candidate holds the table, and taken back after.
  virtual void waiting(Program& p) = 0;
  virtual void waited(Program& p) = 0;
  virtual void table(Program& p, const TableShown& t) = 0;
  // The table out of reach: what went wrong (names_file: with the file's
  // name, written as text) and what the key that follows does.
  virtual void table_trouble(Program& p, const std::string& trouble, bool names_file,
                             const std::string& prompt) = 0;
};

ResultsView& results_view(Program& p);

class FullScreenResults : public ResultsView {
 public:
  void time_up(Program& p) override;
  void verdict(Program& p, bool passed, double score) override;
  void park(Program& p) override;
  void not_recorded(Program& p) override;
  void wait_to_leave(Program& p) override;
  std::string ask_name(Program& p, std::size_t longest) override;
  void waiting(Program& p) override;
  void waited(Program& p) override;
  void table(Program& p, const TableShown& t) override;
  void table_trouble(Program& p, const std::string& trouble, bool names_file,
                     const std::string& prompt) override;
};

class LinearResults : public ResultsView {
 public:
  void time_up(Program& p) override;
  void verdict(Program& p, bool passed, double score) override;
  void park(Program&) override {}
  void not_recorded(Program& p) override;
  void wait_to_leave(Program& p) override;
  std::string ask_name(Program& p, std::size_t longest) override;
  void waiting(Program& p) override;
  void waited(Program&) override {}
  void table(Program& p, const TableShown& t) override;
  void table_trouble(Program& p, const std::string& trouble, bool names_file,
                     const std::string& prompt) override;
};

}  // namespace kiz
