#include "settings/configuration.h"

#include <algorithm>

#include "base/failure.h"
#include "base/number_text.h"
#include "base/text_file.h"
#include "settings/entry_rules.h"

namespace lumiva {

namespace {

IntegerRange integerRangeOf(ConfigEntry entry) {
    switch (entry) {
        case ConfigEntry::RayCount:
            return kRayCountRange;
        case ConfigEntry::SourceFlux:
            return kSourceFluxRange;
        default:
            return kExtentRange;
    }
}

// The entries of the batch command, set as the window's controls would hold them.
class EntriesTarget : public ConfigurationTarget {
public:
    EntriesTarget(RunEntries& entries, char decimalSeparator)
        : e_(entries), separator_(decimalSeparator) {}

    void setText(ConfigEntry entry, const std::string& text) override {
        switch (entry) {
            case ConfigEntry::TraceProPath:
                e_.traceProPath = text;
                break;
            case ConfigEntry::ZemaxPath:
                e_.zemaxPath = text;
                break;
            case ConfigEntry::AngularYFile:
                setFile(kAngularY, text);
                break;
            case ConfigEntry::AngularXFile:
                setFile(kAngularX, text);
                break;
            case ConfigEntry::SpatialYFile:
                setFile(kSpatialY, text);
                break;
            case ConfigEntry::SpatialXFile:
                setFile(kSpatialX, text);
                break;
            case ConfigEntry::NaX:
                e_.naX = apertureOfText(text, separator_);
                break;
            case ConfigEntry::NaY:
                e_.naY = apertureOfText(text, separator_);
                break;
            case ConfigEntry::XSize:
                e_.xSize = textToFloat(text, separator_);
                break;
            case ConfigEntry::YSize:
                e_.ySize = textToFloat(text, separator_);
                break;
            default:
                break;
        }
    }

    void setInteger(ConfigEntry entry, std::int32_t value) override {
        if (entry == ConfigEntry::RayCount) e_.rayCount = value;
        if (entry == ConfigEntry::Extent) e_.extentDegrees = value;
    }

private:
    void setFile(DistributionSlot slot, const std::string& text) {
        e_.distributionTables[slot].reset();
        if (text.empty())
            e_.distributionFiles[slot].reset();
        else
            e_.distributionFiles[slot] = text;
    }

    RunEntries& e_;
    char separator_;
};

}  // namespace

bool isIntegerEntry(ConfigEntry entry) {
    return entry == ConfigEntry::RayCount || entry == ConfigEntry::SourceFlux ||
           entry == ConfigEntry::Extent;
}

void applyConfiguration(const std::vector<std::string>& lines, ConfigurationTarget& target) {
    for (const ConfigurationLine& line : kConfigurationLines) {
        try {
            if (line.number > lines.size())
                throw listIndexOutOfBounds(static_cast<long long>(line.number) - 1)
                    .inBatchWords("the file ends before this line (a configuration has " +
                                  std::to_string(kConfigurationLineCount) + ")");
            const std::string& text = lines[line.number - 1];
            if (isIntegerEntry(line.entry)) {
                const IntegerRange range = integerRangeOf(line.entry);
                target.setInteger(line.entry,
                                  std::clamp(textToInteger(text), range.least, range.greatest));
            } else {
                target.setText(line.entry, text);
            }
        } catch (Failure& failure) {
            failure.atLine(line.number);
            throw;
        }
    }
}

void applyConfigurationLines(const std::vector<std::string>& lines, RunEntries& entries,
                             char decimalSeparator) {
    EntriesTarget target(entries, decimalSeparator);
    applyConfiguration(lines, target);
}

void applyConfigurationFile(const std::string& path, RunEntries& entries, char decimalSeparator) {
    entries.configurationFile = path;
    try {
        applyConfigurationLines(readLines(path, kConfigurationLineCount), entries,
                                decimalSeparator);
    } catch (Failure& failure) {
        failure.inFile(path);
        throw;
    }
}

}  // namespace lumiva
