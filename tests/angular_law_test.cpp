#include "generation/angular_law.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "profile_integrals.h"

namespace lumiva {
namespace {

constexpr double kDegree = kPi / 180;

using test::lineMoment;
using test::profile;

// Y and X profiles of a User Defined source, whole numbers in percent; X's steps are whole
// numbers too, so that the window's reading cuts nothing from X.
const Distribution kProfileY = profile({0, 30, 60, 90}, {100, 80, 30, 0});
const Distribution kProfileX = profile({0, 45, 90}, {60, 40, 0});

// ∫ I sin θ dθ over 0 ... 90° of a profile, straight lines between its angles.
double profileMoment(const Distribution& d) {
    double sum = 0;
    for (std::size_t k = 0; k + 1 < d.count(); ++k)
        sum += lineMoment(d.abscissae[k], d.abscissae[k + 1], d.ordinates[k], d.ordinates[k + 1]);
    return sum;
}

// ∫ exp(-2 |u / g|^(2s)) du over the whole line: g Γ(1/2s) / (s 2^(1/2s)).
double gaussianLine(double g, double s) {
    const double e = 1 / (2 * s);
    return g * std::tgamma(e) / (s * std::pow(2.0, e));
}

// A law with the parameters it reads, its flux over the hemisphere written out from its
// definition, and where its intensity lies.
struct LawCase {
    const char* name;
    AngularType type;
    ProfileReading reading;
    Symmetry symmetry;
    double gx, gy, sgx, sgy;         // degrees, and the shape exponents
    double reach;                    // radians from the axis beyond which the intensity is nil
    double (*flux)(const LawCase&);  // ∫ I dΩ over the hemisphere
    // How far ∫ weight dΩ may fall below ∫ I dΩ: the window's reading cuts each Y value
    // to a whole number, less than 1 of it, weighed by cos² φ with elliptical symmetry,
    // whose integral over the hemisphere is π.
    double cutBound;
    double tolerance;  // relative, of the integrals
};

double lambertianFlux(const LawCase&) { return kPi; }  // ∫ cos θ dΩ
double uniformFlux(const LawCase&) { return 100.0 / 1000 * 2 * kPi; }
// Narrow enough that the sky is flat, dΩ = dθx dθy, to far within the tolerance.
double gaussianFlux(const LawCase& c) {
    return 100 * gaussianLine(c.gx * kDegree, c.sgx) * gaussianLine(c.gy * kDegree, c.sgy);
}
// cos² φ IY(θ) + sin² φ IX(θ): each square's integral over φ is π.
double ellipticalFlux(const LawCase&) {
    return kPi * (profileMoment(kProfileY) + profileMoment(kProfileX));
}

class AngularLawCases : public testing::TestWithParam<LawCase> {
protected:
    RunParameters parameters() const {
        const LawCase& c = GetParam();
        RunParameters p;
        p.angularType = c.type;
        p.profileReading = c.reading;
        p.symmetry = c.symmetry;
        p.rayCount = 1000;
        p.gx = c.gx * kDegree;
        p.gy = c.gy * kDegree;
        p.sgx = c.sgx;
        p.sgy = c.sgy;
        return p;
    }
};

// The intensity and the weight over the hemisphere, by midpoints, and their largest values.
struct Sums {
    double intensity = 0, weight = 0, largestWeight = 0;
};

Sums integrate(const AngularLaw& law, const AngularForm& form, double reach) {
    constexpr int kPolar = 1500, kAzimuth = 720;
    const double dTheta = reach / kPolar, dPhi = 2 * kPi / kAzimuth;
    Sums sums;
    for (int i = 0; i < kPolar; ++i) {
        const double theta = (i + 0.5) * dTheta;
        double ringIntensity = 0, ringWeight = 0;
        for (int j = 0; j < kAzimuth; ++j) {
            EmissionDirection d;
            d.theta = theta;
            d.phi = (j + 0.5) * dPhi;
            d.sinPhi = std::sin(d.phi);
            d.cosPhi = std::cos(d.phi);
            setDirectionCosines(d, std::sin(theta), std::cos(theta));
            ringIntensity += law.intensity(form, d.theta, d.sinPhi, d.cosPhi);
            const double weight = law.weight(form, d);
            ringWeight += weight;
            sums.largestWeight = std::max(sums.largestWeight, std::fabs(weight));
        }
        sums.intensity += ringIntensity * std::sin(theta) * dTheta * dPhi;
        sums.weight += ringWeight * std::sin(theta) * dTheta * dPhi;
    }
    return sums;
}

TEST_P(AngularLawCases, IntensityAndWeightCarryTheLawsFlux) {
    const LawCase& c = GetParam();
    const RunParameters p = parameters();
    const AngularLaw& law = angularLawOf(p);
    ASSERT_EQ(law.type, c.type);
    const AngularForm form = angularFormOf(p, kProfileY, kProfileX);
    const Sums sums = integrate(law, form, c.reach);
    const double expected = c.flux(c);
    EXPECT_NEAR(sums.intensity, expected, c.tolerance * expected);
    if (c.cutBound == 0) {
        EXPECT_NEAR(sums.weight, sums.intensity, c.tolerance * expected);
    } else {
        EXPECT_LE(sums.weight, sums.intensity);
        EXPECT_GE(sums.weight, sums.intensity - c.cutBound);
    }
    // No ray outweighs the largest weight, and the rays near the peak come close to it
    // (the window's reading cuts its 100 to 99 just off the axis).
    const double largest = law.largestWeight(form);
    EXPECT_LE(sums.largestWeight, largest);
    EXPECT_GE(sums.largestWeight, 0.98 * largest);
}

INSTANTIATE_TEST_SUITE_P(
    Laws, AngularLawCases,
    testing::Values(LawCase{"lambertian", AngularType::Lambertian, ProfileReading::Window,
                            Symmetry::Rectangular, 0, 0, 0, 0, kPi / 2, lambertianFlux, 0, 1e-6},
                    LawCase{"uniform", AngularType::Uniform, ProfileReading::Window,
                            Symmetry::Rectangular, 0, 0, 0, 0, kPi / 2, uniformFlux, 0, 1e-6},
                    LawCase{"gaussian", AngularType::Gaussian, ProfileReading::Window,
                            Symmetry::Rectangular, 2, 1, 1, 1, 0.3, gaussianFlux, 0, 1e-3},
                    LawCase{"flat_topped_gaussian", AngularType::Gaussian, ProfileReading::Window,
                            Symmetry::Rectangular, 1.5, 2.5, 2, 1.5, 0.3, gaussianFlux, 0, 1e-3},
                    LawCase{"photometric", AngularType::UserDefined, ProfileReading::Linear,
                            Symmetry::Elliptical, 0, 0, 0, 0, kPi / 2, ellipticalFlux, 0, 1e-5},
                    LawCase{"window", AngularType::UserDefined, ProfileReading::Window,
                            Symmetry::Elliptical, 0, 0, 0, 0, kPi / 2, ellipticalFlux, kPi, 1e-5}),
    [](const testing::TestParamInfo<LawCase>& info) { return std::string(info.param.name); });

// Every type has its entry, under the window's name for it, and User Defined one for each
// reading of its profiles; the others read none.
TEST(AngularLawTable, EveryTypeAndReadingHasItsEntry) {
    for (const AngularType type : {AngularType::Lambertian, AngularType::Uniform,
                                   AngularType::UserDefined, AngularType::Gaussian})
        for (const ProfileReading reading : {ProfileReading::Window, ProfileReading::Linear}) {
            const AngularLaw& law = angularLawOf(type, reading);
            EXPECT_EQ(law.type, type);
            EXPECT_STREQ(law.title, angularTypeName(type));
            EXPECT_EQ(law.readsProfiles, type == AngularType::UserDefined);
            if (type == AngularType::UserDefined) {
                EXPECT_EQ(law.reading, reading);
            }
        }
    for (const AngularLaw& law : angularLaws())
        EXPECT_EQ(&angularLawOf(law.type, law.reading), &law) << law.title;
}

// The window's reading carries a profile's last value over where a direction finds none;
// its table entry weighs such a direction as a run's first ray, with nothing in force yet.
TEST(AngularLawTable, WindowWeightOutsideTheProfilesIsAFirstRays) {
    RunParameters p;
    p.angularType = AngularType::UserDefined;
    p.symmetry = Symmetry::Rectangular;
    p.rayCount = 10;
    const Distribution narrow = profile({0, 10}, {100, 100});
    const AngularForm form = angularFormOf(p, narrow, narrow);
    EmissionDirection d;
    d.theta = 20 * kDegree;
    d.phi = kPi / 4;
    d.sinPhi = std::sin(d.phi);
    d.cosPhi = std::cos(d.phi);
    const AngularLaw& window = angularLawOf(AngularType::UserDefined, ProfileReading::Window);
    const AngularLaw& photometric = angularLawOf(AngularType::UserDefined, ProfileReading::Linear);
    EXPECT_TRUE(window.carriesOver);
    EXPECT_FALSE(photometric.carriesOver);
    EXPECT_EQ(window.weight(form, d), 0.0);
    EXPECT_EQ(photometric.weight(form, d), 0.0);
    EXPECT_FALSE(window.covered(form, d.theta, d.sinPhi, d.cosPhi));
    // Inside both profiles: 100 × 100.
    d.theta = 5 * kDegree;
    EXPECT_EQ(window.weight(form, d), 10000.0);
    EXPECT_DOUBLE_EQ(photometric.weight(form, d), 10000.0);
}

}  // namespace
}  // namespace lumiva
