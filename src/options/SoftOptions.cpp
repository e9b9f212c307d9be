#include "SoftOptions.h"

#include "common/Names.h"
#include "common/Text.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace lumarsel {
namespace {

constexpr std::string_view Lng_Extension = ".lng";

std::string Folded(const std::string& text) {
    std::string folded = text;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 127 have where char is signed.
    for (char& ch : folded)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return folded;
}

// Ignoring case; names that differ only in case keep a fixed order.
bool Before_Ignoring_Case(const std::string& a, const std::string& b) {
    const std::string fa = Folded(a);
    const std::string fb = Folded(b);
    return fa != fb ? fa < fb : a < b;
}

bool Is_Read_Only(const fs::file_status& status) {
    return (status.permissions() & fs::perms::owner_write) == fs::perms::none;
}

bool Is_Offered(const fs::directory_entry& entry) {
    std::error_code ec;
    // A link is not a plain file, whatever it points at.
    const fs::file_status status = entry.symlink_status(ec);
    if (ec || !fs::is_regular_file(status) || Is_Read_Only(status)) return false;
    const std::string file = entry.path().filename().u8string();
    // The length test rejects a bare ".lng" and keeps the subtraction below from wrapping. The
    // comparison is case-sensitive, so "French.LNG" is not offered.
    if (file.size() <= Lng_Extension.size() ||
        file.compare(file.size() - Lng_Extension.size(), Lng_Extension.size(), Lng_Extension) != 0)
        return false;
    // The catalogue loads only names that stay inside the folder.
    return Is_Plain_Name(Language_Of_File(file));
}

} // namespace

std::vector<std::string> List_Language_Files(const fs::path& language_dir) {
    std::vector<std::string> files;
    std::error_code ec;
    fs::directory_iterator it(language_dir, ec);
    // The error code replaces exceptions: a failed open skips the loop, and a failed step ends it
    // with the names found so far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (Is_Offered(*it)) files.push_back(it->path().filename().u8string());
    }
    std::sort(files.begin(), files.end(), Before_Ignoring_Case);
    return files;
}

std::string Language_Of_File(const std::string& file_name) {
    return file_name.substr(0, file_name.size() >= 4 ? file_name.size() - 4 : 0);
}

std::vector<fs::path> Flag_Candidates(const fs::path& language_dir, const std::string& name) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const fs::path& picture :
         {language_dir / fs::u8path(name + ".bmp"), language_dir / "DefaultFlag.bmp"}) {
        if (fs::is_regular_file(picture, ec)) found.push_back(picture);
    }
    return found;
}

std::string Own_Name_Of(const fs::path& language_dir, const std::string& name) {
    if (!Is_Plain_Name(name)) return name;
    MessageCatalogue file;
    if (!file.Read_Lng_File(language_dir / fs::u8path(name + ".lng"))) return name;
    const std::string_view own = Trim(file[Own_Name_Msg]);
    return own.empty() ? name : std::string(own);
}

void LanguagePages::Create_Lang_List(const fs::path& language_dir) {
    languages_ = List_Language_Files(language_dir);
    own_names_.clear();
    for (const std::string& file : languages_)
        own_names_.push_back(Own_Name_Of(language_dir, Language_Of_File(file)));
    show_page_ = 1;
}

int LanguagePages::Used_Slots() const {
    // With 14 files, page 3 gives 14 - 12 = 2 used slots; page 1 gives 14, clamped to 6.
    const int left = static_cast<int>(languages_.size()) - Slots * (show_page_ - 1);
    return std::clamp(left, 0, Slots);
}

size_t LanguagePages::Slot_Index(int slot) const {
    return static_cast<size_t>(Slots * (show_page_ - 1) + slot - 1);
}

std::string LanguagePages::Slot_Name(int slot) const {
    const size_t index = Slot_Index(slot);
    return index < languages_.size() ? Language_Of_File(languages_[index]) : std::string();
}

std::string LanguagePages::Slot_Own_Name(int slot) const {
    const size_t index = Slot_Index(slot);
    return index < own_names_.size() ? own_names_[index] : std::string();
}

void LanguagePages::Next() {
    if (Page_Count() >= show_page_ + 1) ++show_page_;
}

void LanguagePages::Previous() {
    if (show_page_ > 1) --show_page_;
}

OptionEnables Update_CheckBox(const OptionMarks& marks) {
    OptionEnables enables;
    enables.CB_Update = marks.En_Con;
    enables.Btn_Check_Update = enables.CB_Update && marks.Update;
    return enables;
}

OptionMarks Marks_Of(const ProgramState& state) {
    // Filled by position, so the order must match the fields of OptionMarks; all four are bool,
    // and a swap would still compile.
    return {state.Enable_Internet, state.Enable_Update, state.Enable_Jump_Field_Tables,
            state.Double_Click_Auto_Size};
}

void Store_Options(ProgramState& state, const std::string& language_in_use,
                   const OptionMarks& marks) {
    state.Language_Name = language_in_use;
    state.Enable_Internet = marks.En_Con;
    state.Enable_Update = marks.Update;
    state.Enable_Jump_Field_Tables = marks.Jump_Table;
    state.Double_Click_Auto_Size = marks.Auto_Size;
}

bool Update_Timer_Wanted(const ProgramState& state) {
    return state.Enable_Internet && state.Enable_Update;
}

} // namespace lumarsel
