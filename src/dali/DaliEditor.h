#pragma once

#include "configuration/DaliAccess.h"
#include "grid/EditorFlow.h"
#include "grid/Grid.h"
#include "grid/UndoHistory.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumarsel {

// Everything the DALI device dialog does, without its window: the grid of 64
// device rows (column 0 the row labels, column 1 the Enable check box as "Y"
// or "N"), loading at every showing, Select All, Clear All, OK, and the
// question before leaving without saving. The window binds its grid control
// to Device_Grid() and refreshes it after every call. A change is a device
// ticked otherwise than loaded or last saved, or a file that could not be read.
class DaliEditor : public EditorFlow {
public:
    static constexpr int Label_Col = 0;
    static constexpr int Enable_Col = 1;
    // Catalogue numbers of the column headers and of device 0's row label
    // (device n's is First_Row_Label_Msg + n).
    static constexpr int Label_Header_Msg = 758;
    static constexpr int Enable_Header_Msg = 759;
    static constexpr int First_Row_Label_Msg = 610;

    explicit DaliEditor(const Editor_Context& context);

    Grid& Device_Grid() { return grid_; }
    const Grid& Device_Grid() const { return grid_; }

    // Column headers and the 64 row labels from the catalogue.
    void Set_Lang();

    // Unticks every device, then ticks those the file enables. A file that is
    // not well-formed XML is reported with the parser's text and counts as a
    // change, so that leaving asks before the file is kept as it is; OK
    // replaces it without asking.
    void FormShow(const std::filesystem::path& file);

    void Btn_SelectAllClick() { Set_All("Y"); }
    void Btn_ClearAllClick() { Set_All("N"); }

    // Writes the file (the enable elements from the grid, the devices'
    // optional settings as they were loaded). True when the dialog may
    // close; a write failure is shown with the system's text.
    bool Btn_OKClick(const std::filesystem::path& file);

    // The grid's cells from (first_col, first_row) to (last_col, last_row)
    // as clipboard text (labels included), and a clipboard text pasted at
    // the current cell: only the Enable boxes take it (Paste_Cells).
    std::string Copy_Cells(int first_col, int first_row, int last_col, int last_row) const;
    bool Paste_Cells(std::string_view text);

    // The window tells after every change of the ticks: one step of the
    // undo history, which each showing starts again from the file. Undo and
    // Redo give the row of the first device they changed, nullopt when
    // there was nothing to do.
    void Record_Edit();
    std::optional<int> Undo();
    std::optional<int> Redo();

    // Whether OK saves device `device` as enabled.
    bool Ticked(int device) const;

    // An Enable cell as OK reads it: trimmed and in capitals ("Y" ticks).
    static std::string Enable_Mark(std::string_view cell);

private:
    void Set_All(const char* text);
    // The file's record with the ticks OK saves.
    DALI_Access Record() const;
    void Load_Again(const std::filesystem::path& file) override { FormShow(file); }
    void Take_As_Loaded() override;
    bool Differs_From_Loaded() const override;

    std::optional<int> Show_Step(const std::optional<size_t>& changed,
                                 const Undo_History::Texts& cells);

    Grid grid_;
    // The file as loaded or last saved.
    DALI_Access loaded_;
    Undo_History history_;
};

} // namespace lumarsel
