#include "ConfigDiff.h"

#include "images/ImageCompiler.h"
#include "images/ImageLayout.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace lumarsel {
namespace {

const std::string None = "(none)";

void Add_ParGen(const ParGen_File& file, Named_Values& values) {
    for (size_t k = 0; k < ParGen_Key_Count; ++k) {
        const auto key = static_cast<ParGenKey>(k);
        if (file[key]) values.push_back({std::string("ParGen.xml, ") + Key_Name(key), *file[key]});
    }
}

void Add_DALI(const DALI_Access& record, Named_Values& values) {
    if (!record.Exists) return;
    for (int n = 0; n < DALI_Device_Count; ++n) {
        const DALI_Device& device = record.Devices[static_cast<size_t>(n)];
        values.push_back({"DALI_Access.xml, " + DALI_Element_Name(n), device.Enabled ? "1" : "0"});
        for (size_t o = 0; o < DALI_Option_Count; ++o) {
            const auto option = static_cast<DALI_Option>(o);
            if (device.Option(option))
                values.push_back(
                    {"DALI_Access.xml, " + DALI_Element_Name(n, option), *device.Option(option)});
        }
    }
}

// The page's key columns, in the order of Key_Columns.
std::vector<Column> Key_Cells(const PageDesc& page) {
    std::vector<Column> keys;
    for (const Column key : Key_Columns) {
        if (page.Has(key)) keys.push_back(key);
    }
    return keys;
}

// A row's key: the values of its key columns (their texts where they are no
// numbers), so that "0x2000" and "8192" are one object; each value marked
// as a number or a text, so that no text stands for a number.
std::string Key_Of(const Table_Row& row, const std::vector<Column>& keys) {
    std::string key;
    for (const Column column : keys) {
        const Table_Cell& cell = row[column];
        if (cell.Int64) {
            key += 'n';
            key.append(reinterpret_cast<const char*>(&*cell.Int64), sizeof(int64_t));
        } else {
            key += 't';
            key.append(cell.Text);
            key += '\0';
        }
    }
    return key;
}

// Pairs of matched rows (A's index, B's index), in A's order: the n-th row
// of a key in A with the n-th of that key in B.
using Row_Pairs = std::vector<std::pair<size_t, size_t>>;

Row_Pairs Match_Rows(const Table_Page& a, const Table_Page& b, const std::vector<Column>& keys) {
    struct Rows_Of_Key {
        std::vector<size_t> Rows;
        size_t Next = 0;
    };
    std::unordered_map<std::string, Rows_Of_Key> in_b;
    in_b.reserve(b.size());
    for (size_t r = 0; r < b.size(); ++r)
        in_b[Key_Of(b[r], keys)].Rows.push_back(r);
    Row_Pairs pairs;
    pairs.reserve(a.size());
    for (size_t r = 0; r < a.size(); ++r) {
        auto found = in_b.find(Key_Of(a[r], keys));
        if (found == in_b.end() || found->second.Next == found->second.Rows.size()) continue;
        pairs.emplace_back(r, found->second.Rows[found->second.Next++]);
    }
    return pairs;
}

// The pairs that keep their order: the longest run of B's indices that
// rises along A's order. The others were moved.
std::vector<bool> In_Order(const Row_Pairs& pairs) {
    std::vector<size_t> tails; // of the rising runs, by length: the pair's place
    std::vector<size_t> before(pairs.size(), pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        const auto place = std::lower_bound(tails.begin(), tails.end(), i, [&](size_t t, size_t) {
            return pairs[t].second < pairs[i].second;
        });
        if (place != tails.begin()) before[i] = *(place - 1);
        if (place == tails.end())
            tails.push_back(i);
        else
            *place = i;
    }
    std::vector<bool> kept(pairs.size(), false);
    for (size_t i = tails.empty() ? pairs.size() : tails.back(); i < pairs.size(); i = before[i])
        kept[i] = true;
    return kept;
}

std::string Row_Name(const TableDesc& table, const PageDesc& page, size_t row,
                     const Table_Row& cells, const std::vector<Column>& keys) {
    std::string key;
    for (const Column column : keys) {
        if (!key.empty()) key += ", ";
        key += std::string(Attribute_Of(column)) + " " + std::string(cells[column].Text);
    }
    return std::string(table.File_Name) + ", " + page.List_Element + " row " +
           std::to_string(row + 1) + " (" + key + ")";
}

void Add_Page(const TableDesc& table, size_t page_index, const Table_Page& a, const Table_Page& b,
              std::vector<std::string>& lines) {
    const PageDesc& page = table.Pages[page_index];
    const std::vector<Column> keys = Key_Cells(page);
    const Row_Pairs pairs = Match_Rows(a, b, keys);
    const std::vector<bool> in_order = In_Order(pairs);
    std::vector<bool> matched_a(a.size()), matched_b(b.size());
    for (const auto& [ra, rb] : pairs) {
        matched_a[ra] = true;
        matched_b[rb] = true;
    }
    // A's rows in order, each with what became of it; then B's new rows.
    size_t pair = 0;
    for (size_t r = 0; r < a.size(); ++r) {
        const Table_Row row = a[r];
        // Named only when a line names it: most rows of two versions agree.
        std::optional<std::string> name;
        const auto named = [&]() -> const std::string& {
            if (!name) name = Row_Name(table, page, r, row, keys);
            return *name;
        };
        if (!matched_a[r]) {
            lines.push_back(named() + ": deleted");
            continue;
        }
        const size_t rb = pairs[pair].second;
        if (!in_order[pair]) lines.push_back(named() + ": moved to row " + std::to_string(rb + 1));
        ++pair;
        const Table_Row other = b[rb];
        for (size_t cell = 0; cell < row.size(); ++cell) {
            const std::string_view from = row.At(cell).Text;
            const std::string_view to = other.At(cell).Text;
            if (from != to)
                lines.push_back(named() + ", " + page.Columns[cell + 1].Attribute + ": \"" +
                                std::string(from) + "\" -> \"" + std::string(to) + "\"");
        }
    }
    for (size_t r = 0; r < b.size(); ++r)
        if (!matched_b[r]) lines.push_back(Row_Name(table, page, r, b[r], keys) + ": added");
}

} // namespace

Named_Values Configuration_Values(const Configuration& configuration) {
    Named_Values values;
    Add_ParGen(configuration.Parameters(), values);
    Add_DALI(configuration.DALI(), values);
    return values;
}

Named_Values Configuration_Values(const ConfigurationFiles& files) {
    return Configuration_Values(
        Read_Configuration(files, {Configuration_Part::ParGen, Configuration_Part::DALI_Access}));
}

std::vector<std::string> Configuration_Differences(const Configuration& a, const Configuration& b) {
    std::vector<std::string> lines = Differences(Configuration_Values(a), Configuration_Values(b));
    for (size_t t = 0; t < Configuration_Tables.size(); ++t) {
        const Table_Data& pages_a = a.Table(t);
        const Table_Data& pages_b = b.Table(t);
        for (size_t page = 0; page < pages_a.Pages.size(); ++page)
            Add_Page(*pages_a.Table, page, pages_a[page], pages_b[page], lines);
    }
    return lines;
}

std::vector<std::string> Configuration_Differences(const ConfigurationFiles& a,
                                                   const ConfigurationFiles& b) {
    return Configuration_Differences(Read_Configuration(a), Read_Configuration(b));
}

std::vector<std::string> Compiled_Differences(const ConfigurationFiles& a,
                                              const ConfigurationFiles& b) {
    const Configuration read[2] = {Read_Configuration(a), Read_Configuration(b)};
    for (const Configuration& each : read)
        Compile_Images(each);
    return Configuration_Differences(read[0], read[1]);
}

Named_Values Image_Values(const Image_Dump& dump) {
    Named_Values values = {{"length", std::to_string(dump.Length)}};
    for (size_t i = 0; i < dump.Problems.size(); ++i)
        values.push_back({"problem " + std::to_string(i + 1), dump.Problems[i]});
    for (const Image_Section& section : dump.Sections) {
        for (const Image_Field& field : section.Fields) {
            // Fixed fields share a name; their offset tells them apart.
            std::string name = section.Name + ", " + field.Name;
            if (field.Name == "fixed") name += " " + std::to_string(field.Offset);
            values.push_back({name, field.Text});
        }
    }
    return values;
}

std::vector<std::string> Differences(const Named_Values& a, const Named_Values& b) {
    // The first value of a name counts.
    std::unordered_map<std::string_view, const std::string*> in_b;
    in_b.reserve(b.size());
    for (const Named_Value& value : b)
        in_b.emplace(value.Name, &value.Value);
    std::unordered_map<std::string_view, bool> in_a;
    in_a.reserve(a.size());
    std::vector<std::string> lines;
    // Quoted, so that an empty text and a blank show.
    auto shown = [](const std::string* value) { return value ? "\"" + *value + "\"" : None; };
    auto line = [&](const std::string& name, const std::string* from, const std::string* to) {
        lines.push_back(name + ": " + shown(from) + " -> " + shown(to));
    };
    for (const Named_Value& value : a) {
        in_a.emplace(value.Name, true);
        const auto other = in_b.find(value.Name);
        if (other == in_b.end()) {
            line(value.Name, &value.Value, nullptr);
        } else if (*other->second != value.Value) {
            line(value.Name, &value.Value, other->second);
        }
    }
    for (const Named_Value& value : b) {
        if (in_a.count(value.Name) == 0) line(value.Name, nullptr, &value.Value);
    }
    return lines;
}

} // namespace lumarsel
