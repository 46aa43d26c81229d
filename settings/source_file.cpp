#include "settings/source_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <utility>

#include "base/failure.h"
#include "base/number_text.h"
#include "base/spelling.h"
#include "base/text_file.h"

namespace lumiva {

namespace {

// Far more than any source of a few components takes; the reading stops there.
constexpr std::size_t kMostSourceFileLines = 100000;

// Of the TOML parser's description of a syntax error.
constexpr std::size_t kMostParserWords = 160;

enum class ValueKind {
    Choice,  // a string, one of the flag's names
    Number,  // an integer or a float, written as the flag takes it
    File,    // a string, a path placed beside the source file
    Offset,  // a finite number, mm, kept here rather than handed to a flag
};

struct Key {
    const char* name;
    ValueKind kind;
    bool required;
};

const Key kEmitterKeys[] = {
    {"shape", ValueKind::Choice, true},       {"x-size", ValueKind::Number, true},
    {"y-size", ValueKind::Number, true},      {"x-offset", ValueKind::Offset, false},
    {"y-offset", ValueKind::Offset, false},   {"spatial", ValueKind::Choice, false},
    {"spatial-gx", ValueKind::Number, false}, {"spatial-gy", ValueKind::Number, false},
    {"spatial-y", ValueKind::File, false},    {"spatial-x", ValueKind::File, false},
};

const Key kAngularKeys[] = {
    {"type", ValueKind::Choice, true},       {"nax", ValueKind::Number, false},
    {"nay", ValueKind::Number, false},       {"na-limits", ValueKind::Choice, false},
    {"extent", ValueKind::Number, false},    {"gx", ValueKind::Number, false},
    {"gy", ValueKind::Number, false},        {"sgx", ValueKind::Number, false},
    {"sgy", ValueKind::Number, false},       {"symmetry", ValueKind::Choice, false},
    {"angular-y", ValueKind::File, false},   {"angular-x", ValueKind::File, false},
    {"angular-ies", ValueKind::File, false},
};

const struct {
    const char* name;
    SpectrumKind kind;
} kSpectrumKeys[] = {{"file", SpectrumKind::File},
                     {"name", SpectrumKind::Name},
                     {"wavelength", SpectrumKind::Wavelength}};

const char* const kComponentKeys[] = {"name", "share", "emitter", "angular", "spectrum"};

const char* kindOf(toml::node_type type) {
    switch (type) {
        case toml::node_type::table:
            return "a table";
        case toml::node_type::array:
            return "an array";
        case toml::node_type::string:
            return "a string";
        case toml::node_type::integer:
            return "an integer";
        case toml::node_type::floating_point:
            return "a float";
        case toml::node_type::boolean:
            return "a boolean";
        case toml::node_type::date:
            return "a date";
        case toml::node_type::time:
            return "a time";
        case toml::node_type::date_time:
            return "a date-time";
        case toml::node_type::none:
            break;
    }
    return "nothing";
}

// What a flag of the value would say.
std::string numberText(double value) { return roundTripText(value); }

std::string quoted(std::string_view text) { return quotedInput(text); }

using Entry = std::pair<const toml::key*, const toml::node*>;

class SourceFileReader {
public:
    explicit SourceFileReader(const std::string& path) : path_(path) {
        const std::size_t slash = path.rfind('/');
        folder_ = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    }

    SourceFileDescription read(std::string_view text) {
        toml::table root;
        try {
            root = toml::parse(text, path_);
        } catch (const toml::parse_error& error) {
            // A number with a decimal comma is what a user of a comma region types first.
            if (const std::string comma = decimalCommaNumberAt(text, error.source().begin.line);
                !comma.empty())
                fail(error.source(), decimalCommaAdvice(comma));
            // Its words may quote a long key of the file: one readable line is enough.
            const std::string_view words = error.description();
            fail(error.source(), escaped(words.substr(0, kMostParserWords)) +
                                     (words.size() > kMostParserWords ? "..." : ""));
        }
        SourceFileDescription description;
        description.path = path_;
        for (const auto& [key, node] : entriesInOrder(root)) {
            if (key->str() != "component") {
                const std::string hint =
                    didYouMean(key->str(), std::vector<std::string>{"component"});
                fail(key->source(), "unknown key " + quoted(key->str()) +
                                        (hint.empty() ? ": a source file holds [[component]] tables"
                                                      : hint));
            }
            const toml::array* components = node->as_array();
            if (!components)
                fail(node->source(), "'component' must be an array of tables ([[component]]), not " +
                                         std::string(kindOf(node->type())));
            for (const toml::node& each : *components) {
                const toml::table* table = each.as_table();
                if (!table)
                    fail(each.source(), "a component must be a table ([[component]]), not " +
                                            std::string(kindOf(each.type())));
                // Before any of a run's tables of them is made.
                if (description.components.size() == kMostSourceComponents)
                    fail(each.source(), "more than " + std::to_string(kMostSourceComponents) +
                                            " components: a source file lists at most " +
                                            std::to_string(kMostSourceComponents));
                description.components.push_back(component(*table));
            }
        }
        if (description.components.empty())
            throw Failure("no [[component]]: a source file lists one or more").inFile(path_);
        checkNames(description.components);
        checkSpectra(description.components);
        normaliseShares(description.components);
        return description;
    }

private:
    // The number written with a decimal comma on line `line` (from 1) of `text`, if any:
    // a value such as "0,5", which TOML cannot read.
    static std::string decimalCommaNumberAt(std::string_view text, std::size_t line) {
        const std::vector<std::string> lines = splitLines(text);
        if (line == 0 || line > lines.size()) return {};
        const std::string_view words = lines[line - 1];
        const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
        const auto bounds = [](char c) {
            return std::string_view(" \t=[]#").find(c) != std::string_view::npos;
        };
        for (std::size_t at = words.find(','); at != std::string_view::npos;
             at = words.find(',', at + 1)) {
            if (at == 0 || at + 1 >= words.size() || !isDigit(words[at + 1])) continue;
            std::size_t from = at, to = at + 1;
            while (from > 0 && !bounds(words[from - 1])) --from;
            while (to < words.size() && !bounds(words[to])) ++to;
            const std::string_view token = words.substr(from, to - from);
            if (textIsNumber(token, ',')) return std::string(token);
        }
        return {};
    }

    [[noreturn]] void fail(const toml::source_region& at, const std::string& message) const {
        Failure failure(message);
        failure.inFile(path_);
        // A table made by dotted keys ("emitter.shape = ...") has no place of its own.
        if (at.begin.line > 0)
            failure.atLine(at.begin.line).atColumn(at.begin.column);
        else if (componentLine_ > 0)
            failure.atLine(componentLine_);
        throw failure;
    }

    // toml++ keeps a table's keys sorted; a reader goes through them as the file has them,
    // so that the first fault of the file is the one reported.
    static std::vector<Entry> entriesInOrder(const toml::table& table) {
        std::vector<Entry> entries;
        for (const auto& [key, node] : table) entries.emplace_back(&key, &node);
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            const toml::source_position& p = a.first->source().begin;
            const toml::source_position& q = b.first->source().begin;
            return std::pair(p.line, p.column) < std::pair(q.line, q.column);
        });
        return entries;
    }

    // `where` names the table in messages: "[component.angular]".
    template <typename Known>
    void checkKeys(const toml::table& table, const std::string& where, const Known& known) const {
        std::vector<std::string> names;
        for (const auto& k : known) names.emplace_back(nameOf(k));
        for (const Entry& entry : entriesInOrder(table)) {
            const toml::key& key = *entry.first;
            if (std::find(names.begin(), names.end(), key.str()) == names.end())
                fail(key.source(), "unknown key " + quoted(key.str()) + " in " + where +
                                       didYouMean(key.str(), names));
        }
    }
    static const char* nameOf(const char* name) { return name; }
    template <typename Named>
    static const char* nameOf(const Named& named) {
        return named.name;
    }

    const toml::table& subtable(const toml::table& component, const char* name) const {
        const toml::node* node = component.get(name);
        if (!node) fail(component.source(), "missing table [component." + std::string(name) + "]");
        const toml::table* table = node->as_table();
        if (!table)
            fail(node->source(), "'" + std::string(name) + "' must be a table ([component." + name +
                                     "]), not " + kindOf(node->type()));
        return *table;
    }

    double number(const toml::node& node, const std::string& what) const {
        if (const auto* integer = node.as_integer()) return static_cast<double>(integer->get());
        if (const auto* floating = node.as_floating_point()) return floating->get();
        fail(node.source(), what + " must be a number, not " + kindOf(node.type()));
    }

    const std::string& string(const toml::node& node, const std::string& what) const {
        const auto* text = node.as_string();
        if (!text) fail(node.source(), what + " must be a string, not " + kindOf(node.type()));
        return text->get();
    }

    std::string placed(const std::string& file) const {
        return file.empty() || file[0] == '/' ? file : folder_ + file;
    }

    SourceFileComponent component(const toml::table& table) {
        checkKeys(table, "[[component]]", kComponentKeys);
        SourceFileComponent c;
        c.line = componentLine_ = table.source().begin.line;
        for (const char* required : {"name", "share"})
            if (!table.contains(required))
                fail(table.source(), "missing key '" + std::string(required) + "' in [[component]]");
        const toml::node& name = *table.get("name");
        c.name = string(name, "'name'");
        if (c.name.empty()) fail(name.source(), "the component's name is empty");
        const toml::node& share = *table.get("share");
        c.share = number(share, "'share'");
        if (!(std::isfinite(c.share) && c.share > 0))
            fail(share.source(), "'share' must be a finite number above 0, not " +
                                     quoted(numberText(c.share)));
        settings(subtable(table, "emitter"), "[component.emitter]", kEmitterKeys, c);
        settings(subtable(table, "angular"), "[component.angular]", kAngularKeys, c);
        if (table.contains("spectrum")) c.spectrum = spectrum(subtable(table, "spectrum"));
        return c;
    }

    template <std::size_t count>
    void settings(const toml::table& table, const std::string& where, const Key (&keys)[count],
                  SourceFileComponent& c) const {
        checkKeys(table, where, keys);
        for (const auto& [tomlKey, node] : entriesInOrder(table)) {
            const std::string_view name = tomlKey->str();
            const Key& key = *std::find_if(std::begin(keys), std::end(keys),
                                           [name](const Key& k) { return name == k.name; });
            const std::string what = "'" + std::string(key.name) + "' in " + where;
            SourceSetting setting{key.name, {}, node->source().begin.line,
                                  node->source().begin.column};
            switch (key.kind) {
                case ValueKind::Choice:
                    setting.value = string(*node, what);
                    break;
                case ValueKind::File:
                    setting.value = placed(string(*node, what));
                    break;
                case ValueKind::Number:
                    if (const auto* integer = node->as_integer())
                        setting.value = std::to_string(integer->get());
                    else
                        setting.value = numberText(number(*node, what));
                    break;
                case ValueKind::Offset: {
                    const double mm = number(*node, what);
                    if (!std::isfinite(mm))
                        fail(node->source(), what + " must be a finite number, not " +
                                                 quoted(numberText(mm)));
                    const bool x = key.name == std::string("x-offset");
                    (x ? c.xOffset : c.yOffset) = mm;
                    c.offsetLines[x ? 0 : 1] = setting.line;
                    c.offsetColumns[x ? 0 : 1] = setting.column;
                    continue;
                }
            }
            c.settings.push_back(std::move(setting));
        }
        for (const Key& key : keys)
            if (key.required && !table.contains(key.name))
                fail(table.source(), "missing key '" + std::string(key.name) + "' in " + where);
    }

    SpectrumChoice spectrum(const toml::table& table) const {
        const std::string where = "[component.spectrum]";
        checkKeys(table, where, kSpectrumKeys);
        std::optional<SpectrumChoice> choice;
        std::string chosen;
        for (const auto& [key, node] : entriesInOrder(table)) {
            if (choice)
                fail(key->source(), "both '" + chosen + "' and '" + std::string(key->str()) +
                                        "' in " + where + ": give one");
            chosen = key->str();
            const std::string what = "'" + chosen + "' in " + where;
            SpectrumChoice c;
            c.line = node->source().begin.line;
            c.column = node->source().begin.column;
            for (const auto& k : kSpectrumKeys)
                if (chosen == k.name) c.kind = k.kind;
            if (c.kind == SpectrumKind::Wavelength) {
                const double nm = number(*node, what);
                if (!std::isfinite(nm))
                    fail(node->source(), what + " must be a finite number, not " +
                                             quoted(numberText(nm)));
                c.text = numberText(nm);
            } else {
                c.text = string(*node, what);
                if (c.text.empty()) fail(node->source(), what + " is empty");
                if (c.kind == SpectrumKind::File) c.text = placed(c.text);
            }
            choice = std::move(c);
        }
        if (!choice) fail(table.source(), where + " needs one of 'file', 'name', 'wavelength'");
        return *choice;
    }

    void checkNames(const std::vector<SourceFileComponent>& components) const {
        for (std::size_t i = 0; i < components.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (components[i].name == components[j].name)
                    throw Failure("the name " + quoted(components[i].name) +
                                  " is given to two components (the first at line " +
                                  std::to_string(components[j].line) + ")")
                        .inFile(path_)
                        .atLine(components[i].line);
    }

    // Wavelengths on some rays and not on others would make a ray set no format holds.
    void checkSpectra(const std::vector<SourceFileComponent>& components) const {
        const SourceFileComponent& first = components.front();
        for (const SourceFileComponent& c : components)
            if (c.spectrum.has_value() != first.spectrum.has_value()) {
                const SourceFileComponent& with = c.spectrum ? c : first;
                const SourceFileComponent& without = c.spectrum ? first : c;
                throw Failure("component " + quoted(without.name) +
                              " has no [component.spectrum], the one at line " +
                              std::to_string(with.line) +
                              " has one: give every component a spectrum, or none")
                    .inFile(path_)
                    .atLine(without.line);
            }
    }

    // Scaled by the largest first, so that no sum of finite shares overflows.
    static void normaliseShares(std::vector<SourceFileComponent>& components) {
        double largest = 0;
        for (const SourceFileComponent& c : components) largest = std::max(largest, c.share);
        double sum = 0;
        for (SourceFileComponent& c : components) sum += c.share /= largest;
        for (SourceFileComponent& c : components) c.share /= sum;
    }

    const std::string& path_;
    std::string folder_;
    std::size_t componentLine_ = 0;  // of the component being read
};

}  // namespace

std::vector<std::string> sourceSettingNames() {
    std::vector<std::string> names;
    for (const Key& key : kEmitterKeys)
        if (key.kind != ValueKind::Offset) names.push_back(key.name);
    for (const Key& key : kAngularKeys) names.push_back(key.name);
    return names;
}

SourceFileDescription parseSourceText(std::string_view text, const std::string& path) {
    return SourceFileReader(path).read(text);
}

SourceFileDescription readSourceFile(const std::string& path) {
    const std::vector<std::string> lines = readLines(path, kMostSourceFileLines + 1);
    if (lines.size() > kMostSourceFileLines)
        throw Failure("more than " + std::to_string(kMostSourceFileLines) +
                      " lines: not a source file")
            .inFile(path);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return parseSourceText(text, path);
}

}  // namespace lumiva
