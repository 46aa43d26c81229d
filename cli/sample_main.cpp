// lumiva-sample-folder FROM TO: the sample folder copied for the user's region (make run).

#include <cstdio>

#include "base/failure.h"
#include "base/number_text.h"
#include "settings/sample_folder.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: lumiva-sample-folder FROM TO\n", stderr);
        return 2;
    }
    try {
        lumiva::copySampleFolder(argv[1], argv[2], lumiva::regionalDecimalSeparator());
    } catch (const lumiva::Failure& failure) {
        std::fprintf(stderr, "lumiva-sample-folder: %s\n", failure.located().c_str());
        return 1;
    }
    return 0;
}
