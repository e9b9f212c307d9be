#pragma once

#include "dali/DaliAccess.h"
#include "shell/AppContext.h"
#include "shell/Grid.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace lumarsel {

// Everything the DALI device dialog does, without its window: the grid of 64
// device rows (column 0 the row labels, column 1 the Enable check box as "Y"
// or "N"), loading at every showing, Select All, Clear All, OK, and the
// question before leaving without saving. The window binds its grid control
// to Device_Grid() and refreshes it after every call.
class DaliEditor {
public:
    static constexpr int Label_Col = 0;
    static constexpr int Enable_Col = 1;
    // Catalogue numbers of the column headers and of device 0's row label
    // (device n's is First_Row_Label_Msg + n).
    static constexpr int Label_Header_Msg = 758;
    static constexpr int Enable_Header_Msg = 759;
    static constexpr int First_Row_Label_Msg = 610;

    explicit DaliEditor(const AppContext& context);

    Grid& Device_Grid() { return grid_; }
    const Grid& Device_Grid() const { return grid_; }

    // Column headers and the 64 row labels from the catalogue.
    void Set_Lang();

    // Unticks every device, then ticks those the file enables. A file that is
    // not well-formed XML is reported with the parser's text and counts as a
    // change, so that leaving asks before the file is replaced or kept.
    void FormShow(const std::filesystem::path& file);

    void Btn_SelectAllClick() { Set_All("Y"); }
    void Btn_ClearAllClick() { Set_All("N"); }

    // Writes the file (the enable elements from the grid, the devices'
    // optional settings as they were loaded). True when the dialog may
    // close; a write failure is shown with the system's text.
    bool Btn_OKClick(const std::filesystem::path& file);

    // Whether the dialog may close without saving: asks message 424 when
    // something changed since the file was loaded.
    bool May_Leave_Without_Saving() const;

    // Something differs from what was loaded (or the file could not be read).
    bool Is_Change() const;

    // Whether OK saves device `device` as enabled.
    bool Ticked(int device) const;

    // An Enable cell as OK reads it: trimmed and in capitals ("Y" ticks).
    static std::string Enable_Mark(std::string_view cell);

private:
    void Set_All(const char* text);

    AppContext context_;
    Grid grid_;
    DALI_Access loaded_;
    bool load_failed_ = false;
};

} // namespace lumarsel
