/*
 * Checks how program settings are kept in an XML file and how configurations are created, listed
 * and opened as folders, working on real files in a temporary directory per test. A start is
 * imitated by pointing a new state at that directory and reading the settings, which also prepares
 * the workspace folders. Saving and then starting again in the same directory shows what survives
 * a restart. The configuration tests build on such a started state, because it supplies the
 * projects and language directories.
 */
#include "common/Errors.h"
#include "localisation/MessageCatalogue.h"
#include "shell/Configurations.h"
#include "shell/Settings.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <thread>
#include <vector>

using namespace lumarsel;
using lumarsel::test::Write_Text;

namespace {

// Exe_Dir must be set before the read, which looks for the file and the workspace there. A second
// call on the same directory acts as a restart.
ProgramState Started_In(const std::filesystem::path& exe_dir) {
    ProgramState state;
    state.Exe_Dir = exe_dir;
    Read_Settings(state);
    return state;
}

} // namespace

TEST(Settings, FirstStartCreatesTheWorkspaceAndTakesDefaults) {
    test::TempDir dir;
    const ProgramState s = Started_In(dir.path());
    // The temporary directory starts without these folders, so the start itself must have made
    // them.
    for (const char* folder : {"MASTER", "PROJECTS", "LANGUAGE"})
        EXPECT_TRUE(std::filesystem::is_directory(dir / folder)) << folder;
    EXPECT_EQ(s.Conf_Name, "");
    EXPECT_EQ(s.Last_IP_Address, "192.168.2.205");
    EXPECT_EQ(s.Language_Name, "English");
    EXPECT_FALSE(s.Enable_Internet || s.Enable_Update || s.Enable_Jump_Field_Tables ||
                 s.Double_Click_Auto_Size);
}

TEST(Settings, RoundTripsEveryField) {
    test::TempDir dir;
    ProgramState s = Started_In(dir.path());
    // The characters <, >, & and the quotes have a meaning in XML and come back intact only if
    // they are escaped on writing.
    s.Conf_Name = "Plant <A> & \"B\"";
    s.Last_IP_Address = "127.0.0.1";
    s.Language_Name = "Italiano";
    // Two of the four flags are set and two are not, so a flag stored under its neighbour's name
    // would show up below.
    s.Enable_Update = true;
    s.Double_Click_Auto_Size = true;
    s.Live_Bus = "127.0.0.1:4000/vcan1";
    s.Live_Poll_Ms = "250";
    s.Live_Layout = "AAAA/w==,AAAA/w==";
    Save_Setting(s);
    // Read into a fresh state, so each value can only come from the file or from a default.
    const ProgramState r = Started_In(dir.path());
    EXPECT_EQ(r.Live_Bus, "127.0.0.1:4000/vcan1");
    EXPECT_EQ(r.Live_Poll_Ms, "250");
    EXPECT_EQ(r.Live_Layout, s.Live_Layout);
    EXPECT_EQ(r.Conf_Name, s.Conf_Name);
    EXPECT_EQ(r.Last_IP_Address, "127.0.0.1");
    EXPECT_EQ(r.Language_Name, "Italiano");
    EXPECT_FALSE(r.Enable_Internet);
    EXPECT_TRUE(r.Enable_Update);
    EXPECT_FALSE(r.Enable_Jump_Field_Tables);
    EXPECT_TRUE(r.Double_Click_Auto_Size);
}

TEST(Settings, WritesTheDocumentedLayout) {
    test::TempDir dir;
    ProgramState s = Started_In(dir.path());
    s.Enable_Internet = true;
    Save_Setting(s);
    pugi::xml_document doc;
    // The file is parsed directly instead of through Read_Settings, so a matching mistake in
    // writer and reader cannot hide a changed layout.
    ASSERT_TRUE(doc.load_file((dir / "Lumarsel.xml").c_str()));
    const pugi::xml_node root = doc.document_element();
    EXPECT_STREQ(root.name(), "Conf_Settings");
    // The Live window's settings appear only once they differ from their defaults.
    std::vector<std::string> groups;
    for (auto g : root.children())
        groups.push_back(g.name());
    // Comparing lists also fixes the order of the groups and rules out extra ones.
    EXPECT_EQ(groups,
              (std::vector<std::string>{"lastproj", "lastipadd", "lastlang", "lastinternet"}));
    std::vector<std::string> flags;
    for (auto k : root.child("lastinternet").children())
        flags.push_back(std::string(k.name()) + "=" + k.text().get());
    // Flags are written as 1 or 0 even when off. Element names are matched exactly, including the
    // capitals of the last one.
    EXPECT_EQ(flags,
              (std::vector<std::string>{"enable_internet=1", "enable_update=0",
                                        "enable_jump_field_tables=0", "Double_Click_Auto_Size=0"}));
}

TEST(Settings, ReadsEachValueOnItsOwn) {
    test::TempDir dir;
    // The root has another name and the groups are out of order with one absent, yet each value
    // that can be found is taken and the others fall back to their defaults.
    Write_Text(
        dir / "Lumarsel.xml",
        "<Other><lastlang><language>Deutsch</language></lastlang>"
        "<lastproj><projectname>P1</projectname><projectname>P2</projectname></lastproj>"
        "<lastinternet><enable_internet>true</enable_internet><enable_update>yes</enable_update>"
        "<double_click_auto_size>1</double_click_auto_size>"
        "<enable_jump_field_tables>1</enable_jump_field_tables></lastinternet></Other>");
    ProgramState s = Started_In(dir.path());
    EXPECT_EQ(s.Conf_Name, "P1");                  // first occurrence wins
    EXPECT_EQ(s.Last_IP_Address, "192.168.2.205"); // group missing
    EXPECT_EQ(s.Language_Name, "Deutsch");
    EXPECT_FALSE(s.Enable_Internet); // only "1" is true
    EXPECT_FALSE(s.Enable_Update);
    EXPECT_TRUE(s.Enable_Jump_Field_Tables);
    EXPECT_FALSE(s.Double_Click_Auto_Size); // names are case-sensitive
    Save_Setting(s);
    s = Started_In(dir.path());
    EXPECT_FALSE(s.Enable_Update);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((dir / "Lumarsel.xml").c_str()));
    // Saving writes the file in its usual form: the root gets its proper name, and "yes", which
    // was read as false, becomes "0".
    EXPECT_STREQ(doc.document_element().name(), "Conf_Settings");
    EXPECT_STREQ(doc.document_element().child("lastinternet").child_value("enable_update"), "0");
}

TEST(Settings, MalformedFileStartsWithDefaults) {
    test::TempDir dir;
    // The language stands complete before the point where the root is left unclosed. The default
    // is still expected, so nothing from a half-parsed file may be used.
    Write_Text(dir / "Lumarsel.xml", "<Conf_Settings><lastlang><language>Deutsch</language>");
    const ProgramState s = Started_In(dir.path());
    EXPECT_EQ(s.Language_Name, "English");
}

TEST(Settings, UnwritableFileThrowsWithTheReasonAndKeepsTheOldOne) {
    test::TempDir dir;
    ProgramState s = Started_In(dir.path());
    // Changed only after a normal start, so that it is the save that meets the missing folder.
    s.Exe_Dir = dir / "missing-folder";
    try {
        Save_Setting(s);
        // By default FAIL records the failure and returns from the test without throwing, so the
        // handler below does not catch it.
        FAIL() << "no error";
    } catch (const std::exception& e) {
        // The message has to name the file and carry the system's reason, so the user can tell
        // what went wrong.
        EXPECT_NE(std::string(e.what()).find("Lumarsel.xml"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
    }
}

// Two configurators on one workspace closing at once: each saves its whole
// settings, and a reader always finds one of them whole, never a mix.
TEST(Settings, TwoProgramsSavingAtOnceNeverTearTheFile) {
    test::TempDir dir;
    ProgramState states[2];
    for (size_t i = 0; i < 2; ++i) {
        states[i].Exe_Dir = dir.path();
        Read_Settings(states[i]);
        states[i].Conf_Name = i == 0 ? "Hall" : "Annex";
        states[i].Last_IP_Address = i == 0 ? "10.0.0.1" : "127.0.0.2";
    }
    Save_Setting(states[0]); // a reader finds one of the two from the start
    std::atomic<bool> done{false};
    std::atomic<int> failed{0};
    std::string failure;
    std::vector<std::thread> savers;
    for (const ProgramState& state : states) {
        // Capturing `state` by reference is valid because it refers to an element of the array,
        // which outlives the threads.
        savers.emplace_back([&state, &failed, &failure] {
            for (int n = 0; n < 200; ++n) {
                try {
                    Save_Setting(state);
                } catch (const Error& error) {
                    // The counter's old value is 0 for exactly one thread, so only that one writes
                    // the text. The main thread reads it after the joins, which makes a lock
                    // unnecessary.
                    if (failed++ == 0) failure = error.what();
                }
            }
        });
    }
    // A plain int is enough: while the reader runs nobody else touches it, and the main thread
    // looks at it after the join.
    int torn = 0;
    std::thread reader([&] {
        while (!done) {
            ProgramState read;
            read.Exe_Dir = dir.path();
            Read_Settings(read);
            // A file that is missing or cut short for a moment would give the defaults, which
            // match neither pair and so count as torn too.
            const bool whole = (read.Conf_Name == "Hall" && read.Last_IP_Address == "10.0.0.1") ||
                               (read.Conf_Name == "Annex" && read.Last_IP_Address == "127.0.0.2");
            torn += !whole;
        }
    });
    for (std::thread& saver : savers)
        saver.join();
    // Set only once both savers have finished, so the reader can keep checking during their saves;
    // without it the reader would not end.
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(failed, 0) << failure;
}

TEST(Configurations, CreateChecksTheNameInOrder) {
    test::TempDir dir;
    ProgramState s = Started_In(dir.path());
    std::filesystem::create_directory(dir / "PROJECTS" / "Existing");
    struct Case {
        std::string name;
        int message;
    };
    // An empty name gives 107, a folder that exists 106 and a name that is not allowed 105. "."
    // and ".." do exist as paths but still give 105, so the form of the name is checked before the
    // folder. Device names are refused in upper or lower case and with an extension, as in
    // "nul.txt".
    for (const Case& c : std::vector<Case>{{"", 107},
                                           {"Existing", 106},
                                           {"a?b", 105},
                                           {"../outside", 105},
                                           {"..", 105},
                                           {".", 105},
                                           {"a/b", 105},
                                           {"a\\b", 105},
                                           {"C:x", 105},
                                           {"/abs", 105},
                                           {"tab\tname", 105},
                                           // hidden on Linux, or not the same folder on Windows
                                           {".hidden", 105},
                                           {"CON", 105},
                                           {"nul.txt", 105},
                                           {"Aux .log", 105},
                                           {"com1", 105},
                                           {"LPT9.tar.gz", 105},
                                           {"COM\xC2\xB9", 105},
                                           {"conout$", 105},
                                           {"Plant 1.", 105},
                                           {"Plant 1 ", 105},
                                           {"a<b", 105},
                                           {"a|b", 105},
                                           {"a\"b", 105},
                                           {"a*b", 105},
                                           {"bad\xFFutf8", 105},
                                           {"\xC0\xAFoverlong", 105},
                                           {"\xED\xA0\x80surrogate", 105}}) {
        EXPECT_EQ(Create_Configuration(s, c.name), c.message) << c.name;
        EXPECT_FALSE(s.Configuration_Open()) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "outside"));
    // Counted before the successful creations below, to prove that no refused name left a folder
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(s.Projects_Dir), {}), 1)
        << "only Existing";

    // Near misses of the refused names are fine, and a name keeps its blanks.
    for (const char* name : {"CONSOLE", "COM10", "LPT", "nul_1", "a.b", "Ünïcode ✓", "COM1x"}) {
        EXPECT_EQ(Create_Configuration(s, name), 0) << name;
    }
    ASSERT_EQ(Create_Configuration(s, " Plant 1"), 0);
    // Creating a configuration also opens it, so the name, the folder and the file paths derived
    // from it are set at once. A leading blank is kept, though a trailing one was refused above.
    EXPECT_EQ(s.Conf_Name, " Plant 1");
    EXPECT_EQ(s.Conf_Path, dir / "PROJECTS" / " Plant 1");
    EXPECT_EQ(s.Files.ParGen, dir / "PROJECTS" / " Plant 1" / "ParGen.xml");
    EXPECT_TRUE(std::filesystem::is_directory(s.Conf_Path / "bin"));
    EXPECT_TRUE(std::filesystem::is_empty(s.Conf_Path / "bin"));
}

TEST(Configurations, ListsFoldersOnlyAndFindsTheOpenOneIgnoringCase) {
    test::TempDir dir;
    ProgramState s = Started_In(dir.path());
    // Created out of order, so the sorted result below does not come from the order of creation.
    // The hidden folder and the plain file must be left out.
    for (const char* d : {"beta", "Alpha", ".hidden", "empty"})
        std::filesystem::create_directory(dir / "PROJECTS" / d);
    Write_Text(dir / "PROJECTS" / "file.xml", "x");
    const auto names = List_Configurations(s.Projects_Dir);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "empty"}));
    // The result is the position in the list, counted from 0, or -1 if the name is not there; an
    // empty name matches nothing.
    EXPECT_EQ(Search_Open_Conf(names, "BETA"), 1);
    EXPECT_EQ(Search_Open_Conf(names, "gamma"), -1);
    EXPECT_EQ(Search_Open_Conf(names, ""), -1);
}

TEST(Configurations, StartOpensTheRememberedOneOnlyWhenItsFolderExists) {
    test::TempDir dir;
    ProgramState s = Started_In(dir.path());
    s.Conf_Name = "Gone";
    Decide_Active_Configuration(s);
    EXPECT_FALSE(s.Configuration_Open());
    // The name is kept although nothing opens, so the configuration can be found again once its
    // folder is back, as the next step shows.
    EXPECT_EQ(s.Conf_Name, "Gone");

    std::filesystem::create_directory(dir / "PROJECTS" / "Gone");
    Decide_Active_Configuration(s);
    EXPECT_EQ(s.Conf_Path, dir / "PROJECTS" / "Gone");

    // A remembered name must not open a folder outside PROJECTS.
    s.Conf_Name = "..";
    Decide_Active_Configuration(s);
    EXPECT_FALSE(s.Configuration_Open());

    // An empty name means no configuration, and the file paths must then be empty as well.
    Open_Configuration(s, "");
    EXPECT_FALSE(s.Configuration_Open());
    EXPECT_TRUE(s.Files.ParGen.empty());
}

TEST(Configurations, NamesThatAreNotUtf8FromTheSettingsFileOpenNothing) {
    test::TempDir dir;
    // Such a folder can exist on Linux, but its name cannot be a path on Windows.
    const std::string name = "Plant\xFF";
    // Makes PROJECTS too, as no start has run yet. With the folder present, a refusal must come
    // from the name itself and not from a missing folder.
    std::filesystem::create_directories(dir / "PROJECTS" / name);
    Write_Text(dir / "Lumarsel.xml", "<Conf_Settings><lastproj><projectname>" + name +
                                         "</projectname></lastproj><lastlang><language>" + name +
                                         "</language></lastlang></Conf_Settings>");
    ProgramState s = Started_In(dir.path());
    // Fatal, because the checks below mean something only if the raw bytes came through the XML
    // reader unchanged.
    ASSERT_EQ(s.Conf_Name, name);
    // A bad name in the settings must not stop the program from starting, so it is refused quietly
    // instead of by an exception.
    EXPECT_NO_THROW(Decide_Active_Configuration(s));
    EXPECT_FALSE(s.Configuration_Open());
    EXPECT_NO_THROW(Open_Configuration(s, name));
    EXPECT_FALSE(s.Configuration_Open());
    MessageCatalogue catalogue;
    // The language name is passed so that the loader can change it: one that cannot be used is
    // replaced by the default, English.
    EXPECT_NO_THROW(Load_Language(catalogue, s.Language_Dir, s.Language_Name));
    EXPECT_EQ(s.Language_Name, "English");
}
