// The configuration read once: typed cells that agree with the integer-text
// rule, and the parts read in a reader's order up to the first failure.
#include "configuration/Configuration.h"

#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/IntegerText.h"
#include "configuration/TableFiles.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumarsel {
namespace {

// The message a reading gives, "" when it gives none.
template <typename Read> std::string Failure_Of(Read read) {
    try {
        read();
    } catch (const Error& error) {
        return error.what();
    }
    return "";
}

TEST(Configuration, A_Cell_Read_From_A_File_Holds_What_The_Integer_Text_Rule_Reads) {
    // Decimal and hexadecimal texts at and beyond both widths, blanks, signs
    // and texts that are no number.
    const std::vector<std::string> texts = {"0",
                                            "7",
                                            "  12",
                                            "+7",
                                            "-1",
                                            "00012",
                                            "2147483647",
                                            "2147483648",
                                            "-2147483648",
                                            "-2147483649",
                                            "4294967296",
                                            "0xFFFFFFFF",
                                            "$ffffffff",
                                            "0x80000000",
                                            "X7fffffff",
                                            "0x1FFFFFFFF",
                                            "-0x10",
                                            "1e3",
                                            "12 ",
                                            "",
                                            "abc",
                                            "0x",
                                            "$",
                                            "99999999999999999999",
                                            "0x7FFFFFFFFFFFFFFF",
                                            "9223372036854775808"};
    const PageDesc& page = PDO_Table.Pages[0];
    TablePages pages;
    for (const std::string& text : texts) {
        std::vector<std::string> row(page.Cell_Count(), "1");
        row[page.Cell(Column::COB_ID)] = text;
        row[page.Cell(Column::Mnemonic)] = text;
        pages[0].push_back(row);
    }
    test::TempDir dir;
    const fs::path file = dir / "PDO_CANopen.xml";
    Write_Table_File(PDO_Table, file, pages);
    const Table_Data data = Read_Table_Data(PDO_Table, file);
    // The rows of texts an editor holds are read alike.
    const Table_Data edited(PDO_Table, pages);
    ASSERT_EQ(data[0].size(), texts.size());
    for (size_t r = 0; r < texts.size(); ++r) {
        SCOPED_TRACE("\"" + texts[r] + "\"");
        for (const Table_Data* read : {&data, &edited}) {
            const Table_Cell& number = (*read)[0][r][Column::COB_ID];
            EXPECT_EQ(number.Text, texts[r]);
            EXPECT_EQ(number.Int32, Parse_Int32(texts[r]));
            EXPECT_EQ(number.Int64, Parse_Int64(texts[r]));
            // A text column's cell is its text alone.
            const Table_Cell& text = (*read)[0][r][Column::Mnemonic];
            EXPECT_EQ(text.Text, texts[r]);
            EXPECT_EQ(text.Int32, std::nullopt);
            EXPECT_EQ(text.Int64, std::nullopt);
        }
    }
}

TEST(Configuration, Missing_Files_Read_As_A_Configuration_Of_Defaults) {
    test::TempDir dir;
    const Configuration configuration = Read_Configuration(Configuration_Files_In(dir.path()));
    EXPECT_FALSE(configuration.Parameters().Exists);
    EXPECT_EQ(configuration.Parameters().Compiled(ParGenKey::CANopen_IDDev), 1);
    EXPECT_FALSE(configuration.DALI().Exists);
    for (size_t t = 0; t < Configuration_Table_Count; ++t) {
        EXPECT_FALSE(configuration.Table(t).Exists);
        EXPECT_TRUE(configuration.Table(t)[0].empty());
        EXPECT_TRUE(configuration.Table(t)[1].empty());
    }
}

// Two files that cannot be read: each reader hears of the one it meets
// first in its own order, and opens no file after it.
TEST(Configuration, The_Reading_Follows_The_Readers_Order_And_Stops_At_The_First_Failure) {
    test::TempDir dir;
    const ConfigurationFiles files = Configuration_Files_In(dir.path());
    test::Write_Text(files.SDO_Server_CANopen, "<SDO_Server_CANopen>");
    test::Write_Text(files.PDO_CANopen, "<PDO_CANopen>");
    test::Write_Text(files.ParGen, "<Par_Gen><CANopen_IDDev>5</CANopen_IDDev></Par_Gen>");
    const size_t server = Table_Index_Of(SDO_Server_Table), pdo = Table_Index_Of(PDO_Table);
    const std::string server_failure =
        Failure_Of([&] { Read_Table_Data(SDO_Server_Table, files.SDO_Server_CANopen); });
    const std::string pdo_failure =
        Failure_Of([&] { Read_Table_Data(PDO_Table, files.PDO_CANopen); });
    ASSERT_NE(server_failure, "");
    ASSERT_NE(pdo_failure, "");

    struct Case {
        Configuration_Parts Order;
        const std::string& Failure;
        std::vector<fs::path> Opened;
    };
    const Case cases[] = {
        {{Configuration_Part::PDO, Configuration_Part::SDO_Server, Configuration_Part::ParGen},
         pdo_failure,
         {files.PDO_CANopen}},
        {{Configuration_Part::ParGen, Configuration_Part::SDO_Server, Configuration_Part::PDO},
         server_failure,
         {files.ParGen, files.SDO_Server_CANopen}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Failure);
        std::vector<fs::path> opened;
        const File_Step_Hook previous =
            Set_File_Step_Hook([&](File_Step step, const fs::path& path) {
                if (step == File_Step::Open_Read) opened.push_back(path);
                return 0;
            });
        const Configuration configuration = Read_Configuration(files, c.Order);
        Set_File_Step_Hook(previous);
        EXPECT_EQ(opened, c.Opened);
        EXPECT_EQ(Failure_Of([&] { configuration.Table(server); }), c.Failure);
        EXPECT_EQ(Failure_Of([&] { configuration.Table(pdo); }), c.Failure);
        // A part read before the failure stands; one after it gives that failure.
        if (c.Order.front() == Configuration_Part::ParGen) {
            EXPECT_EQ(configuration.Parameters().Compiled(ParGenKey::CANopen_IDDev), 5);
        } else {
            EXPECT_EQ(Failure_Of([&] { configuration.Parameters(); }), c.Failure);
        }
    }
}

} // namespace
} // namespace lumarsel
