// A source file (TOML) of several components on any text. What reads has one component or
// more, named, each name once; shares of at most 1 that sum to 1; finite offsets; every
// setting one of the source options, placed within the file; a spectrum for every
// component or for none. What fails, fails in the file, at a line unless it lists no
// component at all.

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "fuzz_check.h"
#include "settings/source_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumiva;
    using namespace lumiva::fuzz;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> known = sourceSettingNames();
    const std::set<std::string> options(known.begin(), known.end());
    try {
        const SourceFileDescription d = parseSourceText(text, "led/source.toml");
        check(!d.components.empty(), "a source has a component");
        std::set<std::string> names;
        double sum = 0;
        for (const SourceFileComponent& c : d.components) {
            check(!c.name.empty() && names.insert(c.name).second, "each name is given once");
            check(c.share >= 0 && c.share <= 1, "a share is a part of the whole");
            sum += c.share;
            check(std::isfinite(c.xOffset) && std::isfinite(c.yOffset), "offsets are finite");
            check(c.line >= 1, "a component has its line");
            check(c.spectrum.has_value() == d.components.front().spectrum.has_value(),
                  "a spectrum for every component or for none");
            if (c.spectrum)
                check(!c.spectrum->text.empty() && c.spectrum->line >= 1,
                      "a spectrum is given, at its line");
            for (const SourceSetting& s : c.settings)
                check(options.count(s.option) == 1 && s.line >= 1 && s.column >= 1,
                      "a setting is a source option, at its place");
        }
        check(std::fabs(sum - 1) <= 1e-9, "the shares sum to 1");
    } catch (const Failure& failure) {
        checkMessage(failure);
        check(failure.file() == "led/source.toml", "a failure names the source file");
        check(failure.line() >= 1 ||
                  std::string_view(failure.what()).starts_with("no [[component]]"),
              "a failure is at a line, unless the file lists no component");
    }
    return 0;
}
