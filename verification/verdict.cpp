#include "verification/verdict.h"

#include <string>

#include "verification/check_text.h"
#include "verification/structural_rules.h"

namespace lumiva {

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
        // Nothing to judge the far field by: the verdict is the structure's.
        r.verdict = Verdict::Pass;
        r.verdictReason =
            "the structure is sound; the far field was not compared: " + r.farFieldNote;
        return;
    }
    if (!r.comparison->comparable) {
        r.verdict = Verdict::Mismatch;
        r.verdictReason = r.farFieldNote;
        return;
    }
    const FarFieldComparison& c = *r.comparison;
    const std::string what = c.withColour ? "the far field and the light" : "the far field";
    const std::string rate = "; " + std::to_string(c.tests.size()) +
                             " tests, false-alarm rate " + figureText(c.falseAlarm) + " together";
    if (c.withinNoise) {
        r.verdict = Verdict::Pass;
        r.verdictReason = what + (c.withColour ? " agree" : " agrees") +
                          " with the target within sampling noise" + rate;
        return;
    }
    // Each significant deviation, those beyond the tolerance first: what was found and where.
    std::string beyond, within;
    for (const FarFieldTest& t : c.tests) {
        if (!t.significant) continue;
        std::string& list = r.strict || !(t.deviation <= r.tolerance) ? beyond : within;
        list += (list.empty() ? "" : "; ") + t.name + ": " + t.measure + " " +
                figureText(t.deviation) + (t.where.empty() ? "" : " " + t.where);
    }
    if (c.withinTolerance) {
        r.verdict = Verdict::PassWithDeviation;
        r.verdictReason = what + (c.withColour ? " deviate" : " deviates") +
                          " beyond sampling noise, within the tolerance " +
                          figureText(r.tolerance) + ": " + within;
        return;
    }
    r.verdict = Verdict::Mismatch;
    r.verdictReason =
        what + (c.withColour ? " differ" : " differs") + " from the target " +
        (r.strict ? std::string("beyond sampling noise (strict)")
                  : "beyond the tolerance " + figureText(r.tolerance)) +
        ": " + beyond + (within.empty() ? "" : "; within the tolerance: " + within);
}

void notePossiblyCut(CheckResult& r) {
    r.warnings.push_back(kPossiblyCutWarning);
    if (r.verdict == Verdict::Pass) {
        r.verdict = Verdict::PassPossiblyCut;
        r.verdictReason += "; but " + std::string(kPossiblyCutWarning);
    }
}

}  // namespace lumiva
