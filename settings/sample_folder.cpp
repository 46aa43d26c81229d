#include "settings/sample_folder.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include "base/failure.h"

namespace lumiva {

namespace {

namespace fs = std::filesystem;

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The 1-based lines of a sample file that hold numbers.
std::set<std::size_t> numberLines(const std::string& name) {
    if (name == "lumiva.cfg") return {11, 13, 14, 15};
    if (endsWith(name, ".ang") || endsWith(name, ".spa")) return {1, 3};
    return {};
}

}  // namespace

std::string sampleText(const std::string& name, const std::string& text, char decimalSeparator) {
    const std::set<std::size_t> lines = numberLines(name);
    if (lines.empty() || decimalSeparator == '.') return text;
    std::string result = text;
    std::size_t line = 1;
    for (char& c : result) {
        if (c == '\n') ++line;
        else if (c == '.' && lines.count(line)) c = decimalSeparator;
    }
    return result;
}

void copySampleFolder(const std::string& from, const std::string& to, char decimalSeparator) {
    std::error_code error;
    fs::create_directories(to, error);
    if (error) throw fileSystemFailure("Cannot create folder", to, error.value());
    fs::directory_iterator entries(from, error);
    if (error) throw fileSystemFailure("Cannot read folder", from, error.value());
    for (const fs::directory_entry& entry : entries) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) throw cannotOpenFile(entry.path().string());
        const fs::path target = fs::path(to) / name;
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out << sampleText(name, text, decimalSeparator);
        out.close();
        if (!out) throw fileSystemFailure("Cannot write to file", target.string(), EIO);
    }
}

}  // namespace lumiva
