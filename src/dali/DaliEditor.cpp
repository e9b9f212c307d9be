#include "DaliEditor.h"

#include "common/Errors.h"
#include "common/Text.h"

#include <algorithm>
#include <cctype>

namespace lumarsel {

DaliEditor::DaliEditor(const AppContext& context)
    : context_(context), grid_(2, DALI_Device_Count + 1) {
    grid_.Checkbox[Enable_Col] = true;
    grid_.Col = Enable_Col;
    Set_All("N");
    Set_Lang();
}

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
    std::transform(mark.begin(), mark.end(), mark.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return mark;
}

bool DaliEditor::Ticked(int device) const {
    return Enable_Mark(grid_.Cell(Enable_Col, device + 1)) == "Y";
}

void DaliEditor::FormShow(const std::filesystem::path& file) {
    Set_All("N");
    loaded_ = DALI_Access();
    load_failed_ = false;
    try {
        loaded_ = Read_DALI_Access(file);
    } catch (const Error& error) {
        load_failed_ = true;
        context_.Boxes.Error(error.what());
        return;
    }
    for (int n = 0; n < DALI_Device_Count; ++n) {
        if (loaded_.Devices[static_cast<size_t>(n)].Enabled) grid_.Cell(Enable_Col, n + 1) = "Y";
    }
}

bool DaliEditor::Is_Change() const {
    if (load_failed_) return true;
    for (int n = 0; n < DALI_Device_Count; ++n) {
        if (Ticked(n) != loaded_.Devices[static_cast<size_t>(n)].Enabled) return true;
    }
    return false;
}

bool DaliEditor::Btn_OKClick(const std::filesystem::path& file) {
    // Any set of devices is valid, none and all 64 included.
    DALI_Access record = loaded_;
    for (int n = 0; n < DALI_Device_Count; ++n)
        record.Devices[static_cast<size_t>(n)].Enabled = Ticked(n);
    try {
        Write_DALI_Access(file, record);
    } catch (const Error& error) {
        context_.Boxes.Error(error.what());
        return false;
    }
    loaded_ = record;
    load_failed_ = false;
    return true;
}

bool DaliEditor::May_Leave_Without_Saving() const {
    return lumarsel::May_Leave_Without_Saving(context_, Is_Change());
}

} // namespace lumarsel
