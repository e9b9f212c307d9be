#include "MapRowView.h"

#include "common/Xml.h"

#include <cstring>
#include <pugixml.hpp>

namespace lumarsel {
namespace {

// The data column (1..C-1) an attribute belongs to, or 0 for none. The
// writers put the attributes in column order, so the column at the same
// position is tried first.
size_t Column_Of(const PageDesc& page, const char* name, size_t position) {
    const size_t guess = position + 1;
    if (guess < page.Columns.size() && std::strcmp(page.Columns[guess].Attribute, name) == 0)
        return guess;
    for (size_t col = 1; col < page.Columns.size(); ++col) {
        if (std::strcmp(page.Columns[col].Attribute, name) == 0) return col;
    }
    return 0;
}

void Read_Cells(const PageDesc& page, pugi::xml_node row, Row_View& cells) {
    std::fill(cells.begin(), cells.end(), nullptr);
    size_t position = 0;
    for (pugi::xml_attribute attribute = row.first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
        const size_t col = Column_Of(page, attribute.name(), position++);
        // The first attribute of a name counts, as pugixml's lookup by name.
        if (col != 0 && cells[col - 1] == nullptr) cells[col - 1] = attribute.value();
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
        Row_View cells(desc.Columns.size() - 1);
        size_t index = 0;
        for (pugi::xml_node row : root.child(desc.List_Element).children()) {
            if (row.type() != pugi::node_element) continue;
            Read_Cells(desc, row, cells);
            visit(page, index++, cells);
        }
    }
    return true;
}

} // namespace lumarsel
