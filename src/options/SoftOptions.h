#pragma once

#include "localisation/MessageCatalogue.h"
#include "shell/ProgramState.h"

#include <filesystem>
#include <string>
#include <vector>

namespace lumarsel {

namespace fs = std::filesystem;

// File names of the language files in `language_dir` that the options dialog
// offers, sorted ignoring case: plain, writable files named <name>.lng whose
// name the catalogue can load. Folders, links and read-only files are left
// out; a folder that is missing or cannot be read lists nothing.
std::vector<std::string> List_Language_Files(const fs::path& language_dir);

// A language's name: its file name without the last four characters.
std::string Language_Of_File(const std::string& file_name);

// Catalogue number of the name a language file gives its language in that
// language ("Deutsch" in German.lng).
constexpr int Own_Name_Msg = 1720;

// The name the language `name` is shown by: its own name from its file in
// `language_dir`, else `name` (a file without one, or that cannot be read).
std::string Own_Name_Of(const fs::path& language_dir, const std::string& name);

// The pictures that may show a language's flag, in the order to try them:
// <name>.bmp, then DefaultFlag.bmp, those of them that exist.
std::vector<fs::path> Flag_Candidates(const fs::path& language_dir, const std::string& name);

// The language pages of the options dialog: the language files found, six
// to a page, and the page shown.
class LanguagePages {
public:
    static constexpr int Slots = 6;

    // Lists the folder's language files and shows page 1.
    void Create_Lang_List(const fs::path& language_dir);

    const std::vector<std::string>& SL_Languages() const { return languages_; }
    int Show_Page() const { return show_page_; }
    int Page_Count() const { return (static_cast<int>(languages_.size()) + 5) / Slots; }
    bool Prev_Visible() const { return show_page_ != 1; }
    bool Next_Visible() const { return show_page_ != Page_Count(); }
    // Slots of the shown page that hold a language (0 to 6).
    int Used_Slots() const;
    // The language in `slot` (1 to 6) of the shown page, and the name it is
    // shown by (Own_Name_Of).
    std::string Slot_Name(int slot) const;
    std::string Slot_Own_Name(int slot) const;

    // Btn_Next and Btn_Prev: move one page while there is one.
    void Next();
    void Previous();

private:
    size_t Slot_Index(int slot) const;

    std::vector<std::string> languages_;
    std::vector<std::string> own_names_;
    int show_page_ = 1;
};

// The four check marks of the options dialog.
struct OptionMarks {
    bool En_Con = false;
    bool Update = false;
    bool Jump_Table = false;
    bool Auto_Size = false;
};

// Which of the dependent controls are enabled for the given marks: the
// periodic-check box needs the internet, the manual check needs both.
struct OptionEnables {
    bool CB_Update = false;
    bool Btn_Check_Update = false;
};
OptionEnables Update_CheckBox(const OptionMarks& marks);

OptionMarks Marks_Of(const ProgramState& state);
// OK of the options dialog: the language chosen and the four marks become
// the program's options (the periodic-check mark counts even while disabled).
void Store_Options(ProgramState& state, const std::string& language_in_use,
                   const OptionMarks& marks);

// The update timer runs exactly while both internet options are on.
bool Update_Timer_Wanted(const ProgramState& state);

} // namespace lumarsel
