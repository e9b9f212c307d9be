#include "ConfigDiff.h"

#include "canopen_maps/MapTables.h"
#include "dali/DaliAccess.h"
#include "general_parameters/ParGen.h"

#include <map>

namespace lumarsel {
namespace {

const std::string None = "(none)";

void Add_ParGen(const ConfigurationFiles& files, Named_Values& values) {
    const ParGen_File file = Read_ParGen(files.ParGen);
    for (size_t k = 0; k < ParGen_Key_Count; ++k) {
        const auto key = static_cast<ParGenKey>(k);
        if (file[key]) values.push_back({std::string("ParGen.xml, ") + Key_Name(key), *file[key]});
    }
}

void Add_DALI(const ConfigurationFiles& files, Named_Values& values) {
    const DALI_Access record = Read_DALI_Access(files.DALI_Access);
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

void Add_Table(const TableDesc& table, const fs::path& path, Named_Values& values) {
    const TablePages pages = Read_Table_Rows(table, path);
    for (size_t page = 0; page < 2; ++page) {
        const PageDesc& desc = table.Pages[page];
        const TableRows& rows = pages[page];
        for (size_t r = 0; r < rows.size(); ++r) {
            const std::string row = std::string(table.File_Name) + ", " + desc.List_Element +
                                    " row " + std::to_string(r + 1) + ", ";
            for (size_t col = 1; col < desc.Columns.size() && col - 1 < rows[r].size(); ++col)
                values.push_back({row + desc.Columns[col].Attribute, rows[r][col - 1]});
        }
    }
}

} // namespace

Named_Values Configuration_Values(const ConfigurationFiles& files) {
    Named_Values values;
    Add_ParGen(files, values);
    Add_DALI(files, values);
    for (const Configuration_Table& table : Configuration_Tables)
        Add_Table(table.Table, files.*table.File, values);
    return values;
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
    std::map<std::string, const std::string*> in_b;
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
