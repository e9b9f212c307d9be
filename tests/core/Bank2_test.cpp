#include "images/ImageCompiler.h"

#include "common/Errors.h"
#include "images/ImageLayout.h"
#include "support/Configuration.h"
#include "support/Files.h"
#include "support/FullConfiguration.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace lumarsel {
namespace {

namespace fs = std::filesystem;
using test::Configuration;
using test::Write_Text;
using Bytes = std::vector<uint8_t>;

constexpr size_t Record_Size = 32;
// Equals 0xE0A6: the mapping tables end at 0xE000, then come 4 bytes and 81 two-byte words, so
// 0xE000 + 4 + 162 = 57510.
constexpr size_t Bank2_Length = 57510;
// Offset of the word for DALI device 0; device n has its word at 0xE004 + 2 * n, so device 63 is
// at 0xE082.
constexpr size_t DALI_Words = 0xE004;

// The six mapping tables: offset in bank2.bin, records, count field in bank1.
struct Table_Place {
    size_t Offset;
    size_t Records;
    size_t Count_Field;
};
// Entries must stay in the order of the Table enum, which indexes this array. The tables lie back
// to back: 0x4000 + 512 * 32 = 0x8000, where the third one starts, and the last ends at 0xD000 +
// 128 * 32 = 0xE000.
constexpr Table_Place Tables[6] = {{0x0000, 512, 0x0AC}, {0x4000, 512, 0x0B0},
                                   {0x8000, 256, 0x0B4}, {0xA000, 256, 0x0B8},
                                   {0xC000, 128, 0x0BC}, {0xD000, 128, 0x0C0}};
// The numeric values carry meaning for the tests: value / 2 picks the file (server, client, PDO),
// and an odd value means the second section of that file, the write or transmit one. Transmit_PDO
// is 5, so file 2, second section. Reordering breaks both rules.
enum Table { Server_Read, Server_Write, Client_Read, Client_Write, Receive_PDO, Transmit_PDO };

// Reads a little-endian number of up to 4 bytes; the bytes 0x81 0x01 give 0x181. An offset past
// the end throws from at(), so a short image fails the test instead of yielding a stray value.
uint32_t Field(const Bytes& image, size_t offset, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= uint32_t{image.at(offset + i)} << (8 * i);
    return value;
}

// Copies one record out by iterator arithmetic, with no range check of its own. The image must
// reach the end of that record, and record counts from 0 within its table.
Bytes Record(const Bytes& bank2, Table table, size_t record) {
    const auto at =
        bank2.begin() + static_cast<std::ptrdiff_t>(Tables[table].Offset + record * Record_Size);
    return Bytes(at, at + Record_Size);
}

// What a record without a row looks like: the eight address slots, bytes 12 to 27, are 0xFFFF each
// and the rest is zero. A record in use differs even in its spare slots, which hold 0.
const Bytes Unused = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                      0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0};

// A record as the layout gives it, built field by field.
struct Expected_Record {
    // The case table fills these members by position, so their order here must match the braces
    // there: COB-ID, index, sub-index, node, time, slots, size, mode.
    uint32_t COB_ID = 0;
    uint16_t Index = 0;
    uint8_t Sub_Index = 0;
    uint8_t Node = 0;
    uint32_t Time = 0;
    // A PDO fills these from the first element on, an SDO from the fifth: Address_B1 of an SDO row
    // lands in Slots[4]. Elements left alone stay 0.
    std::array<uint16_t, 8> Slots{};
    uint8_t Size = 0;
    // 0 for the read and receive tables, 1 for write and transmit, and 3 for a client write or
    // transmit PDO whose On_Change is exactly "Y".
    uint8_t Mode = 0;

    // Serialises the members at their fixed offsets. The buffer starts as zeros, so bytes 30 and
    // 31, which no call to put covers, are expected to be zero in a used record.
    Bytes Bytes_() const {
        Bytes bytes(Record_Size, 0);
        // Stores the lowest byte first, the mirror image of Field: put(4, 2, 0x2001) leaves 0x01
        // at byte 4 and 0x20 at byte 5.
        auto put = [&](size_t at, size_t width, uint32_t value) {
            for (size_t i = 0; i < width; ++i)
                bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
        };
        put(0, 4, COB_ID);
        put(4, 2, Index);
        put(6, 1, Sub_Index);
        put(7, 1, Node);
        put(8, 4, Time);
        for (size_t s = 0; s < 8; ++s)
            put(12 + 2 * s, 2, Slots[s]);
        put(28, 1, Size);
        put(29, 1, Mode);
        return bytes;
    }
};

// Joins the pieces as they are, without escaping, so the row strings must already be valid XML. An
// empty row string still produces its section, just with nothing inside.
std::string Map_Xml(const char* root, const char* first, const std::string& first_rows,
                    const char* second, const std::string& second_rows) {
    return std::string("<") + root + "><" + first + ">" + first_rows + "</" + first + "><" +
           second + ">" + second_rows + "</" + second + "></" + root + ">";
}

// This and the two builders below share one signature so that a test can hold them as function
// pointers and choose one by table.
std::string Server_Xml(const std::string& read_rows, const std::string& write_rows = "") {
    return Map_Xml("SDO_Server_CANopen", "SDO_Read", read_rows, "SDO_Write", write_rows);
}
std::string Client_Xml(const std::string& read_rows, const std::string& write_rows = "") {
    return Map_Xml("SDO_Client_CANopen", "SDO_Read", read_rows, "SDO_Write", write_rows);
}
std::string PDO_Xml(const std::string& receive_rows, const std::string& transmit_rows = "") {
    return Map_Xml("PDO_CANopen", "Receive_PDO", receive_rows, "Transmit_PDO", transmit_rows);
}

// Adds a Mnemonic to every row; no expected record has a place for it, so it must leave the image
// unchanged.
std::string Row(const std::string& attributes) {
    return "<row " + attributes + " Mnemonic=\"m\"/>";
}

struct Compiled {
    Bytes Bank1;
    Bytes Bank2;
};

// Works in memory and returns both images; nothing here writes them to disk. An error from the
// compiler passes straight through to the caller, so tests that expect one go through Failure_Of
// instead.
Compiled Compile(const Configuration& conf) {
    Images images = Compile_Images(conf.Files);
    return {images.Bank1, images.Bank2};
}

TEST(Bank2, Without_Files_Every_Record_Is_Unused_And_The_DALI_Table_Zero) {
    Configuration conf;
    const Compiled images = Compile(conf);
    // Has to be an ASSERT: the iterator ranges below would run past the end of a shorter image.
    ASSERT_EQ(images.Bank2.size(), Bank2_Length);
    // Steps over all six tables as one run of 0xE000 / 32 = 1792 records, which works because
    // there are no gaps between them.
    for (size_t at = 0; at < 0xE000; at += Record_Size) {
        ASSERT_EQ(Bytes(images.Bank2.begin() + static_cast<std::ptrdiff_t>(at),
                        images.Bank2.begin() + static_cast<std::ptrdiff_t>(at + Record_Size)),
                  Unused)
            << "record at 0x" << std::hex << at;
    }
    // The remaining 166 bytes are the 4 bytes at 0xE000 plus the 81 words, so they cover the image
    // to its last byte.
    EXPECT_EQ(Bytes(images.Bank2.begin() + 0xE000, images.Bank2.end()), Bytes(166, 0));
    for (const Table_Place& table : Tables)
        EXPECT_EQ(Field(images.Bank1, table.Count_Field, 4), 0u);
}

TEST(Bank2, One_SDO_Server_Row_Gives_The_Record_Of_The_Layout) {
    // With NByte 2 only the first two addresses count, so the empty Address_B3 and Address_B4 must
    // not raise the "not an integer" error.
    const std::string row =
        Row("Index=\"0x2000\" SubIndex=\"1\" NByte=\"2\" Address_B1=\"10\" Address_B2=\"11\" "
            "Address_B3=\"\" Address_B4=\"\"");
    Configuration conf;
    Write_Text(conf.Files.SDO_Server_CANopen, Server_Xml(row, row));
    const Compiled images = Compile(conf);
    // Spelled out byte by byte, so this test checks the layout without relying on Expected_Record.
    // Index 0x2000 appears as 00 20 at byte 4, the addresses 10 and 11 at bytes 20 and 22, and the
    // size at byte 28.
    const Bytes read = {0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00,
                        0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
    EXPECT_EQ(Record(images.Bank2, Server_Read, 0), read);
    Bytes write = read;
    // The same row in the write section differs in the mode byte alone.
    write[29] = 1;
    EXPECT_EQ(Record(images.Bank2, Server_Write, 0), write);
    EXPECT_EQ(Record(images.Bank2, Server_Read, 1), Unused);
    EXPECT_EQ(Record(images.Bank2, Server_Write, 1), Unused);
    EXPECT_EQ(Field(images.Bank1, 0x0AC, 4), 1u);
    EXPECT_EQ(Field(images.Bank1, 0x0B0, 4), 1u);
    EXPECT_EQ(Field(images.Bank1, 0x0B4, 4), 0u);
}

struct Record_Case {
    const char* Name;
    Table Table_;
    std::string Attributes; // of one row, the only row of its section
    // For an SDO, NByte 3 keeps two addresses and NByte 4 keeps four, whereas a PDO of Dimension 3
    // keeps three. Numbers may be written as 8192, 0x2000 or $2000, and leading blanks are
    // accepted, as in "  12".
    Expected_Record Expected;
};

// Address attributes of the slots beyond the size are not read, so they may
// hold anything.
const Record_Case Record_Cases[] = {
    {"SDO size 1: one address",
     Server_Read,
     "Index=\"$2001\" SubIndex=\"255\" NByte=\"1\" Address_B1=\"7\" Address_B2=\"8\" "
     "Address_B3=\"9\" Address_B4=\"x\"",
     {0, 0x2001, 255, 0, 0, {0, 0, 0, 0, 7, 0, 0, 0}, 1, 0}},
    {"SDO size 3: slot 6 taken, 7 and 8 not",
     Server_Read,
     "Index=\"8192\" SubIndex=\"0\" NByte=\"3\" Address_B1=\"1\" Address_B2=\"2\" "
     "Address_B3=\"3\" Address_B4=\"4\"",
     {0, 0x2000, 0, 0, 0, {0, 0, 0, 0, 1, 2, 0, 0}, 3, 0}},
    {"SDO size 4: four addresses in slots 5 to 8",
     Server_Write,
     "Index=\"0x5FFF\" SubIndex=\"3\" NByte=\"4\" Address_B1=\"1439\" Address_B2=\"0\" "
     "Address_B3=\"$10\" Address_B4=\"  12\"",
     {0, 0x5FFF, 3, 0, 0, {0, 0, 0, 0, 1439, 0, 16, 12}, 4, 1}},
    {"values at the ends of their fields",
     Server_Read,
     "Index=\"0xFFFF\" SubIndex=\"255\" NByte=\"2\" Address_B1=\"65535\" Address_B2=\"0\"",
     {0, 0xFFFF, 255, 0, 0, {0, 0, 0, 0, 0xFFFF, 0, 0, 0}, 2, 0}},
    {"SDO client read: node and poll time",
     Client_Read,
     "Device_ID=\"127\" Index=\"0x1000\" SubIndex=\"2\" NByte=\"2\" Poll_Time=\"100000000\" "
     "Address_B1=\"5\" Address_B2=\"6\"",
     {0, 0x1000, 2, 127, 100000000, {0, 0, 0, 0, 5, 6, 0, 0}, 2, 0}},
    {"SDO client write sent on change",
     Client_Write,
     "Device_ID=\"1\" Index=\"0xFFFF\" SubIndex=\"0\" NByte=\"1\" Poll_Time=\"0\" "
     "On_Change=\"Y\" Address_B1=\"5\"",
     {0, 0xFFFF, 0, 1, 0, {0, 0, 0, 0, 5, 0, 0, 0}, 1, 3}},
    {"SDO client write with On Change never touched",
     Client_Write,
     "Device_ID=\"1\" Index=\"0x1000\" SubIndex=\"0\" NByte=\"1\" Poll_Time=\"0\" "
     "On_Change=\"\" Address_B1=\"5\"",
     {0, 0x1000, 0, 1, 0, {0, 0, 0, 0, 5, 0, 0, 0}, 1, 1}},
    {"transmit PDO of 3 bytes sent on change",
     Transmit_PDO,
     "COB-ID=\"0x181\" Dimension=\"3\" Address_B1=\"1\" Address_B2=\"2\" Address_B3=\"3\" "
     "Address_B4=\"no\" Send_Time=\"100\" On_Change=\"Y\"",
     {0x181, 0, 0, 0, 100, {1, 2, 3, 0, 0, 0, 0, 0}, 3, 3}},
    {"transmit PDO with On Change N",
     Transmit_PDO,
     "COB-ID=\"1\" Dimension=\"1\" Address_B1=\"1\" Send_Time=\"0\" On_Change=\"N\"",
     {1, 0, 0, 0, 0, {1, 0, 0, 0, 0, 0, 0, 0}, 1, 1}},
    {"transmit PDO with On Change y",
     Transmit_PDO,
     "COB-ID=\"1\" Dimension=\"1\" Address_B1=\"1\" Send_Time=\"0\" On_Change=\"y\"",
     {1, 0, 0, 0, 0, {1, 0, 0, 0, 0, 0, 0, 0}, 1, 1}},
    {"transmit PDO without On Change",
     Transmit_PDO,
     "COB-ID=\"1\" Dimension=\"1\" Address_B1=\"1\" Send_Time=\"0\"",
     {1, 0, 0, 0, 0, {1, 0, 0, 0, 0, 0, 0, 0}, 1, 1}},
    {"receive PDO, COB-ID in decimal, eight bytes",
     Receive_PDO,
     "COB-ID=\"385\" Dimension=\"8\" Address_B1=\"1\" Address_B2=\"2\" Address_B3=\"3\" "
     "Address_B4=\"4\" Address_B5=\"5\" Address_B6=\"6\" Address_B7=\"7\" Address_B8=\"8\" "
     "TimeOut=\"65535\"",
     {0x181, 0, 0, 0, 65535, {1, 2, 3, 4, 5, 6, 7, 8}, 8, 0}},
    {"receive PDO, COB-ID after $",
     Receive_PDO,
     "COB-ID=\"$181\" Dimension=\"1\" Address_B1=\"1\" TimeOut=\"0\"",
     {0x181, 0, 0, 0, 0, {1, 0, 0, 0, 0, 0, 0, 0}, 1, 0}},
    {"COB-ID and time read as 64 bits take the whole unsigned 32-bit range",
     Receive_PDO,
     "COB-ID=\"0xFFFFFFFF\" Dimension=\"1\" Address_B1=\"1\" TimeOut=\"4294967295\"",
     {0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, {1, 0, 0, 0, 0, 0, 0, 0}, 1, 0}},
};

TEST(Bank2, Records_Follow_The_Rules_Of_Their_Table) {
    // Indexed by table / 2, so the order must follow the enum's pairs. Default arguments are lost
    // through a function pointer, which is why both row strings are passed in each call below.
    const std::pair<fs::path ConfigurationFiles::*,
                    std::string (*)(const std::string&, const std::string&)>
        files[] = {
            {&ConfigurationFiles::SDO_Server_CANopen, Server_Xml},
            {&ConfigurationFiles::SDO_Client_CANopen, Client_Xml},
            {&ConfigurationFiles::PDO_CANopen, PDO_Xml},
        };
    for (const Record_Case& c : Record_Cases) {
        SCOPED_TRACE(c.Name);
        Configuration conf;
        const auto& [file, xml] = files[c.Table_ / 2];
        const std::string row = Row(c.Attributes);
        // An even table gets the row in its first section, an odd one in its second; the other
        // section is present but empty.
        Write_Text(conf.Files.*file, c.Table_ % 2 == 0 ? xml(row, "") : xml("", row));
        const Compiled images = Compile(conf);
        EXPECT_EQ(Record(images.Bank2, c.Table_, 0), c.Expected.Bytes_());
        EXPECT_EQ(Record(images.Bank2, c.Table_, 1), Unused);
        // Checks the counts of all six tables, so a row that was also counted for the sibling
        // section or another file would show up.
        for (int t = 0; t < 6; ++t)
            EXPECT_EQ(Field(images.Bank1, Tables[t].Count_Field, 4), t == c.Table_ ? 1u : 0u);
    }
}

TEST(Bank2, Empty_Or_Missing_Sections_Leave_Their_Tables_Unused) {
    Configuration conf;
    // The write section is empty, the read section missing altogether.
    Write_Text(conf.Files.SDO_Server_CANopen,
               "<SDO_Server_CANopen><SDO_Write>\n</SDO_Write></SDO_Server_CANopen>");
    // A root with no sections at all must behave like one whose sections are empty. The client
    // file is not written here.
    Write_Text(conf.Files.PDO_CANopen, "<PDO_CANopen/>");
    const Compiled images = Compile(conf);
    for (Table table : {Server_Read, Server_Write, Receive_PDO, Transmit_PDO}) {
        EXPECT_EQ(Field(images.Bank1, Tables[table].Count_Field, 4), 0u);
        EXPECT_EQ(Record(images.Bank2, table, 0), Unused);
    }
}

TEST(Bank2, Rows_Are_Every_Child_Element_And_The_Root_Name_Is_Not_Checked) {
    Configuration conf;
    // Three rules in one input: text and comments between rows are skipped, an element called
    // frame counts as a row just like row does, and only the first Transmit_PDO section is read.
    // The second holds a row without attributes, which would raise an error if it were compiled.
    Write_Text(conf.Files.PDO_CANopen,
               "<Other><Transmit_PDO>text<!-- note --><frame COB-ID=\"2\" Dimension=\"1\" "
               "Address_B1=\"9\" Send_Time=\"5\"/><row COB-ID=\"3\" Dimension=\"1\" "
               "Address_B1=\"9\" Send_Time=\"5\"/></Transmit_PDO><Transmit_PDO><row/>"
               "</Transmit_PDO></Other>");
    const Compiled images = Compile(conf);
    EXPECT_EQ(Field(images.Bank1, 0x0C0, 4), 2u);
    EXPECT_EQ(Field(Record(images.Bank2, Transmit_PDO, 0), 0, 4), 2u);
    EXPECT_EQ(Field(Record(images.Bank2, Transmit_PDO, 1), 0, 4), 3u);
}

TEST(Bank2, DALI_Words_Carry_The_Enable_Flag_And_The_Options) {
    Configuration conf;
    // Devices 5 and 6 set options without being enabled, so their words must lack the 0x8000 flag.
    // Device 7 uses near misses such as "Y", "start break" and "01"; its word stays 0, which shows
    // that the texts are matched exactly.
    Write_Text(conf.Files.DALI_Access,
               "<DALI_Access><DALI_ID_DEVICE_0>1</DALI_ID_DEVICE_0>"
               "<DALI_ID_DEVICE_63>1</DALI_ID_DEVICE_63>"
               "<DALI_ID_DEVICE_5_RECALL_LEVEL>Recall Old Value Level for Switch"
               "</DALI_ID_DEVICE_5_RECALL_LEVEL>"
               "<DALI_ID_DEVICE_5_DIMMING_MODE>Start Break</DALI_ID_DEVICE_5_DIMMING_MODE>"
               "<DALI_ID_DEVICE_6_MIN_MAN_VALUE>1</DALI_ID_DEVICE_6_MIN_MAN_VALUE>"
               "<DALI_ID_DEVICE_6_RECALL_LEVEL>Recall Min-Max Level for Switch"
               "</DALI_ID_DEVICE_6_RECALL_LEVEL>"
               "<DALI_ID_DEVICE_7>Y</DALI_ID_DEVICE_7>"
               "<DALI_ID_DEVICE_7_DIMMING_MODE>start break</DALI_ID_DEVICE_7_DIMMING_MODE>"
               "<DALI_ID_DEVICE_7_MIN_MAN_VALUE>01</DALI_ID_DEVICE_7_MIN_MAN_VALUE>"
               "<DALI_ID_DEVICE_7_RECALL_LEVEL>None</DALI_ID_DEVICE_7_RECALL_LEVEL>"
               "</DALI_Access>");
    const Bytes bank2 = Compile(conf).Bank2;
    // Checks raw bytes as well as words to pin the byte order: 0x8000 is stored as 00 80. The
    // second range, at 0xE082, belongs to device 63.
    EXPECT_EQ(Bytes(bank2.begin() + DALI_Words, bank2.begin() + DALI_Words + 2),
              (Bytes{0x00, 0x80}));
    EXPECT_EQ(Bytes(bank2.begin() + 0xE082, bank2.begin() + 0xE084), (Bytes{0x00, 0x80}));
    std::vector<uint32_t> words;
    // Reads all 81 words, beyond the 64 devices, so that words 64 to 80 are also shown to stay 0.
    for (size_t n = 0; n < 81; ++n)
        words.push_back(Field(bank2, DALI_Words + 2 * n, 2));
    std::vector<uint32_t> expected(81, 0);
    expected[0] = 0x8000;
    expected[5] = 0x0011;
    expected[6] = 0x000C;
    expected[63] = 0x8000;
    EXPECT_EQ(words, expected);
    EXPECT_EQ(Field(bank2, 0xE000, 4), 0u);
}

// Every section filled with the most rows a page holds: the records up to
// the section's last row hold its rows, the rest of each table is unused.
TEST(Bank2, Full_Tables_Fill_Their_Records_In_Order) {
    Configuration conf;
    test::Write_Full_Configuration(conf.Files, test::Editor_Rows);
    const Compiled images = Compile(conf);
    ASSERT_EQ(images.Bank2.size(), Bank2_Length);
    for (int t = 0; t < 6; ++t) {
        SCOPED_TRACE(t);
        const Table table = static_cast<Table>(t);
        const size_t rows = test::Editor_Rows[static_cast<size_t>(t)];
        EXPECT_EQ(Field(images.Bank1, Tables[t].Count_Field, 4), rows);
        for (size_t i = rows; i < Tables[t].Records; ++i)
            EXPECT_EQ(Record(images.Bank2, table, i), Unused) << "record " << i;
        for (size_t i : {size_t{0}, rows - 1}) {
            const test::Row_Values v(i);
            Expected_Record expected;
            if (table == Receive_PDO || table == Transmit_PDO) {
                expected.COB_ID = v.COB_ID();
                expected.Time = table == Receive_PDO ? v.Time_Out() : v.Send_Time();
                for (size_t k = 1; k <= 8; ++k)
                    expected.Slots[k - 1] = static_cast<uint16_t>(v.Address(k));
                expected.Size = 8;
            } else {
                expected.Index = static_cast<uint16_t>(v.Index());
                expected.Sub_Index = static_cast<uint8_t>(v.Sub_Index());
                if (table == Client_Read || table == Client_Write) {
                    expected.Node = static_cast<uint8_t>(v.Device_ID());
                    expected.Time = v.Poll_Time();
                }
                for (size_t k = 1; k <= 4; ++k)
                    expected.Slots[k + 3] = static_cast<uint16_t>(v.Address(k));
                expected.Size = 4;
            }
            if (t % 2 == 1) {
                const bool has_on_change = table != Server_Write;
                expected.Mode = has_on_change && v.On_Change() ? 3 : 1;
            }
            EXPECT_EQ(Record(images.Bank2, table, i), expected.Bytes_()) << "record " << i;
        }
    }
    // Even devices enabled; the options cycle through their texts.
    const std::array<uint32_t, 6> words = {0x800D, 0x0010, 0x8005, 0x000C, 0x8011, 0x0004};
    for (size_t n = 0; n < 64; ++n)
        EXPECT_EQ(Field(images.Bank2, DALI_Words + 2 * n, 2), words[n % 6]) << "device " << n;
}

// Old images that a failed compile must leave byte for byte.
struct Old_Images {
    // Create this after the configuration is written and before the compile runs, since it puts
    // the marker texts on disk at the places where the images would go.
    explicit Old_Images(const Configuration& conf) : conf(conf) {
        Write_Text(conf.Files.Bank1, "old bank1");
        Write_Text(conf.Files.Bank2, "old bank2");
    }
    void Expect_Unchanged() const {
        EXPECT_EQ(test::Read_Text(conf.Files.Bank1), "old bank1");
        EXPECT_EQ(test::Read_Text(conf.Files.Bank2), "old bank2");
    }
    // A reference, not a copy: the Configuration must outlive this object, so declare it first in
    // the same scope.
    const Configuration& conf;
};

// Compiles and writes as step 8 does; returns the error's text.
std::string Failure_Of(const Configuration& conf) {
    try {
        // The compile is the argument, so it finishes before Write_Images is entered; an error in
        // any input file therefore leaves the images on disk untouched.
        Write_Images(conf.Files, Compile_Images(conf.Files));
    } catch (const Error& error) {
        return error.what();
    }
    // ADD_FAILURE records the failure and carries on, which a function returning a string needs,
    // as the fatal gtest macros work only in void functions. The caller can then still check the
    // old images.
    ADD_FAILURE() << "no error";
    return {};
}

// No page of a table holds more rows than its bank2 table has records.
TEST(Bank2, Every_Page_Fits_Its_Table) {
    for (const Map_Table_Layout& layout : Map_Table_Layouts)
        EXPECT_LE(static_cast<size_t>(layout.Source().Table.Data_Rows), layout.Records)
            << layout.Name();
}

// A section with more rows than a page holds stops the compile before any
// row, whatever the rows hold, naming the list and the limit.
TEST(Bank2, A_Section_Beyond_A_Page_Stops_The_Compile) {
    for (size_t t = 0; t < 6; ++t) {
        SCOPED_TRACE(t);
        Configuration conf;
        test::Section_Rows rows = test::Editor_Rows;
        rows[t] += 1;
        test::Write_Full_Configuration(conf.Files, rows);
        const Old_Images old(conf);
        const std::string files[] = {"SDO_Server_CANopen.xml", "SDO_Client_CANopen.xml",
                                     "PDO_CANopen.xml"};
        const std::string sections[] = {"SDO_Read",  "SDO_Write",   "SDO_Read",
                                        "SDO_Write", "Receive_PDO", "Transmit_PDO"};
        EXPECT_EQ(Failure_Of(conf), files[t / 2] + ": " + sections[t] + " holds more than " +
                                        std::to_string(test::Editor_Rows[t]) +
                                        " rows, the most a page of the table holds");
        old.Expect_Unchanged();
    }
}

struct Bad_Attribute_Case {
    const char* Name;
    // Pointer to the path member to write, so one loop can serve cases for different files; it is
    // applied to each test's own configuration.
    fs::path ConfigurationFiles::*File;
    std::string Xml;
    // The complete message, compared for equality, so a change in the compiler's wording or row
    // numbering must be made here as well.
    std::string Error;
};

// Valid filler placed before a faulty row, to show that rows are numbered from 1 within their
// section. It must stay above the case tables: globals in one source file are initialised from top
// to bottom, and those tables copy this string.
const std::string Good_Server_Row =
    Row("Index=\"0x2000\" SubIndex=\"1\" NByte=\"1\" Address_B1=\"10\"");

const Bad_Attribute_Case Bad_Attribute_Cases[] = {
    {"missing", &ConfigurationFiles::SDO_Server_CANopen,
     Server_Xml(Good_Server_Row + Row("Index=\"0x2000\" NByte=\"1\" Address_B1=\"10\"")),
     "SDO_Server_CANopen.xml: section SDO_Read, row 2: attribute SubIndex is missing or not "
     "an integer (\"\")"},
    {"a blank after the digits", &ConfigurationFiles::SDO_Server_CANopen,
     Server_Xml("", Good_Server_Row + Good_Server_Row +
                        Row("Index=\"0x2000\" SubIndex=\"1\" NByte=\"1\" Address_B1=\"10 \"")),
     "SDO_Server_CANopen.xml: section SDO_Write, row 3: attribute Address_B1 is missing or "
     "not an integer (\"10 \")"},
    {"a taken address that is no number", &ConfigurationFiles::SDO_Client_CANopen,
     Client_Xml(Row("Device_ID=\"1\" Index=\"0x1000\" SubIndex=\"1\" NByte=\"2\" "
                    "Poll_Time=\"10\" Address_B1=\"1\" Address_B2=\"two\"")),
     "SDO_Client_CANopen.xml: section SDO_Read, row 1: attribute Address_B2 is missing or not "
     "an integer (\"two\")"},
    {"a 32-bit attribute beyond 32 bits", &ConfigurationFiles::PDO_CANopen,
     PDO_Xml(Row("COB-ID=\"1\" Dimension=\"4294967297\" Address_B1=\"1\" TimeOut=\"0\"")),
     "PDO_CANopen.xml: section Receive_PDO, row 1: attribute Dimension is missing or not an "
     "integer (\"4294967297\")"},
    {"a time beyond 64 bits", &ConfigurationFiles::PDO_CANopen,
     PDO_Xml("", Row("COB-ID=\"1\" Dimension=\"1\" Address_B1=\"1\" "
                     "Send_Time=\"0x10000000000000000\"")),
     "PDO_CANopen.xml: section Transmit_PDO, row 1: attribute Send_Time is missing or not an "
     "integer (\"0x10000000000000000\")"},
};

// A value that does not fit its field is refused with the EDS's message,
// never cut to its low bits (SubIndex 300 would become 44, another object).
const Bad_Attribute_Case Out_Of_Field_Cases[] = {
    {"a sub-index beyond a byte", &ConfigurationFiles::SDO_Server_CANopen,
     Server_Xml(Row("Index=\"0x2000\" SubIndex=\"300\" NByte=\"1\" Address_B1=\"10\"")),
     "SDO_Server_CANopen.xml, SDO_Read row 1: SubIndex \"300\" is not a number from 0 to 255"},
    {"an index beyond 16 bits", &ConfigurationFiles::SDO_Server_CANopen,
     Server_Xml("", Good_Server_Row + Row("Index=\"0x12345\" SubIndex=\"1\" NByte=\"1\" "
                                          "Address_B1=\"10\"")),
     "SDO_Server_CANopen.xml, SDO_Write row 2: Index \"0x12345\" is not a number from 0 to "
     "65535"},
    {"a negative address", &ConfigurationFiles::SDO_Client_CANopen,
     Client_Xml(Row("Device_ID=\"1\" Index=\"0x1000\" SubIndex=\"1\" NByte=\"2\" "
                    "Poll_Time=\"10\" Address_B1=\"1\" Address_B2=\"-1\"")),
     "SDO_Client_CANopen.xml, SDO_Read row 1: Address_B2 \"-1\" is not a number from 0 to "
     "65535"},
    {"a node beyond a byte", &ConfigurationFiles::SDO_Client_CANopen,
     Client_Xml(Row("Device_ID=\"256\" Index=\"0x1000\" SubIndex=\"1\" NByte=\"1\" "
                    "Poll_Time=\"10\" Address_B1=\"1\"")),
     "SDO_Client_CANopen.xml, SDO_Read row 1: Device_ID \"256\" is not a number from 0 to 255"},
    {"a COB-ID beyond 32 bits", &ConfigurationFiles::PDO_CANopen,
     PDO_Xml(Row("COB-ID=\"0x100000181\" Dimension=\"1\" Address_B1=\"1\" TimeOut=\"0\"")),
     "PDO_CANopen.xml, Receive_PDO row 1: COB-ID \"0x100000181\" is not a number from 0 to "
     "4294967295"},
    {"a negative time", &ConfigurationFiles::PDO_CANopen,
     PDO_Xml("", Row("COB-ID=\"1\" Dimension=\"1\" Address_B1=\"1\" Send_Time=\"-5\"")),
     "PDO_CANopen.xml, Transmit_PDO row 1: Send_Time \"-5\" is not a number from 0 to "
     "4294967295"},
};

// SDO server rows that give one object twice stop the compile as the editor
// and the EDS writer refuse them, with their message; rows that only the EDS
// cannot describe compile as they always did.
TEST(Bank2, SDO_Objects_The_Device_Holds_Once_Stop_The_Compile) {
    const auto sdo = [](const char* index, const char* sub, const char* size) {
        return Row(std::string("Index=\"") + index + "\" SubIndex=\"" + sub + "\" NByte=\"" + size +
                   "\" Address_B1=\"1\" Address_B2=\"2\" Address_B3=\"3\" Address_B4=\"4\"");
    };
    const struct {
        const char* Name;
        std::string Read, Write;
        std::string Error; // empty: it compiles
        uint8_t Read_Sub = 0;
    } cases[] = {
        {"twice on the read page", sdo("0x2000", "1", "1") + sdo("8192", "$1", "1"), "",
         "SDO_Server_CANopen.xml: SDO server index 0x2000 sub-index 1 is mapped more than once on "
         "one page: SDO server, SDO in Read, row 1; SDO server, SDO in Read, row 2"},
        {"read and written with two sizes", sdo("0x2000", "1", "1"), sdo("0x2000", "1", "2"),
         "SDO_Server_CANopen.xml: SDO server index 0x2000 sub-index 1 is used with different "
         "sizes: SDO server, SDO in Read, row 1; SDO server, SDO in Write, row 1"},
        {"read and written with one size", sdo("0x2000", "1", "2"), sdo("0x2000", "1", "2"), "", 1},
        {"sub-index 0 beside sub-index 1", sdo("0x2000", "0", "4"), sdo("0x2000", "1", "4"), "", 0},
        {"sub-index 255", sdo("0x2000", "255", "4"), "", "", 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Configuration conf;
        Write_Text(conf.Files.SDO_Server_CANopen, Server_Xml(c.Read, c.Write));
        if (!c.Error.empty()) {
            const Old_Images old(conf);
            EXPECT_EQ(Failure_Of(conf), c.Error);
            old.Expect_Unchanged();
            continue;
        }
        const Compiled images = Compile(conf);
        EXPECT_EQ(Field(images.Bank1, 0x0AC, 4), 1u);
        EXPECT_EQ(Field(images.Bank1, 0x0B0, 4), c.Write.empty() ? 0u : 1u);
        EXPECT_EQ(Record(images.Bank2, Server_Read, 0)[6], c.Read_Sub);
        EXPECT_EQ(Record(images.Bank2, Server_Read, 1), Unused);
    }
}

// These values parse as integers and fail only on the range of their field, hence a different
// message from the one for unreadable numbers. The COB-ID 0x100000181 shows why it matters: its
// low 32 bits are 0x181, an ordinary identifier.
TEST(Bank2, A_Value_That_Does_Not_Fit_Its_Field_Stops_The_Compile) {
    for (const Bad_Attribute_Case& c : Out_Of_Field_Cases) {
        SCOPED_TRACE(c.Name);
        Configuration conf;
        Write_Text(conf.Files.*c.File, c.Xml);
        const Old_Images old(conf);
        // Failure_Of must run between creating the old images and checking them; otherwise the
        // check proves nothing.
        EXPECT_EQ(Failure_Of(conf), c.Error);
        old.Expect_Unchanged();
    }
}

// Here the text itself cannot be read as a number of the attribute's width. A Dimension of
// 4294967297 is refused although its low 32 bits would be a valid 1, and "10 " fails because of
// the trailing blank.
TEST(Bank2, An_Attribute_That_Is_Missing_Or_No_Integer_Stops_The_Compile) {
    for (const Bad_Attribute_Case& c : Bad_Attribute_Cases) {
        SCOPED_TRACE(c.Name);
        Configuration conf;
        Write_Text(conf.Files.*c.File, c.Xml);
        const Old_Images old(conf);
        EXPECT_EQ(Failure_Of(conf), c.Error);
        old.Expect_Unchanged();
    }
}

TEST(Bank2, A_Malformed_File_Stops_The_Compile_With_The_Parser_Message) {
    // Each of the four XML inputs is broken in turn while the others are left unwritten, so the
    // error can only come from the file under test.
    for (auto file : {&ConfigurationFiles::DALI_Access, &ConfigurationFiles::SDO_Server_CANopen,
                      &ConfigurationFiles::SDO_Client_CANopen, &ConfigurationFiles::PDO_CANopen}) {
        Configuration conf;
        Write_Text(conf.Files.*file, "<Root><Open></Root>");
        const Old_Images old(conf);
        const std::string failure = Failure_Of(conf);
        const std::string name = (conf.Files.*file).filename().string();
        // rfind with position 0 can match only at the start, which makes this a prefix test. The
        // parser's own words after the prefix are left open, and the whole message is printed on
        // failure.
        EXPECT_EQ(failure.rfind(name + " is not a valid XML file: ", 0), 0u) << failure;
        old.Expect_Unchanged();
    }
}

} // namespace
} // namespace lumarsel
