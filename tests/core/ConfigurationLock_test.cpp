// One configuration, many writers: the lock every writer and every compile
// of a configuration takes, within this process and across programs.
#include "common/ConfigurationLock.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "images/ImageCompiler.h"
#include "localisation/MessageCatalogue.h"
#include "spreadsheet/TableCsv.h"
#include "support/Cli.h"
#include "support/Configuration.h"
#include "support/FullConfiguration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <thread>

namespace lumarsel {
namespace {

using namespace std::chrono_literals;
using test::Configuration;
using test::Read_Text;
using test::TempDir;

// What a thread got from `action`: nothing, or the error it threw.
std::optional<std::string> Error_Of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

std::optional<std::string> In_Other_Thread(const std::function<void()>& action) {
    return std::async(std::launch::async, [&] { return Error_Of(action); }).get();
}

TEST(Configuration_Lock, Readers_Share_A_Writer_Is_Alone) {
    Configuration conf;
    const fs::path folder = conf.Dir.path();
    const auto take = [&](Lock_Kind kind) {
        return [&folder, kind] { Configuration_Lock lock(folder, kind, 50ms); };
    };
    {
        const Configuration_Lock reading(folder, Lock_Kind::Shared);
        EXPECT_EQ(In_Other_Thread(take(Lock_Kind::Shared)), std::nullopt);
        const std::optional<std::string> refused = In_Other_Thread(take(Lock_Kind::Exclusive));
        ASSERT_TRUE(refused);
        EXPECT_EQ(*refused, "Another program is working on the configuration \"" +
                                Path_Text(folder.filename()) +
                                "\" (saving, compiling or updating a device): nothing was done. "
                                "Try again when it has finished.");
    }
    {
        const Configuration_Lock writing(folder, Lock_Kind::Exclusive);
        EXPECT_TRUE(In_Other_Thread(take(Lock_Kind::Shared)));
        EXPECT_TRUE(In_Other_Thread(take(Lock_Kind::Exclusive)));
        // The thread that holds it takes it again within one operation.
        EXPECT_EQ(Error_Of(take(Lock_Kind::Exclusive)), std::nullopt);
        EXPECT_EQ(Error_Of(take(Lock_Kind::Shared)), std::nullopt);
    }
    EXPECT_EQ(In_Other_Thread(take(Lock_Kind::Exclusive)), std::nullopt);
}

// A writer that comes while another writes waits, and goes ahead once the
// other has finished within the wait.
TEST(Configuration_Lock, A_Second_Writer_Waits_For_The_First) {
    Configuration conf;
    std::promise<void> held;
    std::thread first([&] {
        const Configuration_Lock lock(conf.Dir.path(), Lock_Kind::Exclusive);
        held.set_value();
        std::this_thread::sleep_for(100ms);
    });
    held.get_future().wait();
    EXPECT_EQ(Error_Of([&] { Configuration_Lock(conf.Dir.path(), Lock_Kind::Exclusive); }),
              std::nullopt);
    first.join();
}

// Another program (here: this one) holds the configuration: lumarsel-cli
// gives up after its wait and writes nothing.
TEST(Configuration_Lock, Another_Program_Waits_And_Then_Writes_Nothing) {
    Configuration conf;
    const Configuration_Lock lock(conf.Dir.path(), Lock_Kind::Exclusive);
    const test::Result result = test::Run_Cli({"compile", conf.Path()});
    EXPECT_EQ(result.Exit_Code, 1);
    EXPECT_NE(result.Err.find("Another program is working on the configuration"), std::string::npos)
        << result.Err;
    EXPECT_FALSE(fs::exists(conf.Files.Bank1));
}

// The table files of a configuration, or its images.
using Contents = std::map<std::string, std::string>;

Contents Tables_Of(const ConfigurationFiles& files) {
    Contents contents;
    for (const fs::path* path : {&files.SDO_Server_CANopen, &files.SDO_Client_CANopen,
                                 &files.PDO_CANopen, &files.DALI_Access})
        contents[Path_Text(path->filename())] = Read_Text(*path);
    return contents;
}

Contents Images_Of(const ConfigurationFiles& files) {
    return {{"bank1.bin", Read_Text(files.Bank1)}, {"bank2.bin", Read_Text(files.Bank2)}};
}

// A memory file system where there is one, as a thousand rounds of writes
// flushed to a disk take a minute.
fs::path Quick_Folder() {
    std::error_code ec;
    return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

// A configuration and the CSV files of two others, with the tables and the
// images each import gives it.
struct Rival_Imports {
    Configuration Target{"<Par_Gen/>", Quick_Folder()};
    TempDir Csv[2];
    Contents Tables[2];
    Contents Images[2];

    Rival_Imports() {
        const test::Section_Rows rows[2] = {{3, 2, 1, 2, 3, 1}, {1, 4, 2, 1, 2, 5}};
        for (size_t i = 0; i < 2; ++i) {
            Configuration other{"<Par_Gen/>"};
            test::Write_Full_Configuration(other.Files, rows[i]);
            Export_Configuration_Csv(other.Files, Csv[i].path(), Built_In_Catalogue());
            Import_Configuration_Csv(Target.Files, Csv[i].path(), Built_In_Catalogue());
            Build_Images(Target.Files);
            Tables[i] = Tables_Of(Target.Files);
            Images[i] = Images_Of(Target.Files);
        }
    }
    bool One_Import(const Contents& tables) const {
        return tables == Tables[0] || tables == Tables[1];
    }
    bool One_Compile(const Contents& images) const {
        return images == Images[0] || images == Images[1];
    }
};

// The reproduction of two imports and a compile that mixed a configuration:
// the first import is held at its first rename while a second import and a
// compile start. Every round ends with the tables of one import, and images
// compiled from the tables of one import (the compile may come between the
// two imports).
TEST(Configuration_Lock, Imports_And_A_Compile_Never_Mix_A_Configuration) {
    Rival_Imports rivals;
    const ConfigurationFiles& files = rivals.Target.Files;
    std::atomic<std::thread::id> held_thread;
    std::promise<void>* held = nullptr;
    const File_Step_Hook previous = Set_File_Step_Hook([&](File_Step step, const fs::path&) {
        if (step == File_Step::Rename && std::this_thread::get_id() == held_thread.load()) {
            held_thread = std::thread::id();
            held->set_value();
            std::this_thread::sleep_for(1ms); // the others start meanwhile
        }
        return 0;
    });
    size_t mixed_tables = 0, mixed_images = 0, refused = 0;
    for (int round = 0; round < 1000; ++round) {
        const size_t first = static_cast<size_t>(round % 2);
        std::promise<void> at_rename;
        held = &at_rename;
        std::thread importer([&] {
            held_thread = std::this_thread::get_id();
            Import_Configuration_Csv(files, rivals.Csv[first].path(), Built_In_Catalogue());
        });
        at_rename.get_future().wait();
        auto second = std::async(std::launch::async, [&] {
            return Error_Of([&] {
                Import_Configuration_Csv(files, rivals.Csv[1 - first].path(), Built_In_Catalogue());
            });
        });
        auto compile =
            std::async(std::launch::async, [&] { return Error_Of([&] { Build_Images(files); }); });
        importer.join();
        refused += second.get().has_value() + compile.get().has_value();
        mixed_tables += !rivals.One_Import(Tables_Of(files));
        mixed_images += !rivals.One_Compile(Images_Of(files));
    }
    Set_File_Step_Hook(previous);
    EXPECT_EQ(mixed_tables, 0u);
    EXPECT_EQ(mixed_images, 0u);
    EXPECT_EQ(refused, 0u) << "the wait covers a held import";
}

} // namespace
} // namespace lumarsel
