/*
 * Keeps the two page grids of a mapping-table editor and moves their texts between the grids, a
 * table file and the undo history. Grid row 0 holds the headers and data starts at row 1, while
 * TableRows and rule failures count rows from 0 and have no text for column 0. Showing a file
 * empties the grids, fills them and restarts the history; OK takes the rows back out, checks them,
 * asks its questions and only then writes. The history sees both pages as one list of texts, page
 * 0 first, and Show_Step splits it at the same place.
 */
#include "MapEditor.h"

#include "canopen_maps/TableRules.h"
#include "common/IntegerText.h"
#include "common/Text.h"
#include "grid/CellBlock.h"
#include "grid/RowRoutines.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace lumarsel {
namespace {

constexpr int Msg_Rows_Below_Gap = 904;
constexpr int Msg_Replace_Partly_Shown_File = 905;
constexpr int Msg_File_Has_Too_Many_Rows = 906;
constexpr int Msg_Plain_Numbers_Are_Decimal = 1721;
// OK asks before replacing a file that was not shown whole; leaving does not.
constexpr Editor_Rules Rules{Msg_Replace_Partly_Shown_File, false};

// The additional row is the header: 20 data rows make a grid of 21 rows, with the data in rows 1
// to 20.
Grid Page_Grid(const PageDesc& page, int data_rows) {
    Grid grid(static_cast<int>(page.Columns.size()), data_rows + 1);
    for (size_t col = 0; col < page.Columns.size(); ++col) {
        grid.Checkbox[col] = page.Columns[col].Checkbox;
    }
    grid.Reset_Data();
    return grid;
}

// The digits of a refused number that would pass written in hexadecimal
// ("2000" typed for 0x2000), so that the message can say how numbers are
// read; nullopt for any other text.
std::optional<std::string_view> Meant_As_Hexadecimal(const ColumnDesc& column,
                                                     std::string_view cell) {
    // These are the two rules that compare the number with Min and Max, so a second reading in
    // hexadecimal can be judged only for them.
    if (column.Rule != RuleKind::Range && column.Rule != RuleKind::Byte_Position)
        return std::nullopt;
    const std::string_view digits = Trim(cell);
    // all_of is true for an empty text, hence the separate test. An "x" is no hexadecimal digit,
    // so a cell already written as 0x2000 ends here and never gets a second prefix.
    const bool hex_digits =
        !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
            // isxdigit is undefined for negative values, which a plain char can have for
            // characters outside ASCII.
            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        });
    if (!hex_digits) return std::nullopt;
    // With Min 0x1000 and Max 0x9FFF, "2000" is refused as decimal 2000, below 4096, but read as
    // 0x2000 it is 8192 and passes, so the hint is given.
    const auto value = Parse_Int64("0x" + std::string(digits));
    if (!value || *value < column.Min || *value > column.Max) return std::nullopt;
    return digits;
}

} // namespace

// Puts rows into the grid from row 1 down; false when some did not fit.
bool Show_Rows(Grid& grid, const TableRows& rows) {
    // Grid rows below the last one shown keep what they held, so a caller that wants only the new
    // rows must empty the grid first, as FormShow does.
    const size_t shown = std::min(rows.size(), static_cast<size_t>(grid.Rows - 1));
    for (size_t r = 0; r < shown; ++r) {
        const int row = static_cast<int>(r) + 1;
        for (int col = 1; col < grid.Cols; ++col) {
            const auto index = static_cast<size_t>(col - 1);
            // A row with fewer texts than the grid has columns blanks the remaining cells; texts
            // beyond the last column are left out.
            grid.Cell(col, row) = index < rows[r].size() ? rows[r][index] : std::string();
        }
    }
    return shown == rows.size();
}

// Every data row of a grid, row 1 first, as the texts of its data columns.
TableRows Grid_Rows(const Grid& grid) {
    TableRows rows;
    rows.reserve(static_cast<size_t>(grid.Rows - 1));
    for (int row = 1; row < grid.Rows; ++row) {
        // Cells lie row after row. With 5 columns, row 2 starts at index 10, and its data texts
        // are 11 to 14, as column 0 is skipped.
        const auto first = grid.Cells.begin() + row * grid.Cols;
        rows.emplace_back(first + 1, first + grid.Cols);
    }
    return rows;
}

// The table is kept by reference and must outlive the editor. The grids get their sizes before
// Set_Lang, which walks their columns and writes into row 0.
MapEditor::MapEditor(const TableDesc& table, const Editor_Context& context)
    : EditorFlow(context, Rules), table_(table) {
    for (size_t page = 0; page < grids_.size(); ++page) {
        grids_[page] = Page_Grid(table_.Pages[page], table_.Data_Rows);
    }
    Set_Lang();
}

// Can be called again at any time for another language: the hints are cleared first, so they do
// not pile up. A hint's index is its column less one, since column 0 has none.
void MapEditor::Set_Lang() {
    for (int page = 0; page < 2; ++page) {
        Grid& grid = Page(page);
        auto& hints = hints_[static_cast<size_t>(page)];
        hints.clear();
        for (int col = 0; col < grid.Cols; ++col) {
            grid.Cell(col, 0) = context_.Msg(table_.Header_Msg(page, col));
            if (col > 0) hints.push_back(context_.Msg(table_.Hint_Msg(page, col)));
        }
    }
}

void MapEditor::FormShow(const std::filesystem::path& file) {
    for (Grid& grid : grids_) {
        grid.Reset_Data();
        grid.Col = 1;
        grid.Row = 1;
    }
    Active_Page = 0;
    copied_ = {false, false};
    // Declared outside the two steps given to Load because the first fills it and the second shows
    // it.
    TableFile content;
    Load([&] { content = Read_Table_File(table_, file); },
         [&] {
             bool all_shown = true;
             for (size_t page = 0; page < grids_.size(); ++page)
                 all_shown = Show_Rows(grids_[page], content.Pages[page]) && all_shown;
             if (all_shown) return;
             Not_Shown_Whole();
             context_.Boxes.Warning(context_.Msg(Msg_File_Has_Too_Many_Rows));
         },
         file);
    // Comes after loading, so that the first undo cannot lead back to the emptied grids or to the
    // file shown before.
    history_.Reset(Data_Cells());
}

// Refusals come before questions, so the user is not asked about a table that cannot be saved
// anyway. Each refusal or declined question returns before Save, leaving the file as it was.
bool MapEditor::Btn_OK_Click(const std::filesystem::path& file) {
    // The full rows are kept beside the used ones because the gap question needs to see rows that
    // the used ones leave out.
    const TablePages all_rows = {Grid_Rows(grids_[0]), Grid_Rows(grids_[1])};
    const TablePages pages = {Used_Rows(all_rows[0]), Used_Rows(all_rows[1])};
    if (auto failure = First_Rule_Failure(table_, pages, context_.Catalogue)) {
        const ColumnDesc& column = table_.Pages[failure->Page].Columns[failure->Column];
        // The failure counts grid columns from 0, but a row's texts begin with column 1: column 3
        // is text 2.
        const std::string& cell = pages[failure->Page][failure->Row][failure->Column - 1];
        if (const auto digits = Meant_As_Hexadecimal(column, cell))
            failure->Text +=
                Fill_In(context_.Msg(Msg_Plain_Numbers_Are_Decimal), {std::string(*digits)});
        context_.Boxes.Error(failure->Text);
        return false;
    }
    // The cells pass; the rules over whole objects are the editor's check too.
    if (auto failure = Controllo_dati(table_, pages, context_.Catalogue)) {
        context_.Boxes.Error(*failure);
        return false;
    }
    // One question covers both pages, however many of them have a gap.
    if ((Rows_Below_Gap(all_rows[0]) || Rows_Below_Gap(all_rows[1])) &&
        !context_.Boxes.Question(context_.Msg(Msg_Rows_Below_Gap))) {
        return false;
    }
    if (!Not_Described_Kept(pages)) return false;
    return Save(file, [&] { Write_Table_File(table_, file, pages); });
}

// The page in front stays in front.
void MapEditor::Load_Again(const std::filesystem::path& file) {
    // Remembered here because FormShow makes page 0 the active one.
    const int page = Active_Page;
    FormShow(file);
    Active_Page = page;
}

// Objects that no EDS file can describe are the user's to keep: the images
// and the device take them.
bool MapEditor::Not_Described_Kept(const TablePages& pages) const {
    // All findings go into a single question, one per line; without findings nothing is asked and
    // saving goes on.
    std::string findings;
    for (const Table_Finding& finding : Table_Findings(table_, pages))
        findings += Finding_Text(finding, context_.Catalogue) + "\n";
    return findings.empty() || context_.Boxes.Question(Fill_In(
                                   context_.Msg(Table_Msg::Save_Not_Described), {findings}));
}

void MapEditor::Take_As_Loaded() {
    for (size_t page = 0; page < grids_.size(); ++page)
        loaded_[page] = grids_[page].Cells;
}

bool MapEditor::Differs_From_Loaded() const {
    for (size_t page = 0; page < grids_.size(); ++page)
        if (grids_[page].Cells != loaded_[page]) return true;
    return false;
}

void MapEditor::Btn_DelRow_Click() {
    Grid& grid = Page(Active_Page);
    const int row = grid.Row;
    const std::string question = context_.Msg(table_.Delete_Question_Msg()) + std::to_string(row);
    if (context_.Boxes.Question(question)) Grid_Delete_Row(row, grid);
}

void MapEditor::Btn_InsRowClick() {
    Grid& grid = Page(Active_Page);
    Grid_Insert_Row(context_, grid.Row, grid);
}

void MapEditor::Btn_CopyRowClick() {
    const Grid& grid = Page(Active_Page);
    Grid_Copy_Row(context_, grid, grid.Row);
    // At most one page has its flag set: copying on page 1 clears the flag of page 0, and pasting
    // passes on the flag of the page in front.
    copied_[0] = Active_Page == 0;
    copied_[1] = Active_Page == 1;
}

void MapEditor::Btn_PasteRowClick() {
    Grid& grid = Page(Active_Page);
    Grid_Paste_Row(context_, grid, grid.Row, Copied(Active_Page));
}

std::string MapEditor::Copy_Cells(int first_col, int first_row, int last_col, int last_row) const {
    return Cells_As_Text(Page(Active_Page), first_col, first_row, last_col, last_row);
}

bool MapEditor::Paste_Cells(std::string_view text) {
    Grid& grid = Page(Active_Page);
    // The namespace is needed because the member of the same name hides the free function.
    return lumarsel::Paste_Cells(context_, grid, grid.Col, grid.Row, text);
}

// The order, page 0 and then page 1, is what Show_Step relies on to find a cell's page again.
Undo_History::Texts MapEditor::Data_Cells() const {
    Undo_History::Texts cells = grids_[0].Data_Cells();
    const Undo_History::Texts second = grids_[1].Data_Cells();
    cells.insert(cells.end(), second.begin(), second.end());
    return cells;
}

void MapEditor::Record_Edit() {
    history_.Record(Data_Cells());
}

std::optional<MapEditor::Cell_Place> MapEditor::Undo() {
    // The history works on this copy; the grids themselves change in Show_Step, and only if a step
    // was made.
    Undo_History::Texts cells = Data_Cells();
    const auto changed = history_.Undo(cells);
    return Show_Step(changed, cells);
}

std::optional<MapEditor::Cell_Place> MapEditor::Redo() {
    Undo_History::Texts cells = Data_Cells();
    const auto changed = history_.Redo(cells);
    return Show_Step(changed, cells);
}

std::optional<MapEditor::Cell_Place> MapEditor::Show_Step(const std::optional<size_t>& changed,
                                                          const Undo_History::Texts& cells) {
    if (!changed) return std::nullopt;
    // The inner call runs first: it fills page 0 from the start of the list, and its result tells
    // page 1 where to go on.
    grids_[1].Set_Data_Cells(cells, grids_[0].Set_Data_Cells(cells, 0));
    const size_t first_page_cells = grids_[0].Data_Cell_Count();
    // If page 0 has 40 data cells, a change at 43 is cell 3 of page 1, and one at 39 is the last
    // cell of page 0.
    const int page = *changed < first_page_cells ? 0 : 1;
    const size_t at = page == 0 ? *changed : *changed - first_page_cells;
    const auto [col, row] = Page(page).Data_Cell_At(at);
    return Cell_Place{page, col, row};
}

} // namespace lumarsel
