#pragma once
// The report of a check: DIR/index.html with the figures and the pictures, the pictures as
// PNG files, and DIR/summary.json with every figure. The folder is replaced whole.

#include <string>

#include "report/report_files.h"
#include "verification/check_result.h"

namespace lumiva {

// Writes the report into `folder`'s hidden place and puts it in the folder's (see
// ReportFolder). Throws a Failure naming the file that could not be written, with the
// folder left as it was. Returns putInPlace's warning, empty when there is none.
std::string writeCheckReport(ReportFolder& folder, const CheckResult& result);
// The same into a folder taken now.
std::string writeCheckReport(const std::string& dir, const CheckResult& result);

// The layout of summary.json, its top-level "version": raised whenever a key is renamed,
// removed or changes its meaning (docs/lumiva-check.md describes the layout).
inline constexpr int kSummaryJsonVersion = 1;

// Every figure of the result as a JSON object.
std::string summaryJson(const CheckResult& result);

}  // namespace lumiva
