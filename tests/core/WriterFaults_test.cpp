// Every writer of the program under faults: each call to the system that a
// write makes is failed in turn, the disk fills in the middle of a write, and
// the target is one that must not be replaced. Whatever happens, the files on
// disk stay byte for byte as they were and the caller hears why.
#include "canopen_maps/MapTables.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "dali/DaliAccess.h"
#include "description_files/Dcf.h"
#include "description_files/Eds.h"
#include "general_parameters/ParGen.h"
#include "images/History.h"
#include "images/ImageCompiler.h"
#include "images/ImagePair.h"
#include "localisation/ShippedLanguages.h"
#include "shell/Settings.h"
#include "spreadsheet/TableCsv.h"
#include "support/Files.h"
#include "support/FullConfiguration.h"
#include "support/TempDir.h"
#include "update/JobFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace lumarsel {
namespace {

using test::Write_Text;

// The files an export writes into its folder.
std::vector<std::string> Csv_Names() {
    std::vector<std::string> names;
    for (const TableDesc* table : {&SDO_Server_Table, &SDO_Client_Table, &PDO_Table}) {
        for (int page = 0; page < 2; ++page)
            names.push_back(Page_Csv_Name(*table, page));
    }
    names.push_back(DALI_Csv_Name);
    return names;
}

// The files of a workspace whose open configuration holds an older version
// of every file, and the old targets of the writers that have no source;
// made once, since the program's writers flush every file to the disk.
const test::TempDir& Old_Files() {
    static const test::TempDir dir;
    static const bool made = [] {
        ProgramState state;
        state.Exe_Dir = dir.path();
        Read_Settings(state);
        state.Conf_Path = state.Projects_Dir / "Conf";
        fs::create_directories(state.Conf_Path / "bin");
        state.Set_Files();
        Write_ParGen(state.Files.ParGen, Editor_Defaults());
        test::Write_Full_Configuration(state.Files, {2, 2, 2, 2, 2, 2});
        Write_Text(Settings_File(state), "old settings");
        Write_Text(state.Files.Bank1, "old bank1");
        Write_Text(state.Files.Bank2, "old bank2");
        Write_Text(dir / "Device.eds", "old EDS");
        fs::create_directory(dir / "CSV");
        for (const std::string& name : Csv_Names())
            Write_Text(dir / "CSV" / name, "old csv");
        // A spreadsheet's page of SDO server rows to import.
        fs::create_directory(dir / "CSV_In");
        Write_Text(dir / "CSV_In" / Page_Csv_Name(SDO_Server_Table, 0),
                   Page_Csv(SDO_Server_Table, 0, test::Rows(3, test::SDO_Server_Row),
                            Built_In_Catalogue()));
        Write_Text(Job_File_Path(state.Exe_Dir), "old job");
        for (const char* flag : {"English.bmp", "German.bmp", "DefaultFlag.bmp"})
            Write_Text(state.Language_Dir / flag, "old flag");
        return true;
    }();
    (void)made;
    return dir;
}

// A copy of the old files, with the program state over it.
struct Workspace {
    test::TempDir Dir;
    ProgramState State;
    ConfigurationFiles& Files = State.Files;
    fs::path EDS = Dir / "Device.eds";

    Workspace() {
        // Entry by entry: copying a folder onto one that exists fails on Windows.
        for (const fs::directory_entry& entry : fs::directory_iterator(Old_Files().path()))
            fs::copy(entry.path(), Dir.path() / entry.path().filename(),
                     fs::copy_options::recursive);
        State.Exe_Dir = Dir.path();
        Read_Settings(State);
        State.Conf_Name = "Conf";
        State.Conf_Path = State.Projects_Dir / "Conf";
        State.Set_Files();
    }
};

// What a writer's caller learns: nullopt when the write went through.
using Outcome = std::optional<std::string>;

Outcome Caught(const std::function<void()>& write) {
    try {
        write();
    } catch (const Error& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

TablePages Three_Rows(const std::function<std::vector<std::string>(size_t)>& row) {
    return {test::Rows(3, row), test::Rows(3, row)};
}

std::vector<fs::path> Exported_Csv(const Workspace& w) {
    std::vector<fs::path> files;
    for (const std::string& name : Csv_Names())
        files.push_back(w.Dir / "CSV" / name);
    return files;
}

struct Writer {
    const char* Name;
    std::function<Outcome(Workspace&)> Write;
    std::function<std::vector<fs::path>(const Workspace&)> Targets;
};

const Writer Writers[] = {
    {"settings",
     [](Workspace& w) {
         w.State.Last_IP_Address = "127.0.0.1";
         return Caught([&] { Save_Setting(w.State); });
     },
     [](const Workspace& w) { return std::vector<fs::path>{Settings_File(w.State)}; }},
    {"ParGen.xml",
     [](Workspace& w) {
         Par_Gen record = Editor_Defaults();
         record[ParGenKey::MTCPs_IP1] = "10";
         return Caught([&] { Write_ParGen(w.Files.ParGen, record); });
     },
     [](const Workspace& w) { return std::vector<fs::path>{w.Files.ParGen}; }},
    {"DALI_Access.xml",
     [](Workspace& w) { return Caught([&] { Write_DALI_Access(w.Files.DALI_Access, {}); }); },
     [](const Workspace& w) { return std::vector<fs::path>{w.Files.DALI_Access}; }},
    {"SDO_Server_CANopen.xml",
     [](Workspace& w) {
         return Caught([&] {
             Write_Table_File(SDO_Server_Table, w.Files.SDO_Server_CANopen,
                              Three_Rows(test::SDO_Server_Row));
         });
     },
     [](const Workspace& w) { return std::vector<fs::path>{w.Files.SDO_Server_CANopen}; }},
    {"SDO_Client_CANopen.xml",
     [](Workspace& w) {
         return Caught([&] {
             Write_Table_File(SDO_Client_Table, w.Files.SDO_Client_CANopen,
                              Three_Rows([](size_t i) { return test::SDO_Client_Row(i, true); }));
         });
     },
     [](const Workspace& w) { return std::vector<fs::path>{w.Files.SDO_Client_CANopen}; }},
    {"PDO_CANopen.xml",
     [](Workspace& w) {
         return Caught([&] {
             Write_Table_File(PDO_Table, w.Files.PDO_CANopen,
                              Three_Rows([](size_t i) { return test::PDO_Row(i, false); }));
         });
     },
     [](const Workspace& w) { return std::vector<fs::path>{w.Files.PDO_CANopen}; }},
    {"images", [](Workspace& w) { return Caught([&] { Build_Images(w.Files); }); },
     [](const Workspace& w) {
         return std::vector<fs::path>{w.Files.Bank1, w.Files.Bank2,
                                      w.Files.Bin_Dir / Image_Sums_Name,
                                      History_File(w.Files.Folder)};
     }},
    {"EDS", [](Workspace& w) { return Caught([&] { Write_EDS_File(w.Files, w.EDS, {}); }); },
     [](const Workspace& w) { return std::vector<fs::path>{w.EDS}; }},
    {"DCF", [](Workspace& w) { return Caught([&] { Write_DCF_File(w.Files, w.EDS, {}); }); },
     [](const Workspace& w) { return std::vector<fs::path>{w.EDS}; }},
    {"CSV export",
     [](Workspace& w) {
         return Caught(
             [&] { Export_Configuration_Csv(w.Files, w.Dir / "CSV", Built_In_Catalogue()); });
     },
     Exported_Csv},
    {"CSV import",
     [](Workspace& w) {
         return Caught(
             [&] { Import_Configuration_Csv(w.Files, w.Dir / "CSV_In", Built_In_Catalogue()); });
     },
     [](const Workspace& w) { return std::vector<fs::path>{w.Files.SDO_Server_CANopen}; }},
    {"job file",
     [](Workspace& w) {
         Update_Job job;
         job.IP_Address = "127.0.0.1";
         job.Firmware = w.State.Master_Dir / "Sim40718.sim";
         job.Bank1 = w.Files.Bank1;
         job.Bank2 = w.Files.Bank2;
         return Caught([&] { Compile_XML_Parameter_New_Boot(job, w.State.Exe_Dir); });
     },
     [](const Workspace& w) { return std::vector<fs::path>{Job_File_Path(w.State.Exe_Dir)}; }},
    // The install has no error to pass on: the built-in English serves
    // instead, and the folder must not be left with a part of the files.
    {"shipped languages",
     [](Workspace& w) {
         return Install_Shipped_Languages(w.State.Language_Dir) ? Outcome()
                                                                : Outcome("not installed");
     },
     [](const Workspace& w) {
         std::vector<fs::path> targets;
         for (const char* name :
              {"English.lng", "German.lng", "English.bmp", "German.bmp", "DefaultFlag.bmp"})
             targets.push_back(w.State.Language_Dir / name);
         return targets;
     }},
};

using test::Snapshot;
using test::Snapshot_Of;

// The names that were added, removed or changed since `before`.
std::vector<std::string> Changes(const Snapshot& before, const fs::path& root) {
    const Snapshot after = Snapshot_Of(root);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : after) {
        const auto old = before.find(name);
        if (old == before.end() || old->second != bytes) names.push_back(name.string());
    }
    for (const auto& [name, bytes] : before) {
        if (after.count(name) == 0) names.push_back(name.string() + " (removed)");
    }
    return names;
}

std::string Reason(int error) {
    return std::generic_category().message(error);
}

// Installs a hook on the file calls for the scope.
class Step_Hook {
public:
    explicit Step_Hook(File_Step_Hook hook) : previous_(Set_File_Step_Hook(std::move(hook))) {}
    ~Step_Hook() { Set_File_Step_Hook(std::move(previous_)); }
    Step_Hook(const Step_Hook&) = delete;
    Step_Hook& operator=(const Step_Hook&) = delete;

private:
    File_Step_Hook previous_;
};

// The failure each call is given: what the system would say there.
int Error_For(File_Step step) {
    switch (step) {
    case File_Step::Open_Read:
        return EACCES; // no permission
    case File_Step::Read:
        return EIO;
    case File_Step::Create_Temporary:
        return EROFS; // a read-only folder or disk
    case File_Step::Write:
        return ENOSPC; // the disk is full
    case File_Step::Sync_File:
        return EIO;
    case File_Step::Close:
        return ENOSPC; // a network file system may find the disk full only at close
    case File_Step::Keep_Old:
        return EMLINK;
    case File_Step::Rename:
        return EACCES; // the rename refused
    case File_Step::Restore:
    case File_Step::Sync_Folder:
        break;
    }
    return EIO;
}

// The calls a clean write makes, in order; a flush of the folder comes after
// the files are in place and its failure is ignored, so it is no stage.
std::vector<File_Step> Stages_Of(const Writer& writer) {
    Workspace w;
    std::vector<File_Step> stages;
    Step_Hook hook([&](File_Step step, const fs::path&) {
        if (step != File_Step::Sync_Folder) stages.push_back(step);
        return 0;
    });
    EXPECT_EQ(writer.Write(w), std::nullopt);
    return stages;
}

bool Names_One_Of(const std::string& text, const std::vector<fs::path>& files) {
    for (const fs::path& file : files) {
        if (text.find(Path_Text(file) + ": ") != std::string::npos) return true;
    }
    return false;
}

TEST(WriterFaults, A_Clean_Write_Replaces_Every_Target_And_Leaves_Nothing_Else) {
    for (const Writer& writer : Writers) {
        SCOPED_TRACE(writer.Name);
        Workspace w;
        const Snapshot before = Snapshot_Of(w.Dir.path());
        ASSERT_EQ(writer.Write(w), std::nullopt);
        std::vector<std::string> targets;
        for (const fs::path& target : writer.Targets(w))
            targets.push_back(fs::relative(target, w.Dir.path()).string());
        std::sort(targets.begin(), targets.end());
        EXPECT_EQ(Changes(before, w.Dir.path()), targets);
    }
}

TEST(WriterFaults, A_Failure_At_Any_Stage_Keeps_Every_File_And_Reaches_The_Caller) {
    for (const Writer& writer : Writers) {
        const std::vector<File_Step> stages = Stages_Of(writer);
        ASSERT_GE(stages.size(), 5u) << writer.Name;
        for (size_t failing = 0; failing < stages.size(); ++failing) {
            const File_Step step = stages[failing];
            SCOPED_TRACE(std::string(writer.Name) + ", call " + std::to_string(failing) +
                         ", step " + std::to_string(static_cast<int>(step)));
            Workspace w;
            const Snapshot before = Snapshot_Of(w.Dir.path());
            std::vector<fs::path> files_named;
            size_t call = 0;
            Outcome outcome;
            {
                Step_Hook hook([&](File_Step s, const fs::path& path) {
                    if (s == File_Step::Sync_Folder) return 0;
                    files_named.push_back(path);
                    return call++ == failing ? Error_For(step) : 0;
                });
                outcome = writer.Write(w);
            }
            EXPECT_EQ(Changes(before, w.Dir.path()), std::vector<std::string>{});
            ASSERT_TRUE(outcome.has_value());
            if (writer.Name == std::string("shipped languages")) continue;
            const bool reading = step == File_Step::Open_Read || step == File_Step::Read;
            const std::string expected_start = reading ? "Cannot read file " : "Cannot write file ";
            EXPECT_EQ(outcome->rfind(expected_start, 0), 0u) << *outcome;
            EXPECT_TRUE(Names_One_Of(*outcome, reading ? std::vector<fs::path>{files_named.back()}
                                                       : writer.Targets(w)))
                << *outcome;
            const std::string reason = ": " + Reason(Error_For(step));
            EXPECT_EQ(outcome->substr(outcome->size() - std::min(outcome->size(), reason.size())),
                      reason);
        }
    }
}

#ifndef _WIN32
// Files may grow only to `limit` bytes for the scope: a write that crosses
// it writes what fits and the next one fails, as on a full disk.
class File_Size_Limit {
public:
    explicit File_Size_Limit(rlim_t limit) {
        previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit lowered = previous_;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~File_Size_Limit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_signal_);
    }
    File_Size_Limit(const File_Size_Limit&) = delete;
    File_Size_Limit& operator=(const File_Size_Limit&) = delete;

private:
    rlimit previous_{};
    void (*previous_signal_)(int) = nullptr;
};

TEST(WriterFaults, A_Disk_That_Fills_In_The_Middle_Of_A_Write_Keeps_Every_File) {
    for (const Writer& writer : Writers) {
        SCOPED_TRACE(writer.Name);
        Workspace w;
        const Snapshot before = Snapshot_Of(w.Dir.path());
        Outcome outcome;
        {
            File_Size_Limit full(40); // every file the program writes is longer
            outcome = writer.Write(w);
        }
        EXPECT_EQ(Changes(before, w.Dir.path()), std::vector<std::string>{});
        ASSERT_TRUE(outcome.has_value());
        if (writer.Name == std::string("shipped languages")) continue;
        EXPECT_TRUE(Names_One_Of(*outcome, writer.Targets(w))) << *outcome;
        EXPECT_NE(outcome->find(Reason(EFBIG)), std::string::npos) << *outcome;
    }
}

#endif

TEST(WriterFaults, A_Target_That_Must_Not_Be_Replaced_Stops_The_Whole_Write) {
    // The last target of each writer is spoiled; the earlier ones of a
    // writer of several files must keep their old bytes too.
    const std::pair<const char*, std::function<void(const fs::path&)>> spoils[] = {
        {"read-only file",
         [](const fs::path& target) {
             if (!fs::exists(target)) Write_Text(target, "old");
             fs::permissions(target, fs::perms::owner_read | fs::perms::group_read);
         }},
        {"folder in its place",
         [](const fs::path& target) {
             fs::remove(target);
             fs::create_directory(target);
         }},
    };
    for (const Writer& writer : Writers) {
        for (const auto& [spoil_name, spoil] : spoils) {
            SCOPED_TRACE(std::string(writer.Name) + ", " + spoil_name);
            Workspace w;
            const fs::path target = writer.Targets(w).back();
            spoil(target);
            const Snapshot before = Snapshot_Of(w.Dir.path());
            const Outcome outcome = writer.Write(w);
            EXPECT_EQ(Changes(before, w.Dir.path()), std::vector<std::string>{});
            ASSERT_TRUE(outcome.has_value());
            if (writer.Name == std::string("shipped languages")) continue;
            EXPECT_TRUE(Names_One_Of(*outcome, {target})) << *outcome;
        }
    }
}

} // namespace
} // namespace lumarsel
