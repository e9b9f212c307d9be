#include "Settings.h"

#include "common/ConfigurationLock.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/Xml.h"

#include <optional>
#include <system_error>

namespace lumarsel {
namespace {

// One row per value of the settings file: group element, key element and
// the field it fills, in the order they are written.
struct TextSetting {
    const char* group;
    const char* key;
    std::string ProgramState::*field;
    const char* fallback;
    // Written only when it differs from the fall-back: the settings beyond
    // the file's first form, which leave it as it was for a user who never
    // changes them.
    bool optional = false;
};
struct FlagSetting {
    const char* group;
    const char* key;
    bool ProgramState::*field;
};

const TextSetting Text_Settings[] = {
    {"lastproj", "projectname", &ProgramState::Conf_Name, ""},
    {"lastipadd", "ipaddress", &ProgramState::Last_IP_Address, "192.168.2.205"},
    {"lastlang", "language", &ProgramState::Language_Name, "English"},
    {"live", "bus", &ProgramState::Live_Bus, "127.0.0.1:29536", true},
    {"live", "poll_ms", &ProgramState::Live_Poll_Ms, "1000", true},
    {"live", "layout", &ProgramState::Live_Layout, "", true},
};
const FlagSetting Flag_Settings[] = {
    {"lastinternet", "enable_internet", &ProgramState::Enable_Internet},
    {"lastinternet", "enable_update", &ProgramState::Enable_Update},
    {"lastinternet", "enable_jump_field_tables", &ProgramState::Enable_Jump_Field_Tables},
    {"lastinternet", "Double_Click_Auto_Size", &ProgramState::Double_Click_Auto_Size},
};

void Set_Defaults(ProgramState& state) {
    for (const auto& s : Text_Settings)
        state.*s.field = s.fallback;
    for (const auto& s : Flag_Settings)
        state.*s.field = false;
    state.Conf_Path.clear();
}

void Create_Folder(const fs::path& dir) {
    std::error_code ec;
    if (!fs::exists(dir, ec)) fs::create_directory(dir, ec); // failures surface later
}

// Saves and reads of the settings file take the workspace's lock, so that
// two programs saving at once wait for each other instead of failing where a
// file being replaced cannot be opened or replaced again (Windows).
Folder_Lock Settings_Lock(const ProgramState& state, Lock_Kind kind) {
    return Folder_Lock(state.Exe_Dir, kind, Configuration_Lock_Wait,
                       "Another program is saving the settings in " + Path_Text(state.Exe_Dir) +
                           ": they were not saved. Try again when it has finished.");
}

pugi::xml_node Group_Node(pugi::xml_node root, const char* group) {
    pugi::xml_node node = root.child(group);
    return node ? node : root.append_child(group);
}

} // namespace

fs::path Settings_File(const ProgramState& state) {
    return state.Exe_Dir / "Lumarsel.xml";
}

void Read_Settings(ProgramState& state) {
    state.Master_Dir = state.Exe_Dir / "MASTER";
    state.Projects_Dir = state.Exe_Dir / "PROJECTS";
    state.Language_Dir = state.Exe_Dir / "LANGUAGE";
    for (const auto* dir : {&state.Master_Dir, &state.Projects_Dir, &state.Language_Dir})
        Create_Folder(*dir);
    state.Conf_Name.clear();
    Set_Defaults(state);

    std::optional<Folder_Lock> lock;
    try {
        lock.emplace(Settings_Lock(state, Lock_Kind::Shared));
    } catch (const Error&) {
        // Still busy after the wait: read what is there rather than start
        // with the defaults, which a later save would keep.
    }
    pugi::xml_document doc;
    try {
        if (!Load_Xml(Settings_File(state), doc)) return;
    } catch (const Error&) {
        return; // not well-formed: start with the defaults
    }
    const pugi::xml_node root = Root_Of(doc);
    for (const auto& s : Text_Settings) {
        if (auto text = Child_Text(root.child(s.group), s.key)) state.*s.field = *text;
    }
    for (const auto& s : Flag_Settings) {
        state.*s.field = Child_Text(root.child(s.group), s.key) == std::optional<std::string>("1");
    }
}

void Save_Setting(const ProgramState& state) {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Conf_Settings");
    for (const auto& s : Text_Settings) {
        if (s.optional && state.*s.field == s.fallback) continue;
        Group_Node(root, s.group).append_child(s.key).text().set((state.*s.field).c_str());
    }
    for (const auto& s : Flag_Settings) {
        Group_Node(root, s.group).append_child(s.key).text().set(state.*s.field ? "1" : "0");
    }
    const Folder_Lock lock = Settings_Lock(state, Lock_Kind::Exclusive);
    Save_Xml(doc, Settings_File(state), true);
}

} // namespace lumarsel
