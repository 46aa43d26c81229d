#pragma once
// The check's short summary: one line a figure, a deviation and the verdict.

#include <string>
#include <vector>

#include "verification/check_result.h"

namespace lumiva {

std::vector<std::string> summaryLines(const CheckResult& result);

}  // namespace lumiva
