#include "verification/run_intensity.h"

#include <algorithm>
#include <cmath>

#include "generation/emission.h"

namespace lumiva {

namespace {

EmissionDirection directionOf(double theta, double sinPhi, double cosPhi) {
    EmissionDirection d;
    d.theta = theta;
    d.sinPhi = sinPhi;
    d.cosPhi = cosPhi;
    return d;
}

// Calls visit(theta, phi, sinPhi, cosPhi, weight) at the midpoints of a grid uniform in
// cos θ over [cos θmax, 1] and in φ over the extent, inside the aperture limits: the
// run's draws, uniform in solid angle over its domain (each point of equal weight).
template <typename Visit>
void overDraws(const RunParameters& p, Visit visit) {
    const double cosThetaMax = std::cos(p.thetaMax);
    for (int i = 0; i < kDrawSteps; ++i) {
        const double cosTheta = 1 - (i + 0.5) / kDrawSteps * (1 - cosThetaMax);
        const double theta = std::acos(cosTheta);
        for (int j = 0; j < kDrawSteps; ++j) {
            const double phi = (j + 0.5) / kDrawSteps * p.extent;
            const double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
            if (insideAperture(p, theta, sinPhi, cosPhi)) visit(theta, phi, sinPhi, cosPhi);
        }
    }
}

}  // namespace

RunIntensity::RunIntensity(const RunParameters& p, const Distribution& angularY,
                           const Distribution& angularX, bool equalFlux)
    : smooth_(p, angularY, angularX),
      window_(smooth_.law().carriesOver && !equalFlux),
      weighting_(smooth_.parameters(), angularY, angularX) {
    if (!window_) return;
    // Going back from a ray, the values in force are those of the last ray that found
    // each profile. The draws are independent, so the last ray that found Y found a value
    // drawn from the draws that find Y: the carried Y is on average E[y | Y found], and so
    // for X. Where both are carried and multiplied, the last ray that found either decides:
    // one that found both gives its own y·x; one that found Y alone gives its y times a
    // carried X from still earlier (independent of it), and so for X alone.
    long double massY = 0, massX = 0, sumY = 0, sumX = 0, squaresY = 0, squaresX = 0;
    long double massBoth = 0, sumBoth = 0, massYAlone = 0, sumYAlone = 0, massXAlone = 0,
                sumXAlone = 0, squaresBoth = 0, squaresYAlone = 0, squaresXAlone = 0;
    overDraws(parameters(), [&](double theta, double, double sinPhi, double cosPhi) {
        const ProfileLookup found = weighting_.lookUp(directionOf(theta, sinPhi, cosPhi));
        const long double y = found.y, x = found.x;
        if (found.foundY) {
            ++massY;
            sumY += y;
            squaresY += y * y;
        }
        if (found.foundX) {
            ++massX;
            sumX += x;
            squaresX += x * x;
        }
        if (found.foundY && found.foundX) {
            ++massBoth;
            sumBoth += y * x;
            squaresBoth += y * x * y * x;
        } else if (found.foundY) {
            ++massYAlone;
            sumYAlone += y;
            squaresYAlone += y * y;
        } else if (found.foundX) {
            ++massXAlone;
            sumXAlone += x;
            squaresXAlone += x * x;
        }
    });
    carried_.y = massY > 0 ? static_cast<double>(sumY / massY) : 0;
    carried_.x = massX > 0 ? static_cast<double>(sumX / massX) : 0;
    carried_.ySquare = massY > 0 ? static_cast<double>(squaresY / massY) : 0;
    carried_.xSquare = massX > 0 ? static_cast<double>(squaresX / massX) : 0;
    const long double deciding = massBoth + massYAlone + massXAlone;
    carried_.product =
        deciding > 0 ? static_cast<double>(
                           (sumBoth + sumYAlone * carried_.x + sumXAlone * carried_.y) / deciding)
                     : 0;
    carried_.productSquare =
        deciding > 0 ? static_cast<double>((squaresBoth + squaresYAlone * carried_.xSquare +
                                            squaresXAlone * carried_.ySquare) /
                                           deciding)
                     : 0;
}

RunIntensity::Moments RunIntensity::windowMoments(double theta, double sinPhi,
                                                  double cosPhi) const {
    const ProfileLookup found = weighting_.lookUp(directionOf(theta, sinPhi, cosPhi));
    // Each value found, or carried with its mean and mean square; a carried Y and a carried
    // X come from different earlier rays, taken as independent.
    const double y = found.foundY ? found.y : carried_.y;
    const double x = found.foundX ? found.x : carried_.x;
    const double yy = found.foundY ? y * y : carried_.ySquare;
    const double xx = found.foundX ? x * x : carried_.xSquare;
    if (weighting_.blendsProfiles()) {
        // c²·y + (1 − c²)·x, written as the run writes it.
        const double a = cosPhi * cosPhi, b = 1 - a;
        return {cosPhi * (y - x) * cosPhi + x, a * a * yy + 2 * a * b * y * x + b * b * xx};
    }
    if (!found.foundY && !found.foundX) return {carried_.product, carried_.productSquare};
    return {y * x, yy * xx};
}

RunIntensity::Moments RunIntensity::moments(double theta, double sinPhi, double cosPhi) const {
    if (window_) return windowMoments(theta, sinPhi, cosPhi);
    const double value = smooth_.at(theta, sinPhi, cosPhi);
    return {value, value * value};
}

double RunIntensity::at(double theta, double sinPhi, double cosPhi) const {
    return window_ ? windowMoments(theta, sinPhi, cosPhi).mean : smooth_.at(theta, sinPhi, cosPhi);
}

bool RunIntensity::determined(double theta, double sinPhi, double cosPhi) const {
    if (!window_) return true;
    const ProfileLookup found = weighting_.lookUp(directionOf(theta, sinPhi, cosPhi));
    return found.foundY && found.foundX;
}

bool RunIntensity::readingCost(ReadingCost& cost) const {
    if (!window_) return false;
    long double squares = 0, window = 0, smooth = 0, points = 0;
    double peak = 0;
    overDraws(parameters(), [&](double theta, double, double sinPhi, double cosPhi) {
        const double w = windowMoments(theta, sinPhi, cosPhi).mean;
        const double s = smooth_.at(theta, sinPhi, cosPhi);
        squares += static_cast<long double>(w - s) * (w - s);
        window += w;
        smooth += s;
        ++points;
        peak = std::max(peak, s);
    });
    if (!(smooth > 0) || !(peak > 0)) return false;
    cost.rmsOverPeak = static_cast<double>(std::sqrt(squares / points)) / peak;
    cost.fluxDifference = static_cast<double>((window - smooth) / smooth);
    return std::isfinite(cost.rmsOverPeak) && std::isfinite(cost.fluxDifference);
}

}  // namespace lumiva
