#pragma once

#include "configuration/TableDescriptions.h"

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumarsel {

// A map table's rows as every reader of the saved files takes them, read
// once: each cell's text and, for a number column, what the text reads as.

// One cell: its text as the file holds it (a missing attribute reads as
// ""), and in a number column its integer by the integer-text rule
// (common/IntegerText) with a 32-bit and with a 64-bit result: they differ
// for eight hexadecimal digits (0xFFFFFFFF is -1 in 32 bits) and for values
// beyond 32 bits. A text column's integers are nullopt.
struct Table_Cell {
    std::string_view Text;
    std::optional<int32_t> Int32;
    std::optional<int64_t> Int64;
};

// One row of a page: its cells by column.
class Table_Row {
public:
    Table_Row(const PageDesc& page, const Table_Cell* cells) : page_(&page), cells_(cells) {}

    // The cell of a column the page has.
    const Table_Cell& operator[](Column column) const { return cells_[page_->Cell(column)]; }
    // The cell of `column`, or nullptr when the page has no such column.
    const Table_Cell* Find(Column column) const {
        return page_->Has(column) ? &(*this)[column] : nullptr;
    }
    // The text of `column`; "" when the page has no such column.
    std::string_view Text(Column column) const {
        const Table_Cell* cell = Find(column);
        return cell ? cell->Text : std::string_view();
    }
    // The cells in column order (data column 1 first).
    const Table_Cell& At(size_t cell) const { return cells_[cell]; }
    size_t size() const { return page_->Cell_Count(); }
    const PageDesc& Desc() const { return *page_; }
    // The texts, as an editor's grid holds them; a reader of texts takes
    // the row as those.
    std::vector<std::string> Texts() const;
    operator std::vector<std::string>() const { return Texts(); }

private:
    const PageDesc* page_;
    const Table_Cell* cells_;
};

// The rows of one page of a table.
class Table_Page {
public:
    explicit Table_Page(const PageDesc& page) : page_(&page) {}
    // The rows of texts (each the texts of the data columns in order; a
    // short row reads "" for the cells it lacks), read as the saved files are.
    Table_Page(const PageDesc& page, const TableRows& rows);

    // New rows of texts, read as above.
    Table_Page& operator=(const TableRows& rows) { return *this = Table_Page(*page_, rows); }
    // Appends a row of texts, read as above.
    void push_back(const std::vector<std::string>& texts);
    // The texts of every row (Texts), for a reader of texts.
    operator TableRows() const { return Texts(); }

    const PageDesc& Desc() const { return *page_; }
    size_t size() const { return rows_; }
    bool empty() const { return rows_ == 0; }
    Table_Row operator[](size_t row) const {
        return {*page_, cells_.data() + row * page_->Cell_Count()};
    }
    // The texts of every row, as an editor's grid holds them.
    TableRows Texts() const;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Table_Row;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Table_Row;
        const_iterator(const Table_Page& page, size_t row) : page_(&page), row_(row) {}
        Table_Row operator*() const { return (*page_)[row_]; }
        const_iterator& operator++() {
            ++row_;
            return *this;
        }
        bool operator!=(const const_iterator& other) const { return row_ != other.row_; }
        bool operator==(const const_iterator& other) const { return row_ == other.row_; }

    private:
        const Table_Page* page_;
        size_t row_;
    };
    const_iterator begin() const { return {*this, 0}; }
    const_iterator end() const { return {*this, rows_}; }

    // For the readers that fill a page: room for `rows` rows, and the texts
    // the page's cells point into, which it keeps.
    void Reserve(size_t rows) { cells_.reserve(rows * page_->Cell_Count()); }
    void Keep(std::shared_ptr<const void> texts) { texts_.push_back(std::move(texts)); }
    // Appends a row of NUL-terminated texts, one per cell in column order,
    // which must live as long as the page (Keep).
    void Append(const char* const* texts);

private:
    const PageDesc* page_;
    size_t rows_ = 0;
    std::vector<Table_Cell> cells_;
    std::vector<std::shared_ptr<const void>> texts_;
};

// Both pages of a table.
struct Table_Data {
    const TableDesc* Table;
    bool Exists = false;
    std::array<Table_Page, 2> Pages;

    explicit Table_Data(const TableDesc& table)
        : Table(&table), Pages{Table_Page(table.Pages[0]), Table_Page(table.Pages[1])} {}
    // Pages of texts, as an editor holds them.
    Table_Data(const TableDesc& table, const TablePages& pages);
    // The texts of both pages.
    TablePages Texts() const { return {Pages[0].Texts(), Pages[1].Texts()}; }
    Table_Page& operator[](size_t page) { return Pages[page]; }
    const Table_Page& operator[](size_t page) const { return Pages[page]; }
    // New pages of texts.
    Table_Data& operator=(const TablePages& pages) { return *this = Table_Data(*Table, pages); }
    operator TablePages() const { return Texts(); }
};

} // namespace lumarsel
