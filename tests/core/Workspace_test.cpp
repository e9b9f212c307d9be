/*
 * Checks how the folder for settings, projects and languages is chosen, and that a first start
 * fills it. Most of the tests build a throwaway tree, hand Choose_Workspace a named folder, the
 * executable's folder and the user's folder, and replace the real write check by a fixed answer.
 * One test carries the chosen folder on through the start-up steps; the last two try the real
 * write check and the argument parser by themselves.
 */
#include "common/ExternalPrograms.h"
#include "localisation/ShippedLanguages.h"
#include "shell/Settings.h"
#include "shell/Workspace.h"
#include "support/TempDir.h"
#include "update/JobFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace lumarsel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The path is ignored, so the outcome does not depend on the rights of the account that runs the
// tests.
Writable_Check Writable(bool answer) {
    return [answer](const fs::path&) { return answer; };
}

// The folder test has to come first: constructing a directory_iterator on a missing path or a
// plain file throws. A default-constructed iterator is the end, so equality means no entries.
bool Is_Empty_Folder(const fs::path& dir) {
    return fs::is_directory(dir) && fs::directory_iterator(dir) == fs::directory_iterator();
}

TEST(Workspace, Follows_The_Named_Then_The_Executables_Then_The_User_Folder) {
    TempDir root;
    const fs::path exe = root / "bin";
    const fs::path named = root / "named" / "deep";
    const fs::path user = root / "home" / ".local" / "share" / "Lumarsel";
    // Just the executable's folder is made here. The others are left to Choose_Workspace, which is
    // what the is_directory check in the loop proves.
    fs::create_directories(exe);
    struct Case {
        const char* Name;
        fs::path Named, User_Data;
        bool Exe_Writable;
        fs::path Expected;
    } cases[] = {
        {"portable", {}, user, true, exe},
        {"installed", {}, user, false, user},
        {"named beats a writable exe folder", named, user, true, named},
        {"named beats the user folder", named, user, false, named},
        {"no user folder known", {}, {}, false, exe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path chosen =
            Choose_Workspace({c.Named, exe, c.User_Data}, Writable(c.Exe_Writable));
        EXPECT_EQ(chosen, c.Expected);
        EXPECT_TRUE(fs::is_directory(chosen)); // made with its parents
    }
    EXPECT_FALSE(fs::exists(user.parent_path() / "named"));
}

TEST(Workspace, An_Installed_Layout_Is_Never_The_Workspace_Even_When_Writable) {
    TempDir root;
    const fs::path exe = root / "usr" / "bin";
    const fs::path user = root / "home" / "Lumarsel";
    fs::create_directories(exe);
    EXPECT_EQ(Choose_Workspace({{}, exe, user}, Writable(true)), exe);
    // With the executable in usr/bin, the folder that marks an installation is
    // usr/share/lumarsel/LANGUAGE. The call before it and the one after it have the same
    // arguments, so this folder alone turns the choice from exe to user.
    fs::create_directories(root / "usr" / "share" / "lumarsel" / "LANGUAGE");
    EXPECT_TRUE(Installed_Layout(exe));
    EXPECT_EQ(Choose_Workspace({{}, exe, user}, Writable(true)), user);
    EXPECT_EQ(Choose_Workspace({root / "named", exe, user}, Writable(true)), root / "named");
}

TEST(Workspace, A_Relative_Named_Folder_Is_Taken_From_The_Working_Folder) {
    TempDir root;
    const fs::path before = fs::current_path();
    fs::current_path(root.path());
    const fs::path chosen = Choose_Workspace({"ws", root / "exe", {}}, Writable(true));
    // The working folder belongs to the whole process, so it is put back before the checks and
    // before TempDir goes.
    fs::current_path(before);
    EXPECT_TRUE(chosen.is_absolute());
    // Compares the folders themselves, since two spellings of one path may differ, for example
    // through a symbolic link.
    EXPECT_TRUE(fs::equivalent(chosen, root / "ws"));
}

// What an installed program does at its first start: everything it keeps,
// languages and flags included, goes to the user's folder and nothing to the
// executable's.
TEST(Workspace, An_Installed_Program_Keeps_Everything_In_The_User_Folder) {
    TempDir root;
    const fs::path exe = root / "usr" / "bin";
    const fs::path user = root / "data" / "Lumarsel";
    fs::create_directories(exe);
    ProgramState state;
    // Exe_Dir receives the chosen workspace, and the later steps work from it. Read_Settings
    // precedes the install because nothing in the test itself fills Language_Dir.
    state.Exe_Dir = Choose_Workspace({{}, exe, user}, Writable(false));
    Read_Settings(state);
    Install_Shipped_Languages(state.Language_Dir);
    Save_Setting(state);

    EXPECT_TRUE(Is_Empty_Folder(exe));
    EXPECT_TRUE(fs::is_regular_file(user / "Lumarsel.xml"));
    for (const char* folder : {"MASTER", "PROJECTS", "LANGUAGE"})
        EXPECT_TRUE(fs::is_directory(user / folder)) << folder;
    for (const char* file :
         {"English.lng", "German.lng", "English.bmp", "German.bmp", "DefaultFlag.bmp"})
        EXPECT_TRUE(fs::is_regular_file(user / "LANGUAGE" / file)) << file;
    EXPECT_EQ(Job_File_Path(state.Exe_Dir).parent_path(), user);
}

TEST(Workspace, Folder_Writable_Tries_A_File_And_Leaves_None) {
    TempDir root;
    EXPECT_TRUE(Folder_Writable(root.path()));
    EXPECT_TRUE(Is_Empty_Folder(root.path()));
    EXPECT_FALSE(Folder_Writable(root / "missing"));
    std::ofstream(root / "file") << "x";
    EXPECT_FALSE(Folder_Writable(root / "file"));
}

TEST(Workspace, The_Configurator_Takes_Only_The_Workspace_Option) {
    struct Case {
        std::vector<std::string> Arguments;
        bool Valid;
        fs::path Named;
    } cases[] = {
        {{}, true, {}},
        {{"--workspace", "/tmp/w s"}, true, "/tmp/w s"},
        {{"--workspace=/tmp/ws"}, true, "/tmp/ws"},
        {{"--workspace=\xC3\xA4"}, true, fs::u8path("\xC3\xA4")},
        {{"--workspace"}, false, {}},
        {{"--workspace", ""}, false, {}},
        {{"--workspace="}, false, {}},
        {{"--workspace", "a", "b"}, false, {}},
        {{"file.xml"}, false, {}},
        {{"--help"}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments.empty() ? "" : c.Arguments[0]);
        const Workspace_Arguments parsed = Parse_Workspace_Arguments(c.Arguments);
        EXPECT_EQ(parsed.Valid, c.Valid);
        // Compared for refused command lines too: with "--workspace", "a", "b" the result must be
        // invalid and Named must stay empty, not "a".
        EXPECT_EQ(parsed.Named, c.Named);
    }
}

} // namespace
} // namespace lumarsel
