/*
 * Covers the functions behind the parameter file: naming keys, reading XML into optional texts,
 * filling gaps with the editor defaults, writing a record and checking its ranges. Reading leaves
 * a value either absent or exactly as stored, and With_Editor_Defaults turns that into a complete
 * record, the form that Write_ParGen and Controllo_Dati take. The key enumeration ties the parts
 * together, because its values index the records and the name list here. Reading rules and range
 * checks are tables, so a further case is one more row.
 */
#include "general_parameters/ParGen.h"

#include "common/Errors.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace lumarsel {
namespace {

using K = ParGenKey;
using test::TempDir;
using test::Write_Text;

// Position i names the key whose value is i. The list serves as the expected enumeration order, as
// the expected element order of a written file and as the labels of failures, so a new key goes in
// at the same position here and in the list of defaults further down.
const std::vector<std::string> Written_Order = {
    "MTCPs_IP1",
    "MTCPs_IP2",
    "MTCPs_IP3",
    "MTCPs_IP4",
    "MTCPs_SUB1",
    "MTCPs_SUB2",
    "MTCPs_SUB3",
    "MTCPs_SUB4",
    "MTCPs_EN_GAT",
    "MTCPs_GAT1",
    "MTCPs_GAT2",
    "MTCPs_GAT3",
    "MTCPs_GAT4",
    "CANopen_IDDev",
    "CANopen_BAUDRATE",
    "CANopen_Set_Operational",
    "CANopen_Network_Start",
    "CANopen_Delay",
    "CANopen_SDO_TimeOut",
    "DALI_CONSOLE_PORT",
    "DALI_DISABLE_SCAN",
    "DALI_ENABLE_DALI_2",
};

// The folder belongs to the caller, who can go on to read other names in it.
ParGen_File Read_From_Xml(const TempDir& dir, const std::string& xml) {
    Write_Text(dir / "ParGen.xml", xml);
    return Read_ParGen(dir / "ParGen.xml");
}

// A record whose every value differs, including texts the editor stores as
// typed (leading zeros, blanks, empty).
Par_Gen Distinct_Record() {
    Par_Gen record;
    // Multiples of 7 all differ, so a value stored under the wrong key is noticed: key 4 holds 28
    // and key 5 holds 35.
    for (size_t i = 0; i < ParGen_Key_Count; ++i)
        record.Values[i] = std::to_string(i * 7);
    record[K::MTCPs_IP1] = "010";
    record[K::MTCPs_IP2] = " 5";
    record[K::MTCPs_GAT3] = "";
    // The & and < have to be escaped on writing and restored on reading, or the file would not
    // parse or the text would come back changed.
    record[K::MTCPs_GAT4] = "a & <b>";
    return record;
}

TEST(ParGen, Key_Names_Follow_The_Written_Order_And_Five_Keys_Are_Flags) {
    std::vector<std::string> names;
    std::vector<std::string> flags;
    // Walking up to ParGen_Key_Count also checks the count: it has to match the 22 names listed.
    for (size_t i = 0; i < ParGen_Key_Count; ++i) {
        const auto key = static_cast<ParGenKey>(i);
        names.push_back(Key_Name(key));
        if (Is_Flag_Key(key)) flags.push_back(Key_Name(key));
    }
    EXPECT_EQ(names, Written_Order);
    EXPECT_EQ(flags, (std::vector<std::string>{"MTCPs_EN_GAT", "CANopen_Set_Operational",
                                               "CANopen_Network_Start", "DALI_DISABLE_SCAN",
                                               "DALI_ENABLE_DALI_2"}));
}

TEST(ParGen, Written_File_Reads_Back_The_Same_Texts) {
    TempDir dir;
    const Par_Gen record = Distinct_Record();
    Write_ParGen(dir / "ParGen.xml", record);
    const ParGen_File file = Read_ParGen(dir / "ParGen.xml");
    // Stops here if the file is missing, since every comparison below would then fail for the same
    // reason.
    ASSERT_TRUE(file.Exists);
    for (size_t i = 0; i < ParGen_Key_Count; ++i) {
        // An optional equals a text only when it holds one, so the empty MTCPs_GAT3 must come back
        // present and empty, not absent.
        EXPECT_EQ(file.Values[i], record.Values[i]) << Written_Order[i];
    }
}

TEST(ParGen, Written_Document_Is_The_Root_Then_The_Version_Comment) {
    TempDir dir;
    // The old file has a foreign child, which tells a full rewrite from a merge into the existing
    // document.
    Write_Text(dir / "ParGen.xml", "<Par_Gen><Other>x</Other><MTCPs_IP1>1</MTCPs_IP1></Par_Gen>");
    Write_ParGen(dir / "ParGen.xml", Editor_Defaults());

    pugi::xml_document doc;
    // pugixml's default parsing drops comments and the declaration, so both extra flags are needed
    // to see them among the top nodes.
    ASSERT_TRUE(doc.load_file((dir / "ParGen.xml").c_str(), pugi::parse_default |
                                                                pugi::parse_comments |
                                                                pugi::parse_declaration));
    std::vector<std::pair<pugi::xml_node_type, std::string>> top;
    for (pugi::xml_node node : doc.children()) {
        // A comment node has no name, so its text is noted instead.
        top.emplace_back(node.type(),
                         node.type() == pugi::node_comment ? node.value() : node.name());
    }
    const std::vector<std::pair<pugi::xml_node_type, std::string>> expected = {
        {pugi::node_declaration, "xml"},
        {pugi::node_element, "Par_Gen"},
        {pugi::node_comment, "SW_VERSION = 1.000"}};
    EXPECT_EQ(top, expected);

    const pugi::xml_node root = doc.child("Par_Gen");
    EXPECT_TRUE(root.attributes().empty());
    std::vector<std::string> names;
    for (pugi::xml_node child : root.children()) {
        names.push_back(child.name());
        EXPECT_TRUE(child.attributes().empty());
    }
    EXPECT_EQ(names, Written_Order) << "the old file's other children are gone";
    EXPECT_STREQ(root.child("CANopen_SDO_TimeOut").text().get(), "10000");
}

TEST(ParGen, Missing_File_Has_Every_Key_Absent) {
    TempDir dir;
    // A missing file is an ordinary result with Exists false, whereas an unreadable document
    // throws.
    const ParGen_File file = Read_ParGen(dir / "ParGen.xml");
    EXPECT_FALSE(file.Exists);
    // Tests whether the optional holds anything; a present but empty text would fail here.
    for (const auto& value : file.Values)
        EXPECT_FALSE(value);
}

TEST(ParGen, Malformed_File_Throws_The_Parser_Message) {
    TempDir dir;
    Write_Text(dir / "ParGen.xml", "<Par_Gen><MTCPs_IP1>1</MTCPs_IP2></Par_Gen>");
    try {
        Read_ParGen(dir / "ParGen.xml");
        // Records the failure and leaves the test. It does not throw an Error, so the handler
        // below cannot take it for the expected one.
        FAIL() << "no error";
    } catch (const Error& error) {
        // The message has to name the file as well as the parser's reason, because the editor and
        // the command line pass it on to the user.
        EXPECT_NE(std::string(error.what()).find("ParGen.xml"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("mismatch"), std::string::npos) << error.what();
    }
}

TEST(ParGen, Write_Into_A_Missing_Folder_Throws) {
    TempDir dir;
    // The writer does not create the parent folder; its absence is an error.
    EXPECT_THROW(Write_ParGen(dir / "missing" / "ParGen.xml", Editor_Defaults()), Error);
}

// A file's text and the values that reading it must give. The test looks up all 22 keys, so one
// that is read although it is not listed fails as well.
struct Reading_Case {
    const char* Name;
    const char* Xml;
    std::map<K, std::optional<std::string>> Expected; // keys not listed are absent
};

// The rows keep absent and empty apart: an empty element is a present, empty text, while a key
// that holds an element or a comment has no value, even with text beside it. Keys count only as
// direct children of the root and with their exact name, but the root itself may have any name.
const Reading_Case Reading_Cases[] = {
    {"root with another name",
     "<Settings><CANopen_IDDev>5</CANopen_IDDev></Settings>",
     {{K::CANopen_IDDev, "5"}}},
    {"declaration and comment before the root",
     "<?xml version=\"1.0\"?><!-- note --><Par_Gen><MTCPs_IP1>7</MTCPs_IP1></Par_Gen>"
     "<!--SW_VERSION = 1.000-->",
     {{K::MTCPs_IP1, "7"}}},
    {"keys in another order",
     "<Par_Gen><DALI_ENABLE_DALI_2>1</DALI_ENABLE_DALI_2><MTCPs_IP4>4</MTCPs_IP4>"
     "<MTCPs_EN_GAT>1</MTCPs_EN_GAT><MTCPs_IP1>1</MTCPs_IP1></Par_Gen>",
     {{K::DALI_ENABLE_DALI_2, "1"},
      {K::MTCPs_IP4, "4"},
      {K::MTCPs_EN_GAT, "1"},
      {K::MTCPs_IP1, "1"}}},
    {"first occurrence wins",
     "<Par_Gen><CANopen_Delay>3</CANopen_Delay><CANopen_Delay>9</CANopen_Delay></Par_Gen>",
     {{K::CANopen_Delay, "3"}}},
    {"a key holding an element or a comment is absent, the others are not",
     "<Par_Gen><MTCPs_IP1><x/>1</MTCPs_IP1><MTCPs_IP2>2<!-- c --></MTCPs_IP2>"
     "<MTCPs_IP3>3</MTCPs_IP3></Par_Gen>",
     {{K::MTCPs_IP3, "3"}}},
    {"an empty key gives an empty text, a blank one its blank",
     "<Par_Gen><MTCPs_SUB1/><MTCPs_SUB2></MTCPs_SUB2><MTCPs_SUB3> </MTCPs_SUB3></Par_Gen>",
     {{K::MTCPs_SUB1, ""}, {K::MTCPs_SUB2, ""}, {K::MTCPs_SUB3, " "}}},
    {"texts are kept as stored",
     "<Par_Gen><MTCPs_EN_GAT>true</MTCPs_EN_GAT><MTCPs_GAT1> 010</MTCPs_GAT1>"
     "<CANopen_BAUDRATE>$A</CANopen_BAUDRATE></Par_Gen>",
     {{K::MTCPs_EN_GAT, "true"}, {K::MTCPs_GAT1, " 010"}, {K::CANopen_BAUDRATE, "$A"}}},
    {"other names, other case and deeper levels are ignored",
     "<Par_Gen><Extra>1</Extra><canopen_iddev>2</canopen_iddev>"
     "<Group><CANopen_IDDev>3</CANopen_IDDev></Group></Par_Gen>",
     {}},
};

TEST(ParGen, Reading_Rules) {
    for (const Reading_Case& c : Reading_Cases) {
        SCOPED_TRACE(c.Name);
        // A new folder for each case, so a file left by an earlier one cannot be read instead.
        TempDir dir;
        const ParGen_File file = Read_From_Xml(dir, c.Xml);
        EXPECT_TRUE(file.Exists);
        for (size_t i = 0; i < ParGen_Key_Count; ++i) {
            const auto found = c.Expected.find(static_cast<K>(i));
            const std::optional<std::string> expected =
                found == c.Expected.end() ? std::nullopt : found->second;
            EXPECT_EQ(file.Values[i], expected) << Written_Order[i];
        }
    }
}

TEST(ParGen, Absent_Keys_Take_The_Editor_Defaults_One_By_One) {
    // Spelled out in key order, so changing a default means changing it here too. For example,
    // slot 13 is the node ID 1, slot 14 the bit rate index 5 and slot 18 the SDO time-out 10000.
    const std::vector<std::string> defaults = {
        "192", "168", "0", "10", "255", "255", "255", "0",     "0",     "192", "168",
        "0",   "1",   "1", "5",  "0",   "0",   "0",   "10000", "10001", "0",   "0"};
    const Par_Gen editor = Editor_Defaults();
    EXPECT_EQ(std::vector<std::string>(editor.Values.begin(), editor.Values.end()), defaults);

    TempDir dir;
    // Three states in one file: MTCPs_IP4 has a text and keeps 77, CANopen_Delay is present but
    // empty and stays empty, and MTCPs_GAT1 holds an element, counts as absent and takes its
    // default 192.
    const Par_Gen record =
        With_Editor_Defaults(Read_From_Xml(dir, "<Par_Gen><MTCPs_IP4>77</MTCPs_IP4><CANopen_Delay/>"
                                                "<MTCPs_GAT1><x/></MTCPs_GAT1></Par_Gen>"));
    std::vector<std::string> expected = defaults;
    expected[static_cast<size_t>(K::MTCPs_IP4)] = "77";
    expected[static_cast<size_t>(K::CANopen_Delay)] = "";
    EXPECT_EQ(std::vector<std::string>(record.Values.begin(), record.Values.end()), expected);

    // No such file is written, so every value is absent and the result is the complete default
    // record.
    const Par_Gen missing = With_Editor_Defaults(Read_ParGen(dir / "none.xml"));
    EXPECT_EQ(std::vector<std::string>(missing.Values.begin(), missing.Values.end()), defaults);
}

// The changes are laid over a record that passes every check, so a row's message comes from its
// own keys.
struct Check_Case {
    const char* Name;
    std::map<K, std::string> Changes; // applied to the editor defaults
    int Expected_Message;             // 0: every check passes
};

// Octets accept 0 to 255, also in hexadecimal: $FF is 255 and passes, 256 does not. Their messages
// run on from 469 through address, mask and gateway, so gateway octet 2, the tenth, gives 478. The
// port accepts 0 to 65535 except 10000. Gateway octets count only with their flag at "1", and the
// delay only with network start at "1". The last rows fix the order: address, gateway, node ID,
// then delay, then time-out.
const Check_Case Check_Cases[] = {
    {"defaults", {}, 0},
    {"octet limits", {{K::MTCPs_IP1, "0"}, {K::MTCPs_IP4, "255"}, {K::MTCPs_SUB1, "$FF"}}, 0},
    {"IP 1 above 255", {{K::MTCPs_IP1, "256"}}, 469},
    {"IP 2 negative", {{K::MTCPs_IP2, "-1"}}, 470},
    {"IP 3 with a letter", {{K::MTCPs_IP3, "1a"}}, 471},
    {"IP 4 empty", {{K::MTCPs_IP4, ""}}, 472},
    {"mask 1", {{K::MTCPs_SUB1, "300"}}, 473},
    {"mask 2", {{K::MTCPs_SUB2, "2 "}}, 474},
    {"mask 3", {{K::MTCPs_SUB3, "1.0"}}, 475},
    {"mask 4", {{K::MTCPs_SUB4, "x"}}, 476},
    {"gateway not used: octets unchecked", {{K::MTCPs_GAT2, "999"}}, 0},
    {"gateway flag true is not set", {{K::MTCPs_EN_GAT, "true"}, {K::MTCPs_GAT1, "300"}}, 0},
    {"gateway 1", {{K::MTCPs_EN_GAT, "1"}, {K::MTCPs_GAT1, "300"}}, 477},
    {"gateway 2", {{K::MTCPs_EN_GAT, "1"}, {K::MTCPs_GAT2, "999"}}, 478},
    {"gateway 3", {{K::MTCPs_EN_GAT, "1"}, {K::MTCPs_GAT3, "-1"}}, 479},
    {"gateway 4", {{K::MTCPs_EN_GAT, "1"}, {K::MTCPs_GAT4, "abc"}}, 480},
    {"gateway in range",
     {{K::MTCPs_EN_GAT, "1"}, {K::MTCPs_GAT1, "10"}, {K::MTCPs_GAT4, "254"}},
     0},
    {"node ID 0", {{K::CANopen_IDDev, "0"}}, 1846},
    {"node ID 128", {{K::CANopen_IDDev, "128"}}, 1846},
    {"node ID 127", {{K::CANopen_IDDev, "127"}}, 0},
    {"delay without network start: unchecked", {{K::CANopen_Delay, "300"}}, 0},
    {"delay with network start",
     {{K::CANopen_Network_Start, "1"}, {K::CANopen_Delay, "300"}},
     1847},
    {"delay 255 with network start",
     {{K::CANopen_Network_Start, "1"}, {K::CANopen_Delay, "255"}},
     0},
    {"SDO time-out 100000", {{K::CANopen_SDO_TimeOut, "100000"}}, 0},
    {"SDO time-out 100001", {{K::CANopen_SDO_TimeOut, "100001"}}, 1848},
    {"SDO time-out negative", {{K::CANopen_SDO_TimeOut, "-5"}}, 1848},
    {"console port 10000", {{K::DALI_CONSOLE_PORT, "10000"}}, 466},
    {"console port 0", {{K::DALI_CONSOLE_PORT, "0"}}, 0},
    {"console port 9999", {{K::DALI_CONSOLE_PORT, "9999"}}, 0},
    {"console port 65535", {{K::DALI_CONSOLE_PORT, "65535"}}, 0},
    {"console port 65536", {{K::DALI_CONSOLE_PORT, "65536"}}, 466},
    {"console port not a number", {{K::DALI_CONSOLE_PORT, "port"}}, 466},
    {"bit rate is not checked", {{K::CANopen_BAUDRATE, "99"}}, 0},
    {"first failure wins: IP before port",
     {{K::MTCPs_IP1, "-1"}, {K::DALI_CONSOLE_PORT, "10000"}},
     469},
    {"first failure wins: gateway before node ID",
     {{K::MTCPs_EN_GAT, "1"}, {K::MTCPs_GAT3, "256"}, {K::CANopen_IDDev, "0"}},
     479},
    {"first failure wins: node ID before time-out",
     {{K::CANopen_IDDev, "200"}, {K::CANopen_SDO_TimeOut, "x"}},
     1846},
    {"first failure wins: delay before time-out",
     {{K::CANopen_Network_Start, "1"}, {K::CANopen_Delay, ""}, {K::CANopen_SDO_TimeOut, "x"}},
     1847},
};

TEST(ParGen, Controllo_Dati_Reports_The_First_Failing_Check) {
    for (const Check_Case& c : Check_Cases) {
        // Built anew for each row, or the changes of one row would carry over into the next.
        Par_Gen record = Editor_Defaults();
        for (const auto& [key, text] : c.Changes)
            record[key] = text;
        EXPECT_EQ(Controllo_Dati(record), c.Expected_Message) << c.Name;
    }
}

} // namespace
} // namespace lumarsel
