/*
 * Turns the components of a source file into run parameters by replaying each component's settings
 * through lumiva-gen's own option parser. Each component's settings become flag arguments, which
 * are parsed with the source and spatial options into fresh RunEntries, have their distribution
 * tables loaded and are then converted with toRunParameters. Its offsets are then range-checked,
 * and a spectrum of its own, when given, replaces the model's. A Failure from that machinery is
 * rethrown at the source file's line and column of the setting found to cause it, through keyOf
 * and failAt, and each warning is prefixed with the file, line and component.
 */
#include "cli/source_file_options.h"

#include <cmath>

#include "base/failure.h"
#include "base/number_text.h"
#include "cli/command_line.h"
#include "cli/source_options.h"
#include "cli/spatial_options.h"
#include "settings/entry_rules.h"
#include "settings/run_entries.h"
#include "settings/source_tables.h"
#include "spectra/light_source_power.h"

namespace lumiva {

namespace {

// The key to blame for a failure of the flags' parser: the one whose flag the message
// starts with ("--gx: '0' is not ..."), else the one whose file it is about; none when
// no one key is.
const SourceSetting* keyOf(const SourceFileComponent& component, const Failure& failure) {
    const std::string message = failure.what();
    for (const SourceSetting& setting : component.settings) {
        const std::string flag = "--" + setting.option;
        // The flag must be followed by the end, ':' or a space, so that "--gx" is not blamed for a
        // message starting with "--gxy".
        if (message.compare(0, flag.size(), flag) == 0 &&
            (message.size() == flag.size() || message[flag.size()] == ':' ||
             message[flag.size()] == ' '))
            return &setting;
    }
    // Only when no flag leads the message; the failure's file is compared with the setting's value
    // in the same escaped form.
    for (const SourceSetting& setting : component.settings)
        if (!failure.file().empty() && failure.file() == escaped(setting.value)) return &setting;
    // The caller then blames the component's own line, at column 0.
    return nullptr;
}

// `inner`, whole with its own file and line, after the source file's place.
[[noreturn]] void failAt(const std::string& path, std::size_t line, std::size_t column,
                         const Failure& inner) {
    // The inner message keeps its own file and line inside its text, while the new Failure points
    // at the source file.
    throw Failure(inner.located()).inFile(path).atLine(line).atColumn(column);
}

Spectrum spectrumOf(const SpectrumChoice& choice) {
    switch (choice.kind) {
        case SpectrumKind::File:
            return readSpectrumFile(choice.text);
        case SpectrumKind::Name:
            return namedSpectrum(choice.text);
        case SpectrumKind::Wavelength:
            break;
    }
    // A wavelength is read with '.' whatever the regional separator.
    return singleWavelength(textToFloat(choice.text, '.'));
}

}  // namespace

SourceFileComponents sourceComponentsOf(const SourceFileDescription& description,
                                        char decimalSeparator, const std::string& guardedPath,
                                        OutputFormat format) {
    const std::string& path = description.path;
    SourceFileComponents result;
    for (const SourceFileComponent& component : description.components) {
        // "--nax=-0.5": a value after '=' is never taken for an option. An empty one
        // stands apart, which the parser takes for a value given empty, not for none.
        std::vector<std::string> args;
        for (const SourceSetting& setting : component.settings) {
            const std::string flag = "--" + setting.option;
            if (setting.value.empty())
                args.insert(args.end(), {flag, ""});
            else
                args.push_back(flag + "=" + setting.value);
        }
        // A fresh parser and fresh entries for each component, so no setting carries over from the
        // previous one.
        CommandLine line("lumiva-gen", "");
        addSourceOptions(line);
        addSpatialOptions(line, true);
        RunEntries entries;
        entries.format = format;
        SourceOptions options;
        try {
            line.parse(args);
            options = applySourceOptions(line, entries, decimalSeparator, guardedPath);
            applySpatialOptions(line, entries, options.warnings);
            loadDistributionTables(entries, decimalSeparator);
        } catch (const Failure& failure) {
            const SourceSetting* key = keyOf(component, failure);
            // The setting's own line and column when keyOf finds it, else the component's line at
            // column 0.
            failAt(path, key ? key->line : component.line, key ? key->column : 0, failure);
        }
        // Half the size and the offset make the coordinates, which the format must hold.
        const double offsets[2] = {component.xOffset, component.yOffset};
        // Written as a negated <=, so a NaN offset fails too; e.g. an x-offset of 5 fails when
        // greatestLength(format) is 4.
        for (std::size_t axis = 0; axis < 2; ++axis)
            if (!(std::fabs(offsets[axis]) <= greatestLength(format)))
                throw Failure("'" + std::string(axis == 0 ? "x" : "y") +
                              "-offset' in [component.emitter]: '" + shortText(offsets[axis]) +
                              "' is not a number " + lengthRangeText(format, true))
                    .inFile(path)
                    .atLine(component.offsetLines[axis])
                    .atColumn(component.offsetColumns[axis]);
        auto parameters = std::make_shared<SourceModel>(toRunParameters(entries));
        // Applied after toRunParameters, so a component's spectrum replaces whatever light its
        // settings gave.
        if (component.spectrum) {
            try {
                parameters->spectrum =
                    std::make_shared<const Spectrum>(spectrumOf(*component.spectrum));
            } catch (const Failure& failure) {
                failAt(path, component.spectrum->line, component.spectrum->column, failure);
            }
        }
        for (const std::string& warning : options.warnings)
            result.warnings.push_back(quotedPath(path) + ", line " +
                                      std::to_string(component.line) + ": component '" +
                                      echoed(component.name) + "': " + warning);
        result.components.push_back(
            {component.name, component.share, component.xOffset, component.yOffset, parameters});
    }
    return result;
}

SourceFileComponents readSourceComponents(const std::string& path, char decimalSeparator,
                                          const std::string& guardedPath, OutputFormat format) {
    // guardInput runs before the file is read.
    guardInput(guardedPath, path);
    return sourceComponentsOf(readSourceFile(path), decimalSeparator, guardedPath, format);
}

}  // namespace lumiva
