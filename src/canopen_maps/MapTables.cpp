/*
 * Checks the rows of a mapping table, first cell by cell against the rules of their columns, then
 * by the findings over the whole table, and words the result from the message catalogue. The same
 * check serves rows held in memory and a saved file; for a file, findings that do not refuse it
 * come back as warnings. Rows are counted from 0 in the data and from 1 in the messages.
 */
#include "MapTables.h"

#include "TableRules.h"
#include "common/ConfigurationLock.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/IntegerText.h"
#include "common/Text.h"
#include "common/Xml.h"

#include <algorithm>
#include <new>
#include <pugixml.hpp>

namespace lumarsel {

namespace {

// The static text lets a short row give a reference too. Columns count from 1 here, as a row has
// no text for column 0.
const std::string& Cell_Of(const std::vector<std::string>& row, int col) {
    static const std::string empty;
    const auto index = static_cast<size_t>(col - 1);
    return index < row.size() ? row[index] : empty;
}

// Whether the cell of `column` in `row` passes the column's rule; a byte
// position beyond the row's byte count is not checked.
bool Passes(const PageDesc& page, const ColumnDesc& column, int col,
            const std::vector<std::string>& row) {
    const int64_t value = Int_Or_Minus_One(Cell_Of(row, col));
    const bool in_range = value >= column.Min && value <= column.Max;
    switch (column.Rule) {
    case RuleKind::Range:
        return in_range;
    case RuleKind::One_Two_Four:
        return value == 1 || value == 2 || value == 4;
    case RuleKind::Byte_Position:
        // A column for byte 3 passes with any text when the row's count is 2, but must be in range
        // when the count is 4.
        return in_range || column.Byte_Number > Int_Or_Minus_One(Cell_Of(row, page.Count_Column));
    case RuleKind::None:
        break;
    }
    return true;
}

} // namespace

// Goes page by page, row by row and column by column, and stops at the first failure. The place is
// returned with the text so that the editor can look at the cell again and add a hint.
std::optional<Rule_Failure> First_Rule_Failure(const TableDesc& table, const TablePages& used_rows,
                                               const MessageCatalogue& catalogue) {
    for (size_t page = 0; page < table.Pages.size(); ++page) {
        const PageDesc& desc = table.Pages[page];
        const TableRows& rows = used_rows[page];
        for (size_t r = 0; r < rows.size(); ++r) {
            for (size_t col = 1; col < desc.Columns.size(); ++col) {
                const ColumnDesc& column = desc.Columns[col];
                if (Passes(desc, column, static_cast<int>(col), rows[r])) continue;
                std::string text = catalogue[table.Error_Row_Msg()] + std::to_string(r + 1) +
                                   catalogue[column.Message];
                if (column.Rule == RuleKind::Byte_Position) text += std::to_string(column.Max);
                return Rule_Failure{page, r, col, text};
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> Controllo_dati(const TableDesc& table, const TablePages& used_rows,
                                          const MessageCatalogue& catalogue) {
    // Cell rules go first, so the findings are only drawn from rows whose cells have passed.
    if (auto failure = First_Rule_Failure(table, used_rows, catalogue)) return failure->Text;
    const auto findings = Table_Findings(table, used_rows);
    // Findings of another effect do not fail the check; Check_Table_File lists them as warnings
    // and the editor asks about them.
    if (const Table_Finding* refused = First_Finding(findings, Rule_Effect::Refused))
        return Finding_Text(*refused, catalogue);
    return std::nullopt;
}

Table_Check Check_Table_File(const TableDesc& table, const std::filesystem::path& path,
                             const MessageCatalogue& catalogue) {
    TablePages used;
    try {
        used = Saved_Rows(table, path);
    } catch (const Error& error) {
        return {std::string(error.what()), {}};
    }
    if (auto failure = Controllo_dati(table, used, catalogue)) return {failure, {}};
    Table_Check check;
    // Refused findings have already returned above, so those left here are all warnings.
    for (const Table_Finding& finding : Table_Findings(table, used)) {
        check.Warnings.push_back(catalogue[Table_Msg::Warning] + ": " +
                                 Finding_Text(finding, catalogue));
    }
    return check;
}

// The table number picks the table and is also added to the first name message, so the names must
// stand in the order of Configuration_Tables. It is not checked and must be a valid index.
std::string Table_Row_Text(size_t table, size_t page, size_t row,
                           const MessageCatalogue& catalogue) {
    const TableDesc& desc = Configuration_Tables[table].Table;
    return Fill_In(catalogue[Table_Msg::Row_Reference],
                   {catalogue[Table_Msg::Table_Names + static_cast<int>(table)],
                    catalogue[desc.Tab_Msg(static_cast<int>(page))], std::to_string(row + 1)});
}

} // namespace lumarsel
