/*
 * Holds table rows as cells whose texts are views into shared buffers, with number columns parsed
 * as each row is appended. A page keeps its cells in one flat vector, row after row, and a list of
 * the buffers they point into, so copies of a page share the texts. Code that fills a page calls
 * Append for each row and hands the buffer over with Keep; the buffer's bytes must not move in
 * between. A page also points to its description, which must outlive it.
 */
#include "TableData.h"

#include "common/IntegerText.h"

#include <cstring>
#include <limits>

namespace lumarsel {
namespace {

// A number cell's integers. A text without a hexadecimal prefix's letter is
// decimal, which the 32-bit rule takes exactly when the 64-bit value fits 32
// bits: one parse gives both.
Table_Cell Number_Cell(const char* text, size_t length) {
    Table_Cell cell{{text, length}, std::nullopt, Parse_Int64(text)};
    // A text with a prefix needs its own 32-bit parse, because 0xFFFFFFFF is 4294967295 in 64 bits
    // and would fail the range test. A decimal 3000000000 keeps only its 64-bit integer.
    if (std::strpbrk(text, "$xX") == nullptr) {
        if (cell.Int64 && *cell.Int64 >= std::numeric_limits<int32_t>::min() &&
            *cell.Int64 <= std::numeric_limits<int32_t>::max())
            cell.Int32 = static_cast<int32_t>(*cell.Int64);
    } else {
        cell.Int32 = Parse_Int32(cell.Text);
    }
    return cell;
}

} // namespace

std::vector<std::string> Table_Row::Texts() const {
    std::vector<std::string> texts;
    texts.reserve(size());
    for (size_t cell = 0; cell < size(); ++cell)
        texts.emplace_back(cells_[cell].Text);
    return texts;
}

void Table_Page::Append(const char* const* texts) {
    const std::vector<ColumnDesc>& columns = page_->Columns;
    // Column 0 is the row number and has no text, so the text at index 0 belongs to column 1.
    for (size_t col = 1; col < columns.size(); ++col) {
        const char* text = texts[col - 1];
        const size_t length = std::strlen(text);
        if (Is_Number_Column(columns[col].Id))
            cells_.push_back(Number_Cell(text, length));
        else
            cells_.push_back({{text, length}, std::nullopt, std::nullopt});
    }
    ++rows_;
}

void Table_Page::push_back(const std::vector<std::string>& texts) {
    // The temporary page owns the new buffer; taking over its texts_ entries keeps the copied
    // views valid after `row` is gone.
    const Table_Page row(*page_, TableRows{texts});
    cells_.insert(cells_.end(), row.cells_.begin(), row.cells_.end());
    texts_.insert(texts_.end(), row.texts_.begin(), row.texts_.end());
    ++rows_;
}

Table_Page::Table_Page(const PageDesc& page, const TableRows& rows) : page_(&page) {
    const size_t width = page.Cell_Count();
    size_t size = 0;
    for (const auto& row : rows) {
        for (size_t cell = 0; cell < width && cell < row.size(); ++cell)
            size += row[cell].size() + 1;
    }
    // Sized in full beforehand, with one NUL per text, since growing it later would leave earlier
    // cells pointing at freed memory.
    auto buffer = std::make_shared<std::vector<char>>(size);
    std::vector<const char*> texts(width);
    size_t at = 0;
    Reserve(rows.size());
    for (const auto& row : rows) {
        for (size_t cell = 0; cell < width; ++cell) {
            if (cell >= row.size()) {
                // A literal lives as long as the program, so a missing cell needs no room in the
                // buffer.
                texts[cell] = "";
                continue;
            }
            texts[cell] = buffer->data() + at;
            std::memcpy(buffer->data() + at, row[cell].c_str(), row[cell].size() + 1);
            at += row[cell].size() + 1;
        }
        Append(texts.data());
    }
    Keep(std::move(buffer));
}

TableRows Table_Page::Texts() const {
    TableRows rows;
    rows.reserve(size());
    for (const Table_Row row : *this)
        rows.push_back(row.Texts());
    return rows;
}

Table_Data::Table_Data(const TableDesc& table, const TablePages& pages)
    : Table(&table), Exists(true), Pages{Table_Page(table.Pages[0], pages[0]),
                                         Table_Page(table.Pages[1], pages[1])} {}

} // namespace lumarsel
