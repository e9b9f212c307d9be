/*
 * Ties configuration names to sub-folders of Projects_Dir and records the open one in the program
 * state. Creating and opening set Conf_Name and Conf_Path first and then call Set_Files, which
 * derives the file paths from Conf_Path. The start-up decision sets Conf_Path alone, so Files
 * stays as it was until Set_Files runs.
 */
#include "Configurations.h"

#include "common/FileIo.h"
#include "common/Names.h"

#include <algorithm>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace lumarsel {
namespace {

// Bytes outside a to z pass unchanged, so accented letters in UTF-8 keep their case.
std::string Upper_Ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

bool Is_Hidden_Or_System(const fs::path& entry) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(entry.c_str());
    // The failure value has all bits set, so without the first test an entry that can't be queried
    // would count as hidden.
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
#else
    const std::string name = Path_Text(entry.filename());
    return !name.empty() && name[0] == '.';
#endif
}

fs::path Folder_Of(const ProgramState& state, const std::string& name) {
    return state.Projects_Dir / fs::u8path(name);
}

} // namespace

int Create_Configuration(ProgramState& state, const std::string& name) {
    if (name.empty()) return Msg_Name_Empty;
    if (!Is_Portable_Name(name)) return Msg_Name_Not_Valid;
    const fs::path folder = Folder_Of(state, name);
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return Msg_Name_Exists;
    // A plain file of the same name passes the folder test above and ends here, as message 105.
    if (!fs::create_directory(folder, ec) || ec) return Msg_Name_Not_Valid;
    fs::create_directories(folder / "bin", ec);
    state.Conf_Name = name;
    state.Conf_Path = folder;
    state.Set_Files();
    return 0;
}

std::vector<std::string> List_Configurations(const fs::path& projects_dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // An error ends the loop without throwing, so a missing folder gives an empty list.
    for (fs::directory_iterator it(projects_dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_directory(type_ec) || Is_Hidden_Or_System(it->path())) continue;
        names.push_back(Path_Text(it->path().filename()));
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string ua = Upper_Ascii(a), ub = Upper_Ascii(b);
        // Names that differ only in case fall back to byte order, "Bus" before "bus", which keeps
        // the order fixed.
        return ua != ub ? ua < ub : a < b;
    });
    return names;
}

int Search_Open_Conf(const std::vector<std::string>& names, const std::string& name) {
    const std::string wanted = Upper_Ascii(name);
    for (size_t i = 0; i < names.size(); ++i) {
        if (Upper_Ascii(names[i]) == wanted) return static_cast<int>(i);
    }
    return -1;
}

std::string Open_Configuration_Name(const ProgramState& state) {
    if (!state.Configuration_Open()) return {};
    return Path_Text(state.Conf_Path.filename());
}

void Open_Configuration(ProgramState& state, const std::string& name) {
    state.Conf_Name = name;
    // A refused name leaves the path empty, and Set_Files then empties Files too.
    state.Conf_Path = Is_Plain_Name(name) ? Folder_Of(state, name) : fs::path();
    state.Set_Files();
}

void Decide_Active_Configuration(ProgramState& state) {
    std::error_code ec;
    if (Is_Plain_Name(state.Conf_Name) && fs::is_directory(Folder_Of(state, state.Conf_Name), ec)) {
        state.Conf_Path = Folder_Of(state, state.Conf_Name);
    } else {
        state.Conf_Path.clear();
    }
}

} // namespace lumarsel
