/*
 * Reads the distribution files named by run entries, by a source model, or by each run component's
 * source, and turns entries into run parameters once their files are read. A slot is read only
 * when it names a file and holds no table yet. A component whose source lacks a table gets a
 * freshly loaded copy of its model in its place.
 */
#include "settings/source_tables.h"

namespace lumiva {

namespace {

using Files = std::array<std::optional<std::string>, 4>;
using Tables = std::array<std::shared_ptr<const Distribution>, 4>;

// Whether a slot names a file that has no table yet.
bool unread(const Files& files, const Tables& tables, int slot) {
    return files[slot] && !tables[slot];
}

void load(const Files& files, Tables& tables, char decimalSeparator) {
    // Every slot from kAngularY through kSpatialX; a slot that already holds a table is left as it
    // is.
    for (int slot = kAngularY; slot <= kSpatialX; ++slot)
        if (unread(files, tables, slot))
            tables[slot] = std::make_shared<const Distribution>(
                readDistributionFile(*files[slot], decimalSeparator, kRunTableCapacity));
}

}  // namespace

void loadDistributionTables(RunEntries& e, char decimalSeparator) {
    load(e.distributionFiles, e.distributionTables, decimalSeparator);
}

void loadSourceTables(SourceModel& model, char decimalSeparator) {
    load(model.distributionFiles, model.distributions, decimalSeparator);
}

RunParameters loadedRunParameters(RunEntries entries, char decimalSeparator) {
    loadDistributionTables(entries, decimalSeparator);
    return toRunParameters(entries);
}

RunParameters loadedRunParameters(RunParameters p, char decimalSeparator) {
    // The parameters' own files first, then those of each component's source.
    loadSourceTables(p, decimalSeparator);
    for (SourceComponent& c : p.components)
        for (int slot = kAngularY; slot <= kSpatialX; ++slot)
            if (unread(c.source->distributionFiles, c.source->distributions, slot)) {
                // Loads into a copy, so the model c.source pointed to is not changed; one unread
                // slot is enough to load them all and stop.
                auto model = std::make_shared<SourceModel>(*c.source);
                loadSourceTables(*model, decimalSeparator);
                c.source = std::move(model);
                break;
            }
    return p;
}

}  // namespace lumiva
