// The configuration a device's images come from, rebuilt from them: its
// compile gives the same images byte for byte, and with the configuration
// itself to take from, diff finds nothing.
#include "analysis/ConfigDiff.h"
#include "general_parameters/ParGen.h"
#include "images/ImageCompiler.h"
#include "images/ImageRebuild.h"
#include "support/Configuration.h"
#include "support/Files.h"
#include "support/FullConfiguration.h"
#include "support/RandomConfiguration.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace lumarsel {
namespace {

namespace fs = std::filesystem;
using test::Configuration;
using test::Read_Text;
using test::Write_Text;

const fs::path Fixtures = fs::path(LUMARSEL_FIXTURES);

std::string Par_Gen_Xml(const std::string& children) {
    return "<Par_Gen>" + children + "</Par_Gen>";
}

// Rebuilds the configuration of `images` into a new folder, with `like`.
std::unique_ptr<Configuration> Rebuilt(const Images& images,
                                       const std::optional<ConfigurationFiles>& like) {
    auto rebuilt = std::make_unique<Configuration>();
    Write_Rebuilt_Configuration(images, like, rebuilt->Dir.path());
    return rebuilt;
}

void Expect_Round_Trip(const Configuration& golden, const std::string& name) {
    SCOPED_TRACE(name);
    const Images images = Compile_Images(golden.Files);
    const auto alone = Rebuilt(images, std::nullopt);
    const Images again = Compile_Images(alone->Files);
    EXPECT_TRUE(again.Bank1 == images.Bank1) << Image_Differences(images, again).front();
    EXPECT_TRUE(again.Bank2 == images.Bank2) << Image_Differences(images, again).front();
    const auto like = Rebuilt(images, golden.Files);
    const Images like_again = Compile_Images(like->Files);
    EXPECT_TRUE(like_again.Bank1 == images.Bank1 && like_again.Bank2 == images.Bank2);
    const std::vector<std::string> differences =
        Configuration_Differences(like->Files, golden.Files);
    EXPECT_TRUE(differences.empty()) << differences.front();
}

using Maker = std::function<void(Configuration&)>;

void Copy_Fixture(Configuration& conf, const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), conf.Dir.path() / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
}

TEST(ImageRebuild, Fixtures_Compile_Again_To_Their_Images_And_Diff_Finds_Nothing) {
    const std::pair<const char*, Maker> cases[] = {
        {"no files at all", [](Configuration&) {}},
        {"an empty ParGen.xml", [](Configuration& c) { Write_Text(c.Files.ParGen, "<Par_Gen/>"); }},
        {"settings the editor would refuse",
         [](Configuration& c) {
             Write_Text(c.Files.ParGen,
                        Par_Gen_Xml("<MTCPs_IP1>300</MTCPs_IP1><MTCPs_EN_GAT>1</MTCPs_EN_GAT>"
                                    "<MTCPs_GAT1>10</MTCPs_GAT1><MTCPs_GAT4>254</MTCPs_GAT4>"
                                    "<CANopen_BAUDRATE>-1</CANopen_BAUDRATE>"
                                    "<CANopen_Delay>255</CANopen_Delay>"
                                    "<CANopen_Delay_2>x</CANopen_Delay_2>"
                                    "<CANopen_SDO_TimeOut>-5</CANopen_SDO_TimeOut>"
                                    "<DALI_CONSOLE_PORT>70000</DALI_CONSOLE_PORT>"
                                    "<DALI_DISABLE_SCAN>1</DALI_DISABLE_SCAN>"
                                    "<CANopen_Network_Start>1</CANopen_Network_Start>"));
         }},
        {"a gateway typed but switched off",
         [](Configuration& c) {
             Par_Gen record = Editor_Defaults();
             record[ParGenKey::MTCPs_GAT1] = "10";
             record[ParGenKey::CANopen_Delay] = "0x10";
             Write_ParGen(c.Files.ParGen, record);
         }},
        {"the EDS fixture's SDO server table",
         [](Configuration& c) {
             fs::copy_file(Fixtures / "eds" / "edges" / "SDO_Server_CANopen.xml",
                           c.Files.SDO_Server_CANopen);
         }},
        {"the lamps fixture",
         [](Configuration& c) { Copy_Fixture(c, Fixtures / "node" / "lamps"); }},
        {"every page full",
         [](Configuration& c) { test::Write_Full_Configuration(c.Files, test::Editor_Rows); }},
    };
    for (const auto& [name, make] : cases) {
        Configuration golden;
        make(golden);
        Expect_Round_Trip(golden, name);
    }
}

TEST(ImageRebuild, Seeded_Random_Configurations_Compile_Again_To_Their_Images) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        Configuration golden;
        test::Write_Random_Configuration(golden.Files, seed, seed % 4 == 0);
        Par_Gen record = Editor_Defaults();
        record[ParGenKey::CANopen_IDDev] = std::to_string(seed);
        record[ParGenKey::MTCPs_IP4] = "0x" + std::to_string(seed);
        if (seed % 2) Write_ParGen(golden.Files.ParGen, record);
        Expect_Round_Trip(golden, "seed " + std::to_string(seed));
    }
}

// What the images do not carry comes from the configuration named, kept as
// it is written there; what differs is the device's.
TEST(ImageRebuild, The_Like_Configuration_Gives_Mnemonics_And_Texts_Where_The_Device_Agrees) {
    Configuration device, like;
    TablePages rows = {test::Rows(3, test::SDO_Server_Row), {}};
    Write_Table_File(SDO_Server_Table, device.Files.SDO_Server_CANopen, rows);
    Par_Gen record = Editor_Defaults();
    record[ParGenKey::CANopen_IDDev] = "0x0C";
    Write_ParGen(device.Files.ParGen, record);
    // The configuration taken from: another node ID, row 2 deleted, other
    // mnemonics, and a decimal index.
    record[ParGenKey::CANopen_IDDev] = "11";
    Write_ParGen(like.Files.ParGen, record);
    TablePages like_rows = rows;
    like_rows[0].erase(like_rows[0].begin() + 1);
    like_rows[0][0][7] = "Hall lamp";
    like_rows[0][1][0] = "8194";
    like_rows[0][1][7] = "Stairs";
    Write_Table_File(SDO_Server_Table, like.Files.SDO_Server_CANopen, like_rows);

    const auto rebuilt = Rebuilt(Compile_Images(device.Files), like.Files);
    EXPECT_EQ(Read_ParGen(rebuilt->Files.ParGen)[ParGenKey::CANopen_IDDev], "12");
    const TablePages back = Read_Table_Rows(SDO_Server_Table, rebuilt->Files.SDO_Server_CANopen);
    ASSERT_EQ(back[0].size(), 3u);
    EXPECT_EQ(back[0][0], like_rows[0][0]) << "the whole row, as written there";
    EXPECT_EQ(back[0][1][0], "0x2001") << "a row only the device has, as the compiler reads it";
    EXPECT_EQ(back[0][1][7], "");
    EXPECT_EQ(back[0][2], like_rows[0][1]);
    const std::vector<std::string> expected = {
        "ParGen.xml, CANopen_IDDev: \"12\" -> \"11\"",
        "SDO_Server_CANopen.xml, SDO_Read row 2 (Index 0x2001, SubIndex 1): deleted"};
    EXPECT_EQ(Configuration_Differences(rebuilt->Files, like.Files), expected);
}

} // namespace
} // namespace lumarsel
