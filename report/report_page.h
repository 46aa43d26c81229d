#pragma once
// The report's page, index.html: one file with its style inline, no scripts and nothing
// fetched, so that it opens the same from a disk, a share or an archive.

#include <string>
#include <vector>

#include "verification/check_result.h"

namespace lumiva {

// A picture written beside the page.
struct ReportPicture {
    std::string file;     // "far-measured.png"
    std::string caption;  // plain text
};

std::string reportPage(const CheckResult& result, const std::vector<ReportPicture>& pictures);

// The unit of the rays' fluxes after a figure's name: " (W)", " (lm)", or " (relative)"
// where the ray set states none.
std::string fluxUnitText(const CheckResult& result);

}  // namespace lumiva
