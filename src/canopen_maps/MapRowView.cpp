#include "MapRowView.h"

#include "common/Errors.h"
#include "common/Xml.h"

#include <algorithm>
#include <cstring>
#include <pugixml.hpp>

namespace lumarsel {
namespace {

bool Same_Name(const char* a, const char* b) {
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
    std::fill(cells.begin(), cells.end(), nullptr);
    size_t found = 0;
    size_t next = 0;
    for (pugi::xml_attribute attribute = row.first_attribute(); attribute && found < names.size();
         attribute = attribute.next_attribute()) {
        const size_t cell = Cell_Of(names, attribute.name(), next);
        if (cell == names.size() || cells[cell] != nullptr) continue;
        cells[cell] = attribute.value();
        ++found;
        next = cell + 1;
    }
    if (found == names.size()) return;
    for (const char*& cell : cells) {
        if (cell == nullptr) cell = "";
    }
}

// The element children of a list, counted up to `most`.
size_t Element_Children(pugi::xml_node list, size_t most) {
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
        for (size_t col = 1; col < columns.size(); ++col)
            selection.Attributes[page].push_back(columns[col].Attribute);
    }
    return selection;
}

bool Visit_Table_File(const TableDesc& table, const std::filesystem::path& path,
                      const Row_Selection& selection, const Row_Visitor& visit) {
    pugi::xml_document doc;
    if (!Load_Xml(path, doc)) return false;
    const pugi::xml_node root = Root_Of(doc);
    const auto page_rows = static_cast<size_t>(table.Data_Rows);
    if (selection.Surplus == Surplus_Rows::Refused) {
        // Before any row: a list cut short would make another device.
        for (size_t page = 0; page < table.Pages.size(); ++page) {
            if (Element_Children(root.child(table.Pages[page].List_Element), page_rows + 1) >
                page_rows)
                throw Error(Over_Full_Text(table, page, path));
        }
    }
    for (size_t page = 0; page < table.Pages.size(); ++page) {
        const std::vector<const char*>& names = selection.Attributes[page];
        Row_View cells(names.size());
        size_t index = 0;
        for (pugi::xml_node row = root.child(table.Pages[page].List_Element).first_child();
             row && index <= page_rows; row = row.next_sibling()) {
            if (row.type() != pugi::node_element) continue;
            Read_Cells(names, row, cells);
            visit(page, index++, cells);
        }
    }
    return true;
}

bool Visit_Table_File(const TableDesc& table, const std::filesystem::path& path,
                      const Row_Visitor& visit) {
    return Visit_Table_File(table, path, All_Columns(table), visit);
}

} // namespace lumarsel
