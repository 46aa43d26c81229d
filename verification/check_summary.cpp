#include "verification/check_summary.h"

namespace lumiva {

std::vector<std::string> summaryLines(const CheckResult&) { return {}; }

}  // namespace lumiva
