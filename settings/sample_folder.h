#pragma once
// The sample folder as a user of a region runs it: the window and the tools read numbers
// in configuration and distribution files with the regional decimal separator, so a copy
// for a comma region has its numbers written with a comma (photometric files keep their
// format's point).

#include <string>

namespace lumiva {

// Copies the regular files of `from` into `to` (created when missing, files of the same
// names replaced), numbers written with `decimalSeparator`: lines 11, 13, 14 and 15 of
// lumiva.cfg (apertures and sizes) and lines 1 and 3 of .ang and .spa files. Throws a
// Failure naming the file on any error.
void copySampleFolder(const std::string& from, const std::string& to, char decimalSeparator);

// The text of one sample file with its numbers written with `decimalSeparator`.
std::string sampleText(const std::string& name, const std::string& text, char decimalSeparator);

}  // namespace lumiva
