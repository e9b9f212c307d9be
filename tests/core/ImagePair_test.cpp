// The two images of one compile, and a pair that an interrupted compile
// mixed: the update, dump and diff refuse it and say to compile again.
#include "common/Errors.h"
#include "common/FileIo.h"
#include "images/Bank2.h"
#include "images/ImageCompiler.h"
#include "images/ImagePair.h"
#include "support/Cli.h"
#include "support/Configuration.h"
#include "support/FullConfiguration.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace lumarsel {
namespace {

using test::Configuration;
using test::Read_Text;
using test::Write_Text;

std::string Fault_Of(const fs::path& bin) {
    try {
        Check_Image_Pair(bin);
    } catch (const Error& error) {
        return error.what();
    }
    return {};
}

// Two configurations' images side by side in one bin folder.
struct Two_Compiles {
    Configuration Old{"<Par_Gen/>"}, New{"<Par_Gen/>"};
    Two_Compiles() {
        test::Write_Full_Configuration(Old.Files, {1, 1, 1, 1, 1, 1});
        test::Write_Full_Configuration(New.Files, {2, 3, 1, 2, 4, 2});
        Build_Images(Old.Files);
        Build_Images(New.Files);
    }
};

TEST(Image_Pair, The_Images_Of_One_Compile_Belong_Together) {
    Two_Compiles c;
    EXPECT_EQ(Fault_Of(c.New.Files.Bin_Dir), "");
    // Images from before the sums file existed are tied by bank1's counts.
    fs::remove(c.New.Files.Bin_Dir / Image_Sums_Name);
    EXPECT_EQ(Fault_Of(c.New.Files.Bin_Dir), "");
}

TEST(Image_Pair, Images_Of_Two_Compiles_Do_Not) {
    const struct {
        const char* name;
        std::function<void(Two_Compiles&)> mix;
        const char* reason;
    } cases[] = {
        {"bank2 of another compile",
         [](Two_Compiles& c) { Write_Text(c.New.Files.Bank2, Read_Text(c.Old.Files.Bank2)); },
         "bank1.bin counts 2 records in table 1, bank2.bin holds 1"},
        {"the same counts, other values, without the sums",
         [](Two_Compiles& c) {
             std::string bank2 = Read_Text(c.New.Files.Bank2);
             bank2[4] ^= 1; // an index of the first record
             Write_Text(c.New.Files.Bank2, bank2);
             Write_Text(c.New.Files.Bin_Dir / Image_Sums_Name,
                        Read_Text(c.Old.Files.Bin_Dir / Image_Sums_Name));
         },
         "their CRC-32 are not the ones images.crc holds"},
        {"a short bank2", [](Two_Compiles& c) { Write_Text(c.New.Files.Bank2, "x"); },
         "bank2.bin is 1 bytes long, not 57510"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Two_Compiles compiles;
        c.mix(compiles);
        const fs::path bin = compiles.New.Files.Bin_Dir;
        EXPECT_EQ(Fault_Of(bin), Path_Text(bin) +
                                     ": bank1.bin and bank2.bin do not belong to one compile (" +
                                     c.reason + "); compile the configuration again.");
    }
}

#ifndef _WIN32
// A compile killed between its renames leaves images that do not go
// together, and dump and diff say so (exit 3, exit 1) instead of passing them.
TEST(Image_Pair, A_Compile_Killed_Between_Its_Renames_Is_Seen) {
    for (const char* last : {"bank1.bin", "bank2.bin"}) {
        SCOPED_TRACE(std::string("killed after renaming ") + last);
        Two_Compiles c;
        test::Write_Full_Configuration(c.Old.Files, {2, 3, 1, 2, 4, 2}); // the new rows
        const pid_t child = fork();
        if (child == 0) {
            bool renamed = false;
            Set_File_Step_Hook([&](File_Step step, const fs::path& path) {
                if (renamed) _exit(9);
                renamed = step == File_Step::Rename && path.filename() == last;
                return 0;
            });
            Build_Images(c.Old.Files);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
        const fs::path bin = c.Old.Files.Bin_Dir;
        EXPECT_NE(Fault_Of(bin).find("compile the configuration again"), std::string::npos);

        const test::Result dump = test::Run_Cli({"dump", Path_Text(bin / "bank1.bin")});
        EXPECT_EQ(dump.Exit_Code, 3);
        EXPECT_NE(dump.Out.find("compile the configuration again"), std::string::npos) << dump.Out;
        const test::Result diff =
            test::Run_Cli({"diff", Path_Text(bin / "bank1.bin"), Path_Text(c.New.Files.Bank1)});
        EXPECT_EQ(diff.Exit_Code, 1);
        EXPECT_NE(diff.Err.find("compile the configuration again"), std::string::npos) << diff.Err;
    }
}
#endif

} // namespace
} // namespace lumarsel
