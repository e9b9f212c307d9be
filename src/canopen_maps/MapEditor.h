#pragma once

#include "canopen_maps/MapTables.h"
#include "grid/EditorFlow.h"
#include "grid/Grid.h"
#include "grid/UndoHistory.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumarsel {

// Every data row of a grid, row 1 first, as the texts of its data columns.
TableRows Grid_Rows(const Grid& grid);
// Puts rows into the grid from row 1 down; false when some did not fit.
bool Show_Rows(Grid& grid, const TableRows& rows);

// Everything a mapping-table editor does, without its window: the two page
// grids, the copied flags, loading at every showing, the row buttons, OK and
// the question before leaving without saving. The window binds its grid
// controls to Page(0) / Page(1) and refreshes them after every call.
// A change is a cell that differs from what was loaded or last saved; a file
// that could not be shown whole is not one by itself.
class MapEditor : public EditorFlow {
public:
    MapEditor(const TableDesc& table, const Editor_Context& context);

    const TableDesc& Table() const { return table_; }
    Grid& Page(int page) { return grids_[static_cast<size_t>(page)]; }
    const Grid& Page(int page) const { return grids_[static_cast<size_t>(page)]; }
    int Active_Page = 0;
    bool Copied(int page) const { return copied_[static_cast<size_t>(page)]; }

    // Header texts of a page's grid from the catalogue (row 0 of its grid),
    // and the page's hint list (one text per data column).
    void Set_Lang();
    const std::vector<std::string>& Hints(int page) const {
        return hints_[static_cast<size_t>(page)];
    }

    // Empties and numbers both grids, makes page 1 active, loads `file` when it
    // exists and clears the copied flags. A file that cannot be read or is not
    // well-formed XML (error box with the system's or the parser's text) or
    // that holds more rows than a page has (warning) is reported, and the next
    // OK asks before replacing it.
    void FormShow(const std::filesystem::path& file);

    // Validates (error box on the first failure), asks before dropping used
    // rows below an unused one, before saving objects that no EDS file can
    // describe and before replacing a file that could not be shown whole,
    // then writes the file. True when the editor may close;
    // a write failure is shown with the system's text and returns false.
    bool Btn_OK_Click(const std::filesystem::path& file);

    // Row buttons on the active page's current row.
    void Btn_DelRow_Click(); // asks the delete question with the row number
    void Btn_InsRowClick();
    void Btn_CopyRowClick();
    void Btn_PasteRowClick();

    // The cells of the active page from (first_col, first_row) to
    // (last_col, last_row) as clipboard text, and a clipboard text pasted
    // at the active page's current cell (Paste_Cells). OK checks pasted
    // cells as typed ones.
    std::string Copy_Cells(int first_col, int first_row, int last_col, int last_row) const;
    bool Paste_Cells(std::string_view text);

    // A cell of a page, where an undo or redo changed the grids.
    struct Cell_Place {
        int Page;
        int Col;
        int Row;
    };
    // The window tells after every change of the grids (typed, ticked,
    // pasted, a row button, an import): one step of the undo history,
    // which each showing starts again from the file.
    void Record_Edit();
    // The grids before the last step (Undo) or after the last step undone
    // (Redo), and the first cell that changed; nullopt when nothing changed.
    std::optional<Cell_Place> Undo();
    std::optional<Cell_Place> Redo();

private:
    bool Not_Described_Kept(const TablePages& pages) const;
    void Load_Again(const std::filesystem::path& file) override;
    Undo_History::Texts Data_Cells() const;
    std::optional<Cell_Place> Show_Step(const std::optional<size_t>& changed,
                                        const Undo_History::Texts& cells);

    void Take_As_Loaded() override;
    bool Differs_From_Loaded() const override;

    const TableDesc& table_;
    std::array<Grid, 2> grids_;
    std::array<bool, 2> copied_{};
    std::array<std::vector<std::string>, 2> hints_;
    // Both pages' cells as they were loaded or last saved.
    std::array<std::vector<std::string>, 2> loaded_;
    Undo_History history_;
};

} // namespace lumarsel
