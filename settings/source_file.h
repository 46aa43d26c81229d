#pragma once
// A source file: a TOML file that describes a source of several components (a blue die and
// its phosphor, the chips of a package), each with its share of the flux, its emitter and
// offset, its angular distribution and its spectrum:
//
//   [[component]]
//   name = "die"
//   share = 0.3
//   [component.emitter]
//   shape = "rectangular"
//   x-size = 1
//   y-size = 1
//   x-offset = 0.5           # mm, 0 when left out
//   spatial = "gaussian"     # the emittance over the emitter: uniform (when left out),
//   spatial-gx = 0.4         # gaussian (widths in mm) or user (spatial-y, spatial-x .spa)
//   [component.angular]
//   type = "gaussian"
//   gx = 50
//   [component.spectrum]
//   file = "blue-die.csv"    # or name = "LED-B3", or wavelength = 450
//
// The emitter and angular keys are lumiva-gen's source options by their flag names; this
// reader only checks what TOML can tell (known keys, value kinds, shares, names) and hands
// each on as the text its flag would take, so that the one parser of those flags checks
// the values with the flags' own rules and words.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumiva {

// A source option as a flag would give it.
struct SourceSetting {
    std::string option;  // the flag's long name without its dashes: "gx", "angular-y"
    std::string value;   // "50", "gaussian", or a path, relative ones made relative to the file
    std::size_t line = 0, column = 0;  // of the value in the file
};

enum class SpectrumKind { File, Name, Wavelength };

struct SpectrumChoice {
    SpectrumKind kind = SpectrumKind::Name;
    std::string text;  // the path (resolved like the settings'), the name, or the nm
    std::size_t line = 0, column = 0;
};

struct SourceFileComponent {
    std::string name;
    double share = 0;      // of the source's flux: the file's shares scaled to sum to 1
    std::size_t line = 0;  // of its [[component]]
    double xOffset = 0, yOffset = 0;  // mm
    // Where the file gives each offset: its line (0 when it gives none) and column.
    std::size_t offsetLines[2] = {0, 0}, offsetColumns[2] = {0, 0};
    // None: the component's rays carry no wavelength (and then neither does any other's).
    std::optional<SpectrumChoice> spectrum;
    // In the file's order: the emitter's shape and sizes, then the angular keys.
    std::vector<SourceSetting> settings;
};

struct SourceFileDescription {
    std::string path;
    std::vector<SourceFileComponent> components;  // one or more
};

// The most components a source file may list. A run tabulates each component's intensity
// over its domain (1024 × 513 running sums, 4.2 MB) and, for a part of 100000 rays or more,
// the trigonometry of its directions (4 MB): 64 components keep a run within about half a
// gigabyte, and no LED assembly of dies and phosphors comes near them.
inline constexpr std::size_t kMostSourceComponents = 64;

// The option names a component's emitter and angular tables may give.
std::vector<std::string> sourceSettingNames();

// The text of a source file; `path` names it in messages and places its relative paths.
// Throws a Failure at the file, line and column (Failure::atColumn) of what is wrong: a
// TOML syntax error in the parser's words, an unknown key or table, a missing one, a value
// of the wrong kind, a share that is not a finite number above 0, two spectrum kinds, a
// name given twice, a component beyond kMostSourceComponents (at its [[component]]); and at
// the file alone when it lists no component.
SourceFileDescription parseSourceText(std::string_view text, const std::string& path);

// The same, read from `path`; cannotOpenFile(path) when it cannot be read.
SourceFileDescription readSourceFile(const std::string& path);

}  // namespace lumiva
