#pragma once
// The check's short summary: one line a figure, a deviation and the verdict.

#include <string>
#include <vector>

#include "verification/check_result.h"

namespace lumiva {

// `seconds`: how long the check took, for the line of its rate.
std::vector<std::string> summaryLines(const CheckResult& result, double seconds);

}  // namespace lumiva
