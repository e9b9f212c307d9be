/*
 * Checks the EDS text that is built from the two table files of a configuration, PDO_CANopen.xml
 * and SDO_Server_CANopen.xml. The source rows come from fixture folders, hand-built XML or seeded
 * tables, and the writer gets a fixed time, so its output can be repeated. Sections_Of splits a
 * written text and checks its line layout; Check_Structure then checks that the object lists,
 * object sections and sub-entries agree, which lets a test cover input that has no stored result.
 * Bad sources and unwritable targets must end in an Error with a known message and leave the
 * folder as it was.
 */
#include "description_files/Eds.h"

#include "common/Errors.h"
#include "support/Configuration.h"
#include "support/EdsSources.h"
#include "support/Files.h"
#include "support/FullConfiguration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace lumarsel {
namespace {

namespace fs = std::filesystem;
using test::Configuration;
using test::Read_Text;
using test::Write_Text;

const fs::path Fixtures = fs::path(LUMARSEL_FIXTURES) / "eds";

// 12:30 on 7 March 2026.
constexpr EDS_Time Half_Past_Noon = {2026, 3, 7, 12, 30};

TEST(Eds, TwelveHourClockAndDate) {
    // The cases sit at the edges of the twelve-hour clock: hour 0 reads as 12 AM and hour 12 as 12
    // PM, while 13 is the first hour from which 12 is taken off.
    const struct {
        int Hour, Minute;
        const char* Text;
    } cases[] = {
        {0, 5, "12:05AM"},   {1, 0, "01:00AM"},  {11, 59, "11:59AM"}, {12, 0, "12:00PM"},
        {12, 30, "12:30PM"}, {13, 0, "01:00PM"}, {23, 59, "11:59PM"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EDS_Time_Text({2026, 3, 7, c.Hour, c.Minute}), c.Text)
            << c.Hour << ":" << c.Minute;
    }
    EXPECT_EQ(EDS_Date_Text(Half_Past_Noon), "03-07-2026");
    EXPECT_EQ(EDS_Date_Text({999, 12, 31, 0, 0}), "12-31-999");
}

// ---- a CiA 306 reading of a whole file ------------------------------------

struct Section {
    std::string Name;
    std::map<std::string, std::string> Keys;
};

// Splits the text into sections, checking the line ends, the empty line
// after every section and the one more at the end of the file.
std::vector<Section> Sections_Of(const std::string& eds) {
    std::vector<Section> sections;
    std::istringstream in(eds);
    std::string line;
    bool in_section = false;
    bool ended = false; // the empty line after the last section's was met
    // std::getline cuts at the LF, so a proper line still ends in CR here, and an empty one is the
    // CR alone.
    while (std::getline(in, line)) {
        EXPECT_FALSE(ended) << "text after the final empty line: " << line;
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << "line without CR LF: " << line;
        if (!line.empty()) line.pop_back();
        if (line.empty()) {
            // The empty line that closes a section finds in_section true and leaves ended false;
            // the next one finds it false and sets ended. So the text has to finish with two empty
            // lines in a row.
            ended = !in_section;
            in_section = false;
        } else if (line.front() == '[') {
            EXPECT_FALSE(in_section) << "no empty line before " << line;
            sections.push_back({line.substr(1, line.size() - 2), {}});
            in_section = true;
        } else {
            const size_t eq = line.find('=');
            EXPECT_TRUE(in_section && eq != std::string::npos) << line;
            if (!sections.empty()) sections.back().Keys[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    EXPECT_TRUE(ended) << "no final empty line";
    return sections;
}

std::string Hex4(unsigned long value) {
    char text[16];
    std::snprintf(text, sizeof text, "%04lX", value);
    return text;
}

// std::stoul in base 16 takes the digits with or without a leading 0x, so "0x2000" from a list and
// "2000" from a section name give the same number.
unsigned long Hex_Value(const std::string& text) {
    return std::stoul(text, nullptr, 16);
}

// The sections of a file by name, and the objects its lists name.
struct Eds_Structure {
    // The pointers go into the vector given to Check_Structure, so that vector must outlive this
    // and not change meanwhile.
    std::map<std::string, const Section*> By_Name;
    std::set<unsigned long> Listed;
};

// Checks that the sections hold together: each name once, every listed
// object with its section and every object section listed once, each
// SubNumber counting its sub-entries, and a sub-index 0 counting entries
// naming the largest sub-index.
Eds_Structure Check_Structure(const std::vector<Section>& sections) {
    Eds_Structure eds;
    auto& by_name = eds.By_Name;
    for (const Section& s : sections)
        EXPECT_TRUE(by_name.emplace(s.Name, &s).second) << "twice: " << s.Name;

    std::set<unsigned long>& listed = eds.Listed;
    for (const char* list : {"MandatoryObjects", "OptionalObjects", "ManufacturerObjects"}) {
        const auto& keys = by_name.at(list)->Keys;
        const int count = std::stoi(keys.at("SupportedObjects"));
        // One key more than the count, for SupportedObjects itself: "SupportedObjects=1" and
        // "1=0x2000" are two keys. The numbering has to run from 1 without a gap, as at() below
        // throws for a number left out.
        EXPECT_EQ(keys.size(), static_cast<size_t>(count) + 1) << list;
        for (int k = 1; k <= count; ++k)
            EXPECT_TRUE(listed.insert(Hex_Value(keys.at(std::to_string(k)))).second);
    }

    std::map<unsigned long, std::set<unsigned long>> subs;
    std::set<unsigned long> objects;
    for (const Section& s : sections) {
        const size_t sub = s.Name.find("sub");
        const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        // Object sections are told by four hex digits at the start of the name. Others are passed
        // over, such as DeviceInfo, whose third letter is no hex digit.
        if (s.Name.size() < 4 || !std::all_of(s.Name.begin(), s.Name.begin() + 4, hex)) continue;
        if (sub == std::string::npos) {
            objects.insert(Hex_Value(s.Name));
        } else {
            // The part after "sub" is read as hex too: "2000sub1" adds 1 under 0x2000, and
            // "2000sub13" adds 19.
            subs[Hex_Value(s.Name.substr(0, sub))].insert(Hex_Value(s.Name.substr(sub + 3)));
        }
    }
    EXPECT_EQ(objects, listed);
    for (unsigned long index : objects) {
        const std::string name = Hex4(index);
        const Section& header = *by_name.at(name);
        const auto& entries = subs[index];
        if (header.Keys.count("SubNumber") == 0) {
            // A variable: the object's section is its entry, complete.
            EXPECT_EQ(Hex_Value(header.Keys.at("ObjectType")), 7u) << name;
            EXPECT_TRUE(entries.empty()) << name;
            for (const char* key : {"ParameterName", "DataType", "AccessType"})
                EXPECT_EQ(header.Keys.count(key), 1u) << name << " " << key;
            continue;
        }
        EXPECT_NE(Hex_Value(header.Keys.at("ObjectType")), 7u) << name;
        // SubNumber counts sub-index 0 as well, so [2000sub0] and [2000sub1] make 2.
        EXPECT_EQ(std::stoul(header.Keys.at("SubNumber")), entries.size()) << name;
        // CiA 301: sub-index 0 of an array or record is its UNSIGNED8 highest
        // sub-index, and 255 is no entry's.
        EXPECT_EQ(entries.count(255), 0u) << name;
        const Section& count = *by_name.at(name + "sub0");
        EXPECT_EQ(count.Keys.at("DataType"), "0x0005") << name;
        if (count.Keys.at("ParameterName") != "Largest Sub-Index supported") continue;
        // The set is ordered, so rbegin is the largest sub-index. It parts from SubNumber where
        // there are gaps: sub-indexes 0, 1 and 7 give a SubNumber of 3 and a DefaultValue of 7.
        EXPECT_EQ(Hex_Value(count.Keys.at("DefaultValue")), *entries.rbegin()) << name;
    }
    return eds;
}

TEST(Eds, WholeFilesMatchTheirFixtures) {
    const struct {
        const char* Name;
        fs::path Sources;
        EDS_Time Time;
        const char* Expected;
    } cases[] = {
        // No such folder, so neither table file: the fixed content only.
        {"no table files", Fixtures / "none", {2026, 1, 2, 0, 5}, "fixed_only.eds"},
        // PDOs of both lists with an unreadable COB-ID and Dimension; objects
        // met out of order, read and write rows sharing an index, a missing
        // sub-index 0, a sub-index above 9, a sub-index on both pages (one
        // read-write entry), an object of sub-index 0 alone (a variable).
        {"edge cases", Fixtures / "edges", Half_Past_Noon, "edges.eds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Configuration conf;
        const ConfigurationFiles sources = Configuration_Files_In(c.Sources);
        const fs::path target = conf.Dir / "mydevice.eds";
        // The time comes from the case and not from the clock, because the comparison below covers
        // the whole text.
        Write_EDS_File(sources, target, c.Time);
        EXPECT_EQ(Read_Text(target), Read_Text(Fixtures / c.Expected));
        Check_Structure(Sections_Of(Read_Text(target)));
    }
}

TEST(Eds, MaximalConfigurationReadsBackConsistently) {
    Configuration conf;
    test::Write_Maximal_EDS_Sources(conf.Files);
    const EDS_Data data = Gather_EDS_Data(conf.Files);
    ASSERT_EQ(data.Receive.size(), 30u);
    ASSERT_EQ(data.Transmit.size(), 30u);
    ASSERT_EQ(data.Objects.size(), 126u); // 63 read objects, 63 write objects

    const std::string eds = Build_EDS_Text(data, Half_Past_Noon);
    // Where char is signed, a byte of 0x80 or more is negative and would pass the comparison; the
    // cast to unsigned char prevents that.
    for (char c : eds)
        ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80) << "not ASCII";
    const std::vector<Section> sections = Sections_Of(eds);
    const Eds_Structure structure = Check_Structure(sections);
    const auto& by_name = structure.By_Name;
    EXPECT_EQ(by_name.at("DeviceInfo")->Keys.at("NrOfRXPDO"), "30");
    EXPECT_EQ(by_name.at("DeviceInfo")->Keys.at("NrOfTXPDO"), "30");
    // 317 objects in all. Listed is a set and Check_Structure reports an object listed twice, so a
    // repeat cannot make up for one that is missing.
    EXPECT_EQ(structure.Listed.size(), 3u + 8u + 6u * 30u + 126u);

    // Each mapping entry names a mappable 8-bit entry of a data object.
    for (unsigned long index = 0x1600; index <= 0x1A1D; ++index) {
        // Two runs of 30 mapping objects: 0x1600 to 0x161D for receive, then a jump from 0x161E to
        // 0x1A00 and on to 0x1A1D for transmit. With eight entries each, that makes 480 entries to
        // look at.
        if (index == 0x161E) index = 0x1A00;
        for (unsigned long j = 1; j <= 8; ++j) {
            const std::string entry = Hex4(index) + "sub" + std::to_string(j);
            const unsigned long mapped = Hex_Value(by_name.at(entry)->Keys.at("DefaultValue"));
            EXPECT_EQ(mapped & 0xFF, 8u) << entry;
            // A mapping value packs the index, the sub-index and the length in bits: 0x20000108 is
            // sub-index 1 of 0x2000, 8 bits long. std::to_string writes the sub-index in decimal,
            // while section names have it in hex; the two agree up to 9.
            const std::string data =
                Hex4(mapped >> 16) + "sub" + std::to_string(mapped >> 8 & 0xFF);
            ASSERT_EQ(by_name.count(data), 1u) << entry;
            EXPECT_EQ(by_name.at(data)->Keys.at("PDOMapping"), "1") << data;
        }
    }
    EXPECT_EQ(by_name.at("701Dsub8")->Keys.at("ParameterName"), "av8");
    EXPECT_EQ(by_name.at("706Dsub8")->Keys.at("ParameterName"), "cv8");
    // 0x1A1D is 0x1A00 + 29, the last of the thirty, so a PDO left out or a number off by one
    // would show here. The names count from 1, hence 30.
    EXPECT_EQ(by_name.at("1A1D")->Keys.at("ParameterName"), "Transmit PDO Mapping Parameter 30");
    EXPECT_EQ(by_name.at("181Dsub1")->Keys.at("DefaultValue"), "0x0000019D");
}

// ---- bad input ------------------------------------------------------------

std::string Pdo_Rows(int count) {
    std::string rows;
    for (int n = 0; n < count; ++n)
        rows += "<row COB-ID=\"0x201\" Dimension=\"1\"/>";
    return rows;
}

std::string Pdo_Xml(const std::string& receive, const std::string& transmit) {
    return "<PDO_CANopen><Receive_PDO>" + receive + "</Receive_PDO><Transmit_PDO>" + transmit +
           "</Transmit_PDO></PDO_CANopen>";
}

std::string Sdo_Xml(const std::string& read, const std::string& write) {
    return "<SDO_Server_CANopen><SDO_Read>" + read + "</SDO_Read><SDO_Write>" + write +
           "</SDO_Write></SDO_Server_CANopen>";
}

std::string Sdo_Row(const std::string& index, const std::string& sub, const std::string& size) {
    return "<row Index=\"" + index + "\" SubIndex=\"" + sub + "\" NByte=\"" + size + "\"/>";
}

// `count` good rows, each its own object from index `base` on (sub-indexes
// 1 to 254 of each index), then `last`.
std::string Sdo_Rows(int count, const std::string& last, int base = 0x2000) {
    std::string rows;
    // Sub-indexes 0 and 255 are left out, since the writer refuses 255, and 0 when it stands
    // beside others. Row n = 253 is sub-index 254 of base, and n = 254 starts base + 1 at
    // sub-index 1.
    for (int n = 0; n < count; ++n)
        rows += Sdo_Row(std::to_string(base + n / 254), std::to_string(n % 254 + 1), "1");
    return rows + last;
}

TEST(Eds, BadSourcesStopTheWriterAndKeepTheOldFile) {
    // Rows in the messages count from 1: Sdo_Rows(1, bad) makes one good row first, so the bad one
    // is row 2. Where a case has two faults, its message tells which check comes first: the number
    // of rows before the cells, and the cells before objects met twice.
    const struct {
        const char* Name;
        std::string Pdo;
        std::string Sdo;
        std::string Error; // the whole message, or its start when it ends in "..."
    } cases[] = {
        {"Index not a number", "",
         Sdo_Xml(Sdo_Rows(1, "<row Index=\"2000h\" SubIndex=\"1\" NByte=\"1\"/>"), ""),
         "SDO_Server_CANopen.xml, SDO_Read row 2: Index \"2000h\" is not a number from 0 to "
         "65535"},
        {"SubIndex beyond 8 bits", "",
         Sdo_Xml("", Sdo_Rows(0, "<row Index=\"0x2000\" SubIndex=\"256\" NByte=\"1\"/>")),
         "SDO_Server_CANopen.xml, SDO_Write row 1: SubIndex \"256\" is not a number from 0 to 255"},
        {"NByte missing", "", Sdo_Xml("", "<row Index=\"0x2000\" SubIndex=\"0\"/>"),
         "SDO_Server_CANopen.xml, SDO_Write row 1: NByte \"\" is not a number from 0 to 255"},
        {"Index negative", "", Sdo_Xml("<row Index=\"-1\" SubIndex=\"0\" NByte=\"1\"/>", ""),
         "SDO_Server_CANopen.xml, SDO_Read row 1: Index \"-1\" is not a number from 0 to 65535"},
        {"501 SDO rows", "", Sdo_Xml("", Sdo_Rows(501, "")),
         "SDO_Server_CANopen.xml: SDO_Write holds more than 500 rows, the most a page of the "
         "table holds"},
        {"31 receive PDOs", Pdo_Xml(Pdo_Rows(31), ""), "",
         "PDO_CANopen.xml: Receive_PDO holds more than 30 rows, the most a page of the table "
         "holds"},
        {"31 transmit PDOs", Pdo_Xml("", Pdo_Rows(31)), "",
         "PDO_CANopen.xml: Transmit_PDO holds more than 30 rows, the most a page of the table "
         "holds"},
        // Too many rows is the first fault, whatever the rows hold.
        {"501 rows, the first of them bad", "",
         Sdo_Xml(Sdo_Row("x", "1", "1") + Sdo_Rows(500, ""), ""),
         "SDO_Server_CANopen.xml: SDO_Read holds more than 500 rows, the most a page of the "
         "table holds"},
        {"Dimension 9", Pdo_Xml(Pdo_Rows(1), "<row COB-ID=\"0x181\" Dimension=\"9\"/>"), "",
         "PDO_CANopen.xml, Transmit_PDO row 1: Dimension \"9\" is not a number from 1 to 8"},
        {"Dimension 0", Pdo_Xml(Pdo_Rows(1), "<row COB-ID=\"0x181\" Dimension=\"0\"/>"), "",
         "PDO_CANopen.xml, Transmit_PDO row 1: Dimension \"0\" is not a number from 1 to 8"},
        // An object that the file could name only in two sections of one name.
        {"one object twice on the read page", "",
         Sdo_Xml(Sdo_Row("0x2000", "1", "1") + Sdo_Row("0x2001", "1", "1") +
                     Sdo_Row("8192", "0x01", "1"),
                 ""),
         "SDO_Server_CANopen.xml: SDO server index 0x2000 sub-index 1 is mapped more than once "
         "on one page: SDO server, SDO in Read, row 1; SDO server, SDO in Read, row 3"},
        {"one object twice on the write page, also on the read page", "",
         Sdo_Xml(Sdo_Row("0x2000", "0", "2"),
                 Sdo_Row("0x2000", "0", "2") + Sdo_Row("0x2000", "0", "2")),
         "SDO_Server_CANopen.xml: SDO server index 0x2000 sub-index 0 is mapped more than once "
         "on one page: SDO server, SDO in Write, row 1; SDO server, SDO in Write, row 2"},
        {"both pages with different sizes", "",
         Sdo_Xml(Sdo_Row("0x2000", "0", "1") + Sdo_Row("0x4000", "7", "4"),
                 Sdo_Row("0x4000", "7", "2")),
         "SDO_Server_CANopen.xml: SDO server index 0x4000 sub-index 7 is used with different "
         "sizes: SDO server, SDO in Read, row 2; SDO server, SDO in Write, row 1"},
        // Objects that the images take but no EDS file can describe.
        {"sub-index 0 beside others of one index", "",
         Sdo_Xml(Sdo_Row("0x2000", "0", "4") + Sdo_Row("0x2001", "0", "1") +
                     Sdo_Row("0x2001", "3", "1"),
                 Sdo_Row("0x2001", "0", "1")),
         "SDO_Server_CANopen.xml: SDO server index 0x2001 has a row for sub-index 0 and rows for "
         "other sub-indices, which no EDS file can describe (in an object with sub-indices, "
         "sub-index 0 holds the highest one): SDO server, SDO in Read, row 2; SDO server, SDO in "
         "Read, row 3; SDO server, SDO in Write, row 1"},
        {"sub-index 255", "", Sdo_Xml(Sdo_Rows(3, ""), Sdo_Row("0x3000", "0xFF", "2")),
         "SDO_Server_CANopen.xml: SDO server index 0x3000 sub-index 255 is reserved by CiA 301, "
         "and no EDS file can describe it: SDO server, SDO in Write, row 1"},
        // A cell that is no number is the first fault to mend.
        {"twice on a page, then a bad cell", "",
         Sdo_Xml(Sdo_Row("0x2000", "1", "1") + Sdo_Row("0x2000", "1", "1"),
                 Sdo_Row("0x2000", "x", "1")),
         "SDO_Server_CANopen.xml, SDO_Write row 1: SubIndex \"x\" is not a number from 0 to 255"},
        {"malformed PDO file", "<PDO_CANopen><Receive_PDO></PDO_CANopen>", Sdo_Xml("", ""),
         "PDO_CANopen.xml is not a valid XML file: ..."},
        {"malformed SDO file", Pdo_Xml(Pdo_Rows(1), ""), "<SDO_Server_CANopen>",
         "SDO_Server_CANopen.xml is not a valid XML file: ..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Configuration conf;
        if (!c.Pdo.empty()) Write_Text(conf.Files.PDO_CANopen, c.Pdo);
        if (!c.Sdo.empty()) Write_Text(conf.Files.SDO_Server_CANopen, c.Sdo);
        const fs::path target = conf.Dir / "device.eds";
        // With a target already there, the test can tell whether the writer touches it before the
        // sources have passed their checks.
        Write_Text(target, "old");
        // Taken once the sources and the target exist, so the same list afterwards also means that
        // no temporary file stays behind.
        const auto files_before = test::Entries(conf.Dir.path());
        try {
            Write_EDS_File(conf.Files, target, Half_Past_Noon);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            const std::string what = e.what();
            // What follows "is not a valid XML file: " is left open by the dots, so just the text
            // before them is compared, on both sides.
            const size_t dots = c.Error.rfind("...");
            if (dots == std::string::npos)
                EXPECT_EQ(what, c.Error);
            else
                EXPECT_EQ(what.substr(0, dots), c.Error.substr(0, dots));
        }
        EXPECT_EQ(Read_Text(target), "old");
        EXPECT_EQ(test::Entries(conf.Dir.path()), files_before);
    }
}

TEST(Eds, ThirtyPdosAndFiveHundredRowsAreAccepted) {
    Configuration conf;
    Write_Text(conf.Files.PDO_CANopen, Pdo_Xml(Pdo_Rows(30), Pdo_Rows(30)));
    // The write page starts at 0x3000 to keep its objects apart from those of the read page. From
    // the same base the two pages would share them, and the 1000 below would come out as 500.
    Write_Text(conf.Files.SDO_Server_CANopen,
               Sdo_Xml(Sdo_Rows(500, ""), Sdo_Rows(500, "", 0x3000)));
    const EDS_Data data = Gather_EDS_Data(conf.Files);
    EXPECT_EQ(data.Receive.size(), 30u);
    EXPECT_EQ(data.Transmit.size(), 30u);
    ASSERT_EQ(data.Objects.size(), 4u); // 254 and 246 sub-indexes on each page
    size_t subs = 0;
    for (const SDO_Index& object : data.Objects)
        subs += object.Sub_Indexs.size();
    EXPECT_EQ(subs, 1000u);
}

// ---- objects on both pages -------------------------------------------------

std::string Crlf(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines)
        text += std::string(line) + "\r\n";
    return text;
}

// The text of a section, up to the empty line after it.
std::string Section_Text(const std::string& eds, const std::string& name) {
    // With the brackets and the line end in the search, the name 2000 cannot match [2000sub0].
    const size_t start = eds.find("[" + name + "]\r\n");
    if (start == std::string::npos) return "(none)";
    return eds.substr(start, eds.find("\r\n\r\n", start) + 4 - start);
}

TEST(Eds, AnObjectOnBothPagesIsOneReadWriteEntry) {
    // "8192" and "$1" are other spellings of 0x2000 and 1, so the rows have to be matched by
    // number and not by text. NByte sets the type and the limits: 2 gives 0x0006 up to 0xFFFF, and
    // 4 gives 0x0007 up to 0xFFFFFFFF.
    const struct {
        const char* Name;
        std::string Read, Write;
        std::string Manufacturer_Sections; // from the object's section to the file's end
    } cases[] = {
        {"one sub-index, its numbers typed two ways", Sdo_Row("0x2000", "1", "2"),
         Sdo_Row("8192", "$1", "2"),
         Crlf({"[2000]",
               "SubNumber=2",
               "ParameterName=App Vars",
               "ObjectType=0x9",
               "",
               "[2000sub0]",
               "ParameterName=Largest Sub-Index supported",
               "ObjectType=0x7",
               "DataType=0x0005",
               "AccessType=ro",
               "DefaultValue=0x01",
               "PDOMapping=0",
               "",
               "[2000sub1]",
               "ParameterName=Application Variable",
               "ObjectType=0x7",
               "DataType=0x0006",
               "LowLimit=0x0000",
               "HighLimit=0xFFFF",
               "DefaultValue=0x0000",
               "AccessType=rw",
               "PDOMapping=0",
               "",
               ""})},
        // An object of sub-index 0 alone is a variable: its section is the
        // object's, without sub-entries.
        {"sub-index 0 alone", Sdo_Row("0x2000", "0", "4"), Sdo_Row("8192", "0", "4"),
         Crlf({"[2000]", "ParameterName=Application Variable", "ObjectType=0x7", "DataType=0x0007",
               "LowLimit=0x00000000", "HighLimit=0xFFFFFFFF", "DefaultValue=0x00000000",
               "AccessType=rw", "PDOMapping=0", "", ""})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Configuration conf;
        Write_Text(conf.Files.SDO_Server_CANopen, Sdo_Xml(c.Read, c.Write));
        const fs::path target = conf.Dir / "device.eds";
        Write_EDS_File(conf.Files, target, Half_Past_Noon);
        const std::string eds = Read_Text(target);
        Check_Structure(Sections_Of(eds));
        EXPECT_EQ(Section_Text(eds, "ManufacturerObjects"),
                  Crlf({"[ManufacturerObjects]", "SupportedObjects=1", "1=0x2000", ""}));
        // When [2000] is missing, find gives npos and substr would throw; min turns that into an
        // empty text and a plain mismatch. Reading to the file's end also catches a second section
        // for the same object.
        EXPECT_EQ(eds.substr(std::min(eds.find("[2000]\r\n"), eds.size())),
                  c.Manufacturer_Sections);
    }
}

// Seeded configurations whose write page takes up some objects of the read
// page, in any order: each object gets one section, read-write when the
// write page has it.
TEST(Eds, ObjectsSharedByBothPagesGetOneSectionEach) {
    // The seeds are fixed and named in the trace, so a failure can be run again. std::shuffle may
    // order things differently in another standard library, which is why the expected result is
    // worked out from the pool and not written down.
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        struct Object {
            int Index, Sub, Size;
        };
        // Records of sub-indexes 1 to 19, and variables (sub-index 0 alone).
        std::vector<Object> pool;
        for (int index = 0x2000; index < 0x2008; ++index) {
            // 0x2000 to 0x2003 get sub-indexes 1 to 19, and 0x2004 to 0x2007 get 0 alone: 76 + 4 =
            // 80 objects. Sub-index 0 must not stand beside others, as the writer refuses that. %
            // binds tighter than <<, so the sizes are 1, 2 or 4.
            for (int sub = index < 0x2004 ? 1 : 0; sub < (index < 0x2004 ? 20 : 1); ++sub)
                pool.push_back({index, sub, 1 << random() % 3});
        }
        std::shuffle(pool.begin(), pool.end(), random);
        // From 0 to 79: the read page may be empty, and at least one object of the pool is not on
        // it.
        const size_t reads = random() % pool.size();
        const auto row = [](const Object& o) {
            return std::vector<std::string>{test::Hex("0x", static_cast<uint32_t>(o.Index)),
                                            std::to_string(o.Sub), std::to_string(o.Size)};
        };
        TablePages pages;
        std::map<std::string, std::string> access; // by section name
        for (size_t i = 0; i < pool.size(); ++i) {
            const bool read = i < reads;
            // About two objects in three go to the write page. One that lands on neither page is
            // left out of access and must not turn up in the file.
            const bool written = random() % 3 != 0;
            if (read) pages[0].push_back(row(pool[i]));
            if (written) pages[1].push_back(row(pool[i]));
            // Together with the sub-index this makes the expected section name; a variable has the
            // object's name alone. An object on the write page alone is expected as "rw" too, and
            // "ro" means the read page alone.
            const std::string object = Hex4(static_cast<unsigned long>(pool[i].Index));
            if (read || written)
                access[pool[i].Sub == 0
                           ? object
                           : object + "sub" + test::Hex("", static_cast<uint32_t>(pool[i].Sub))] =
                    written ? "rw" : "ro";
        }
        // The read page already follows the shuffled pool. Without this second shuffle the shared
        // objects would stand in the same order on both pages.
        std::shuffle(pages[1].begin(), pages[1].end(), random);
        Configuration conf;
        Write_Table_File(SDO_Server_Table, conf.Files.SDO_Server_CANopen, pages);
        const fs::path target = conf.Dir / "device.eds";
        Write_EDS_File(conf.Files, target, Half_Past_Noon);
        const std::vector<Section> sections = Sections_Of(Read_Text(target));
        Check_Structure(sections);
        std::map<std::string, std::string> seen;
        for (const Section& s : sections) {
            // Picks out the mapped entries: object headers are named "App Vars" and sub-index 0
            // "Largest Sub-Index supported". count comes first because at() throws for a missing
            // key.
            if (s.Keys.count("ParameterName") &&
                s.Keys.at("ParameterName") == "Application Variable")
                seen[s.Name] = s.Keys.at("AccessType");
        }
        EXPECT_EQ(seen, access);
    }
}

TEST(Eds, TargetThatCannotBeWritten) {
    Configuration conf;
    // A folder that bears the target's name is in the way of the file, and the second target lies
    // in a folder that does not exist. The configuration has no table files, which the writer
    // accepts, so the target is what makes it fail.
    fs::create_directory(conf.Dir / "taken.eds");
    for (const fs::path& target : {conf.Dir / "taken.eds", conf.Dir / "missing" / "x.eds"}) {
        try {
            Write_EDS_File(conf.Files, target, Half_Past_Noon);
            ADD_FAILURE() << "no error for " << target;
        } catch (const Error& e) {
            // rfind from position 0 makes this a prefix test; the reason after the colon is left
            // open.
            EXPECT_EQ(std::string(e.what()).rfind("Cannot write file " + target.string() + ": ", 0),
                      0u)
                << e.what();
        }
    }
    EXPECT_TRUE(fs::is_directory(conf.Dir / "taken.eds"));
    // Neither a temporary file nor the folder "missing" may be left behind by the two failed
    // writes.
    EXPECT_EQ(test::Entries(conf.Dir.path()), (std::set<std::string>{"bin", "taken.eds"}));
}

} // namespace
} // namespace lumarsel
