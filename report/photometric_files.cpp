/*
 * Writes a check's intensity table as an IES or EULUMDAT text. The text goes through a RaySetFile
 * that is created with the PhotometricOutput and committed after writing. photometricLabels
 * gathers the header labels that both formats take. write needs a result that holds an intensity
 * table.
 */
#include "report/photometric_files.h"

#include <filesystem>
#include <stdexcept>

#include "base/number_text.h"
#include "raysets/ray_set_file.h"
#include "raysets/tm25.h"

namespace lumiva {

// path_ is declared before file_, so it is set first, and file_ is built from the stored path
// rather than from the moved-from parameter.
PhotometricOutput::PhotometricOutput(std::string path, PhotometricFormat format)
    : path_(std::move(path)), format_(format), file_(std::make_unique<RaySetFile>(path_)) {}

// The destructor and move are defaulted here, where RaySetFile is complete, because unique_ptr's
// deleter needs the full type.
PhotometricOutput::~PhotometricOutput() = default;
PhotometricOutput::PhotometricOutput(PhotometricOutput&&) noexcept = default;

PhotometricLabels photometricLabels(const CheckResult& result, const std::string& outputPath) {
    PhotometricLabels labels;
    labels.test = std::filesystem::path(result.path).filename().string();
    // The issue date is the first ten characters of the TM-25 date stamp.
    labels.issueDate = tm25DateNow().substr(0, 10);
    labels.fileName = std::filesystem::path(outputPath).filename().string();
    if (result.tm25)
        for (const auto& [name, value] : result.tm25->texts) {
            // A text named twice keeps its last value.
            if (name == std::string(kTm25TextNames[0])) labels.luminaire = value;
            if (name == std::string(kTm25TextNames[1])) labels.manufacturer = value;
        }
    // Dereferenced unchecked; write tests for the table before calling this.
    const IntensityTable& table = *result.intensity;
    // The second plane's angle is taken as the grid step; with fewer than two planes the step is
    // 360.
    const double step = table.planes.size() > 1 ? table.planes[1] : 360;
    labels.notes.push_back("Measured from " + counted(result.rays, "ray") + " in cells of " +
                           shortText(step) + " degrees about each angle");
    if (!table.lumens)
        labels.notes.push_back(
            "Relative photometry: the rays' flux has no unit; candela per 1000 lm of a lamp "
            "rated 1000 lm");
    return labels;
}

void PhotometricOutput::write(const CheckResult& result) {
    if (!result.intensity) throw std::logic_error("PhotometricOutput::write without a table");
    const PhotometricLabels labels = photometricLabels(result, path_);
    file_->write(format_ == PhotometricFormat::Ies ? iesText(*result.intensity, labels)
                                                   : eulumdatText(*result.intensity, labels));
    // The text is written first and then committed, so the file takes its place only with its
    // whole content.
    file_->commit();
}

}  // namespace lumiva
