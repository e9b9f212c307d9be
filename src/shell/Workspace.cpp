/*
 * Chooses the folder the program works in and reads the command line option that names one. A
 * named folder comes first, then the program's own folder if it is writable and not an installed
 * layout, then the user's data folder. The writability test is passed in by the caller.
 */
#include "Workspace.h"

#include <fstream>
#include <random>
#include <string_view>
#include <system_error>

namespace lumarsel {

namespace {

constexpr std::string_view Workspace_Option = "--workspace";

fs::path Created(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec); // a failure surfaces when the workspace is used
    return dir;
}

} // namespace

const char* const Configurator_Usage = "usage: Lumarsel [--workspace DIR]\n";

bool Folder_Writable(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return false;
    std::random_device random;
    // The random name keeps two probes apart, and append mode leaves the content of a file that
    // already has this name untouched.
    const fs::path probe = dir / (".lumarsel-probe-" + std::to_string(random()));
    bool created = false;
    {
        std::ofstream file(probe, std::ios::binary | std::ios::app);
        created = file.is_open();
    }
    // The stream is closed by now, since Windows doesn't delete a file held open this way.
    if (created) fs::remove(probe, ec);
    return created;
}

bool Installed_Layout(const fs::path& exe_dir) {
    std::error_code ec;
    // For a program in /usr/bin this looks for /usr/share/lumarsel.
    return fs::is_directory(exe_dir.parent_path() / "share" / "lumarsel", ec);
}

fs::path Choose_Workspace(const Workspace_Candidates& candidates, const Writable_Check& writable) {
    if (!candidates.Named.empty()) {
        std::error_code ec;
        const fs::path named = fs::absolute(candidates.Named, ec);
        return Created(ec ? candidates.Named : named);
    }
    // Without a user data folder there is no choice left, so no writability test is run.
    if (candidates.User_Data.empty() ||
        (writable(candidates.Exe_Dir) && !Installed_Layout(candidates.Exe_Dir)))
        return candidates.Exe_Dir;
    return Created(candidates.User_Data);
}

Workspace_Arguments Parse_Workspace_Arguments(const std::vector<std::string>& arguments) {
    Workspace_Arguments result;
    const std::string prefix = std::string(Workspace_Option) + "=";
    if (arguments.empty()) return result;
    if (arguments.size() == 2 && arguments[0] == Workspace_Option && !arguments[1].empty()) {
        result.Named = fs::u8path(arguments[1]);
    } else if (arguments.size() == 1 && arguments[0].size() > prefix.size() &&
               arguments[0].compare(0, prefix.size(), prefix) == 0) {
        result.Named = fs::u8path(arguments[0].substr(prefix.size()));
    } else {
        result.Valid = false;
    }
    return result;
}

} // namespace lumarsel
