// The photometric files lumiva-check writes: a ray set of known intensity, drawn here from
// its definition, measured and written as IES and EULUMDAT, then read back by the
// photometric reader as that intensity; and the command line's faults.

#include "report/photometric_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/failure.h"
#include "cli/lumiva_check.h"
#include "distributions/photometric.h"
#include "raysets/zemax_binary.h"
#include "spectra/cie1931.h"
#include "test_files.h"
#include "verification/ray_check.h"

namespace lumiva {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A Lambertian source of `rays` rays of flux `flux` each (directions drawn with density
// cos γ), as Zemax binary in lumens or not, with a wavelength (µm) on every ray when one
// is given.
void writeLambertian(const std::string& path, int rays, bool lumens, float flux = 1,
                     float micrometres = 0) {
    BinaryHeader header;
    header.rayCount = static_cast<std::uint32_t>(rays);
    header.source.fluxType = lumens ? kLumens : kWatts;
    if (micrometres > 0) header.rayFormatType = kWithWavelength;
    std::string bytes = encodeBinaryHeader(header);
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < rays; ++i) {
        const double n = std::sqrt(unit(random)), phi = 2 * kPi * unit(random);
        const double s = std::sqrt(1 - n * n);
        const float record[8] = {0, 0, 0, static_cast<float>(s * std::cos(phi)),
                                 static_cast<float>(s * std::sin(phi)), static_cast<float>(n),
                                 flux, micrometres};
        bytes.append(reinterpret_cast<const char*>(record), micrometres > 0 ? 32 : 28);
    }
    test::writeFile(path, bytes);
}

// A Lambertian source of flux F has the intensity F cos(γ) / π: in candela when F is in
// lumens (IES), and 1000 cos(γ) / π cd/klm always (EULUMDAT); its profiles are 100 cos γ.
TEST(PhotometricOutput, ALambertianSetReadsBackAsItsIntensity) {
    test::WorkingFolder folder;
    constexpr int kRays = 400000;
    for (const bool lumens : {true, false}) {
        writeLambertian("rays.dat", kRays, lumens);
        CheckOptions options;
        options.intensityStep = 10;
        const CheckResult result = checkRaySet("rays.dat", nullptr, options);
        ASSERT_TRUE(result.intensity);
        EXPECT_EQ(result.intensity->lumens, lumens);
        for (const auto& [path, format] : {std::pair{"out.ies", PhotometricFormat::Ies},
                                           {"out.ldt", PhotometricFormat::Eulumdat}}) {
            PhotometricOutput output(path, format);
            output.write(result);
            const PhotometricProfiles read = readPhotometricFile(path);
            // The peak: the largest of noisy values (each cell near the axis holds about
            // 3000 rays), so a little above the axis's intensity.
            const double axis = format == PhotometricFormat::Ies && lumens
                                    ? kRays / kPi
                                    : 1000 / kPi;
            EXPECT_GT(read.peak, 0.97 * axis) << path << " " << lumens;
            EXPECT_LT(read.peak, 1.08 * axis) << path << " " << lumens;
            for (const Distribution* profile : {&read.y, &read.x})
                for (std::size_t v = 0; v < profile->abscissae.size(); ++v) {
                    const double gamma = profile->abscissae[v];
                    const double expected =
                        gamma < 90 ? 100 * axis / read.peak * std::cos(gamma * kPi / 180) : 0;
                    if (gamma <= 70) {
                        EXPECT_NEAR(profile->ordinates[v], expected, 0.08 * expected)
                            << path << " " << gamma;
                    } else if (gamma > 90) {
                        EXPECT_EQ(profile->ordinates[v], 0) << path << " " << gamma;
                    }
                }
        }
        // Absolute photometry only for lumens.
        const std::string ies = test::slurp("out.ies");
        EXPECT_NE(ies.find(lumens ? "\r\n1 -1 " : "\r\n1 1000 "), std::string::npos) << ies.substr(0, 600);
        EXPECT_EQ(ies.find("Relative photometry") == std::string::npos, lumens);
    }
}

// Watts with a wavelength on every ray are lumens through V(λ): 1 W at 555 nm is 683.002 lm,
// and its Lambertian intensity on the axis 683.002 / π cd; at 650 nm, V = 0.107.
TEST(PhotometricOutput, WattsWithWavelengthsBecomeCandela) {
    test::WorkingFolder folder;
    constexpr int kRays = 200000;
    for (const double nm : {555.0, 650.0}) {
        writeLambertian("rays.dat", kRays, false, 1.0f / kRays, static_cast<float>(nm / 1000));
        CheckOptions options;
        options.intensityStep = 15;
        const CheckResult result = checkRaySet("rays.dat", nullptr, options);
        ASSERT_TRUE(result.intensity);
        EXPECT_TRUE(result.intensity->lumens);
        // The wavelength went through float32 micrometres: V there, to the table's line.
        const double lumens = 683.002 * luminousEfficiency(static_cast<float>(nm / 1000) * 1000.0);
        EXPECT_NEAR(result.intensity->flux, lumens, 1e-6 * lumens) << nm;
        PhotometricOutput("out.ies", PhotometricFormat::Ies).write(result);
        EXPECT_NE(test::slurp("out.ies").find("\r\n1 -1 "), std::string::npos);
        // The mean over the planes at 15°, from about 2 % of the rays: within 3 %.
        double mean = 0;
        for (const std::vector<double>& plane : result.intensity->intensity) mean += plane[1];
        mean /= static_cast<double>(result.intensity->planes.size());
        const double expected = lumens / kPi * std::cos(15 * kPi / 180);
        EXPECT_NEAR(mean, expected, 0.03 * expected) << nm;
    }
}

TEST(PhotometricOutput, APathThatCannotBeWrittenFailsAtOnce) {
    test::WorkingFolder folder;
    try {
        PhotometricOutput output("missing/out.ies", PhotometricFormat::Ies);
        FAIL() << "opened";
    } catch (const Failure& failure) {
        EXPECT_NE(failure.located().find("'missing/out.ies'"), std::string::npos)
            << failure.located();
    }
}

TEST(PhotometricOutput, TheCommandLinesOptions) {
    const struct {
        std::vector<std::string> args;
        std::string failure;  // empty: parsed
        std::vector<std::string> warnings;
    } cases[] = {
        {{"r.dat", "--ies", "a.ies", "--ldt", "a.ldt", "--angle-step", "2.5"}, "", {}},
        {{"r.dat", "--ies", "a.ies", "--angle-step", "4"},
         "--angle-step: '4' degrees does not divide 90 (0.5, 1, 2, 2.5, 5, 10, 15 and 30 do)",
         {}},
        {{"r.dat", "--ldt", "a.ldt", "--angle-step", "60"}, "--angle-step", {}},
        {{"r.dat", "--ies", ""}, "--ies: the path is empty", {}},
        {{"r.dat", "--angle-step", "5"}, "", {"--angle-step is used only with --ies or --ldt"}},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) line += arg + " ";
        try {
            const CheckCommand command = parseCheckLine(c.args, '.');
            EXPECT_EQ(c.failure, "") << line;
            EXPECT_EQ(command.warnings, c.warnings) << line;
        } catch (const Failure& failure) {
            EXPECT_NE(c.failure, "") << line << ": " << failure.what();
            EXPECT_NE(std::string(failure.what()).find(c.failure), std::string::npos)
                << line << ": " << failure.what();
        }
    }
}

}  // namespace
}  // namespace lumiva
