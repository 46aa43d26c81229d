#pragma once
// The steps of a generation run, below any window: creates the output file, takes the
// distribution tables its front end read (settings/source_tables.h), writes the header,
// the N rays (ray_loop.h, which also has RunEngine) and what the format adds at the end,
// and completes the file. The window and
// lumiva-gen both drive this code, so the same parameters and seed give the same bytes.

#include <cstdint>
#include <functional>
#include <string>

#include "generation/ray_loop.h"
#include "generation/run_parameters.h"

namespace lumiva {

struct RunCallbacks {
    // The header is written and the rays follow ("Writing to file...").
    std::function<void()> writingStarted;
    // (i × 1000) div N at the start of ray i, reported only when it changes; before it, 0
    // now and then while a slice skips to its first ray (kRaysBetweenSkipReports in
    // ray_loop.h). A Failure it throws stops the run.
    std::function<void(int permille)> progress;
    // Once the ray set is created, before anything is drawn, for each part of the source
    // (the run's own model, or each component's): reads the tables of the files it names
    // into it (settings/source_tables.h). The window, lumiva-gen and Python's write() read
    // their files here, after the output is created, as the window's run always has.
    std::function<void(SourceModel&)> readTables;
};

struct RunSummary {
    std::int64_t rays = 0;
    std::uint64_t bytes = 0;
    FluxTally flux;
};

// A warning for a ray set that no optical program can use (a flux that is not a finite
// number, a negative flux, or 0 on every ray), each that applies; empty when there is
// nothing to say.
std::string fluxWarning(const RunSummary& summary);

// The share of a photometric file's source (profiles read ProfileReading::Linear) that lies
// outside the directions the aperture limits allow: shareOutsideAperture of its profiles,
// the angular tables read as the run reads them. 0 for any other run, whose profiles or
// type are drawn up for the apertures they come with, and for an aperture of 0, which is a
// warning of its own.
double fluxShareOutsideAperture(const RunParameters& p);

// From this share on, a run warns that its source sends light where no ray goes.
inline constexpr double kWarnedShareOutside = 0.001;

// The warning for `share` (fluxShareOutsideAperture of `p`): the share in percent and the
// limits; empty below kWarnedShareOutside.
std::string outsideApertureWarning(const RunParameters& p, double share);

// Throws a Failure on any error, before anything is read when the ray set could not be
// written (the output is one of the run's input files, may not be written, or clearly does
// not fit). A regular file is replaced whole or not at all: a failed run leaves the target
// as it was and says so in its message; a device or a pipe may hold part of a ray set.
RunSummary generateRaySet(const RunParameters& p, const RunCallbacks& callbacks = {},
                          const RunEngine& engine = {});

// Whether the rays of `p` carry a wavelength (every part of its source has a spectrum).
// Throws for a source whose parts mix the two.
bool producesWavelengths(const RunParameters& p);

// The rays generateRaySet would write for `p`, before any rounding to a file's form, as
// raysWritten(p) records of float64 at `out`: x y z L M N flux, and with wavelengths the
// wavelength in nm (8 values a ray). The same checks and failures as generateRaySet, but
// no file; `progress` as RunCallbacks::progress, its Failure stopping the run.
FluxTally drawRays(const RunParameters& p, double* out,
                   const std::function<void(int permille)>& progress = {},
                   const RunEngine& engine = {});

}  // namespace lumiva
