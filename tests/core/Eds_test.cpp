#include "description_files/Eds.h"

#include "common/Errors.h"
#include "support/Configuration.h"
#include "support/EdsSources.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <map>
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
        // sub-index 0, a sub-index above 9, the same sub-index twice.
        {"edge cases", Fixtures / "edges", Half_Past_Noon, "edges.eds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Configuration conf;
        const ConfigurationFiles sources = Configuration_Files_In(c.Sources);
        const fs::path target = conf.Dir / "mydevice.eds";
        Write_EDS_File(sources, target, c.Time);
        EXPECT_EQ(Read_Text(target), Read_Text(Fixtures / c.Expected));
    }
}

TEST(Eds, TwelveHourClockAndDate) {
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
    while (std::getline(in, line)) {
        EXPECT_FALSE(ended) << "text after the final empty line: " << line;
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << "line without CR LF: " << line;
        if (!line.empty()) line.pop_back();
        if (line.empty()) {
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

unsigned long Hex_Value(const std::string& text) {
    return std::stoul(text, nullptr, 16);
}

TEST(Eds, MaximalConfigurationReadsBackConsistently) {
    Configuration conf;
    test::Write_Maximal_EDS_Sources(conf.Files);
    const EDS_Data data = Gather_EDS_Data(conf.Files);
    ASSERT_EQ(data.Receive.size(), 30u);
    ASSERT_EQ(data.Transmit.size(), 30u);
    ASSERT_EQ(data.Objects.size(), 126u); // 63 read objects, 63 write objects

    const std::string eds = Build_EDS_Text(data, Half_Past_Noon);
    for (char c : eds)
        ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80) << "not ASCII";
    const std::vector<Section> sections = Sections_Of(eds);
    std::map<std::string, const Section*> by_name;
    for (const Section& s : sections)
        EXPECT_TRUE(by_name.emplace(s.Name, &s).second) << "twice: " << s.Name;
    EXPECT_EQ(by_name.at("DeviceInfo")->Keys.at("NrOfRXPDO"), "30");
    EXPECT_EQ(by_name.at("DeviceInfo")->Keys.at("NrOfTXPDO"), "30");

    // Every listed object has its section, and every object section is listed once.
    std::set<unsigned long> listed;
    for (const char* list : {"MandatoryObjects", "OptionalObjects", "ManufacturerObjects"}) {
        const auto& keys = by_name.at(list)->Keys;
        const int count = std::stoi(keys.at("SupportedObjects"));
        EXPECT_EQ(keys.size(), static_cast<size_t>(count) + 1) << list;
        for (int k = 1; k <= count; ++k)
            EXPECT_TRUE(listed.insert(Hex_Value(keys.at(std::to_string(k)))).second);
    }
    EXPECT_EQ(listed.size(), 3u + 8u + 6u * 30u + 126u);

    // Each object's SubNumber counts its sub-entry sections; a sub-index 0
    // counting entries names the largest sub-index.
    std::map<unsigned long, std::set<unsigned long>> subs;
    std::set<unsigned long> objects;
    for (const Section& s : sections) {
        const size_t sub = s.Name.find("sub");
        const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        if (s.Name.size() < 4 || !std::all_of(s.Name.begin(), s.Name.begin() + 4, hex)) continue;
        if (sub == std::string::npos) {
            objects.insert(Hex_Value(s.Name));
        } else {
            subs[Hex_Value(s.Name.substr(0, sub))].insert(Hex_Value(s.Name.substr(sub + 3)));
        }
    }
    EXPECT_EQ(objects, listed);
    for (unsigned long index : objects) {
        const std::string name = Hex4(index);
        const Section& header = *by_name.at(name);
        if (header.Keys.count("SubNumber") == 0) continue; // a variable
        const auto& entries = subs[index];
        EXPECT_EQ(std::stoul(header.Keys.at("SubNumber")), entries.size()) << name;
        const Section& count = *by_name.at(name + "sub0");
        if (count.Keys.at("ParameterName") != "Largest Sub-Index supported") continue;
        EXPECT_EQ(Hex_Value(count.Keys.at("DefaultValue")), *entries.rbegin()) << name;
    }

    // Each mapping entry names a mappable 8-bit entry of a data object.
    for (unsigned long index = 0x1600; index <= 0x1A1D; ++index) {
        if (index == 0x161E) index = 0x1A00;
        for (unsigned long j = 1; j <= 8; ++j) {
            const std::string entry = Hex4(index) + "sub" + std::to_string(j);
            const unsigned long mapped = Hex_Value(by_name.at(entry)->Keys.at("DefaultValue"));
            EXPECT_EQ(mapped & 0xFF, 8u) << entry;
            const std::string data =
                Hex4(mapped >> 16) + "sub" + std::to_string(mapped >> 8 & 0xFF);
            ASSERT_EQ(by_name.count(data), 1u) << entry;
            EXPECT_EQ(by_name.at(data)->Keys.at("PDOMapping"), "1") << data;
        }
    }
    EXPECT_EQ(by_name.at("701Dsub8")->Keys.at("ParameterName"), "av8");
    EXPECT_EQ(by_name.at("706Dsub8")->Keys.at("ParameterName"), "cv8");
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

// `count` good rows, then `last`.
std::string Sdo_Rows(int count, const std::string& last) {
    std::string rows;
    for (int n = 0; n < count; ++n)
        rows += "<row Index=\"0x2000\" SubIndex=\"1\" NByte=\"1\"/>";
    return rows + last;
}

TEST(Eds, BadSourcesStopTheWriterAndKeepTheOldFile) {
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
         "SDO_Server_CANopen.xml: SDO_Write holds more than 500 rows"},
        {"31 receive PDOs", Pdo_Xml(Pdo_Rows(31), ""), "",
         "PDO_CANopen.xml: Receive_PDO holds more than 30 rows"},
        {"31 transmit PDOs", Pdo_Xml("", Pdo_Rows(31)), "",
         "PDO_CANopen.xml: Transmit_PDO holds more than 30 rows"},
        {"Dimension 9", Pdo_Xml(Pdo_Rows(1), "<row COB-ID=\"0x181\" Dimension=\"9\"/>"), "",
         "PDO_CANopen.xml, Transmit_PDO row 1: Dimension \"9\" is not a number from 1 to 8"},
        {"Dimension 0", Pdo_Xml(Pdo_Rows(1), "<row COB-ID=\"0x181\" Dimension=\"0\"/>"), "",
         "PDO_CANopen.xml, Transmit_PDO row 1: Dimension \"0\" is not a number from 1 to 8"},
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
        Write_Text(target, "old");
        const auto files_before = test::Entries(conf.Dir.path());
        try {
            Write_EDS_File(conf.Files, target, Half_Past_Noon);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            const std::string what = e.what();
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
    Write_Text(conf.Files.SDO_Server_CANopen, Sdo_Xml(Sdo_Rows(500, ""), Sdo_Rows(500, "")));
    const EDS_Data data = Gather_EDS_Data(conf.Files);
    EXPECT_EQ(data.Receive.size(), 30u);
    EXPECT_EQ(data.Transmit.size(), 30u);
    ASSERT_EQ(data.Objects.size(), 1u);
    EXPECT_EQ(data.Objects[0].Sub_Indexs.size(), 1000u);
}

TEST(Eds, TargetThatCannotBeWritten) {
    Configuration conf;
    fs::create_directory(conf.Dir / "taken.eds");
    for (const fs::path& target : {conf.Dir / "taken.eds", conf.Dir / "missing" / "x.eds"}) {
        try {
            Write_EDS_File(conf.Files, target, Half_Past_Noon);
            ADD_FAILURE() << "no error for " << target;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Cannot write file " + target.string() + ": ", 0),
                      0u)
                << e.what();
        }
    }
    EXPECT_TRUE(fs::is_directory(conf.Dir / "taken.eds"));
    EXPECT_EQ(test::Entries(conf.Dir.path()), (std::set<std::string>{"bin", "taken.eds"}));
}

} // namespace
} // namespace lumarsel
