/*
 * Turns the XML files of the two-page map tables into rows and back, driven by a TableDesc.
 * Reading passes through Visit_Rows, which hands each row to a visitor as pointers into the loaded
 * document, so whoever keeps a row must copy its texts or keep the document alive. Read_Table_Data
 * does the latter, Read_Table_File the former, and Read_Table_Rows and Saved_Rows build on
 * Read_Table_Data. Writing builds the whole document in memory first, then stores it under the
 * folder's exclusive lock.
 */
#include "TableFiles.h"

#include "common/ConfigurationLock.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/Text.h"
#include "common/Xml.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <pugixml.hpp>

namespace lumarsel {
namespace {

bool Same_Name(const char* a, const char* b) {
    // Comparing the first characters settles most mismatches without a call; two empty names pass
    // it, as both start with the terminator, and strcmp then finds them equal.
    return a[0] == b[0] && std::strcmp(a, b) == 0;
}

// The cell an attribute belongs to, or `names.size()` for none. The writers
// put the attributes in column order, so the cell at `position` is tried
// first.
size_t Cell_Of(const std::vector<const char*>& names, const char* name, size_t position) {
    if (position < names.size() && Same_Name(names[position], name)) return position;
    for (size_t cell = 0; cell < names.size(); ++cell) {
        if (Same_Name(names[cell], name)) return cell;
    }
    return names.size();
}

// Stops at the last attribute it needs: the rest of the row cannot change
// the cells, as the first attribute of a name counts (as pugixml's lookup by
// name).
void Read_Cells(const std::vector<const char*>& names, pugi::xml_node row, Row_View& cells) {
    // The caller reuses one vector for all rows, so the previous row's pointers must go; nullptr
    // also marks a cell as not yet found, which the duplicate test below relies on.
    std::fill(cells.begin(), cells.end(), nullptr);
    size_t found = 0;
    size_t next = 0;
    for (pugi::xml_attribute attribute = row.first_attribute(); attribute && found < names.size();
         attribute = attribute.next_attribute()) {
        const size_t cell = Cell_Of(names, attribute.name(), next);
        // An attribute outside the selection and a repeated one are both passed over without
        // moving `next`, so the guess for the following attribute stays good.
        if (cell == names.size() || cells[cell] != nullptr) continue;
        cells[cell] = attribute.value();
        ++found;
        // With names Index, SubIndex, NByte and a row holding only Index and NByte, Index sets
        // next to 1, NByte fails against SubIndex there and is found by the full scan as cell 2,
        // and SubIndex is left for the "" below.
        next = cell + 1;
    }
    if (found == names.size()) return;
    for (const char*& cell : cells) {
        if (cell == nullptr) cell = "";
    }
}

// The element children of a list, counted up to `most`.
size_t Element_Children(pugi::xml_node list, size_t most) {
    // Comments and text between the rows are children too and must not count. Stopping at `most`
    // keeps the cost bounded for an oversized list; a missing list is a null node without children
    // and gives 0.
    size_t count = 0;
    for (pugi::xml_node row = list.first_child(); row && count < most; row = row.next_sibling())
        count += row.type() == pugi::node_element ? 1 : 0;
    return count;
}

} // namespace

Row_Selection All_Columns(const TableDesc& table) {
    Row_Selection selection;
    for (size_t page = 0; page < table.Pages.size(); ++page) {
        const std::vector<ColumnDesc>& columns = table.Pages[page].Columns;
        // Starts at 1 because column 0, the row numbers, has no attribute (nullptr) to look for.
        for (size_t col = 1; col < columns.size(); ++col)
            selection.Attributes[page].push_back(columns[col].Attribute);
    }
    return selection;
}

namespace {

// Before any row: a list cut short would make another device.
void Refuse_Surplus(const TableDesc& table, const std::filesystem::path& path,
                    pugi::xml_node root) {
    const auto page_rows = static_cast<size_t>(table.Data_Rows);
    for (size_t page = 0; page < table.Pages.size(); ++page) {
        // Counting to one past the limit is enough to decide: with 500 rows to a page the count
        // stops at 501, however long the list is.
        if (Element_Children(root.child(table.Pages[page].List_Element), page_rows + 1) > page_rows)
            throw Error(Over_Full_Text(table, page, path));
    }
}

} // namespace

namespace {

// The rows of a loaded file, by the reading rules of Visit_Table_File.
void Visit_Rows(const TableDesc& table, const std::filesystem::path& path, pugi::xml_node root,
                const Row_Selection& selection, const Row_Visitor& visit) {
    const auto page_rows = static_cast<size_t>(table.Data_Rows);
    // Both pages are checked here, so an overfull second page is refused before the visitor has
    // taken rows of the first.
    if (selection.Surplus == Surplus_Rows::Refused) Refuse_Surplus(table, path, root);
    for (size_t page = 0; page < table.Pages.size(); ++page) {
        const std::vector<const char*>& names = selection.Attributes[page];
        Row_View cells(names.size());
        size_t index = 0;
        // `index` counts the rows already visited, so `<=` lets through one more than a page
        // holds: with 30 rows to a page, the last visit has index 30. Under Refused that extra row
        // cannot occur, since the check above has thrown.
        for (pugi::xml_node row = root.child(table.Pages[page].List_Element).first_child();
             row && index <= page_rows; row = row.next_sibling()) {
            // Skipped nodes do not advance `index`, so a comment between two rows leaves no hole
            // in the row numbers.
            if (row.type() != pugi::node_element) continue;
            Read_Cells(names, row, cells);
            visit(page, index++, cells);
        }
    }
}

} // namespace

bool Visit_Table_File(const TableDesc& table, const std::filesystem::path& path,
                      const Row_Selection& selection, const Row_Visitor& visit) {
    // The document is local, so the pointers a visitor receives die when this function returns.
    pugi::xml_document doc;
    if (!Load_Xml(path, doc)) return false;
    Visit_Rows(table, path, Root_Of(doc), selection, visit);
    return true;
}

bool Visit_Table_File(const TableDesc& table, const std::filesystem::path& path,
                      const Row_Visitor& visit) {
    return Visit_Table_File(table, path, All_Columns(table), visit);
}

namespace {

// `col` is the column number of the description, 1 for the first data column. A row with fewer
// cells than the page has columns reads as empty at its end; the static string gives the returned
// reference something lasting to refer to.
const std::string& Text_Cell(const std::vector<std::string>& row, size_t col) {
    static const std::string empty;
    return col - 1 < row.size() ? row[col - 1] : empty;
}

} // namespace

Table_Data Read_Table_Data(const TableDesc& table, const std::filesystem::path& path) {
    Table_Data data(table);
    try {
        // Shared ownership, because the pages hold on to the document after this function has
        // returned.
        auto doc = std::make_shared<pugi::xml_document>();
        data.Exists = Load_Xml(path, *doc);
        if (!data.Exists) return data;
        const pugi::xml_node root = Root_Of(*doc);
        for (size_t page = 0; page < table.Pages.size(); ++page) {
            const pugi::xml_node list = root.child(table.Pages[page].List_Element);
            // The count is capped at Data_Rows, so an overfull list reserves no more than one page
            // before Visit_Rows refuses it.
            data.Pages[page].Reserve(Element_Children(list, static_cast<size_t>(table.Data_Rows)));
        }
        Visit_Rows(table, path, root, All_Columns(table),
                   [&data](size_t page, size_t, const Row_View& cells) {
                       data.Pages[page].Append(cells.data());
                   });
        // The cells' texts are the document's.
        for (Table_Page& page : data.Pages)
            page.Keep(doc);
    } catch (const std::bad_alloc&) {
        throw Not_Enough_Memory(path);
    }
    return data;
}

TableFile Read_Table_File(const TableDesc& table, const std::filesystem::path& path) {
    TableFile file;
    Row_Selection selection = All_Columns(table);
    // One row more than a page holds tells that there are too many.
    selection.Surplus = Surplus_Rows::One_Visited;
    try {
        file.Exists = Visit_Table_File(
            table, path, selection, [&file](size_t page, size_t, const Row_View& cells) {
                // Builds a string from each pointer, because the document is gone once the visit
                // ends.
                file.Pages[page].emplace_back(cells.begin(), cells.end());
            });
    } catch (const std::bad_alloc&) {
        throw Not_Enough_Memory(path);
    }
    return file;
}

TablePages Read_Table_Rows(const TableDesc& table, const std::filesystem::path& path) {
    const Table_Data data = Read_Table_Data(table, path);
    try {
        // Needs its own handler: the copying happens after Read_Table_Data has returned, outside
        // its try block. `data` holds the document while the texts are copied.
        return data.Texts();
    } catch (const std::bad_alloc&) {
        throw Not_Enough_Memory(path);
    }
}

std::string Over_Full_Text(const TableDesc& table, size_t page, const std::filesystem::path& path) {
    return Path_Text(path.filename()) + ": " + table.Pages[page].List_Element +
           " holds more than " + std::to_string(table.Data_Rows) +
           " rows, the most a page of the table holds";
}

std::string Table_File_Text(const TableDesc& table, const TablePages& used_rows) {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child(table.Root);
    for (size_t page = 0; page < table.Pages.size(); ++page) {
        const PageDesc& desc = table.Pages[page];
        // Appended even for a page without rows, so both list elements stand in each written file.
        pugi::xml_node list = root.append_child(desc.List_Element);
        for (const auto& cells : used_rows[page]) {
            pugi::xml_node row = list.append_child("row");
            for (size_t col = 1; col < desc.Columns.size(); ++col) {
                // Empty cells are written as well, in column order, which is the order Cell_Of
                // tries first when the file is read back.
                row.append_attribute(desc.Columns[col].Attribute) = Text_Cell(cells, col).c_str();
            }
        }
    }
    Append_Version_Comment(doc);
    return Xml_Text(doc, false);
}

void Write_Table_File(const TableDesc& table, const std::filesystem::path& path,
                      const TablePages& used_rows) {
    // Held until the function returns, so it covers the writing. The text is complete before
    // Write_File_Whole starts; a failure while building it leaves the file untouched.
    const Configuration_Lock lock(path.parent_path(), Lock_Kind::Exclusive);
    Write_File_Whole(path, Table_File_Text(table, used_rows));
}

TablePages Saved_Rows(const TableDesc& table, const std::filesystem::path& path) {
    TablePages rows = Read_Table_Rows(table, path);
    // The run ends at the first unused row: with rows 1, 2 and 4 used and row 3 blank, rows 1 and
    // 2 remain.
    for (TableRows& page : rows)
        page = Used_Rows(page);
    return rows;
}

// A visitor's row index starts at 0, so a caller passing it on has to add 1.
std::string Number_Cell_Error(const std::filesystem::path& path, const char* list, size_t row,
                              const char* attribute, std::string_view text,
                              std::string_view expected) {
    return Path_Text(path.filename()) + ", " + list + " row " + std::to_string(row) + ": " +
           attribute + " \"" + std::string(text) + "\" is not a number from " +
           std::string(expected);
}

} // namespace lumarsel
