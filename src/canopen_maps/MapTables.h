#pragma once

#include "configuration/TableDescriptions.h"
#include "configuration/TableFiles.h"
#include "localisation/MessageCatalogue.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumarsel {

// The first failing rule of the used rows, where it is and its error box's
// text ("Error row " + row + message [+ 1439]).
struct Rule_Failure {
    size_t Page;   // 0 or 1
    size_t Row;    // index in the page's rows
    size_t Column; // the column (1..C-1) whose rule failed
    std::string Text;
};
std::optional<Rule_Failure> First_Rule_Failure(const TableDesc& table, const TablePages& used_rows,
                                               const MessageCatalogue& catalogue);

// Validates the used rows of both pages: the cell rules, page 1 first, rules
// in column order, then the object rules that refuse a table (TableRules.h).
// Returns the text of the first failure's error box ("Error row " + row +
// message [+ 1439], or the finding's text naming its rows) or nullopt when
// the table passes.
std::optional<std::string> Controllo_dati(const TableDesc& table, const TablePages& used_rows,
                                          const MessageCatalogue& catalogue);

// The editor's check of a saved file.
struct Table_Check {
    // The error box's text of the rows the editor would save, validated as
    // OK does; the reading error for a file that cannot be read or that
    // holds more rows than a page.
    std::optional<std::string> Failure;
    // For a table that passes: "Warning: " and the text of each finding that
    // keeps the EDS writer from describing it.
    std::vector<std::string> Warnings;
};
// A missing file passes.
Table_Check Check_Table_File(const TableDesc& table, const std::filesystem::path& path,
                             const MessageCatalogue& catalogue);

// Catalogue numbers of the texts that name a row of a map table, of the
// object rules (TableRules.h) and of the warnings of check.
namespace Table_Msg {
constexpr int Table_Names = 1560; // 1560..1562 in Configuration_Tables order
constexpr int Row_Reference = 1563;
constexpr int Warning = 1564;
constexpr int SDO_Sizes_Differ = 1570;
constexpr int SDO_Object_Repeated = 1579;
constexpr int SDO_Sub_Zero_And_Others = 1690;
constexpr int SDO_Reserved_Sub_Index = 1691;
constexpr int Save_Not_Described = 1692; // %1 the findings
} // namespace Table_Msg

// "SDO server, SDO in Write, row 1": row `row` (0-based) of a page of the
// table at `table` in Configuration_Tables.
std::string Table_Row_Text(size_t table, size_t page, size_t row,
                           const MessageCatalogue& catalogue);

// A row of a table: its page and its place there, both 0-based.
struct Page_Row {
    size_t Page = 0;
    size_t Row = 0;
};

} // namespace lumarsel
