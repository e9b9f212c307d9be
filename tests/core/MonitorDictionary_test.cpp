// The monitor's words for CiA 301's codes, and its dictionary: the EDS the
// writer makes read back, other EDS texts read safely, values shown and
// typed by their data types.

#include "canopen/Sdo.h"
#include "common/Errors.h"
#include "monitor/Dictionary.h"
#include "monitor/MonitorTexts.h"
#include "support/Lamps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lumarsel::monitor {
namespace {

// The code table is searched for the full code first and then for its class, so 0x8110 reads "CAN
// overrun (objects lost)" while its unlisted neighbour 0x8111 falls back to "communication". The
// zero class is different: 0x0000 has a text, but 0x0042 reads as no error code rather than as an
// error reset. A code in an unknown class, such as 0xA000, gets that same answer.
TEST(MonitorTexts, EmergencyCodesByCodeThenByClass) {
    const struct {
        uint16_t Code;
        const char* Text;
    } cases[] = {
        {0x0000, "error reset or no error"},
        {0x1000, "generic error"},
        {0x2310, "current, device output side"},
        {0x2400, "current"},
        {0x3210, "voltage inside the device"},
        {0x4201, "device temperature"},
        {0x5123, "device hardware"},
        {0x6300, "data set"},
        {0x7001, "additional modules"},
        {0x8110, "CAN overrun (objects lost)"},
        {0x8120, "CAN in error passive mode"},
        {0x8130, "life guard or heartbeat error"},
        {0x8140, "recovered from bus off"},
        {0x8150, "CAN-ID collision"},
        {0x8210, "PDO not processed due to length error"},
        {0x8220, "PDO length exceeded"},
        {0x8240, "unexpected SYNC data length"},
        {0x8250, "RPDO time-out"},
        {0x8111, "communication"},
        {0x8260, "protocol error"},
        {0x8300, "monitoring"},
        {0x9000, "external error"},
        {0xF001, "additional functions"},
        {0xFF42, "device specific"},
        {0x0042, "no error code of CiA 301"},
        {0xA000, "no error code of CiA 301"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EMCY_Code_Text(c.Code), c.Text) << std::hex << c.Code;
    // The register is a set of bits, named from the lowest up. 0x11 is bits 0 and 4, and 0xAE is
    // bits 1, 2, 3, 5 and 7, so it yields five names joined by commas. With no bit set the text is
    // "none", not an empty string.
    EXPECT_EQ(Error_Register_Text(0x00), "none");
    EXPECT_EQ(Error_Register_Text(0x11), "generic, communication");
    EXPECT_EQ(Error_Register_Text(0xAE), "current, voltage, temperature, device profile specific, "
                                         "manufacturer specific");
    // The abort codes of CiA 301 that only block transfers and dictionaries use.
    EXPECT_EQ(canopen::SDO_Abort_Text(canopen::SDO_Abort::CRC_Error), "CRC error");
    // The code is cast from its number, as a code received from the bus would be, so the text must
    // be found by value.
    EXPECT_EQ(canopen::SDO_Abort_Text(static_cast<canopen::SDO_Abort>(0x060A0023)),
              "resource not available: SDO connection");
    // The hyphen belongs to the name: "Boot-Up" is found, and the same letters without it are not.
    EXPECT_EQ(Service_Of_Name("Boot-Up"), Service::Boot_Up);
    EXPECT_FALSE(Service_Of_Name("bootup"));
}

// The EDS the writer makes of a configuration: every object, the
// communication objects too, with the node's own identifiers.
TEST(MonitorDictionary, TheWritersEdsReadsBackWithEveryObject) {
    const test::Lamps config;
    // The node number goes into the identifiers the writer makes. With node 5 the emergency
    // object's default becomes 0x80 + 5 = 0x85 and the first RPDO's becomes 0x200 + 5 = 0x205, so
    // another number here changes those expected defaults.
    const Dictionary dictionary = Configuration_Dictionary(config.Files, 5);
    // Defaults are compared as the text in the EDS, not as numbers, so their digits count: the
    // 16-bit heartbeat time of 1000 ms is expected as "0x000003E8", with eight digits. The mapping
    // entry 0x70510108 packs index 0x7051, sub-index 1 and a length of 8 bits. An entry without a
    // default gives an empty text, as the vendor id does.
    const struct {
        uint16_t Index;
        uint8_t Sub;
        const char* Name;
        uint16_t Type;
        Access Way;
        const char* Default;
    } cases[] = {
        {0x1000, 0, "Device Type", Data_Type::Unsigned32, Access::Const, "0x000101A4"},
        {0x1001, 0, "Error Register", Data_Type::Unsigned8, Access::Read_Only, "0x00"},
        {0x1008, 0, "Manufacturer Device Name", Data_Type::Visible_String, Access::Const, "s1"},
        {0x1014, 0, "COB-ID EMCY", Data_Type::Unsigned32, Access::Read_Only, "0x85"},
        {0x1017, 0, "Producer Heartbeat Time", Data_Type::Unsigned16, Access::Read_Write,
         "0x000003E8"},
        {0x1018, 1, "Vendor Id", Data_Type::Unsigned32, Access::Read_Only, ""},
        {0x1400, 1, "COB-ID", Data_Type::Unsigned32, Access::Read_Write, "0x00000205"},
        {0x1A01, 1, "Mapping Entry 1", Data_Type::Unsigned32, Access::Read_Only, "0x70510108"},
        {0x2000, 2, "Application Variable", Data_Type::Unsigned16, Access::Read_Write, "0x0000"},
        {0x2001, 0, "Application Variable", Data_Type::Unsigned32, Access::Read_Only, "0x00000000"},
        {0x2200, 3, "Application Variable", Data_Type::Unsigned32, Access::Read_Write,
         "0x00000000"},
    };
    for (const auto& c : cases) {
        // Find gives null for an entry the dictionary lacks, so the assertion after it must end
        // the test before the pointer is used.
        const Od_Entry* entry = dictionary.Find(c.Index, c.Sub);
        // The sub-index is converted to int because a uint8_t would be streamed as a character.
        ASSERT_TRUE(entry) << std::hex << c.Index << " " << int(c.Sub);
        EXPECT_EQ(entry->Name, c.Name) << std::hex << c.Index;
        EXPECT_EQ(entry->Data_Type, c.Type) << std::hex << c.Index;
        EXPECT_EQ(entry->Access_Type, c.Way) << std::hex << c.Index;
        EXPECT_EQ(entry->Default, c.Default) << std::hex << c.Index;
    }
    // An entry of a record also carries the name and type of the object it belongs to, which can
    // be read from its last sub-index as well.
    EXPECT_EQ(dictionary.Find(0x1018, 4)->Object_Name, "Identity Object");
    EXPECT_EQ(dictionary.Find(0x1018, 4)->Object_Type, 0x9);
    // Sub-indexes end with the object's own entries: 4 is the last of 0x1018, and 2 is the last of
    // 0x2000.
    EXPECT_FALSE(dictionary.Find(0x1018, 5));
    EXPECT_FALSE(dictionary.Find(0x2000, 3));
    // A name may be qualified by its object's name and a dot, and case does not matter.
    ASSERT_EQ(dictionary.Find_Name("identity object.vendor id").size(), 1u);
    // Names are matched whole: "COB-ID EMCY" of 0x1014 is not among the four.
    EXPECT_EQ(dictionary.Find_Name("COB-ID").size(), 4u); // one a PDO
    // This dictionary needs no configuration files and knows the communication objects alone, so
    // 0x1280 is found and the application's 0x2000 is not.
    EXPECT_EQ(Communication_Dictionary(5).Find(0x1280, 3)->Name, "Node ID of the SDO Server");
    EXPECT_FALSE(Communication_Dictionary(5).Find(0x2000, 1));
}

TEST(MonitorDictionary, AnyEdsTextReadsByTheFirstOfEachNameWithinItsBounds) {
    // Nearly every section tries one rule: keys and access words in mixed case, a repeated key, a
    // repeated section, a commented-out header, a sub-index with a stray letter, a sub-index
    // without its object, overlong lines, and an index of five digits. Changing a section also
    // changes the entry count expected below.
    const std::string text = "[FileInfo]\nFileName=x.eds\n"
                             "[1017]\nparametername = Producer Heartbeat Time\nDataType=0x0006\n"
                             "AccessType=RW\nDefaultValue=010\nDefaultValue=99\n"
                             "[1017]\nParameterName=a second one\n"
                             "; [2000]\n"
                             "[2000]\nObjectType=0x8\nParameterName=Array\nSubNumber=2\n"
                             "[2000SUB0]\nParameterName=Count\nDataType=5\nAccessType=const\n"
                             "[2000sub1g]\nParameterName=Beyond\n"
                             "[2000sub1]\nParameterName=" +
                             std::string(300, 'n') +
                             "\n"
                             "DataType=0x0007\n"
                             "[3000sub1]\nParameterName=no object\n"
                             "[4000]\nObjectType=0x7\nDefaultValue=0x180 + $nodeid\nAccessType=x\n"
                             "[5000]\nParameterName=" +
                             std::string(5000, 'l') +
                             "\n"
                             "[12345]\nParameterName=five digits\n";
    const Dictionary dictionary = Read_EDS_Dictionary(text, 3);
    // The five are 0x1017, sub-indexes 0 and 1 of 0x2000, 0x4000 and 0x5000. The array's own
    // section describes the object and adds no entry, while [FileInfo], [2000sub1g], [3000sub1]
    // and [12345] add nothing.
    ASSERT_EQ(dictionary.Entries().size(), 5u);
    EXPECT_EQ(dictionary.Find(0x1017, 0)->Name, "Producer Heartbeat Time");
    EXPECT_EQ(dictionary.Find(0x1017, 0)->Default, "010"); // octal 8, kept as typed
    EXPECT_EQ(dictionary.Find(0x2000, 0)->Access_Type, Access::Const);
    // A name of 300 characters is cut to 241, unlike the line of more than 5000 characters below,
    // which is dropped whole.
    EXPECT_EQ(dictionary.Find(0x2000, 1)->Name.size(), 241u);
    EXPECT_EQ(dictionary.Find(0x2000, 1)->Object_Name, "Array");
    // A sub-index whose object has no section of its own is left out.
    EXPECT_FALSE(dictionary.Find(0x3000, 1));
    // The node number is added where the text names it, in lower case and after the number too:
    // 0x180 + 3 is 0x183, written with four digits.
    EXPECT_EQ(dictionary.Find(0x4000, 0)->Default, "0x0183");
    EXPECT_EQ(dictionary.Find(0x4000, 0)->Access_Type, Access::Read_Only); // an unknown access
    EXPECT_EQ(dictionary.Find(0x5000, 0)->Name, ""); // its name's line is beyond the bound

    Eds_Limits limits;
    // Text beyond the bound on entries is refused with an exception, not cut short: the same text
    // holds five entries and two are allowed.
    limits.Max_Entries = 2;
    EXPECT_THROW(Read_EDS_Dictionary(text, 3, limits), Error);
}

TEST(MonitorValues, ShownInDecimalHexadecimalAndText) {
    // Bytes arrive lowest first, so E8 03 is 0x03E8, or 1000. Numbers fill the decimal and
    // hexadecimal texts, strings fill only the third. In a visible string the zero byte and the
    // backslash are both escaped, so an escape can't be confused with typed characters. Without a
    // type, three bytes still read as a number, 0x030201 = 197121, but nine are too many for 64
    // bits and are shown as byte pairs.
    const struct {
        uint16_t Type;
        std::vector<uint8_t> Bytes;
        const char* Decimal;
        const char* Hex;
        const char* Text;
    } cases[] = {
        {Data_Type::Unsigned16, {0xE8, 0x03}, "1000", "0x03E8", ""},
        {Data_Type::Integer8, {0xFB}, "-5", "0xFB", ""},
        {Data_Type::Integer32, {0xFF, 0xFF, 0xFF, 0x7F}, "2147483647", "0x7FFFFFFF", ""},
        {Data_Type::Unsigned64, std::vector<uint8_t>(8, 0xFF), "18446744073709551615",
         "0xFFFFFFFFFFFFFFFF", ""},
        {Data_Type::Real32, {0x00, 0x00, 0xC0, 0x3F}, "1.5", "0x3FC00000", ""},
        {Data_Type::Visible_String, {'L', 'a', 'm', 'p', 0, '\\'}, "", "", "Lamp\\x00\\x5C"},
        {Data_Type::Octet_String, {1, 0xA2}, "", "", "01 A2"},
        // A number of another length than its type's, and no type at all.
        {Data_Type::Unsigned32, {0x2A}, "42", "0x2A", ""},
        {0, {0x01, 0x02, 0x03}, "197121", "0x030201", ""},
        {0, std::vector<uint8_t>(9, 0), "", "", "00 00 00 00 00 00 00 00 00"},
    };
    for (const auto& c : cases) {
        const Value_Texts texts = Format_Value(c.Type, c.Bytes);
        EXPECT_EQ(texts.Decimal, c.Decimal) << c.Type;
        EXPECT_EQ(texts.Hexadecimal, c.Hex) << c.Type;
        EXPECT_EQ(texts.Text, c.Text) << c.Type;
    }
    EXPECT_EQ(Value_Summary(Data_Type::Unsigned16, {0xE8, 0x03}), "1000 (0x03E8)");
    EXPECT_EQ(Value_Summary(Data_Type::Visible_String, {'o', 'k'}), "\"ok\"");
    // The type decides the sign: 0xFFFE as a signed 16-bit number is -2.
    EXPECT_EQ(Value_Number(Data_Type::Integer16, {0xFE, 0xFF}), -2.0);
    // A string has no number to plot or compare, even when its only character is a digit.
    EXPECT_FALSE(Value_Number(Data_Type::Visible_String, {'1'}));
}

TEST(MonitorValues, TypedValuesWithinTheirTypes) {
    using Bytes = std::vector<uint8_t>;
    // A decimal number is checked against the type's range, but a hexadecimal one is taken as the
    // bits themselves: 0xFB fits an Integer8 as -5, while 0x1FB needs more than eight bits. Space
    // is allowed before a number and not after it. 2^64 is "not a number", since it can't be read
    // into 64 bits at all, whereas 256 is read and then found out of range. The visible string
    // with an umlaut's neighbour is split in two because a following "e" would join the
    // hexadecimal escape.
    const struct {
        uint16_t Type;
        const char* Text;
        std::optional<Bytes> Expected;
        const char* Why;
    } cases[] = {
        {Data_Type::Unsigned8, "255", Bytes{0xFF}, ""},
        {Data_Type::Unsigned8, "256", std::nullopt, "out of range 0 to 255"},
        {Data_Type::Unsigned8, "-1", std::nullopt, "out of range 0 to 255"},
        {Data_Type::Unsigned16, "0x3E8", Bytes{0xE8, 0x03}, ""},
        {Data_Type::Unsigned16, " $FFFF", Bytes{0xFF, 0xFF}, ""},
        {Data_Type::Unsigned16, "1000 ", std::nullopt, "not a number"},
        {Data_Type::Unsigned32, "4294967295", Bytes{0xFF, 0xFF, 0xFF, 0xFF}, ""},
        {Data_Type::Unsigned64, "18446744073709551615", Bytes(8, 0xFF), ""},
        {Data_Type::Unsigned64, "18446744073709551616", std::nullopt, "not a number"},
        {Data_Type::Integer8, "-128", Bytes{0x80}, ""},
        {Data_Type::Integer8, "-129", std::nullopt, "out of range -128 to 127"},
        {Data_Type::Integer8, "0xFB", Bytes{0xFB}, ""},
        {Data_Type::Integer8, "0x1FB", std::nullopt, "out of range 0x0 to 0xFF"},
        {Data_Type::Integer64, "-9223372036854775808", Bytes{0, 0, 0, 0, 0, 0, 0, 0x80}, ""},
        {Data_Type::Boolean, "1", Bytes{1}, ""},
        {Data_Type::Boolean, "2", std::nullopt, "out of range 0 or 1"},
        {Data_Type::Real32, "-0.5", Bytes{0, 0, 0, 0xBF}, ""},
        {Data_Type::Real32, "1e39", std::nullopt, "not a finite decimal number"},
        {Data_Type::Real64, "0,5", std::nullopt, "not a finite decimal number"},
        {Data_Type::Visible_String, "Hall 2", Bytes{'H', 'a', 'l', 'l', ' ', '2'}, ""},
        {Data_Type::Visible_String,
         "Stra\xC3\x9F"
         "e",
         std::nullopt, "not printable ASCII"},
        {Data_Type::Octet_String, "01 a2ff", Bytes{0x01, 0xA2, 0xFF}, ""},
        {Data_Type::Octet_String, "1", std::nullopt, "not hexadecimal byte pairs"},
        {0x000C, "01 02 03", std::nullopt, "not 6 bytes"}, // TIME_OF_DAY
        {0x4242, "1", std::nullopt, "no data type to write it as"},
    };
    for (const auto& c : cases) {
        // A fresh string for each case keeps one case's reason from showing up in the next; a
        // value that is accepted must leave it empty.
        std::string why;
        EXPECT_EQ(Parse_Value(c.Type, c.Text, &why), c.Expected) << c.Text;
        EXPECT_EQ(why, c.Why) << c.Text;
    }
    // One byte more than the bound is refused although each character is valid. The reason may be
    // left out of the call.
    EXPECT_FALSE(Parse_Value(Data_Type::Visible_String, std::string(Max_Typed_Bytes + 1, 'a')));
}

} // namespace
} // namespace lumarsel::monitor
