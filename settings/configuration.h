#pragma once
// "lumiva.cfg": plain text whose lines mean what their numbers say. The one map of lines to
// entries, applied in the window's start-up order to whatever holds the entries: the
// window's controls, or lumiva-gen's RunEntries.

#include <cstdint>
#include <string>
#include <vector>

#include "settings/run_entries.h"

namespace lumiva {

inline constexpr const char* kConfigurationFileName = "lumiva.cfg";

enum class ConfigEntry {
    TraceProPath,
    ZemaxPath,
    AngularYFile,
    AngularXFile,
    RayCount,
    SourceFlux,
    Extent,
    NaX,
    NaY,
    XSize,
    YSize,
    SpatialYFile,
    SpatialXFile,
};

struct ConfigurationLine {
    std::size_t number;  // from 1
    ConfigEntry entry;
};

// In the order they are applied. Lines 7, 8, 10, 12 and from 18 on are not read, but the
// lines before 17 must be there so that the later ones keep their numbers.
inline constexpr ConfigurationLine kConfigurationLines[] = {
    {1, ConfigEntry::TraceProPath}, {2, ConfigEntry::ZemaxPath}, {3, ConfigEntry::AngularYFile},
    {4, ConfigEntry::AngularXFile}, {5, ConfigEntry::RayCount},  {6, ConfigEntry::SourceFlux},
    {9, ConfigEntry::Extent},       {11, ConfigEntry::NaX},      {13, ConfigEntry::NaY},
    {14, ConfigEntry::XSize},       {15, ConfigEntry::YSize},    {16, ConfigEntry::SpatialYFile},
    {17, ConfigEntry::SpatialXFile}};

// Whether the entry's line holds a whole number (clamped into its range, entry_rules.h)
// rather than a text.
bool isIntegerEntry(ConfigEntry entry);

// Where the lines go. Each entry is set completely, with all its consequences, before the
// next line is taken; a failure thrown here ends the load at that line.
class ConfigurationTarget {
public:
    virtual ~ConfigurationTarget() = default;
    // Paths, distribution files (the line as written), apertures and sizes (their texts).
    virtual void setText(ConfigEntry entry, const std::string& text) = 0;
    // Ray count, source flux and extent, already clamped into their ranges.
    virtual void setInteger(ConfigEntry entry, std::int32_t value) = 0;
};

// The lines a configuration file must have; later ones are not read.
inline constexpr std::size_t kConfigurationLineCount = 17;

// Applies the lines of a configuration file in order. A line missing from the text fails
// with listIndexOutOfBounds(number − 1), an integer line that is not a whole 32-bit number
// with notValidInteger; either, and any Failure of the target, marked with the line
// (Failure::atLine). Anything else the target throws passes unchanged.
void applyConfiguration(const std::vector<std::string>& lines, ConfigurationTarget& target);

// The lines of a configuration file applied to `entries`, as applyConfigurationFile does.
void applyConfigurationLines(const std::vector<std::string>& lines, RunEntries& entries,
                             char decimalSeparator);

// lumiva-gen's load: the file at `path` applied to `entries`. An aperture line is taken as
// its edit keeps it; an empty distribution file line names no file. Throws a Failure
// marked with the file and line for anything that would stop the window's start-up or
// its run, and cannotOpenFile(path) when the file cannot be read.
void applyConfigurationFile(const std::string& path, RunEntries& entries, char decimalSeparator);

}  // namespace lumiva
