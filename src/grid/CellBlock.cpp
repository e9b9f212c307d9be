/*
 * Turns a rectangle of grid cells into tab-separated clipboard text, and such text back into
 * cells. Copying quotes the cells that the parser would otherwise split or misread, and parsing
 * undoes that quoting. Pasting parses the whole text and checks that the block fits before it
 * writes, so a refusal leaves the grid as it was.
 */
#include "CellBlock.h"

#include "common/Text.h"

#include <algorithm>

namespace lumarsel {
namespace {

constexpr int Msg_Block_Does_Not_Fit = 1722;

// A quote further inside a cell, as in 5" pipe, needs no quoting: Block_Of_Text looks for an
// opening quote only at a cell's first character.
bool Needs_Quotes(const std::string& cell) {
    return cell.find_first_of("\t\r\n") != std::string::npos || (!cell.empty() && cell[0] == '"');
}

std::string Quoted(const std::string& cell) {
    std::string quoted = "\"";
    for (char c : cell) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

bool Is_Line_End(char c) {
    return c == '\r' || c == '\n';
}

// Reads a quoted cell starting at `at` (on its opening quote). Sets `cell`
// and moves `at` past the closing quote when that quote ends the cell (a
// tab, a line end or the end follows); false when it does not, so that the
// cell is read as it stands.
bool Read_Quoted(std::string_view text, size_t& at, std::string& cell) {
    std::string value;
    for (size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] != '"') {
            value += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '"') {
            value += '"';
            ++i;
            continue;
        }
        // Text after the closing quote, as in "a"b, means the cell was not quoted. `at` and `cell`
        // are still untouched here, so the caller rereads it with its quotes kept.
        if (i + 1 < text.size() && text[i + 1] != '\t' && !Is_Line_End(text[i + 1])) return false;
        cell = std::move(value);
        at = i + 1;
        return true;
    }
    return false;
}

std::string Check_Box_Text(std::string_view typed) {
    const std::string_view mark = Trim(typed);
    if (mark.empty()) return {};
    return mark == "Y" || mark == "y" ? "Y" : "N";
}

} // namespace

std::string Cells_As_Text(const Grid& grid, int first_col, int first_row, int last_col,
                          int last_row) {
    std::string text;
    for (int row = first_row; row <= last_row; ++row) {
        for (int col = first_col; col <= last_col; ++col) {
            if (col > first_col) text += '\t';
            const std::string& cell = grid.Cell(col, row);
            text += Needs_Quotes(cell) ? Quoted(cell) : cell;
        }
        text += "\r\n";
    }
    return text;
}

Cell_Block Block_Of_Text(std::string_view text) {
    Cell_Block block;
    if (text.empty()) return block;
    block.emplace_back();
    size_t at = 0;
    // Each round reads one cell, then its separator. After "a" and a tab at the end of the text,
    // one more round adds an empty second cell.
    while (true) {
        std::string cell;
        const bool quoted = at < text.size() && text[at] == '"' && Read_Quoted(text, at, cell);
        if (!quoted) {
            const size_t end = std::min(text.find_first_of("\t\r\n", at), text.size());
            cell = std::string(text.substr(at, end - at));
            at = end;
        }
        block.back().push_back(std::move(cell));
        if (at >= text.size()) break;
        if (text[at] == '\t') {
            ++at;
            continue;
        }
        // A line end: CR LF counts once; one at the very end ends the block.
        at += text.compare(at, 2, "\r\n") == 0 ? 2 : 1;
        if (at >= text.size()) break;
        block.emplace_back();
    }
    return block;
}

bool Paste_Cells(const Editor_Context& context, Grid& grid, int col, int row,
                 std::string_view text) {
    const Cell_Block block = Block_Of_Text(text);
    if (block.empty()) return false;
    size_t width = 0;
    // Rows may differ in length; the widest one decides whether the block fits.
    for (const auto& cells : block)
        width = std::max(width, cells.size());
    const auto height = static_cast<int>(block.size());
    // Columns count from 0: two cells pasted at column 3 fill columns 3 and 4, so Cols must be at
    // least 5.
    if (col + static_cast<int>(width) > grid.Cols || row + height > grid.Rows) {
        context.Boxes.Error(Fill_In(context.Msg(Msg_Block_Does_Not_Fit),
                                    {std::to_string(height), std::to_string(width),
                                     std::to_string(row), grid.Cell(col, 0)}));
        return false;
    }
    for (int r = 0; r < height; ++r) {
        const auto& cells = block[static_cast<size_t>(r)];
        for (size_t c = 0; c < cells.size(); ++c) {
            const int target = col + static_cast<int>(c);
            // The cell is skipped, not shifted: "7", tab, "A" pasted at column 0 still puts A in
            // column 1.
            if (target < 1) continue;
            grid.Cell(target, row + r) =
                grid.Checkbox[static_cast<size_t>(target)] ? Check_Box_Text(cells[c]) : cells[c];
        }
    }
    return true;
}

} // namespace lumarsel
