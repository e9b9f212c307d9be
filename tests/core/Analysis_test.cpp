// The data-array map and its warnings, the image dump and the diff, in the
// core and through lumarsel-cli.
#include "analysis/ConfigDiff.h"
#include "analysis/DataArrayMap.h"
#include "analysis/ImageDump.h"
#include "analysis/MapPicture.h"
#include "common/IntegerText.h"
#include "general_parameters/ParGen.h"
#include "images/ImageCompiler.h"
#include "support/Cli.h"
#include "support/Configuration.h"
#include "support/Files.h"
#include "support/FullConfiguration.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace lumarsel {
namespace {

namespace fs = std::filesystem;
using test::Configuration;
using test::Read_Text;
using test::TempDir;
using test::Write_Text;

using Cells = std::vector<std::string>;

// Rows as the editors hold them, with blank cells where a test needs none.
Cells SDO_Server(const std::string& index, const std::string& sub, const std::string& size,
                 Cells addresses, const std::string& mnemonic = "") {
    // Blank cells fill the row up to four address columns, so the mnemonic is always the eighth
    // cell and the first address the fourth, whatever number of addresses a test gives.
    addresses.resize(4);
    return test::Cat(test::Cat({index, sub, size}, addresses), {mnemonic});
}
// A row of node 5 and sub-index 0. A write row has one cell more than a read row, standing before
// the addresses, so the first address is cell 5 of a read row and cell 6 of a write row.
Cells SDO_Client(bool write, const std::string& index, const std::string& size, Cells addresses) {
    Cells row = {"5", index, "0", size, "100"};
    if (write) row.push_back("N");
    addresses.resize(4);
    return test::Cat(test::Cat(row, addresses), {""});
}
Cells PDO(bool transmit, const std::string& cob_id, Cells addresses) {
    // Counted before the padding below: four addresses give dimension "4", although the row then
    // holds eight address cells. A test that wants a dimension smaller than its addresses
    // overwrites cell 1 afterwards.
    const std::string dimension = std::to_string(addresses.size());
    addresses.resize(8);
    Cells row = test::Cat({cob_id, dimension}, addresses);
    // The two pages end differently: a transmit row has 13 cells, a receive row 12. In both, the
    // cell after the eight addresses is cell 10.
    if (transmit) return test::Cat(row, {"100", "N", ""});
    return test::Cat(row, {"0", ""});
}

MessageCatalogue English() {
    // The expected texts in these tests are the default language's, so the catalogue is filled
    // from the built-in texts and not from a language file.
    MessageCatalogue catalogue;
    catalogue.Fill_Default_Language();
    return catalogue;
}

// A gateway that moves PDO data through the array to SDO objects and back:
// every position read is written, every COB-ID is free.
Configuration_Maps Clean_Maps() {
    // The receive PDO writes 0 to 3; the SDO server's read row takes 0 and 1, the transmit PDO 2
    // and 3. The server's write row fills 4 and 5, of which the client's write row sends 4. The
    // client's read row fills 8 to 11, and the transmit PDO sends 8 and 9. Positions 5, 10 and 11
    // are written and not read, which is no warning. Tests add rows to these maps, so changing a
    // position here shifts their expectations.
    Configuration_Maps maps;
    maps.Tables[0] = {TableRows{SDO_Server("0x2000", "1", "2", {"0", "1"}, "setpoint")},
                      TableRows{SDO_Server("0x2001", "1", "2", {"4", "5"})}};
    maps.Tables[1] = {TableRows{SDO_Client(false, "0x6000", "4", {"8", "9", "10", "11"})},
                      TableRows{SDO_Client(true, "0x6200", "1", {"4"})}};
    maps.Tables[2] = {TableRows{PDO(false, "0x201", {"0", "1", "2", "3"})},
                      TableRows{PDO(true, "0x181", {"2", "3", "8", "9"})}};
    return maps;
}

// A warning cut down to what the tests compare. A row is named by its page, counted through the
// three tables (0 and 1 SDO server read and write, 2 and 3 SDO client read and write, 4 and 5
// receive and transmit PDO), and its index from 0. Position is -1 where the warning is about a
// COB-ID or an object and not about a position.
struct Seen {
    Warning_Kind Kind;
    std::vector<Row_Ref> Rows;
    int64_t Position;
};

// Keeps the map's order, so that comparing two of these lists checks the order of the warnings as
// well as their content.
std::vector<Seen> Seen_Warnings(const Data_Array_Map& map) {
    std::vector<Seen> seen;
    for (const Map_Warning& w : map.Warnings)
        seen.push_back({w.Kind, w.Rows, w.Position});
    return seen;
}

// Comparing vectors of Seen looks this operator up through the type's own namespace, so it has to
// stay beside Seen.
bool operator==(const Seen& a, const Seen& b) {
    return a.Kind == b.Kind && a.Rows == b.Rows && a.Position == b.Position;
}

TEST(DataArrayMap, A_Clean_Configuration_Has_No_Warning) {
    const Data_Array_Map map = Build_Data_Array_Map(Clean_Maps());
    EXPECT_TRUE(map.Warnings.empty());
    EXPECT_FALSE(Has_Warnings(map));
    // Position 2 is written by the receive PDO and read by the transmit PDO.
    ASSERT_EQ(map.Positions[2].size(), 2u);
    // Bytes are counted from 1: position 2 is the third address of the receive PDO's 0, 1, 2, 3,
    // hence byte 3. The writer's entry stands before the reader's.
    EXPECT_EQ(map.Positions[2][0].Row, (Row_Ref{4, 0}));
    EXPECT_EQ(map.Positions[2][0].Byte, 3u);
    EXPECT_EQ(map.Positions[2][1].Row, (Row_Ref{5, 0}));
    // The highest position used by the clean maps is 11, so 12 is the first one after it.
    EXPECT_TRUE(map.Positions[12].empty());
}

TEST(DataArrayMap, Bytes_Follow_The_Size_As_In_The_Device_Tables) {
    Configuration_Maps maps;
    // NByte 1 carries byte 1 only, NByte 3 bytes 1 and 2 (3 and 4 need 4);
    // a PDO carries its bytes up to its dimension.
    maps.Tables[0][1] = {SDO_Server("0x2000", "0", "1", {"100", "101", "102", "103"}),
                         SDO_Server("0x2001", "0", "3", {"110", "111", "112", "113"})};
    Cells pdo = PDO(false, "0x201", {"120", "121", "122", "123"});
    // PDO() has set the dimension to 4 for the four addresses; lowering it to 2 leaves 122 and 123
    // in the row as cells that must not count.
    pdo[1] = "2";
    maps.Tables[2][0] = {pdo};
    const Data_Array_Map map = Build_Data_Array_Map(maps);
    std::vector<size_t> used;
    for (size_t p = 0; p < Array_Size; ++p)
        if (!map.Positions[p].empty()) used.push_back(p);
    // Position 100 comes from the one-byte row, 110 and 111 from the three-byte row, 120 and 121
    // from the PDO of dimension 2. The addresses behind them are filled in, and still unused.
    EXPECT_EQ(used, (std::vector<size_t>{100, 110, 111, 120, 121}));
}

TEST(DataArrayMap, Deliberate_Conflicts_Are_Each_Named) {
    // Each added row is meant to cause one warning and to stay out of the others' way, so its
    // positions and COB-ID are new except where the clash is the point. Rows are appended, so the
    // clean row of a page keeps index 0 and the added ones follow from 1.
    Configuration_Maps maps = Clean_Maps();
    // Two writers into 5: the SDO server write row 1 and a new client read row.
    maps.Tables[1][0].push_back(SDO_Client(false, "0x6001", "1", {"5"}));
    // A transmit PDO with the receive PDO's COB-ID, and one reading 30, which
    // nothing on the CANopen side writes.
    maps.Tables[2][1].push_back(PDO(true, "0x201", {"2"}));
    // 0x282 is neither reserved nor used by another PDO, so this row raises nothing about its
    // COB-ID.
    maps.Tables[2][1].push_back(PDO(true, "0x282", {"30"}));
    // A receive PDO on the SDO response of node 1, writing 40.
    maps.Tables[2][0].push_back(PDO(false, "0x581", {"40"}));
    // 0x2000 sub 1 read with two bytes, written with one.
    maps.Tables[0][1].push_back(SDO_Server("0x2000", "1", "1", {"41"}));
    // A position beyond the array.
    maps.Tables[0][1].push_back(SDO_Server("0x2002", "0", "1", {"1440"}));
    // One row putting two of its bytes at one position.
    maps.Tables[1][0].push_back(SDO_Client(false, "0x6002", "2", {"50", "50"}));
    const Data_Array_Map map = Build_Data_Array_Map(maps);
    // The position outside the array comes first, then the positions in ascending order (5, 30,
    // 50), then the COB-IDs, then the SDO objects. The row that writes 50 twice is listed once.
    // Positions 40 and 41 are written and not read, so they have no warning of their own.
    const std::vector<Seen> expected = {
        {Warning_Kind::Outside_Array, {{1, 2}}, 1440},
        {Warning_Kind::Two_Writers, {{1, 0}, {2, 1}}, 5},
        {Warning_Kind::Unwritten_Read, {{5, 2}}, 30},
        {Warning_Kind::Two_Writers, {{2, 2}}, 50},
        {Warning_Kind::Reserved_COB_ID, {{4, 1}}, -1},
        {Warning_Kind::Shared_COB_ID, {{4, 0}, {5, 1}}, -1},
        {Warning_Kind::SDO_Size_Mismatch, {{0, 0}, {1, 1}}, -1},
    };
    EXPECT_EQ(Seen_Warnings(map), expected);
    EXPECT_TRUE(Has_Warnings(map));
    EXPECT_TRUE(map.Conflict[5]);
    // Position 4 has one writer, the SDO server's write row, and one reader, the client's write
    // row, which is the normal use of a position.
    EXPECT_FALSE(map.Conflict[4]);
    EXPECT_FALSE(map.Conflict[30]); // information only
    EXPECT_TRUE(map.Conflict[40]);  // the reserved COB-ID's row

    const MessageCatalogue catalogue = English();
    // The texts count rows from 1 where Row_Ref counts from 0: the rows {1, 0} and {2, 1} read as
    // "row 1" and "row 2".
    EXPECT_EQ(Warning_Text(map.Warnings[1], catalogue),
              "Warning: position 5 is written more than once, by SDO server, SDO in Write, "
              "row 1; SDO client, SDO Read, row 2");
    EXPECT_EQ(Warning_Text(map.Warnings[2], catalogue),
              "Information: position 30 is read by PDO, Transmit PDO, row 3, but nothing on the "
              "CANopen side writes it (the DALI side may)");
    EXPECT_EQ(Warning_Text(map.Warnings[4], catalogue),
              "Warning: COB-ID 0x581 of PDO, Receive PDO, row 2 lies in a range that CiA 301 "
              "reserves");
    EXPECT_EQ(Warning_Text(map.Warnings[6], catalogue),
              "Warning: SDO server index 0x2000 sub-index 1 is used with different sizes: SDO "
              "server, SDO in Read, row 1; SDO server, SDO in Write, row 2");
}

// The SDO server rows by the editor's object rules: an object held once,
// read and written with one size; anything more is a warning, and so are rows
// that no EDS file can describe.
TEST(DataArrayMap, An_SDO_Object_The_Rules_Refuse_Is_Named) {
    // Each case adds one row to the clean maps, which already hold 0x2000 sub 1 on the read page
    // and 0x2001 sub 1 on the write page, both with two bytes. The first case types its index as
    // 8192 and its sub-index as $1, so a comparison of texts instead of values would miss the
    // repetition.
    const struct {
        const char* Name;
        size_t Page;
        Cells Row;
        std::vector<Seen> Expected;
        const char* Last_Text; // of the last warning
    } cases[] = {
        {"read twice",
         0,
         SDO_Server("8192", "$1", "2", {"0", "1"}),
         {{Warning_Kind::Repeated_SDO, {{0, 0}, {0, 1}}, -1}},
         "Warning: SDO server index 0x2000 sub-index 1 is mapped more than once on one page: SDO "
         "server, SDO in Read, row 1; SDO server, SDO in Read, row 2"},
        {"written twice, with two sizes",
         1,
         SDO_Server("0x2001", "1", "1", {"6"}),
         {{Warning_Kind::Repeated_SDO, {{1, 0}, {1, 1}}, -1},
          {Warning_Kind::SDO_Size_Mismatch, {{1, 0}, {1, 1}}, -1}},
         "Warning: SDO server index 0x2001 sub-index 1 is used with different sizes: SDO server, "
         "SDO in Write, row 1; SDO server, SDO in Write, row 2"},
        {"read and written with one size",
         1,
         SDO_Server("0x2000", "1", "2", {"20", "21"}),
         {},
         nullptr},
        {"sub-index 0 beside sub-index 1",
         1,
         SDO_Server("0x2000", "0", "1", {"22"}),
         {{Warning_Kind::SDO_Sub_Zero_And_Others, {{0, 0}, {1, 1}}, -1}},
         "Warning: SDO server index 0x2000 has a row for sub-index 0 and rows for other "
         "sub-indices, which no EDS file can describe (in an object with sub-indices, sub-index 0 "
         "holds the highest one): SDO server, SDO in Read, row 1; SDO server, SDO in Write, row 2"},
        {"sub-index 255",
         0,
         SDO_Server("0x3000", "255", "1", {"0"}),
         {{Warning_Kind::SDO_Reserved_Sub_Index, {{0, 1}}, -1}},
         "Warning: SDO server index 0x3000 sub-index 255 is reserved by CiA 301, and no EDS file "
         "can describe it: SDO server, SDO in Read, row 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Configuration_Maps maps = Clean_Maps();
        maps.Tables[0][c.Page].push_back(c.Row);
        const Data_Array_Map map = Build_Data_Array_Map(maps);
        // The whole list is compared, so a rule that fires in addition to the expected one fails
        // the case too.
        EXPECT_EQ(Seen_Warnings(map), c.Expected);
        // The case that is allowed expects an empty list, and back() of an empty vector must not
        // be called.
        if (!c.Last_Text) continue;
        EXPECT_EQ(Warning_Text(map.Warnings.back(), English()), c.Last_Text);
        // Cell 3 is the row's first address, after index, sub-index and size: the row with "22"
        // has to mark position 22.
        EXPECT_TRUE(map.Conflict[std::stoul(c.Row[3])]) << "the row's position is marked";
    }
}

TEST(DataArrayMap, Reserved_COB_IDs_Are_Those_Of_CiA_301) {
    // Most values stand in pairs on the two sides of a range's end, such as 0x07F and 0x080, 0x180
    // and 0x181 or 0x67F and 0x680, so a limit that is off by one shows.
    const std::map<int, bool> cases = {
        {0x000, true},  {0x07F, true},  {0x080, false}, {0x100, false}, {0x101, true},
        {0x180, true},  {0x181, false}, {0x580, false}, {0x581, true},  {0x5FF, true},
        {0x600, false}, {0x601, true},  {0x67F, true},  {0x680, false}, {0x6DF, false},
        {0x6E0, true},  {0x700, false}, {0x701, true},  {0x780, true},  {0x7FF, true},
    };
    for (const auto& [cob_id, reserved] : cases) {
        Configuration_Maps maps;
        // The maps hold nothing but this one receive PDO, which writes position 0 and reads
        // nothing, so a warning can come from its COB-ID alone. The COB-ID is given as decimal
        // text.
        maps.Tables[2][0] = {PDO(false, std::to_string(cob_id), {"0"})};
        const Data_Array_Map map = Build_Data_Array_Map(maps);
        EXPECT_EQ(Has_Warnings(map), reserved) << cob_id;
    }
}

TEST(MapPicture, Svg_And_Png_Show_Every_Position) {
    Configuration_Maps maps = Clean_Maps();
    // The SDO server's write row already writes 5, so this second writer makes it the position in
    // conflict.
    maps.Tables[1][0].push_back(SDO_Client(false, "0x6001", "1", {"5"}));
    const Data_Array_Map map = Build_Data_Array_Map(maps);
    // The SVG read back as XML: a framed cell per position, titled with it,
    // a conflict framed in red, and the legend's texts.
    const std::string svg = Map_SVG(map, English());
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(svg.c_str()));
    const pugi::xml_node root = doc.child("svg");
    std::vector<std::string> titles, legend;
    std::string frame_of_5;
    for (const pugi::xml_node rect : root.children("rect")) {
        // Rectangles without a title are not positions and are passed over, so the count below is
        // of the array's cells.
        if (const pugi::xml_node title = rect.child("title")) {
            titles.push_back(title.text().get());
            if (titles.back() == "5") frame_of_5 = rect.attribute("stroke").value();
        }
    }
    for (const pugi::xml_node text : root.children("text"))
        legend.push_back(text.text().get());
    ASSERT_EQ(titles.size(), Array_Size);
    // The titles were collected in document order, so this also checks that the cells are drawn in
    // the order of their positions.
    EXPECT_EQ(titles[1439], "1439");
    EXPECT_EQ(frame_of_5, "rgb(220,0,0)");
    EXPECT_NE(std::find(legend.begin(), legend.end(), "SDO server, SDO in Write"), legend.end());

    const Cell_Look both = Look_Of(map, 2); // written by one PDO, read by the other
    // The upper half takes the colour of the writing page (4, receive PDO), the lower half that of
    // the reading page (5, transmit PDO).
    EXPECT_EQ(both.Upper.Red, Map_Sources[4].Red);
    EXPECT_EQ(both.Lower.Red, Map_Sources[5].Red);
    // The PNG is decoded by a real reader in the window tests.
    const std::string png = Map_PNG(map, 4);
    // The PNG signature has eight bytes and none of them is 0, so comparing with a C string covers
    // it whole.
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// --- image dump -------------------------------------------------------------

std::map<std::string, int64_t> Fields_Of(const Image_Section& section) {
    // Lets a test look a value up by the field's name. Were a name to occur twice in a section,
    // the later field would replace the earlier one.
    std::map<std::string, int64_t> fields;
    for (const Image_Field& field : section.Fields)
        fields[field.Name] = field.Value;
    return fields;
}

// In the order of the row counts given to Write_Full_Configuration: entry t is page t % 2 of table
// t / 2, so entry 3 is the second page of the SDO client table.
const char* const Table_Names[] = {"SDO server read",  "SDO server write", "SDO client read",
                                   "SDO client write", "receive PDO",      "transmit PDO"};

// A saved row as the dump names its fields: the attributes that carry a
// value, On_Change as 1 or 0.
std::map<std::string, int64_t> Expected_Record(const PageDesc& page, const Cells& row) {
    std::map<std::string, int64_t> fields;
    int64_t size = 0;
    // Columns[0] has no cell in the row, so column col is cell col - 1 throughout. The size is
    // found in a pass of its own, because the second pass needs it to decide which address columns
    // carry a value, wherever the size column stands.
    for (size_t col = 1; col < page.Columns.size(); ++col) {
        const std::string attribute = page.Columns[col].Attribute;
        if (attribute == "NByte" || attribute == "Dimension") size = *Parse_Int32(row[col - 1]);
    }
    // A PDO row has its dimension in cell 1, which is column 2; the SDO pages have their size
    // further right. This tells which of the two byte rules below applies.
    const bool pdo = page.Count_Column == 2;
    for (size_t col = 1; col < page.Columns.size(); ++col) {
        const std::string attribute = page.Columns[col].Attribute;
        const std::string& text = row[col - 1];
        // The mnemonic is a text for the editor and has no field in the image.
        if (attribute == "Mnemonic") continue;
        if (attribute == "On_Change") {
            fields[attribute] = text == "Y";
            continue;
        }
        const int byte = page.Columns[col].Byte_Number;
        // A PDO carries each byte up to its dimension; an SDO row carries byte 2 from size 2 on,
        // and bytes 3 and 4 at size 4 only. With size 3, byte 2 stays and bytes 3 and 4 are left
        // out. Byte 1 is kept at any size.
        if (byte > 1 && (pdo ? size < byte : (byte == 2 ? size < 2 : size < 4))) continue;
        // A cell that gets this far has to hold an integer text, as the result is read without a
        // check.
        fields[attribute] = *Parse_Int64(text);
    }
    return fields;
}

// Random general parameters within the editor's ranges.
Par_Gen Random_Par_Gen(std::mt19937& random) {
    auto pick = [&](int low, int high) {
        return std::to_string(std::uniform_int_distribution<int>(low, high)(random));
    };
    using K = ParGenKey;
    // Keys that are not drawn below keep the editor's default, so the record is complete and can
    // be written as it is.
    Par_Gen record = Editor_Defaults();
    for (K key : {K::MTCPs_IP1, K::MTCPs_IP2, K::MTCPs_IP3, K::MTCPs_IP4, K::MTCPs_GAT1,
                  K::MTCPs_GAT2, K::MTCPs_GAT3, K::MTCPs_GAT4})
        record[key] = pick(0, 255);
    for (K key : {K::MTCPs_EN_GAT, K::CANopen_Set_Operational, K::CANopen_Network_Start,
                  K::DALI_DISABLE_SCAN, K::DALI_ENABLE_DALI_2})
        record[key] = pick(0, 1);
    // CANopen node IDs run from 1 to 127; 0 is not a node's own ID.
    record[K::CANopen_IDDev] = pick(1, 127);
    record[K::CANopen_BAUDRATE] = pick(0, 8);
    record[K::CANopen_Delay] = pick(0, 255);
    record[K::CANopen_SDO_TimeOut] = pick(0, 100000);
    record[K::DALI_CONSOLE_PORT] = pick(1, 65535);
    return record;
}

std::string Octets(const Par_Gen& record, std::initializer_list<ParGenKey> keys) {
    std::string text;
    for (ParGenKey key : keys)
        text += (text.empty() ? "" : ".") + record[key];
    return text;
}

TEST(ImageDump, Decodes_Compiled_Images_Back_To_The_Saved_Values) {
    // A constant seed makes the rounds repeat from run to run. Another standard library may draw
    // other values from the same seed, as the distributions are left to the implementation.
    std::mt19937 random(15);
    for (int round = 0; round < 4; ++round) {
        Configuration conf;
        const Par_Gen record = Random_Par_Gen(random);
        Write_ParGen(conf.Files.ParGen, record);
        test::Section_Rows rows{};
        // Each page gets from no row to as many as the editor allows, so empty and full pages are
        // both possible.
        for (size_t t = 0; t < rows.size(); ++t)
            rows[t] = std::uniform_int_distribution<size_t>(0, test::Editor_Rows[t])(random);
        test::Write_Full_Configuration(conf.Files, rows);
        const Images images = Compile_Images(conf.Files);

        const Image_Dump bank1 = Dump_Bank1(images.Bank1);
        EXPECT_TRUE(bank1.Problems.empty());
        std::map<std::string, std::string> texts;
        for (const Image_Field& field : bank1.Sections.at(0).Fields)
            texts[field.Name] = field.Text;
        using K = ParGenKey;
        EXPECT_EQ(texts["IP address"],
                  Octets(record, {K::MTCPs_IP1, K::MTCPs_IP2, K::MTCPs_IP3, K::MTCPs_IP4}));
        EXPECT_EQ(texts["default gateway"],
                  record[K::MTCPs_EN_GAT] == "1"
                      ? Octets(record, {K::MTCPs_GAT1, K::MTCPs_GAT2, K::MTCPs_GAT3, K::MTCPs_GAT4})
                      : "255.255.255.255");
        EXPECT_EQ(texts["CANopen node ID"], record[K::CANopen_IDDev]);
        // The record holds seconds and the image milliseconds, so a delay of "3" is dumped as
        // "3000".
        EXPECT_EQ(texts["network-start delay (ms)"],
                  std::to_string(std::stoi(record[K::CANopen_Delay]) * 1000));
        EXPECT_EQ(texts["SDO client time-out (1/10 ms)"], record[K::CANopen_SDO_TimeOut]);
        EXPECT_EQ(texts["DALI Console port"], record[K::DALI_CONSOLE_PORT]);
        EXPECT_EQ(texts["Operational state at start-up"],
                  record[K::CANopen_Set_Operational] == "1" ? "yes" : "no");
        EXPECT_EQ(texts["DALI-2 protocol"], record[K::DALI_ENABLE_DALI_2] == "1" ? "yes" : "no");
        EXPECT_EQ(texts["used records, transmit PDO"], std::to_string(rows[5]));

        const Image_Dump bank2 = Dump_Bank2(images.Bank2);
        EXPECT_TRUE(bank2.Problems.empty());
        // The pointers lead into bank2.Sections, so bank2 must stay alive and unchanged while they
        // are used.
        std::map<std::string, const Image_Section*> sections;
        for (const Image_Section& section : bank2.Sections)
            sections[section.Name] = &section;
        // The tables and the file members below have to stand in the same order, as t / 2 picks
        // from both: t = 3 gives the SDO client table, its file and, with t % 2, its second page.
        const TableDesc* tables[] = {&SDO_Server_Table, &SDO_Client_Table, &PDO_Table};
        const fs::path ConfigurationFiles::*files[] = {&ConfigurationFiles::SDO_Server_CANopen,
                                                       &ConfigurationFiles::SDO_Client_CANopen,
                                                       &ConfigurationFiles::PDO_CANopen};
        size_t records = 0;
        for (size_t t = 0; t < 6; ++t) {
            const TableDesc& table = *tables[t / 2];
            // The rows are read back from the saved file and not taken from the generator, so the
            // dump is compared with what the compiler itself was given.
            const TableRows saved = Read_Table_File(table, conf.Files.*files[t / 2]).Pages[t % 2];
            ASSERT_EQ(saved.size(), rows[t]);
            for (size_t r = 0; r < saved.size(); ++r) {
                const std::string name =
                    std::string(Table_Names[t]) + " record " + std::to_string(r + 1);
                ASSERT_TRUE(sections.count(name)) << name;
                auto decoded = Fields_Of(*sections[name]);
                // The mode byte belongs to the image's record and has no attribute in the saved
                // row, so Expected_Record knows nothing of it.
                decoded.erase("mode");
                EXPECT_EQ(decoded, Expected_Record(table.Pages[t % 2], saved[r])) << name;
            }
            records += saved.size();
        }
        const DALI_Access dali = Read_DALI_Access(conf.Files.DALI_Access);
        size_t devices = 0;
        for (size_t n = 0; n < dali.Devices.size(); ++n) {
            const auto found = sections.find("DALI device " + std::to_string(n));
            // Not every device needs a section, so those found are counted here and the total is
            // checked after the loop.
            if (found == sections.end()) continue;
            ++devices;
            auto fields = Fields_Of(*found->second);
            EXPECT_EQ(fields["enabled"], dali.Devices[n].Enabled);
            EXPECT_EQ(fields["dimming mode Start Break"],
                      dali.Devices[n].Option(DALI_Option::Dimming_Mode) == "Start Break");
        }
        // Closes the gap left by looking sections up by name: a section that is neither one of the
        // saved rows nor one of the counted devices makes the sum wrong.
        EXPECT_EQ(bank2.Sections.size(), records + devices);
    }
}

TEST(ImageDump, Damaged_Images_Are_Named_And_Still_Shown) {
    Configuration conf;
    Images images = Compile_Images(conf.Files);

    std::vector<uint8_t> wrong_sum = images.Bank1;
    // The byte was 0, so the bytes' sum grows by 7 while the stored checksum stays: 5715 held,
    // 5722 counted.
    wrong_sum[0x09C] = 7; // the node ID, without mending the checksum
    Image_Dump dump = Dump_Bank1(wrong_sum);
    ASSERT_EQ(dump.Problems.size(), 1u);
    EXPECT_EQ(dump.Problems[0], "wrong checksum: the block holds 5715, its bytes add up to 5722");
    EXPECT_EQ(Fields_Of(dump.Sections[0])["CANopen node ID"], 7);

    // 0x40 is 64 bytes: the console port lies before the cut and is still decoded, the node ID at
    // 0x09C lies behind it and must be missing, not shown as 0.
    dump = Dump_Bank1({images.Bank1.begin(), images.Bank1.begin() + 0x40});
    ASSERT_EQ(dump.Problems.size(), 1u);
    EXPECT_NE(dump.Problems[0].find("holds 64 bytes; a parameter block has 2048 (truncated"),
              std::string::npos);
    const auto fields = Fields_Of(dump.Sections[0]);
    EXPECT_EQ(fields.at("DALI Console port"), 10001);
    EXPECT_EQ(fields.count("CANopen node ID"), 0u);

    std::vector<uint8_t> stray = images.Bank1;
    stray[0x200] = 1;
    // The checksum is not mended here, so the stray byte is not the only thing wrong; the test
    // asks just for the first problem.
    EXPECT_NE(Dump_Bank1(stray).Problems.at(0).find("byte 0x200 holds 0x01"), std::string::npos);

    // Records are 32 bytes long, so the second begins at 0xC020 and the image ends 8 bytes into
    // it. The cut is the one problem, and the partial record gets no section.
    images.Bank2.resize(0xC000 + 40); // ends inside the second receive PDO record
    images.Bank2[0xC000] = 0x81;      // a used record: COB-ID 0x81,
    images.Bank2[0xC000 + 28] = 8;    // eight bytes mapped
    dump = Dump_Bank2(images.Bank2);
    ASSERT_EQ(dump.Problems.size(), 1u);
    ASSERT_EQ(dump.Sections.size(), 1u);
    EXPECT_EQ(dump.Sections[0].Name, "receive PDO record 1");
}

TEST(ImageDump, Text_And_Json_Carry_Every_Field) {
    std::vector<uint8_t> bank2(57510, 0);
    // Builds the pattern of an unused record by hand: of its 32 bytes, 12 to 27 are 0xFF and the
    // others 0. 0xE000 bytes make 1792 such records, and the dump shows none of them.
    for (size_t at = 0; at < 0xE000; at += 32)
        std::fill(bank2.begin() + static_cast<long>(at + 12),
                  bank2.begin() + static_cast<long>(at + 28), 0xFF);
    // The device words are two bytes each from 0xE004 on, so device 5 is at 0xE004 + 10 = 0xE00E,
    // the offset that the dump prints.
    bank2[0xE004 + 2 * 5] = 0x11; // DALI device 5: start break, recall old value
    const Image_Dump dump = Dump_Bank2(bank2);
    // Device 5 is shown although it is not enabled, because its word is not 0; the other devices,
    // whose words are 0, are left out.
    EXPECT_EQ(Dump_Text(dump), "bank2, 57510 bytes\n\nDALI device 5\n"
                               "  0xE00E  enabled: no\n"
                               "  0xE00E  dimming mode Start Break: yes\n"
                               "  0xE00E  min-max value: no\n"
                               "  0xE00E  recall min-max level for switch: no\n"
                               "  0xE00E  recall old value level for switch: yes\n");
    const std::string json = Dump_JSON(dump);
    EXPECT_NE(json.find("\"image\": \"bank2\""), std::string::npos);
    // The JSON gives the offset as a decimal number: 57358 is the text dump's 0xE00E.
    EXPECT_NE(json.find("{\"name\": \"recall old value level for switch\", \"offset\": 57358, "
                        "\"value\": 1, \"text\": \"yes\"}"),
              std::string::npos);
}

// --- diff -------------------------------------------------------------------

TEST(ConfigDiff, Names_Exactly_The_Changed_Fields) {
    Configuration a, b;
    test::Write_Full_Configuration(a.Files, {2, 1, 1, 1, 2, 2});
    // One transmit PDO more than in a: this is the row that the last expected line calls added.
    test::Write_Full_Configuration(b.Files, {2, 1, 1, 1, 2, 3});
    Par_Gen record = Editor_Defaults();
    Write_ParGen(a.Files.ParGen, record);
    record[ParGenKey::CANopen_IDDev] = "9";
    Write_ParGen(b.Files.ParGen, record);
    // One cell of a PDO and one DALI device changed.
    auto pdo = Read_Table_File(PDO_Table, b.Files.PDO_CANopen).Pages;
    // Cells 0 to 9 are the COB-ID, the dimension and eight addresses, so cell 10 is the time-out.
    // The first index is the page, the second the row counted from 0.
    pdo[0][1][10] = "250"; // TimeOut of receive PDO 2
    Write_Table_File(PDO_Table, b.Files.PDO_CANopen, pdo);
    DALI_Access dali = Read_DALI_Access(b.Files.DALI_Access);
    dali.Devices[3].Enabled = true;
    Write_DALI_Access(b.Files.DALI_Access, dali);

    const auto lines = Configuration_Differences(a.Files, b.Files);
    // The differences come file by file. A changed cell names the row by its number and its key,
    // the column and both texts; an added row is one line without its cells.
    const std::vector<std::string> expected = {
        "ParGen.xml, CANopen_IDDev: \"1\" -> \"9\"",
        "DALI_Access.xml, DALI_ID_DEVICE_3: \"0\" -> \"1\"",
        "PDO_CANopen.xml, Receive_PDO row 2 (COB-ID " + test::PDO_Row(1, false)[0] +
            "), TimeOut: \"101\" -> \"250\"",
        "PDO_CANopen.xml, Transmit_PDO row 3 (COB-ID " + test::PDO_Row(2, true)[0] + "): added",
    };
    EXPECT_EQ(lines, expected);
    // Guards against a comparison that reports something for equal files.
    EXPECT_TRUE(Configuration_Differences(a.Files, a.Files).empty());

    // The images of the two configurations differ in the fields those changes reach.
    const Images ia = Compile_Images(a.Files), ib = Compile_Images(b.Files);
    // Of the four changes, two reach bank1: the node ID and the number of transmit PDOs. The
    // checksum follows from them. The time-out and the DALI device are stored in bank2, which is
    // not compared here.
    const auto image_lines =
        Differences(Image_Values(Dump_Bank1(ia.Bank1)), Image_Values(Dump_Bank1(ib.Bank1)));
    ASSERT_EQ(image_lines.size(), 3u);
    EXPECT_EQ(image_lines[0], "parameter block, CANopen node ID: \"1\" -> \"9\"");
    EXPECT_EQ(image_lines[1], "parameter block, used records, transmit PDO: \"2\" -> \"3\"");
    // The two sums depend on everything else in the block, so the line is checked up to its 27th
    // character and its values are left open.
    EXPECT_EQ(image_lines[2].substr(0, 27), "parameter block, checksum: ");
}

// Rows are lined up by their key, so that one deleted, added or moved row of
// a full page reads as that one row.
TEST(ConfigDiff, Rows_Line_Up_By_Their_Key) {
    const TableRows full = test::Rows(500, test::SDO_Server_Row);
    const std::string first = "SDO_Server_CANopen.xml, SDO_Read row 1 (Index 0x2000, SubIndex 0)";
    auto without_first = full;
    without_first.erase(without_first.begin());
    auto moved = full;
    // Rotating by one puts the row with index 9 last and moves the 490 rows behind it up by one
    // place. Those must not be reported, since their order among themselves is unchanged.
    std::rotate(moved.begin() + 9, moved.begin() + 10, moved.end()); // row 10 to the end
    auto retyped = full;
    // The key is compared by value, so 8194 still finds the row saved as 0x2002. The cell itself
    // is compared as text, and the new spelling is reported as a change of Index.
    retyped[2][0] = "8194"; // 0x2002, typed in decimal
    retyped[2][2] = "2";
    struct Case {
        const char* Name;
        TableRows A, B;
        std::vector<std::string> Lines;
    };
    const Case cases[] = {
        {"the first of 500 rows deleted", full, without_first, {first + ": deleted"}},
        {"a row added before 499", without_first, full, {first + ": added"}},
        {"a row moved to the end",
         full,
         moved,
         {"SDO_Server_CANopen.xml, SDO_Read row 10 (Index 0x2009, SubIndex 9): moved to row 500"}},
        {"a row's index typed otherwise and its size changed",
         full,
         retyped,
         {"SDO_Server_CANopen.xml, SDO_Read row 3 (Index 0x2002, SubIndex 2), Index: \"0x2002\" "
          "-> \"8194\"",
          "SDO_Server_CANopen.xml, SDO_Read row 3 (Index 0x2002, SubIndex 2), NByte: \"4\" -> "
          "\"2\""}},
    };
    for (const Case& c : cases) {
        Configuration a, b;
        // The rows go to the read page and the write page stays empty, so each difference is one
        // of SDO_Read.
        Write_Table_File(SDO_Server_Table, a.Files.SDO_Server_CANopen, {c.A, {}});
        Write_Table_File(SDO_Server_Table, b.Files.SDO_Server_CANopen, {c.B, {}});
        EXPECT_EQ(Configuration_Differences(a.Files, b.Files), c.Lines) << c.Name;
    }
}

// Two rows of one key are matched in their order; the images are still
// compared field by field.
TEST(ConfigDiff, Rows_Of_One_Key_Match_In_Order_And_The_Cli_Prints_The_Lines) {
    Configuration a, b;
    const auto row = [](size_t i) { return test::SDO_Client_Row(i, false); };
    auto rows = test::Rows(3, row);
    // The first three cells, Device_ID, Index and SubIndex, are the key of an SDO client row.
    // Cells further right still differ, so a pairing of row 1 with row 3 would show as extra
    // lines.
    for (size_t key = 0; key < 3; ++key)
        rows[2][key] = rows[0][key]; // a second row of row 1's node and object
    Write_Table_File(SDO_Client_Table, a.Files.SDO_Client_CANopen, {rows, {}});
    // Changed after a was written, so b alone has it. Cell 8 is the fourth address, after five
    // leading cells and three addresses.
    rows[2][8] = "6";
    Write_Table_File(SDO_Client_Table, b.Files.SDO_Client_CANopen, {rows, {}});
    const std::vector<std::string> expected = {
        "SDO_Client_CANopen.xml, SDO_Read row 3 (Device_ID 1, Index 8192, SubIndex 0), "
        "Address_B4: \"20\" -> \"6\""};
    EXPECT_EQ(Configuration_Differences(a.Files, b.Files), expected);
    const test::Result diff = test::Run_Cli({"diff", a.Path(), b.Path()});
    // The program's exit codes as these tests use them: 0 for nothing to report, 1 for a failure,
    // 2 for a wrong command line, and 3 for a command that worked and found something, here a
    // difference.
    EXPECT_EQ(diff.Exit_Code, 3) << diff.Err;
    EXPECT_EQ(diff.Out, expected[0] + "\n");
}

// --- lumarsel-cli -----------------------------------------------------------

using test::Result;
using test::Run_Cli;

// Tables[0] to Tables[2] are SDO server, SDO client and PDO, each with both of its pages. The
// other files of the folder are left alone.
void Write_Maps(const ConfigurationFiles& files, const Configuration_Maps& maps) {
    Write_Table_File(SDO_Server_Table, files.SDO_Server_CANopen, maps.Tables[0]);
    Write_Table_File(SDO_Client_Table, files.SDO_Client_CANopen, maps.Tables[1]);
    Write_Table_File(PDO_Table, files.PDO_CANopen, maps.Tables[2]);
}

TEST(CliMap, Prints_Each_Conflict_And_Draws_The_Array) {
    Configuration clean;
    Write_Maps(clean.Files, Clean_Maps());
    Result result = Run_Cli({"map", clean.Path()});
    EXPECT_EQ(result.Exit_Code, 0);
    EXPECT_EQ(result.Out, "No conflicts found.\n");

    Configuration conflicts;
    Configuration_Maps maps = Clean_Maps();
    maps.Tables[2][1].push_back(PDO(true, "0x201", {"2"}));
    Write_Maps(conflicts.Files, maps);
    const fs::path svg = conflicts.Dir.path() / "map.svg", png = conflicts.Dir.path() / "map.png";
    // One option stands before the folder and one behind it, so both orders are covered.
    result = Run_Cli({"map", "--svg", svg.string(), conflicts.Path(), "--png", png.string()});
    EXPECT_EQ(result.Exit_Code, 3);
    // The added PDO reads position 2, which the receive PDO writes, so the shared COB-ID is the
    // only line.
    EXPECT_EQ(result.Out, "Warning: COB-ID 0x201 is used by more than one PDO: PDO, Receive PDO, "
                          "row 1; PDO, Transmit PDO, row 2\n");
    EXPECT_NE(Read_Text(svg).find("<svg"), std::string::npos);
    // Skips the signature's first byte, which is no printable character.
    EXPECT_EQ(Read_Text(png).substr(1, 3), "PNG");

    // Information alone is no warning.
    maps = Clean_Maps();
    maps.Tables[2][1].push_back(PDO(true, "0x282", {"700"}));
    // Overwrites the files of the same folder, so the shared COB-ID of the run before is gone.
    Write_Maps(conflicts.Files, maps);
    result = Run_Cli({"map", conflicts.Path()});
    EXPECT_EQ(result.Exit_Code, 0);
    EXPECT_EQ(result.Out.substr(0, 25), "Information: position 700");
}

// SDO server rows by the object rules, through every command: an object
// held twice is refused by check, compile, map (which compiles first) and
// eds with one message; rows that only an EDS file cannot describe compile,
// check and map warn of them, eds and dcf refuse them.
TEST(CliMap, Every_Command_Applies_The_SDO_Object_Rules_Alike) {
    const std::string twice =
        "SDO_Server_CANopen.xml: SDO server index 0x2000 sub-index 1 is mapped more than once on "
        "one page: SDO server, SDO in Read, row 1; SDO server, SDO in Read, row 2";
    const std::string sizes =
        "SDO_Server_CANopen.xml: SDO server index 0x2000 sub-index 1 is used with different "
        "sizes: SDO server, SDO in Read, row 1; SDO server, SDO in Write, row 2";
    const std::string sub_zero =
        "SDO server index 0x2001 has a row for sub-index 0 and rows for other sub-indices, which "
        "no EDS file can describe (in an object with sub-indices, sub-index 0 holds the highest "
        "one): SDO server, SDO in Write, row 1; SDO server, SDO in Write, row 2";
    const std::string reserved = "SDO server index 0x3000 sub-index 255 is reserved by CiA 301, "
                                 "and no EDS file can describe it: SDO server, SDO in Read, row 2";
    // Refused and Warning are not both set in a case: a refused configuration stops before its
    // warnings matter. Both are empty for the row that is allowed.
    const struct {
        const char* Name;
        size_t Page;
        Cells Row;
        std::string Refused; // by every command; empty when none refuses
        std::string Warning; // of check and map, and why eds and dcf refuse
    } cases[] = {
        {"read twice", 0, SDO_Server("0x2000", "1", "2", {"0", "1"}), twice, ""},
        {"read and written with two sizes", 1, SDO_Server("0x2000", "1", "1", {"20"}), sizes, ""},
        {"read and written with one size", 1, SDO_Server("0x2000", "1", "2", {"20", "21"}), "", ""},
        {"sub-index 0 beside sub-index 1", 1, SDO_Server("0x2001", "0", "2", {"20", "21"}), "",
         sub_zero},
        {"sub-index 255", 0, SDO_Server("0x3000", "0xFF", "1", {"0"}), "", reserved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Configuration conf;
        Configuration_Maps maps = Clean_Maps();
        maps.Tables[0][c.Page].push_back(c.Row);
        Write_Maps(conf.Files, maps);
        // Every command runs on the same unchanged folder, so differing results can only come from
        // the commands themselves.
        const Result check = Run_Cli({"check", conf.Path()});
        const Result compile = Run_Cli({"compile", conf.Path()});
        const Result map = Run_Cli({"map", conf.Path()});
        const Result eds = Run_Cli({"eds", conf.Path(), (conf.Dir / "device.eds").string()});
        const Result dcf = Run_Cli({"dcf", conf.Path(), (conf.Dir / "device.dcf").string()});
        const bool refused = !c.Refused.empty(), warned = !c.Warning.empty();
        // The rules in short: check and map end with 1 when refused and 3 when warned; compile
        // lets a warned configuration pass with 0; eds and dcf end with 1 in both cases.
        EXPECT_EQ(check.Exit_Code, refused ? 1 : warned ? 3 : 0);
        // check prints what it finds as its result, on the standard output and without the
        // program's name. compile, map, eds and dcf report a refusal as an error, on the other
        // stream and behind "lumarsel-cli: ".
        EXPECT_EQ(check.Out, refused  ? c.Refused + "\n"
                             : warned ? "SDO_Server_CANopen.xml: Warning: " + c.Warning + "\n"
                                      : "");
        EXPECT_EQ(compile.Exit_Code, refused ? 1 : 0);
        EXPECT_EQ(compile.Err, refused ? "lumarsel-cli: " + c.Refused + "\n" : "");
        EXPECT_EQ(map.Exit_Code, refused ? 1 : warned ? 3 : 0);
        EXPECT_EQ(map.Err, compile.Err);
        // The output of map is examined only when the compile step has let the configuration
        // through.
        if (!refused) {
            EXPECT_EQ(map.Out, warned ? "Warning: " + c.Warning + "\n" : "No conflicts found.\n");
        }
        // What eds and dcf say: the refusal that all commands share or, where the others merely
        // warn, the same text with the file's name in front.
        const std::string described = refused  ? c.Refused
                                      : warned ? "SDO_Server_CANopen.xml: " + c.Warning
                                               : "";
        for (const Result* writer : {&eds, &dcf}) {
            EXPECT_EQ(writer->Exit_Code, described.empty() ? 0 : 1);
            EXPECT_EQ(writer->Err, described.empty() ? "" : "lumarsel-cli: " + described + "\n");
        }
        // A failed eds must not leave a file behind that could be taken for a finished one.
        EXPECT_EQ(fs::exists(conf.Dir / "device.eds"), described.empty());
    }
}

TEST(CliMap, Malformed_Files_Fail_As_Compile_Does) {
    Configuration conf;
    // Two elements are opened and never closed, so the file cannot be parsed as XML.
    Write_Text(conf.Files.PDO_CANopen, "<PDO_CANopen><Receive_PDO>");
    const Result map = Run_Cli({"map", conf.Path()});
    const Result compile = Run_Cli({"compile", conf.Path()});
    EXPECT_EQ(map.Exit_Code, 1);
    EXPECT_EQ(map.Err, compile.Err);
    // Without this, two empty messages would satisfy the comparison above.
    EXPECT_FALSE(map.Err.empty());
    // Four wrong command lines: an option without its file, an option that map does not know, one
    // that dump does not know, and a diff with a single side.
    EXPECT_EQ(Run_Cli({"map", "--svg"}).Exit_Code, 2);
    EXPECT_EQ(Run_Cli({"map", "--json", conf.Path()}).Exit_Code, 2);
    EXPECT_EQ(Run_Cli({"dump", "--svg", "x.svg", conf.Path()}).Exit_Code, 2);
    EXPECT_EQ(Run_Cli({"diff", conf.Path()}).Exit_Code, 2);
}

TEST(CliDump, Decodes_Images_And_Names_Damage) {
    Configuration conf;
    test::Write_Full_Configuration(conf.Files, {1, 0, 0, 0, 1, 0});
    ASSERT_EQ(Run_Cli({"compile", conf.Path()}).Exit_Code, 0);
    Result result = Run_Cli({"dump", conf.Files.Bank2.string()});
    EXPECT_EQ(result.Exit_Code, 0);
    // 0x180 is a COB-ID that the map warns of, and the configuration still compiles and dumps with
    // exit code 0: a reserved COB-ID is not an error to either.
    EXPECT_NE(result.Out.find("receive PDO record 1\n  0xC000  COB-ID: 0x180\n"),
              std::string::npos);
    result = Run_Cli({"dump", "--json", conf.Files.Bank1.string()});
    EXPECT_EQ(result.Exit_Code, 0);
    // 188 is 0x0BC, where the parameter block keeps the number of receive PDOs in use.
    EXPECT_NE(result.Out.find("\"name\": \"used records, receive PDO\", \"offset\": 188, "
                              "\"value\": 1"),
              std::string::npos);

    const std::string bank1 = Read_Text(conf.Files.Bank1);
    const fs::path cut = conf.Dir.path() / "bank1-cut.bin";
    // The cut at 100 bytes falls behind the IP address and far before the block's end, so the dump
    // must name the damage and still print the address.
    Write_Text(cut, bank1.substr(0, 100));
    result = Run_Cli({"dump", cut.string()});
    EXPECT_EQ(result.Exit_Code, 3);
    EXPECT_NE(result.Out.find("problem: the image holds 100 bytes"), std::string::npos);
    EXPECT_NE(result.Out.find("IP address: 192.168.2.205"), std::string::npos);
    EXPECT_EQ(Run_Cli({"dump", (conf.Dir.path() / "none.bin").string()}).Exit_Code, 1);
}

// A byte the layout fixes, changed in an image that is otherwise as compiled:
// one bank1 or bank2 of a configuration with one row in every table and all
// 64 DALI devices.
struct Stray_Byte {
    // 1 or 2; the test takes the image at Bank - 1.
    int Bank;
    size_t Offset;
    // The value in the expected text therefore depends on the compiled byte: the count at 0x0BC is
    // 1, and flipping bit 0 of its third byte, 0x0BE, gives 1 + 65536 = 65537. A change to the
    // full configuration's rows can change these texts.
    uint8_t Flip; // XOR-ed into the byte
    // The beginning of the problem's line, not necessarily all of it: the checksum entry leaves
    // out the two sums.
    const char* Problem;
};

// In bank1 the checksum is mended, so that the field's own check shows.
// clang-format off
const Stray_Byte Stray_Bytes[] = {
    {1, 0x200, 0x01, "byte 0x200 holds 0x01 where the block holds 0"},
    {1, 0x0A0, 0x04, "the flag field at 0x0A0 holds 0x00000004 in bits that no flag names"},
    {1, 0x767, 0x80, "the flag field at 0x764 holds 0x80000000 in bits that no flag names"},
    {1, 0x1AF, 0x03, "the fixed field at 0x1AF holds 2 in place of 1"},
    {1, 0x5FE, 0x01, "the fixed field at 0x5FC holds 647168 in place of 581632"},
    {1, 0x0BE, 0x01, "the count at 0x0BC holds 65537, more than the 128 records of its table"},
    {1, 0x001, 0x01, "the bit rate at 0x000 holds 125256, which is no rate of the device"},
    {1, 0x7FD, 0x01, "wrong checksum: "},
    // Unused records.
    {2, 0x0020, 0x01, "SDO server read record 2 is neither unused nor a valid used record: "
                      "byte 0x0020 holds 0x01 in place of 0x00 (15 stray bytes in all)"},
    {2, 0xBFFF, 0x01, "SDO client write record 256 is neither unused nor a valid used record: "
                      "byte 0xBFEC holds 0xFF in place of 0x00 (16 stray bytes in all)"},
    {2, 0xD03C, 0x08, "transmit PDO record 2 is neither unused nor a valid used record: "
                      "byte 0xD03D holds 0x00 in place of 0x01 or 0x03"},
    {2, 0xC05C, 0x08, "receive PDO record 3 is used after an unused one"},
    // Used records: a size that does not take a slot holding a position, a
    // mode of another table, a byte no field covers.
    {2, 0x401C, 0x06, "SDO server write record 1 is neither unused nor a valid used record: "
                      "byte 0x4018 holds 0x03 in place of 0x00 (2 stray bytes in all)"},
    {2, 0xC01C, 0x09, "receive PDO record 1 is neither unused nor a valid used record: "
                      "byte 0xC00E holds 0x02 in place of 0x00 (7 stray bytes in all)"},
    {2, 0xA01D, 0x03, "SDO client write record 1 is neither unused nor a valid used record: "
                      "byte 0xA01D holds 0x02 in place of 0x01 or 0x03"},
    {2, 0x0002, 0x10, "SDO server read record 1 is neither unused nor a valid used record: "
                      "byte 0x0002 holds 0x10 in place of 0x00"},
    // The DALI device table.
    {2, 0xE001, 0x01, "the DALI device table's leading field is not 0"},
    {2, 0xE006, 0x02, "DALI word 1 holds 0x0012, with bits that mean nothing to the device"},
    {2, 0xE006, 0x08, "DALI word 1 holds 0x0018, with two values of one option"},
    {2, 0xE090, 0x01, "DALI word 70 holds 0x0001 where the table holds 0"},
};
// clang-format on

void Mend_Checksum(std::string& bank1) {
    // The checksum is the plain sum of the bytes before it, kept in the block's last four bytes,
    // 0x7FC to 0x7FF, the lowest byte first. The cast matters where char is signed: a byte 0xFF
    // would otherwise count as -1 and not as 255.
    uint32_t sum = 0;
    for (size_t at = 0; at < 0x7FC; ++at)
        sum += static_cast<uint8_t>(bank1[at]);
    for (size_t i = 0; i < 4; ++i)
        bank1[0x7FC + i] = static_cast<char>(sum >> (8 * i));
}

TEST(CliDump, A_Single_Stray_Byte_Is_A_Problem) {
    Configuration conf;
    test::Write_Full_Configuration(conf.Files, {1, 1, 1, 1, 1, 1});
    ASSERT_EQ(Run_Cli({"compile", conf.Path()}).Exit_Code, 0);
    const std::string images[] = {Read_Text(conf.Files.Bank1), Read_Text(conf.Files.Bank2)};
    for (const Stray_Byte& stray : Stray_Bytes) {
        // A fresh copy for each entry, so that damages do not add up and each one has to be found
        // alone.
        std::string image = images[stray.Bank - 1];
        image.at(stray.Offset) = static_cast<char>(image[stray.Offset] ^ stray.Flip);
        // An entry inside the checksum itself must keep its damage, and mending would undo it.
        // bank2 is left out because the four bytes at 0x7FC belong to a record there.
        if (stray.Bank == 1 && stray.Offset < 0x7FC) Mend_Checksum(image);
        // Not named bank1.bin or bank2.bin: read alone, without the pair's checks.
        const fs::path path =
            conf.Dir.path() / ("bank" + std::to_string(stray.Bank) + "-stray.bin");
        Write_Text(path, image);
        const Result result = Run_Cli({"dump", path.string()});
        EXPECT_EQ(result.Exit_Code, 3) << stray.Problem;
        // The line break in front ties the match to the beginning of an output line.
        EXPECT_NE(result.Out.find("\nproblem: " + std::string(stray.Problem)), std::string::npos)
            << result.Out.substr(0, 400);
        // Searches on from just behind the first match: a second problem line means that one stray
        // byte was reported twice or set off another check.
        EXPECT_EQ(result.Out.find("\nproblem: ", result.Out.find("\nproblem: ") + 1),
                  std::string::npos)
            << "one problem only: " << result.Out.substr(0, 400);
    }
}

// Every page full, all 64 DALI devices with their options, every flag on: no
// byte of either image is beyond what the dump allows.
TEST(CliDump, A_Maximal_Configuration_Dumps_Without_Problem) {
    Par_Gen record = Editor_Defaults();
    // The flags are picked by asking for each key, so a flag added to the general parameters is
    // switched on here without a change to the test.
    for (size_t k = 0; k < ParGen_Key_Count; ++k) {
        if (Is_Flag_Key(static_cast<ParGenKey>(k))) record.Values[k] = "1";
    }
    record[ParGenKey::CANopen_BAUDRATE] = "8";
    Configuration conf;
    Write_ParGen(conf.Files.ParGen, record);
    test::Write_Full_Configuration(conf.Files, test::Editor_Rows);
    ASSERT_EQ(Run_Cli({"compile", conf.Path()}).Exit_Code, 0);
    for (const fs::path& image : {conf.Files.Bank1, conf.Files.Bank2}) {
        const Result result = Run_Cli({"dump", image.string()});
        EXPECT_EQ(result.Exit_Code, 0) << result.Out.substr(0, 400);
        EXPECT_EQ(result.Out.find("problem"), std::string::npos);
    }
    const Image_Dump bank2 = Read_Image_Dump(conf.Files.Bank2);
    // The spaces around "record" leave the DALI devices' sections out of the count.
    const auto records =
        std::count_if(bank2.Sections.begin(), bank2.Sections.end(), [](const Image_Section& s) {
            return s.Name.find(" record ") != std::string::npos;
        });
    // These are the rows the editor allows for each page. The image has room for more, for example
    // 128 records for each kind of PDO, and the rest stays unused.
    EXPECT_EQ(records, 500 + 500 + 256 + 256 + 30 + 30);
}

TEST(CliDiff, Compares_Folders_And_Images) {
    Configuration a, b;
    test::Write_Full_Configuration(a.Files, {1, 0, 0, 0, 0, 0});
    test::Write_Full_Configuration(b.Files, {1, 0, 0, 0, 0, 0});
    EXPECT_EQ(Run_Cli({"diff", a.Path(), b.Path()}).Out, "no differences\n");
    // Replaces the file by one that holds a single element, so the node ID exists on b's side
    // alone and a's side reads "(none)".
    Write_Text(b.Files.ParGen, "<Par_Gen><CANopen_IDDev>4</CANopen_IDDev></Par_Gen>");
    Result result = Run_Cli({"diff", a.Path(), b.Path()});
    EXPECT_EQ(result.Exit_Code, 3);
    EXPECT_EQ(result.Out, "ParGen.xml, CANopen_IDDev: (none) -> \"4\"\n");

    ASSERT_EQ(Run_Cli({"compile", a.Path()}).Exit_Code, 0);
    ASSERT_EQ(Run_Cli({"compile", b.Path()}).Exit_Code, 0);
    result = Run_Cli({"diff", a.Files.Bank1.string(), b.Files.Bank1.string()});
    EXPECT_EQ(result.Exit_Code, 3);
    // The saved files differ by a missing value, the images by a number: a configuration without a
    // node ID is compiled with 0.
    EXPECT_NE(result.Out.find("parameter block, CANopen node ID: \"0\" -> \"4\"\n"),
              std::string::npos);
    // Images of different banks have no fields in common to compare, so this is a failure and not
    // a list of differences. The same goes for a folder against an image.
    result = Run_Cli({"diff", a.Files.Bank1.string(), b.Files.Bank2.string()});
    EXPECT_EQ(result.Exit_Code, 1);
    result = Run_Cli({"diff", a.Path(), b.Files.Bank1.string()});
    EXPECT_EQ(result.Exit_Code, 1);
    EXPECT_NE(result.Err.find("not one of each"), std::string::npos);

    Write_Text(b.Files.DALI_Access, "<DALI_Access>");
    result = Run_Cli({"diff", a.Path(), b.Path()});
    EXPECT_EQ(result.Exit_Code, 1);
    // A file that cannot be read is reported by diff in the words that compile uses for the same
    // folder.
    EXPECT_EQ(result.Err, Run_Cli({"compile", b.Path()}).Err);
}

} // namespace
} // namespace lumarsel
