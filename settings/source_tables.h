#pragma once
// The files a source names, read once by the front end that names them, into the tables
// its run and its check take: below settings/ nothing opens a distribution file, and the
// regional decimal separator of the window's files stays here.

#include "settings/run_entries.h"

namespace lumiva {

// Reads every distribution file `entries` name and hold no table for, as a run reads it
// (kRunTableCapacity values a line, `decimalSeparator` the regional one); a file is read
// whatever the angular type, an empty name failing as any unopenable one. Throws the
// reading failures, each marked with its file.
void loadDistributionTables(RunEntries& entries, char decimalSeparator);

// Reads the files `model` names and holds no table for, as loadDistributionTables.
void loadSourceTables(SourceModel& model, char decimalSeparator);

// toRunParameters of `entries`, their files read.
RunParameters loadedRunParameters(RunEntries entries, char decimalSeparator);
// `p` with the files it and its components name read.
RunParameters loadedRunParameters(RunParameters p, char decimalSeparator);

}  // namespace lumiva
