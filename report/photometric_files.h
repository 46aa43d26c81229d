#pragma once
// The photometric files of a check: the ray set's intensity table written as an IES
// LM-63-2019 or an EULUMDAT file. Each is opened before any ray is read, so that a path
// that cannot be written fails at once, and takes its place whole when written.

#include <memory>
#include <string>

#include "verification/check_result.h"

namespace lumiva {

class RaySetFile;

enum class PhotometricFormat { Ies, Eulumdat };

class PhotometricOutput {
public:
    // Throws a Failure naming `path` when it cannot be written.
    PhotometricOutput(std::string path, PhotometricFormat format);
    ~PhotometricOutput();
    PhotometricOutput(PhotometricOutput&&) noexcept;

    const std::string& path() const { return path_; }
    PhotometricFormat format() const { return format_; }
    // Writes the table of `result` (which must hold one) and puts the file in its place.
    void write(const CheckResult& result);

private:
    std::string path_;
    PhotometricFormat format_;
    std::unique_ptr<RaySetFile> file_;
};

// The labels of a check's photometric file: the ray set's name as the test, its TM-25 name
// and manufacturer when it has them, today's date (or SOURCE_DATE_EPOCH's), and notes on the
// unit and the grid.
PhotometricLabels photometricLabels(const CheckResult& result, const std::string& outputPath);

}  // namespace lumiva
