#pragma once
// Converting a ray set from any format the reader takes to any format we write, the
// output replaced whole or not at all (so that the input may be the output).
//
// Keeping M of N rays takes M chosen uniformly at random without replacement (selection
// sampling, in the file's order) and multiplies each kept flux by N / M, which keeps the
// total flux in expectation, and exactly when the fluxes are equal. Shuffling writes the
// rays in a uniformly random order (ray_shuffle.h), so that any first part of the output
// is an unbiased sample.
//
// Text outputs state no units: positions of a binary or Zemax text input in other units
// are converted to millimetres. A binary output keeps the input's units and, from a
// binary input, its description, angles, wavelength and flux type; from a text input
// the description names the input file and the angles are the rays' largest polar angle
// and 0 ... 360 degrees.
//
// A wavelength per ray is kept by the formats that hold one (Zemax binary as its spectral
// form, in watts; TM-25); into another format, or a TM-25 set's spectrum tables into
// anything but TM-25, only with dropWavelength. Luminous fluxes go into seven-field formats
// as the flux (Zemax binary with the lumen flux type), but not into the spectral Zemax
// binary form, whose fluxes are watts. TM-25 columns that the output cannot hold (Stokes,
// tristimulus, additional columns, a second flux) are dropped with a warning. Rays in watts
// with wavelengths from another format go into TM-25 with the luminous column beside the
// radiant one, each ray's watts × 683.002 lm/W × V(λ). TM-25 into
// TM-25 keeps every column, table and text field as stored, the fluxes (and tristimulus
// values) times N / M when keeping M of N rays.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "raysets/ray_format.h"
#include "raysets/ray_reader.h"
#include "raysets/tm25.h"

namespace lumiva {

inline constexpr std::size_t kDefaultShuffleMemory = std::size_t{128} << 20;

struct ConversionRequest {
    std::string input;
    std::string output;
    std::optional<OutputFormat> format;  // none: the input's (RaySetInfo::format)
    std::optional<std::uint64_t> keep;   // M, at most the input's count
    bool shuffle = false;
    std::uint64_t seed = 0;
    bool syncToDisk = false;
    // Convert a text input whose last line has no line end (and may be cut) as it is.
    bool allowUnterminated = false;
    // Convert a ray set with wavelengths (or spectrum tables) into a format without them.
    bool dropWavelength = false;
    // The text fields, date and creation method of a TM-25 output from another format;
    // a TM-25 input's own header goes to a TM-25 output whole.
    std::shared_ptr<const Tm25Header> tm25;
    // The text fields of `tm25` that replace a TM-25 input's own.
    std::array<bool, kTm25TextFields> tm25Given{};
    // The most bytes of rays a shuffle holds in memory; beyond, it uses files beside the
    // output.
    std::size_t shuffleMemory = kDefaultShuffleMemory;
};

struct ConversionSummary {
    RaySetInfo input;
    OutputFormat format = OutputFormat::Zemax;
    std::uint64_t raysRead = 0;
    std::uint64_t raysWritten = 0;
    std::uint64_t bytes = 0;
    // What the output format could not hold and was dropped.
    std::vector<std::string> warnings;
};

// Throws a Failure naming the file (and line) on any fault of the input, and on a failure
// to write; the output is then as it was before (or, for a device or a pipe, may hold
// part of a ray set), which the message says. `progress` (may be empty) gets the permille
// of the work done when it changes: of the input read; with a shuffle, the reading up to
// 500 and the writing in the new order (the rays read back from memory or bucket files) from
// 500 to 1000.
ConversionSummary convertRaySet(const ConversionRequest& request,
                                const std::function<void(int permille)>& progress = {});

}  // namespace lumiva
