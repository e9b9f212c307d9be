/*
 * Words the differences between two configurations as lines of text, and turns an image dump into
 * the same kind of name and value list. Single settings become such lists, which Differences
 * compares by name. Table rows have no names, so they are paired by their key columns, checked for
 * a changed order and then compared cell by cell. The pairs stay in A's row order throughout, and
 * the later steps rely on that.
 */
#include "ConfigDiff.h"

#include "canopen_maps/MapTables.h"
#include "common/IntegerText.h"
#include "dali/DaliAccess.h"
#include "general_parameters/ParGen.h"
#include "images/ImageLayout.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <string_view>

namespace lumarsel {
namespace {

// Shown without quotes, so an absent value differs from a text that reads the same.
const std::string None = "(none)";

void Add_ParGen(const ConfigurationFiles& files, Named_Values& values) {
    const ParGen_File file = Read_ParGen(files.ParGen);
    for (size_t k = 0; k < ParGen_Key_Count; ++k) {
        const auto key = static_cast<ParGenKey>(k);
        // A key without a value is left out, so it shows as (none) against a file that has one.
        if (file[key]) values.push_back({std::string("ParGen.xml, ") + Key_Name(key), *file[key]});
    }
}

void Add_DALI(const ConfigurationFiles& files, Named_Values& values) {
    const DALI_Access record = Read_DALI_Access(files.DALI_Access);
    // Without a record no device is listed, not even as "0"; against an existing record each of
    // its values then shows as added or gone.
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

// A row's key: the values of its key columns (their texts where they are
// no numbers), so that "0x2000" and "8192" are one object.
using Row_Key = std::vector<std::string>;

// Gives cell numbers in the order of Key_Attributes, not of the columns. Column 0 has no cell in a
// row, so column 3 is cell 2. With no key column the list is empty, all rows share one key, and
// Match_Rows pairs them by position.
std::vector<size_t> Key_Cells(const PageDesc& page) {
    std::vector<size_t> cells;
    for (const char* key : Key_Attributes) {
        for (size_t col = 1; col < page.Columns.size(); ++col)
            if (std::string_view(page.Columns[col].Attribute) == key) cells.push_back(col - 1);
    }
    return cells;
}

Row_Key Key_Of(const std::vector<std::string>& row, const std::vector<size_t>& cells) {
    Row_Key key;
    for (const size_t cell : cells) {
        const std::string text = cell < row.size() ? row[cell] : std::string();
        const std::optional<int64_t> value = Parse_Int64(text);
        key.push_back(value ? std::to_string(*value) : "\"" + text + "\"");
    }
    return key;
}

// Pairs of matched rows (A's index, B's index), in A's order.
using Row_Pairs = std::vector<std::pair<size_t, size_t>>;

// Rows with equal keys queue up and pair first with first. With three such rows in A and two in B,
// A's third stays unpaired and is later reported as deleted. Taking each B row off its queue keeps
// it from being paired twice.
Row_Pairs Match_Rows(const TableRows& a, const TableRows& b, const std::vector<size_t>& cells) {
    std::map<Row_Key, std::deque<size_t>> in_b;
    for (size_t r = 0; r < b.size(); ++r)
        in_b[Key_Of(b[r], cells)].push_back(r);
    Row_Pairs pairs;
    for (size_t r = 0; r < a.size(); ++r) {
        auto found = in_b.find(Key_Of(a[r], cells));
        if (found == in_b.end() || found->second.empty()) continue;
        pairs.emplace_back(r, found->second.front());
        found->second.pop_front();
    }
    return pairs;
}

// The pairs that keep their order: the longest run of B's indices that
// rises along A's order. The others were moved.
std::vector<bool> In_Order(const Row_Pairs& pairs) {
    // For B indices 2, 0, 1 the second pair replaces the first as the best end of a run of one,
    // and the third extends it to a run of two. Pairs 1 and 2 are kept, and pair 0 counts as
    // moved.
    std::vector<size_t> tails; // of the rising runs, by length: the pair's place
    // The value pairs.size() means no predecessor and ends the walk back below.
    std::vector<size_t> before(pairs.size(), pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        // The B indices behind tails rise strictly, which the binary search needs. The comparison
        // takes pair i from the capture and ignores its second argument.
        const auto place = std::lower_bound(tails.begin(), tails.end(), i, [&](size_t t, size_t) {
            return pairs[t].second < pairs[i].second;
        });
        // Read before the push_back below, which may invalidate place.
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

// The row counts from 1, and key cells appear as written in the file, not in the number form used
// for matching.
std::string Row_Name(const TableDesc& table, const PageDesc& page, size_t row,
                     const std::vector<std::string>& cells, const std::vector<size_t>& keys) {
    std::string key;
    for (const size_t cell : keys) {
        if (!key.empty()) key += ", ";
        key += std::string(page.Columns[cell + 1].Attribute) + " " +
               (cell < cells.size() ? cells[cell] : std::string());
    }
    return std::string(table.File_Name) + ", " + page.List_Element + " row " +
           std::to_string(row + 1) + " (" + key + ")";
}

void Add_Page(const TableDesc& table, size_t page_index, const TableRows& a, const TableRows& b,
              std::vector<std::string>& lines) {
    const PageDesc& page = table.Pages[page_index];
    const std::vector<size_t> keys = Key_Cells(page);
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
        const std::string name = Row_Name(table, page, r, a[r], keys);
        if (!matched_a[r]) {
            lines.push_back(name + ": deleted");
            continue;
        }
        // Pairs hold A's matched rows in rising order, so one counter keeps step with r as long as
        // it advances on matched rows only.
        const size_t rb = pairs[pair].second;
        // A row that merely shifts because others were added or deleted keeps its order and gets
        // no line.
        if (!in_order[pair]) lines.push_back(name + ": moved to row " + std::to_string(rb + 1));
        ++pair;
        for (size_t col = 1; col < page.Columns.size(); ++col) {
            const std::string from = col - 1 < a[r].size() ? a[r][col - 1] : std::string();
            const std::string to = col - 1 < b[rb].size() ? b[rb][col - 1] : std::string();
            // Texts are compared as written, so rows matched on "0x2000" and "8192" still report
            // that cell as changed.
            if (from != to)
                lines.push_back(name + ", " + page.Columns[col].Attribute + ": \"" + from +
                                "\" -> \"" + to + "\"");
        }
    }
    // These rows carry their number in B, while the lines above use A's.
    for (size_t r = 0; r < b.size(); ++r)
        if (!matched_b[r]) lines.push_back(Row_Name(table, page, r, b[r], keys) + ": added");
}

} // namespace

Named_Values Configuration_Values(const ConfigurationFiles& files) {
    Named_Values values;
    Add_ParGen(files, values);
    Add_DALI(files, values);
    return values;
}

std::vector<std::string> Configuration_Differences(const ConfigurationFiles& a,
                                                   const ConfigurationFiles& b) {
    std::vector<std::string> lines = Differences(Configuration_Values(a), Configuration_Values(b));
    for (const Configuration_Table& table : Configuration_Tables) {
        const TablePages pages_a = Read_Table_Rows(table.Table, a.*table.File);
        const TablePages pages_b = Read_Table_Rows(table.Table, b.*table.File);
        // A's page count also indexes B's pages, so both readings of one table must give equally
        // many.
        for (size_t page = 0; page < pages_a.size(); ++page)
            Add_Page(table.Table, page, pages_a[page], pages_b[page], lines);
    }
    return lines;
}

Named_Values Image_Values(const Image_Dump& dump) {
    Named_Values values = {{"length", std::to_string(dump.Length)}};
    // Numbered so that each problem has a name of its own, as Differences compares by name.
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

// Lines follow A's order, then come names found only in B. With x=1, y=2 in A and y=3, z=4 in B, x
// goes to (none), y from "2" to "3", and z from (none) to "4".
std::vector<std::string> Differences(const Named_Values& a, const Named_Values& b) {
    std::map<std::string, const std::string*> in_b;
    // The map points into b's values without copying them. If a name repeats in b, emplace keeps
    // the first, and every value of that name in A is compared with it.
    for (const Named_Value& value : b)
        in_b.emplace(value.Name, &value.Value);
    std::map<std::string, bool> in_a;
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
