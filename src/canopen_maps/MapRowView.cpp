#include "MapRowView.h"

#include "common/Xml.h"

#include <cstring>
#include <pugixml.hpp>

namespace lumarsel {
namespace {

// The attribute names of a page's data columns, in column order.
std::vector<const char*> Attribute_Names(const PageDesc& page) {
    std::vector<const char*> names;
    for (size_t col = 1; col < page.Columns.size(); ++col)
        names.push_back(page.Columns[col].Attribute);
    return names;
}

// The cell (0..C-2) an attribute belongs to, or `names.size()` for none. The
// writers put the attributes in column order, so the cell at the same
// position is tried first.
size_t Cell_Of(const std::vector<const char*>& names, const char* name, size_t position) {
    if (position < names.size() && std::strcmp(names[position], name) == 0) return position;
    for (size_t cell = 0; cell < names.size(); ++cell) {
        if (std::strcmp(names[cell], name) == 0) return cell;
    }
    return names.size();
}

void Read_Cells(const std::vector<const char*>& names, pugi::xml_node row, Row_View& cells) {
    std::fill(cells.begin(), cells.end(), nullptr);
    size_t position = 0;
    for (pugi::xml_attribute attribute = row.first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
        const size_t cell = Cell_Of(names, attribute.name(), position++);
        // The first attribute of a name counts, as pugixml's lookup by name.
        if (cell < cells.size() && cells[cell] == nullptr) cells[cell] = attribute.value();
    }
    for (const char*& cell : cells) {
        if (cell == nullptr) cell = "";
    }
}

} // namespace

bool Visit_Table_File(
    const TableDesc& table, const std::filesystem::path& path,
    const std::function<void(size_t page, size_t row, const Row_View& cells)>& visit) {
    pugi::xml_document doc;
    if (!Load_Xml(path, doc)) return false;
    const pugi::xml_node root = Root_Of(doc);
    for (size_t page = 0; page < table.Pages.size(); ++page) {
        const PageDesc& desc = table.Pages[page];
        const std::vector<const char*> names = Attribute_Names(desc);
        Row_View cells(names.size());
        size_t index = 0;
        for (pugi::xml_node row : root.child(desc.List_Element).children()) {
            if (row.type() != pugi::node_element) continue;
            Read_Cells(names, row, cells);
            visit(page, index++, cells);
        }
    }
    return true;
}

} // namespace lumarsel
