#pragma once
// The check's short summary: one line a figure, a deviation and the verdict.

#include <string>
#include <vector>

#include "verification/check_result.h"

namespace lumiva {

// Which parts of the set were judged against the target, and why (with a target); and how
// a User Defined target read its profiles, with what the window's reading costs. The
// summary's lines after their "judged: " and "profiles: ", which the report's page shows
// too.
std::string judgedText(const CheckResult& result);
std::string readingText(const TargetReading& reading);

// `seconds`: how long the check took, for the line of its rate.
std::vector<std::string> summaryLines(const CheckResult& result, double seconds);

}  // namespace lumiva
