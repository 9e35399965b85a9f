// The teacher's report as one printable page: the summary, the histogram as
// inline SVG, the question table with its reasons, and the sheet of every
// candidate. Self-contained: no script, nothing fetched; A4 when printed.
#pragma once

#include <string>
#include <vector>

#include "results/report_analysis.h"

namespace kiz {

// The sheet's rows are merged as they are printed: a is read once.
void html_report(const std::string& base_name, const std::vector<TestQuestion>& test, Analysis& a,
                 const SheetOptions& options, ReportSink& out);

}  // namespace kiz
