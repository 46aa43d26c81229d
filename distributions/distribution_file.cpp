#include "distributions/distribution_file.h"

#include "base/failure.h"
#include "base/number_text.h"
#include "base/text_file.h"

namespace lumiva {

std::vector<double> scanDistributionLine(std::string_view line, char decimalSeparator,
                                         const std::string& path, std::size_t capacity) {
    std::vector<double> table;
    std::size_t start = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != ' ') continue;
        if (table.size() == capacity) {
            const std::string bound =
                " holds more than " + std::to_string(capacity) + " values on one line";
            throw Failure("Distribution file " + escaped(path) + bound)
                .inBatchWords("Distribution file " + quotedPath(path) + bound);
        }
        table.push_back(textToFloat(line.substr(start, i - start), decimalSeparator));
        start = i + 1;
    }
    return table;
}

Distribution parseDistribution(const std::vector<std::string>& lines, char decimalSeparator,
                               const std::string& path, std::size_t capacity) {
    if (lines.empty())
        throw listIndexOutOfBounds(0).inBatchWords(
            "the file is empty; a distribution file has three lines: angles, a comment, values");
    Distribution distribution;
    try {
        distribution.abscissae = scanDistributionLine(lines[0], decimalSeparator, path, capacity);
    } catch (Failure& failure) {
        failure.atLine(1);
        throw;
    }
    if (lines.size() < 3)
        throw listIndexOutOfBounds(2).inBatchWords(
            "the file has " + counted(lines.size(), "line") + "; a distribution file has three: angles, a comment, values");
    try {
        distribution.ordinates = scanDistributionLine(lines[2], decimalSeparator, path, capacity);
    } catch (Failure& failure) {
        failure.atLine(3);
        throw;
    }
    if (distribution.ordinates.size() < distribution.abscissae.size())
        distribution.ordinates.resize(distribution.abscissae.size(), 0.0);
    return distribution;
}

Distribution readDistributionFile(const std::string& pickerText, char decimalSeparator,
                                  std::size_t capacity) {
    try {
        return parseDistribution(readLines(pickerText, 3), decimalSeparator, pickerText, capacity);
    } catch (Failure& failure) {
        failure.inFile(pickerText);
        throw;
    }
}

}  // namespace lumiva
