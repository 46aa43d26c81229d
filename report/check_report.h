#pragma once
// The report of a check: DIR/index.html with the figures and the pictures, the pictures as
// PNG files, and DIR/summary.json with every figure.

#include <string>

#include "verification/check_result.h"

namespace lumiva {

// Creates `dir` when missing. Throws a Failure naming the file that could not be written.
void writeCheckReport(const std::string& dir, const CheckResult& result);

// Every figure of the result as a JSON object.
std::string summaryJson(const CheckResult& result);

}  // namespace lumiva
