#pragma once

// Seeded random configurations written through the program's own writers:
// every cell passes the editors' rules, in every form a user may type a
// number, the SDO server rows give objects that an EDS file can describe,
// and free text holds what a CSV file or an XML attribute must protect.
#include "canopen_maps/MapTables.h"
#include "canopen_maps/TableRules.h"
#include "configuration/ConfigurationFiles.h"
#include "configuration/DaliAccess.h"
#include "support/FullConfiguration.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace lumarsel::test {

// Cell texts that pass the editors' rules in every form a user may type, and
// free text full of what a CSV file must protect.
class Row_Maker {
public:
    explicit Row_Maker(unsigned seed) : random_(seed) {}

    std::vector<std::string> Row(const PageDesc& page) {
        std::vector<std::string> cells(page.Columns.size() - 1);
        const ColumnDesc& count_column = page.Columns[static_cast<size_t>(page.Count_Column)];
        const int64_t count = count_column.Rule == RuleKind::One_Two_Four
                                  ? std::vector<int64_t>{1, 2, 4}[random_() % 3]
                                  : 1 + static_cast<int64_t>(random_() % 8);
        for (size_t col = 1; col < page.Columns.size(); ++col) {
            const ColumnDesc& column = page.Columns[col];
            std::string& cell = cells[col - 1];
            if (column.Checkbox)
                cell = std::vector<std::string>{"Y", "N", ""}[random_() % 3];
            else if (column.Kind == ColumnKind::Mnemonic)
                cell = Text();
            else if (static_cast<int>(col) == page.Count_Column)
                cell = std::to_string(count);
            else if (column.Byte_Number > count)
                cell = random_() % 2 ? Text() : "";
            else
                cell = Number(column.Min, column.Max);
        }
        return cells;
    }

    std::string Text() {
        static const std::vector<std::string> pieces = {
            "Lamp",         " ", ",", ";",   "\"", "\n", "\r\n", "\xC3\xA4", "\xE2\x82\xAC",
            "\xE4\xB8\xAD", "x", "'", "<&>", "="};
        std::string text;
        for (size_t n = random_() % 8; n > 0; --n)
            text += pieces[random_() % pieces.size()];
        return text;
    }

    bool Flip() { return random_() % 2 == 1; }

private:
    std::string Number(int64_t min, int64_t max) {
        const int64_t value =
            min + static_cast<int64_t>(random_() % static_cast<uint64_t>(max - min + 1));
        char hex[32];
        std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(value));
        switch (random_() % 4) {
        case 0:
            return "0x" + std::string(hex);
        case 1:
            return "$" + std::string(hex);
        case 2:
            return "  " + std::to_string(value);
        default:
            return std::to_string(value);
        }
    }

    std::mt19937 random_;
};

// Replaces the rows that break an object rule (TableRules.h) with new ones
// until none does.
inline void Replace_Rows_The_Rules_Refuse(const TableDesc& table, TablePages& pages,
                                          Row_Maker& maker) {
    for (auto findings = Table_Findings(table, pages); !findings.empty();
         findings = Table_Findings(table, pages)) {
        std::array<std::vector<bool>, 2> drop = {std::vector<bool>(pages[0].size()),
                                                 std::vector<bool>(pages[1].size())};
        for (const Table_Finding& finding : findings)
            for (const Page_Row& row : finding.Rows)
                drop[row.Page][row.Row] = true;
        for (size_t page = 0; page < pages.size(); ++page) {
            for (size_t r = 0; r < pages[page].size(); ++r)
                if (drop[page][r]) pages[page][r] = maker.Row(table.Pages[page]);
        }
    }
}

// Writes a configuration through the program's writers; `full` fills every
// page up to its last row.
inline void Write_Random_Configuration(const ConfigurationFiles& files, unsigned seed, bool full) {
    Row_Maker maker(seed);
    std::mt19937 sizes(seed);
    for (const Configuration_Table& map : Configuration_Tables) {
        TablePages pages;
        for (size_t page = 0; page < 2; ++page) {
            const auto rows = full ? static_cast<size_t>(map.Table.Data_Rows)
                                   : sizes() % static_cast<size_t>(map.Table.Data_Rows / 4 + 2);
            for (size_t r = 0; r < rows; ++r)
                pages[page].push_back(maker.Row(map.Table.Pages[page]));
        }
        Replace_Rows_The_Rules_Refuse(map.Table, pages, maker);
        Write_Table_File(map.Table, files.*map.File, pages);
    }
    DALI_Access dali = Full_DALI_Access();
    for (DALI_Device& device : dali.Devices)
        device.Enabled = maker.Flip();
    Write_DALI_Access(files.DALI_Access, dali);
}

} // namespace lumarsel::test
