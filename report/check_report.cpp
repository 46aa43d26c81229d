#include "report/check_report.h"

namespace lumiva {

void writeCheckReport(const std::string&, const CheckResult&) {}

std::string summaryJson(const CheckResult&) { return "{}\n"; }

}  // namespace lumiva
