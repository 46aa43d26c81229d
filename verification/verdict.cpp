#include "verification/verdict.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "verification/check_text.h"
#include "verification/structural_rules.h"

namespace lumiva {

namespace {

// About how many rays would tell the deviation from the tolerance, `factor` times the
// set's: two significant digits, the noise ∝ 1/N and the estimate taken to stay as it is.
std::string raysToDecideText(double factor, std::uint64_t rays) {
    const double wanted = factor * static_cast<double>(rays);
    if (!std::isfinite(wanted) || wanted > 1e15)
        return "no number of rays would decide while the deviation stays at the tolerance";
    const double step = std::pow(10.0, std::floor(std::log10(std::max(wanted, 1.0))) - 1);
    const double rounded = std::max(std::ceil(wanted / step) * step, static_cast<double>(rays) + 1);
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", rounded);
    return "about " + std::string(text) + " rays would decide (the set has " +
           std::to_string(rays) + ")";
}

// The verdict of the tests of `c`: the far field's, with those that joined them, or
// (`nearAlone`) the near field's alone.
void judgeByTests(CheckResult& r, const FarFieldComparison& c, bool nearAlone);

}  // namespace

void decideVerdict(CheckResult& r, bool targetGiven) {
    if (!r.structureSound) {
        r.verdict = Verdict::Mismatch;
        for (const StructuralFinding& f : r.structure)
            if (f.failed) {
                r.verdictReason = f.rule + ": " + std::to_string(f.offending) +
                                  " rays fail, the first is ray " + std::to_string(f.firstRay);
                if (f.offendingFluxShare > 0)
                    r.verdictReason +=
                        ", " + figureText(f.offendingFluxShare * 100) + " % of the flux";
                if (f.byFlux)
                    r.verdictReason +=
                        " (at most " + figureText(kMostFluxOutside * 100) + " % may lie outside)";
                break;
            }
        return;
    }
    if (!targetGiven) {
        r.verdict = Verdict::Pass;
        r.verdictReason = "the structure is sound (no target given)";
        return;
    }
    if (!r.comparison || r.comparison->tooFew) {
        const std::string unjudged = "the far field was not compared: " + r.farFieldNote;
        if (r.nearAlone) {
            // The near field's test alone judges the set.
            judgeByTests(r, *r.nearAlone, true);
            r.verdictReason += "; " + unjudged;
            return;
        }
        // Nothing to judge the far field by: the verdict is the structure's.
        r.verdict = Verdict::Pass;
        r.verdictReason = "the structure is sound; " + unjudged;
        return;
    }
    if (!r.comparison->comparable) {
        r.verdict = Verdict::Mismatch;
        r.verdictReason = r.farFieldNote;
        return;
    }
    judgeByTests(r, *r.comparison, false);
}

namespace {

void judgeByTests(CheckResult& r, const FarFieldComparison& c, bool nearAlone) {
    const std::string what = nearAlone ? "the near field"
                             : c.withNearField
                                 ? (c.withColour ? "the far field, the near field and the light"
                                                 : "the far field and the near field")
                             : c.withColour ? "the far field and the light"
                                            : "the far field";
    const bool plural = !nearAlone && (c.withColour || c.withNearField);
    const std::string rate =
        c.tests.size() == 1 ? "; 1 test, false-alarm rate " + figureText(c.falseAlarm)
                            : "; " + std::to_string(c.tests.size()) + " tests, false-alarm rate " +
                                  figureText(c.falseAlarm) + " together";
    if (c.withinNoise) {
        r.verdict = Verdict::Pass;
        r.verdictReason = what + (plural ? " agree" : " agrees") +
                          " with the target within sampling noise" + rate;
        return;
    }
    // Each significant deviation, as it stands against the tolerance: what was found,
    // with its noise, and where.
    std::string beyond, undecided, within;
    // The rays that would decide: the fewest that put one deviation now above the
    // tolerance beyond it (a mismatch then), or, with none above, the most that put every
    // one within it.
    double fewestAbove = std::numeric_limits<double>::infinity(), mostBelow = 0;
    for (const FarFieldTest& t : c.tests) {
        if (!t.significant) continue;
        const bool isBeyond = r.strict || t.standing == Standing::Beyond;
        std::string& list = isBeyond ? beyond : t.standing == Standing::Within ? within : undecided;
        list += (list.empty() ? "" : "; ") + t.name + ": " + t.measure + " " +
                figureText(t.deviation) + " ± " + figureText(t.estimate.uncertainty()) +
                (t.where.empty() ? "" : " " + t.where);
        if (!isBeyond && t.standing == Standing::Undecided) {
            const double factor = raysFactorToDecide(t.estimate, r.tolerance, c.toleranceZ);
            if (t.deviation > r.tolerance)
                fewestAbove = std::min(fewestAbove, factor);
            else
                mostBelow = std::max(mostBelow, factor);
        }
    }
    const std::string tolerance = figureText(r.tolerance);
    if (c.withinTolerance) {
        r.verdict = Verdict::PassWithDeviation;
        r.verdictReason = what + (plural ? " deviate" : " deviates") +
                          " beyond sampling noise, within the tolerance " + tolerance + ": " +
                          within;
        return;
    }
    if (!c.beyondTolerance) {
        r.verdict = Verdict::Undecided;
        r.verdictReason =
            what + (plural ? " deviate" : " deviates") +
            " beyond sampling noise, but the noise cannot tell whether within "
            "the tolerance " +
            tolerance + ": " + undecided +
            (within.empty() ? "" : "; within the tolerance: " + within) + "; " +
            raysToDecideText(std::isfinite(fewestAbove) ? fewestAbove : mostBelow, r.rays);
        return;
    }
    r.verdict = Verdict::Mismatch;
    r.verdictReason = what + (plural ? " differ" : " differs") + " from the target " +
                      (r.strict ? std::string("beyond sampling noise (strict)")
                                : "beyond the tolerance " + tolerance) +
                      ": " + beyond +
                      (undecided.empty() ? "" : "; not told from the tolerance: " + undecided) +
                      (within.empty() ? "" : "; within the tolerance: " + within);
}

}  // namespace

void notePossiblyCut(CheckResult& r) {
    r.warnings.push_back(kPossiblyCutWarning);
    if (r.verdict == Verdict::Pass) {
        r.verdict = Verdict::PassPossiblyCut;
        r.verdictReason += "; but " + std::string(kPossiblyCutWarning);
    }
}

}  // namespace lumiva
