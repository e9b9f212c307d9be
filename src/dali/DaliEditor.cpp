/*
 * Holds the DALI device ticks as "Y" or "N" texts in a grid and moves them to and from the access
 * file. FormShow fills loaded_ and the grid and restarts the undo history; edits then touch only
 * the grid, and Record merges its ticks back into loaded_ for saving. Device n stands in grid row
 * n + 1, below the header row.
 */
#include "DaliEditor.h"

#include "common/Text.h"
#include "grid/CellBlock.h"

#include <algorithm>
#include <cctype>

namespace lumarsel {
namespace {

// OK replaces a file that could not be read without asking; leaving asks.
constexpr Editor_Rules Rules{0, true};

} // namespace

DaliEditor::DaliEditor(const Editor_Context& context)
    : EditorFlow(context, Rules), grid_(2, DALI_Device_Count + 1) {
    grid_.Checkbox[Enable_Col] = true;
    // Paste_Cells starts at the current cell, so this puts a first paste on the tick column.
    grid_.Col = Enable_Col;
    Set_All("N");
    Set_Lang();
}

// Writes only headers and labels, so it can run again without losing ticks. Device 5 gets message
// 615 in row 6.
void DaliEditor::Set_Lang() {
    grid_.Cell(Label_Col, 0) = context_.Msg(Label_Header_Msg);
    grid_.Cell(Enable_Col, 0) = context_.Msg(Enable_Header_Msg);
    for (int n = 0; n < DALI_Device_Count; ++n)
        grid_.Cell(Label_Col, n + 1) = context_.Msg(First_Row_Label_Msg + n);
}

void DaliEditor::Set_All(const char* text) {
    for (int row = 1; row < grid_.Rows; ++row)
        grid_.Cell(Enable_Col, row) = text;
}

std::string DaliEditor::Enable_Mark(std::string_view cell) {
    std::string mark(Trim(cell));
    // toupper is undefined for negative values, hence the unsigned char. A cell " y " becomes "Y".
    std::transform(mark.begin(), mark.end(), mark.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return mark;
}

bool DaliEditor::Ticked(int device) const {
    return Enable_Mark(grid_.Cell(Enable_Col, device + 1)) == "Y";
}

void DaliEditor::FormShow(const std::filesystem::path& file) {
    // Cleared first, so that a read that throws leaves default settings here instead of those of
    // the previous showing.
    loaded_ = DALI_Access();
    Load([&] { loaded_ = Read_DALI_Access(file); },
         [this] {
             Set_All("N");
             for (int n = 0; n < DALI_Device_Count; ++n) {
                 if (loaded_.Devices[static_cast<size_t>(n)].Enabled)
                     grid_.Cell(Enable_Col, n + 1) = "Y";
             }
         },
         file);
    // Must follow the loading: the ticks from the file become the state undo cannot go behind.
    history_.Reset(grid_.Data_Cells());
}

std::string DaliEditor::Copy_Cells(int first_col, int first_row, int last_col, int last_row) const {
    return Cells_As_Text(grid_, first_col, first_row, last_col, last_row);
}

bool DaliEditor::Paste_Cells(std::string_view text) {
    // The qualification is needed, as the member of the same name hides the free function.
    return lumarsel::Paste_Cells(context_, grid_, grid_.Col, grid_.Row, text);
}

void DaliEditor::Record_Edit() {
    history_.Record(grid_.Data_Cells());
}

std::optional<int> DaliEditor::Undo() {
    Undo_History::Texts cells = grid_.Data_Cells();
    const auto changed = history_.Undo(cells);
    return Show_Step(changed, cells);
}

std::optional<int> DaliEditor::Redo() {
    Undo_History::Texts cells = grid_.Data_Cells();
    const auto changed = history_.Redo(cells);
    return Show_Step(changed, cells);
}

std::optional<int> DaliEditor::Show_Step(const std::optional<size_t>& changed,
                                         const Undo_History::Texts& cells) {
    // Without a step to show, the grid is left untouched.
    if (!changed) return std::nullopt;
    grid_.Set_Data_Cells(cells, 0);
    return grid_.Data_Cell_At(*changed).second;
}

DALI_Access DaliEditor::Record() const {
    // Starting from loaded_ carries the devices' optional settings through; only Enabled comes
    // from the grid.
    DALI_Access record = loaded_;
    for (int n = 0; n < DALI_Device_Count; ++n)
        record.Devices[static_cast<size_t>(n)].Enabled = Ticked(n);
    return record;
}

void DaliEditor::Take_As_Loaded() {
    loaded_ = Record();
}

bool DaliEditor::Differs_From_Loaded() const {
    for (int n = 0; n < DALI_Device_Count; ++n) {
        // Compares ticks, not texts, so a device ticked and unticked again is no change.
        if (Ticked(n) != loaded_.Devices[static_cast<size_t>(n)].Enabled) return true;
    }
    return false;
}

bool DaliEditor::Btn_OKClick(const std::filesystem::path& file) {
    // Any set of devices is valid, none and all 64 included.
    return Save(file, [&] { Write_DALI_Access(file, Record()); });
}

} // namespace lumarsel
