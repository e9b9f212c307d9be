/*
 * Checks CSV reading and writing as plain text first, then the export of a configuration to a
 * folder of CSV files and its import back, by direct calls and through the command line. The
 * round-trip tests share one order: write the configuration, keep its file contents, export,
 * overwrite the tables, import, compare. The overwrite matters, since an import that did nothing
 * would otherwise pass. The refusal tests compare the whole error text, and most of them also
 * check that the configuration files stayed byte for byte the same.
 */
#include "common/Csv.h"
#include "spreadsheet/TableCsv.h"

#include "common/Errors.h"
#include "support/Cli.h"
#include "support/Configuration.h"
#include "support/Files.h"
#include "support/FullConfiguration.h"
#include "support/RandomConfiguration.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace lumarsel {
namespace {

namespace fs = std::filesystem;
using test::Configuration;
using test::Read_Text;
using test::TempDir;
using test::Write_Random_Configuration;
using test::Write_Text;

using Records = std::vector<std::vector<std::string>>;

// Drops the line numbers, so that what was read compares directly with a nested list of strings
// and with the input of Write_Csv.
Records Fields_Of(const Csv_Text& text) {
    Records records;
    for (const Csv_Record& record : text.Records)
        records.push_back(record.Fields);
    return records;
}

// ---------------------------------------------------------------- CSV text

TEST(Csv, Reads_What_Spreadsheets_Write) {
    struct Case {
        const char* Name;
        std::string Text;
        char Separator;
        Records Expected;
        std::vector<size_t> Lines;
    };
    // The separator cases show how the header decides. Separators inside a quoted field are not
    // counted: a,"x;y;z" has one comma that counts and no semicolon. A quote in the middle of a
    // field opens nothing, so a"b;c;d,e counts two semicolons against one comma and is split at
    // semicolons. Data lines have no say, which is why "1,5" stays one field under "a;b".
    const Case cases[] = {
        {"LF, last line without a line end", "a,b\n1,2", ',', {{"a", "b"}, {"1", "2"}}, {1, 2}},
        {"CR LF and a byte-order mark",
         "\xEF\xBB\xBF"
         "a,b\r\n1,2\r\n",
         ',',
         {{"a", "b"}, {"1", "2"}},
         {1, 2}},
        {"empty fields", "a,b,c\n,,\n", ',', {{"a", "b", "c"}, {"", "", ""}}, {1, 2}},
        {"quoted separator and doubled quotes",
         "a,b\n\"x, y\",\"say \"\"hi\"\"\"\n",
         ',',
         {{"a", "b"}, {"x, y", "say \"hi\""}},
         {1, 2}},
        {"line breaks inside quotes count as lines",
         "a,b\r\n\"1\r\n2\",\"3\n4\"\r\nz,w\r\n",
         ',',
         {{"a", "b"}, {"1\r\n2", "3\n4"}, {"z", "w"}},
         {1, 2, 5}},
        {"semicolons decided by the header, commas in data kept",
         "a;b\n1,5;2\n",
         ';',
         {{"a", "b"}, {"1,5", "2"}},
         {1, 2}},
        {"a quoted comma in the header does not decide",
         "\"a,b\";c\n1;2\n",
         ';',
         {{"a,b", "c"}, {"1", "2"}},
         {1, 2}},
        {"quoted semicolons outnumbering the commas do not decide",
         "a,\"x;y;z\"\n1,2\n",
         ',',
         {{"a", "x;y;z"}, {"1", "2"}},
         {1, 2}},
        {"a quote inside a header field is text, not the start of a quoted part",
         "a\"b;c;d,e\n1;2;3,4\n",
         ';',
         {{"a\"b", "c", "d,e"}, {"1", "2", "3,4"}},
         {1, 2}},
        {"tabs", "a\tb\n1\t2\n", '\t', {{"a", "b"}, {"1", "2"}}, {1, 2}},
        {"blanks and a stray quote kept as text",
         "a,b\n 1 ,x\"y\n",
         ',',
         {{"a", "b"}, {" 1 ", "x\"y"}},
         {1, 2}},
        {"non-ASCII text",
         "a\n\xC3\xA4\xE2\x82\xAC\n",
         ',',
         {{"a"}, {"\xC3\xA4\xE2\x82\xAC"}},
         {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Csv_Result result = Read_Csv(c.Text);
        // A fatal check: after a fault the records below would mean nothing, so the test ends here
        // instead of reporting follow-on failures.
        ASSERT_EQ(result.Fault, Csv_Fault::None);
        EXPECT_EQ(result.Text.Separator, c.Separator);
        EXPECT_EQ(Fields_Of(result.Text), c.Expected);
        std::vector<size_t> lines;
        for (const Csv_Record& record : result.Text.Records)
            lines.push_back(record.Line);
        EXPECT_EQ(lines, c.Lines);
    }
}

TEST(Csv, Faults_Name_Their_Line) {
    struct Case {
        const char* Name;
        std::string Text;
        Csv_Limits Limits;
        Csv_Fault Fault;
        size_t Line;
    };
    // The default limits, wide enough for these short texts, so that the first two cases meet a
    // quoting fault and not a bound.
    const Csv_Limits none;
    // Each bound is met from just above: "abcd" is 4 bytes against 3, and ",,,," is also 4 bytes,
    // while its 5 fields are far below 100. In the last case the quote is never closed, yet the
    // fault is the length. The bound therefore applies while a quoted field is still being read,
    // and the reader does not run to the end of the text first.
    const Case cases[] = {
        {"unclosed quote", "a,b\n1,2\n\"open,\nstill open\n", none, Csv_Fault::Unclosed_Quote, 3},
        {"text after a quote", "a,b\n\"1\"x,2\n", none, Csv_Fault::Text_After_Quote, 2},
        {"a record of more fields than the bound",
         "a,b\n1,2,3\n",
         {100, 2},
         Csv_Fault::Too_Many_Fields,
         2},
        {"a first record of more fields than the bound",
         "a,b,c\n",
         {100, 2},
         Csv_Fault::Too_Many_Fields,
         1},
        {"a record longer than the bound", "abc\nabcd\n", {3, 100}, Csv_Fault::Record_Too_Long, 2},
        {"separators count as bytes", "a\n,,,,\n", {3, 100}, Csv_Fault::Record_Too_Long, 2},
        {"a quoted record longer than the bound, named by its first line",
         "a\n\"ab\ncd\"\n",
         {4, 100},
         Csv_Fault::Record_Too_Long,
         2},
        {"an unclosed quote stopped by the bound",
         "a\n\"open\n\n\n\n\n",
         {4, 100},
         Csv_Fault::Record_Too_Long,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Csv_Result result = Read_Csv(c.Text, c.Limits);
        EXPECT_EQ(result.Fault, c.Fault);
        EXPECT_EQ(result.Fault_Line, c.Line);
    }
    // Records up to the bounds read whole.
    const Csv_Result within = Read_Csv("abc\n\"a\"\n,,,\n1,2\n", {3, 4});
    // Both bounds are inclusive: "abc" has exactly 3 bytes, and ",,," has 3 bytes and exactly 4
    // fields. The quoted "a" also takes 3 bytes with its quotes.
    EXPECT_EQ(within.Fault, Csv_Fault::None);
    EXPECT_EQ(Fields_Of(within.Text), (Records{{"abc"}, {"a"}, {"", "", "", ""}, {"1", "2"}}));
}

// A field a spreadsheet would run as a formula is written after an
// apostrophe, and so is one that begins with an apostrophe; the reader takes
// one off, so each reads back as it was.
TEST(Csv, Formula_Starts_Are_Marked_As_Text) {
    // Each pair is a field and its written form. The apostrophe goes inside the quotes when the
    // field needs both, as with the tab and the line break. What counts is the first character:
    // "a=b" goes out as it is, and " =1" is quoted for its leading blank but gets no apostrophe. A
    // field that starts with an apostrophe needs a second one, or the reader would take off the
    // field's own.
    const std::pair<std::string, std::string> cases[] = {
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1+cmd|' /C calc'!A0", "'+1+cmd|' /C calc'!A0"},
        {"-2+3", "'-2+3"},
        {"-1", "'-1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "\"'\t=1\""},
        {"\r\n=1", "\"'\r\n=1\""},
        {"'quoted'", "''quoted'"},
        {"'", "''"},
        {"a=b", "a=b"},
        {" =1", "\" =1\""},
    };
    // Starts with a plain header, because the first record decides the separator. With one column
    // the reader settles on the comma.
    Records records = {{"h"}};
    for (const auto& [field, written] : cases) {
        EXPECT_EQ(Csv_Field(field), written) << field;
        records.push_back({field});
    }
    // Reads the same fields back through whole-file writing, so the mark added by the writer and
    // the one taken off by the reader must cancel out for each case above.
    EXPECT_EQ(Fields_Of(Read_Csv(Write_Csv(records)).Text), records);
    // As typed in a file: one apostrophe goes, a second stays.
    EXPECT_EQ(Fields_Of(Read_Csv("'a,''b,\"'=1\",x'\n").Text), (Records{{"a", "'b", "=1", "x'"}}));
}

TEST(Csv, Quotes_Only_What_Needs_It_And_Reads_Back_Every_Field) {
    // Blanks at either end, both possible separators, tabs, quotes and line breaks call for
    // quotes. The semicolon is quoted although the default separator is the comma. An empty field
    // and plain non-ASCII text are written bare.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"a;b", "\"a;b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {" 8192", "\" 8192\""},
        {"x ", "\"x \""},
        {"\xC3\xBC", "\xC3\xBC"},
        // A tab in a comma file, and a byte-order mark at a field's start,
        // would change how the written file is read.
        {"a\tb", "\"a\tb\""},
        {"\xEF\xBB\xBFx", "\"\xEF\xBB\xBFx\""},
    };
    for (const auto& [field, written] : cases)
        EXPECT_EQ(Csv_Field(field), written) << field;

    // The seed is fixed and the standard defines the output of this engine, so each run tests the
    // same fields. Taking remainders instead of using a standard distribution keeps them the same
    // across library implementations too.
    std::mt19937 random(7);
    // Picked byte by byte, so the multi-byte characters are often cut apart and the fields need
    // not be valid UTF-8. The CSV layer must carry such bytes through unchanged; encoding is
    // checked by the configuration import. The apostrophe, equals sign and minus bring in the
    // apostrophe marking as well.
    const std::string alphabet = "ab ,;\t\"\r\n\xC3\xA4\xEF\xBB\xBF'=-";
    Records records;
    for (int r = 0; r < 200; ++r) {
        std::vector<std::string> record;
        for (int f = 0; f < 3; ++f) {
            std::string field;
            // The length is 0 to 5 bytes, so empty fields turn up often, also at the end of a
            // record.
            for (size_t n = random() % 6; n > 0; --n)
                field += alphabet[random() % alphabet.size()];
            record.push_back(field);
        }
        records.push_back(record);
    }
    // A header of plain names goes in front after the random records are made. Its two unquoted
    // separators tell the reader which one to use, whatever the random fields contain.
    records.insert(records.begin(), {"h1", "h2", "h3"});
    for (char separator : {',', ';'}) {
        const Csv_Result read = Read_Csv(Write_Csv(records, separator));
        ASSERT_EQ(read.Fault, Csv_Fault::None);
        EXPECT_EQ(read.Text.Separator, separator);
        EXPECT_EQ(Fields_Of(read.Text), records);
    }
    // A header of one field is written with commas, the reader's choice for it.
    const Records one_column = {{"h"}, {"a;b", "c"}};
    // If the second record were written as "a;b";c, a reader that had settled on the comma would
    // find text after a closing quote. Writing the comma in spite of the requested semicolon
    // avoids that.
    EXPECT_EQ(Fields_Of(Read_Csv(Write_Csv(one_column, ';')).Text), one_column);
}

// ------------------------------------------------- configurations as CSV

struct Map_Table {
    // Pairs a table description with the member that holds its path. The member pointer lets one
    // loop serve the three tables of any ConfigurationFiles object.
    const TableDesc& Table;
    fs::path ConfigurationFiles::*File;
};
const Map_Table Map_Tables[] = {
    {SDO_Server_Table, &ConfigurationFiles::SDO_Server_CANopen},
    {SDO_Client_Table, &ConfigurationFiles::SDO_Client_CANopen},
    {PDO_Table, &ConfigurationFiles::PDO_CANopen},
};

// The DALI list is added by hand, since it is not in Map_Tables: it is read and written with
// functions of its own.
std::vector<fs::path> Saved_Files(const ConfigurationFiles& files) {
    return {files.SDO_Server_CANopen, files.SDO_Client_CANopen, files.PDO_CANopen,
            files.DALI_Access};
}

// Takes a snapshot for comparing before and after. A missing file gets the text "(none)" instead
// of being left out, so a file that appears or disappears shows as a difference just as changed
// bytes do.
std::map<fs::path, std::string> Contents(const ConfigurationFiles& files) {
    std::map<fs::path, std::string> contents;
    for (const fs::path& path : Saved_Files(files))
        contents[path] = fs::exists(path) ? Read_Text(path) : "(none)";
    return contents;
}

// Replaces every table with other content (empty tables, no device
// enabled, the DALI options left as they are), so that an import shows what
// it wrote.
void Overwrite_Tables(const ConfigurationFiles& files) {
    for (const Map_Table& map : Map_Tables)
        Write_Table_File(map.Table, files.*map.File, {});
    // Changes the list that is on disk instead of writing a new one. The DALI CSV has columns for
    // the device and Enable only, so an option lost here could not come back through the import
    // and the comparison would fail.
    DALI_Access dali = Read_DALI_Access(files.DALI_Access);
    for (DALI_Device& device : dali.Devices)
        device.Enabled = false;
    Write_DALI_Access(files.DALI_Access, dali);
}

TEST(Spreadsheet, Export_Then_Import_Gives_The_Same_Files) {
    // The seed is printed with a failure, so the failing configuration can be made again. One run
    // uses the full variant, the others the partial one.
    for (const auto& [seed, full] : {std::pair{1u, true}, {2u, false}, {3u, false}, {4u, false}}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Configuration conf;
        TempDir csv;
        Write_Random_Configuration(conf.Files, seed, full);
        const auto before = Contents(conf.Files);
        Export_Configuration_Csv(conf.Files, csv.path(), Built_In_Catalogue());
        Overwrite_Tables(conf.Files);
        Import_Configuration_Csv(conf.Files, csv.path(), Built_In_Catalogue());
        // Compares bytes, not parsed values, so the import must also restore the spelling of each
        // cell and the layout of the XML.
        EXPECT_EQ(Contents(conf.Files), before);
    }
}

TEST(Spreadsheet, Export_Writes_Named_Files_With_The_Editor_Headers) {
    Configuration conf;
    TempDir csv;
    // The first two counts are the rows of the SDO server's read and write pages. The 0 is there
    // to show that a page without rows still gets a file, holding just the header line.
    test::Write_Full_Configuration(conf.Files, {2, 0, 1, 1, 1, 1});
    // The folder does not exist yet, so the export has to create it.
    Export_Configuration_Csv(conf.Files, csv / "new folder", Built_In_Catalogue());
    const std::vector<std::string> names = {
        "DALI_Access.csv",
        "PDO_CANopen.Receive_PDO.csv",
        "PDO_CANopen.Transmit_PDO.csv",
        "SDO_Client_CANopen.SDO_Read.csv",
        "SDO_Client_CANopen.SDO_Write.csv",
        "SDO_Server_CANopen.SDO_Read.csv",
        "SDO_Server_CANopen.SDO_Write.csv",
    };
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(csv / "new folder"))
        written.push_back(entry.path().filename().string());
    // A directory iterator gives entries in no particular order, so the names are sorted to match
    // the list above. Comparing the full list also catches a file too many.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, names);
    EXPECT_EQ(Read_Text(csv / "new folder" / "SDO_Server_CANopen.SDO_Read.csv"),
              "\xEF\xBB\xBFIndex,SubIndex,N Byte,Add Byte1,Add Byte2,Add Byte3,Add Byte4,"
              "Mnemonic\r\n"
              "0x2000,0,4,1,2,3,4,Mapped object number 8192\r\n"
              "0x2001,1,4,9,10,11,12,Mapped object number 8193\r\n");
    EXPECT_EQ(Read_Text(csv / "new folder" / "SDO_Server_CANopen.SDO_Write.csv"),
              "\xEF\xBB\xBFIndex,SubIndex,N Byte,Add Byte1,Add Byte2,Add Byte3,Add Byte4,"
              "Mnemonic\r\n");
    const std::string dali = Read_Text(csv / "new folder" / "DALI_Access.csv");
    const std::string first_lines =
        "\xEF\xBB\xBF"
        "DALI ID Device,Enable\r\nDALI ID Device 0,Y\r\nDALI ID Device 1,N\r\n";
    // Compares the start of the file alone: the byte-order mark, the header and the first two
    // devices, one enabled and one not. The lines of the remaining devices are left out.
    EXPECT_EQ(dali.substr(0, first_lines.size()), first_lines);
}

// The map fixtures, imported back after export, give what the editor's OK
// writes for them; one that the editor refuses is refused at its CSV line.
TEST(Spreadsheet, Fixtures_Go_Through_Or_Fail_Where_The_Editor_Would) {
    const fs::path fixtures = fs::path(LUMARSEL_FIXTURES) / "maps";
    for (const char* name : {"sdo_server_two_rows.xml", "sdo_server_write_list_only.xml"}) {
        SCOPED_TRACE(name);
        Configuration conf;
        TempDir csv;
        fs::copy_file(fixtures / name, conf.Files.SDO_Server_CANopen);
        // Read before the export, because the import replaces this file. The expected text is
        // built from the used rows of both pages, not from the fixture's own bytes, since a
        // fixture may be laid out differently from a saved file.
        TableFile read = Read_Table_File(SDO_Server_Table, conf.Files.SDO_Server_CANopen);
        const std::string saved =
            Table_File_Text(SDO_Server_Table, {Used_Rows(read.Pages[0]), Used_Rows(read.Pages[1])});
        Export_Configuration_Csv(conf.Files, csv.path(), Built_In_Catalogue());
        Import_Configuration_Csv(conf.Files, csv.path(), Built_In_Catalogue());
        EXPECT_EQ(Read_Text(conf.Files.SDO_Server_CANopen), saved);
    }
    Configuration conf;
    TempDir csv;
    fs::copy_file(fixtures / "sdo_server_reading_rules.xml", conf.Files.SDO_Server_CANopen);
    Export_Configuration_Csv(conf.Files, csv.path(), Built_In_Catalogue());
    try {
        Import_Configuration_Csv(conf.Files, csv.path(), Built_In_Catalogue());
        FAIL() << "the row without a SubIndex was imported";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "SDO_Server_CANopen.SDO_Read.csv, line 3, column 2 "
                                   "(SubIndex): Error row 2!! [SDO in Read] SubIndex must be "
                                   "between 0x00 and 0xFF");
    }
}

// An import with one bad file writes none, and says where the fault is.
TEST(Spreadsheet, Import_Refuses_A_Faulty_File_And_Writes_Nothing) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string server_header =
        "Index,SubIndex,N Byte,Add Byte1,Add Byte2,Add Byte3,Add Byte4,Mnemonic\n";
    const std::string pdo_header = "COB-ID,Dimension,Add B1,Add B2,Add B3,Add B4,Add B5,Add B6,"
                                   "Add B7,Add B8,TimeOut,Mnemonic\n";
    const std::string pdo_row = "0x181,1,0,,,,,,,,0,m\n";
    std::string pdo_full; // one row more than the page holds
    for (int n = 0; n <= PDO_Table.Data_Rows; ++n)
        pdo_full += pdo_row;
    std::string pdo_blank_lines;
    for (int n = 0; n <= PDO_Table.Data_Rows; ++n)
        pdo_blank_lines += ",,,,,,,,,,,\n";
    const std::string cannot_hold = "the field holds the character %1, which a configuration "
                                    "file cannot hold";
    // A complete, valid list with device n on line n + 2. The DALI cases below each spoil one
    // thing in a copy of it.
    std::string dali_ok = "DALI ID Device,Enable\n";
    for (int n = 0; n < 64; ++n)
        dali_ok += "DALI ID Device " + std::to_string(n) + ",Y\n";
    std::string dali_sorted = dali_ok;
    dali_sorted.replace(dali_sorted.find("Device 1,"), 8, "Device 9");
    // Files maps CSV file names to contents. Pages not named get no file, so each case holds just
    // what it needs.
    struct Case {
        const char* Name;
        std::map<std::string, std::string> Files;
        std::string Error;
    };
    const Case cases[] = {
        {"a rule, after a line break inside quotes",
         {{"SDO_Server_CANopen.SDO_Write.csv",
           server_header + "0x2000,1,1,5,,,,\"two\nlines\"\n0x2000,1,2,5,1440,,,x\n"},
          {"DALI_Access.csv", dali_ok}},
         "SDO_Server_CANopen.SDO_Write.csv, line 4, column 5 (Add Byte2): Error row 2!! "
         "[SDO in Write] Address Byte2 must be between 0 and 1439"},
        {"a rule of the PDO table",
         {{"PDO_CANopen.Receive_PDO.csv",
           "COB-ID;Dimension;Add B1;Add B2;Add B3;Add B4;Add B5;Add B6;Add B7;Add B8;TimeOut;"
           "Mnemonic\r\n0x181;1;0;;;;;;;;65536;m\r\n"}},
         "PDO_CANopen.Receive_PDO.csv, line 2, column 11 (TimeOut): Error row 1!! [Receive PDO] "
         "TimeOut must be between 0 and 65535"},
        {"a header of another table",
         {{"SDO_Client_CANopen.SDO_Read.csv", bom + server_header}},
         "SDO_Client_CANopen.SDO_Read.csv, line 1: the header line must be ID Device,Index,"
         "SubIndex,N Byte,Poll Time,Add Byte1,Add Byte2,Add Byte3,Add Byte4,Mnemonic"},
        {"a missing field",
         {{"SDO_Server_CANopen.SDO_Read.csv", server_header + "0x2000,1,1\n"}},
         "SDO_Server_CANopen.SDO_Read.csv, line 2: the line has 3 fields, the table has 8 "
         "columns"},
        {"an empty first column",
         {{"SDO_Server_CANopen.SDO_Read.csv",
           server_header + "0x2000,1,1,5,,,,\n ,1,1,5,,,,\n0x2000,1,1,5,,,,\n"}},
         "SDO_Server_CANopen.SDO_Read.csv, line 3, column 1 (Index): the first column is empty, "
         "so this row would end the table"},
        {"an open quote",
         {{"SDO_Server_CANopen.SDO_Read.csv", server_header + "0x2000,1,1,5,,,,\"open\n"}},
         "SDO_Server_CANopen.SDO_Read.csv, line 2: a quoted field has no closing quote"},
        {"an empty file",
         {{"SDO_Server_CANopen.SDO_Read.csv", ""}},
         "SDO_Server_CANopen.SDO_Read.csv, line 1: the file is empty: the header line is "
         "missing"},
        {"an Enable that is neither Y nor N",
         {{"DALI_Access.csv",
           std::string(dali_ok).replace(dali_ok.find(",Y\nDALI ID Device 3,"), 2, ",yes")}},
         "DALI_Access.csv, line 4, column 2 (Enable): Enable must be Y or N"},
        {"devices out of order",
         {{"DALI_Access.csv", dali_sorted}},
         "DALI_Access.csv, line 3, column 1 (DALI ID Device): expected the line of DALI ID "
         "Device 1: the list holds the 64 devices in order"},
        {"a device too few",
         {{"DALI_Access.csv", dali_ok.substr(0, dali_ok.find("DALI ID Device 63"))}},
         "DALI_Access.csv, line 65, column 1 (DALI ID Device): expected the line of DALI ID "
         "Device 63: the list holds the 64 devices in order"},
        {"a device too many",
         {{"DALI_Access.csv", dali_ok + "DALI ID Device 64,Y\n"}},
         "DALI_Access.csv, line 66: the table holds at most 64 rows"},
        // What the XML of a configuration file cannot hold.
        {"a NUL",
         {{"SDO_Server_CANopen.SDO_Read.csv",
           server_header + "0x2000,1,1,5,,,,ab" + std::string(1, '\0') + "cd\n"}},
         "SDO_Server_CANopen.SDO_Read.csv, line 2, column 8 (Mnemonic): " +
             Fill_In(cannot_hold, {"U+0000"})},
        {"a control character on the second line of a quoted field",
         {{"SDO_Server_CANopen.SDO_Write.csv",
           server_header + "0x2000,1,1,5,,,,\"first\r\nsecond\x01\"\n"}},
         "SDO_Server_CANopen.SDO_Write.csv, line 3, column 8 (Mnemonic): " +
             Fill_In(cannot_hold, {"U+0001"})},
        {"a character that is not one in XML",
         {{"DALI_Access.csv", std::string(dali_ok).insert(dali_ok.find(",Y"), "\xEF\xBF\xBE")}},
         "DALI_Access.csv, line 2, column 1 (DALI ID Device): " + Fill_In(cannot_hold, {"U+FFFE"})},
        {"bytes that are not UTF-8 after a UTF-8 byte-order mark",
         {{"PDO_CANopen.Receive_PDO.csv", bom + pdo_header + "0x181,1,0,,,,,,,,0,f\xFCr\n"}},
         "PDO_CANopen.Receive_PDO.csv, line 2, column 12 (Mnemonic): byte 0xFC is not part of a "
         "valid UTF-8 character"},
        // Bounds that keep a hostile file from taking much memory.
        {"a line longer than the bound",
         {{"SDO_Server_CANopen.SDO_Read.csv",
           server_header + "0x2000,1,1,5,,,," + std::string(65 * 1024, 'x') + "\n"}},
         "SDO_Server_CANopen.SDO_Read.csv, line 2: the line is longer than 65536 bytes"},
        {"a line of separators",
         {{"SDO_Server_CANopen.SDO_Read.csv", server_header + std::string(300, ',') + "\n"}},
         "SDO_Server_CANopen.SDO_Read.csv, line 2: the line has more than 256 fields"},
        {"a row beyond the page ends the reading, an open quote after it unread",
         {{"PDO_CANopen.Receive_PDO.csv", pdo_header + pdo_full + "\"open\n"}},
         "PDO_CANopen.Receive_PDO.csv, line 32: the table holds at most 30 rows"},
        {"a row after more blank lines than the page holds",
         {{"PDO_CANopen.Receive_PDO.csv", pdo_header + pdo_row + pdo_blank_lines + pdo_row}},
         "PDO_CANopen.Receive_PDO.csv, line 3, column 1 (COB-ID): the first column is empty, so "
         "this row would end the table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Configuration conf;
        TempDir csv;
        // Gives each page rows of its own, so a page that was wrongly emptied or replaced shows in
        // the comparison.
        test::Write_Full_Configuration(conf.Files, {3, 3, 3, 3, 3, 3});
        const auto before = Contents(conf.Files);
        for (const auto& [name, text] : c.Files)
            Write_Text(csv / name, text);
        try {
            Import_Configuration_Csv(conf.Files, csv.path(), Built_In_Catalogue());
            // Not fatal, so the check of the files below still runs and the remaining cases are
            // tried.
            ADD_FAILURE() << "imported";
        } catch (const Error& error) {
            EXPECT_EQ(error.what(), c.Error);
        }
        // Covers all four files, not just the one with the fault. In the first case the DALI list
        // is valid, so it too must wait until every page has passed.
        EXPECT_EQ(Contents(conf.Files), before);
    }
}

// UTF-16 text with a byte-order mark, as a spreadsheet's "Unicode text" is.
std::string Utf16_LE(const std::string& ascii_and_u_umlaut) {
    // The bytes FF FE are the byte-order mark of little-endian UTF-16.
    std::string bytes = "\xFF\xFE";
    // Adds a zero high byte to each input byte. That is right for ASCII and for characters whose
    // single byte equals their code point, such as FC for U+00FC. Text in UTF-8 would come out
    // wrong, as each of its bytes would become a character.
    for (char c : ascii_and_u_umlaut) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

TEST(Spreadsheet, A_Page_Without_A_File_Keeps_Its_Rows) {
    // Saved as spreadsheets may save: semicolons, no byte-order mark and the
    // Windows code page ("f\xFCr" is "f\u00FCr"); tabs in UTF-16.
    const std::string header = "Index;SubIndex;N Byte;Add Byte1;Add Byte2;Add Byte3;Add Byte4;"
                               "Mnemonic\r\n";
    // The values sit at the top of their ranges, with the index in the $ notation. The second line
    // holds separators alone and must not become a row.
    const std::string row = "$5FFF;255;1;1439;;;;Lampe f\xFCr Halle 2\r\n;;;;;;;\r\n";
    std::string tabs = header + row;
    // No field contains a semicolon, so replacing each one changes separators and nothing else.
    std::replace(tabs.begin(), tabs.end(), ';', '\t');
    for (const std::string& text : {header + row, Utf16_LE(tabs)}) {
        Configuration conf;
        TempDir csv;
        test::Write_Full_Configuration(conf.Files, {2, 2, 2, 2, 2, 2});
        const auto before = Contents(conf.Files);
        Write_Text(csv / "SDO_Server_CANopen.SDO_Write.csv", text);
        Import_Configuration_Csv(conf.Files, csv.path(), Built_In_Catalogue());

        const TableFile server = Read_Table_File(SDO_Server_Table, conf.Files.SDO_Server_CANopen);
        EXPECT_EQ(server.Pages[0], test::Rows(2, test::SDO_Server_Row));
        // The CSV rows replace the page's two old rows instead of being added to them. The cells
        // keep the text as typed, "$5FFF" included, while the mnemonic is converted: the single
        // byte FC, or the UTF-16 unit 00FC, becomes C3 BC in UTF-8.
        EXPECT_EQ(server.Pages[1], (TableRows{{"$5FFF", "255", "1", "1439", "", "", "",
                                               "Lampe f\xC3\xBCr Halle 2"}}));
        auto after = Contents(conf.Files);
        EXPECT_NE(after[conf.Files.SDO_Server_CANopen], before.at(conf.Files.SDO_Server_CANopen));
        // The server file is taken out of both snapshots once it is known to have changed, so that
        // the other three can be compared as a whole.
        after.erase(conf.Files.SDO_Server_CANopen);
        auto unchanged = before;
        unchanged.erase(conf.Files.SDO_Server_CANopen);
        EXPECT_EQ(after, unchanged);
    }
}

TEST(Spreadsheet, A_Kept_Page_That_Fails_Or_A_Folder_Without_Files_Is_Refused) {
    Configuration conf;
    TempDir csv;
    // A COB-ID of 0x800 is one above the highest allowed, 0x7FF. It is written straight to the
    // file, without the check that an import makes.
    Write_Table_File(PDO_Table, conf.Files.PDO_CANopen,
                     {TableRows{{"0x800", "1", "0", "", "", "", "", "", "", "", "0", ""}}, {}});
    try {
        Import_Configuration_Csv(conf.Files, csv.path(), Built_In_Catalogue());
        ADD_FAILURE() << "an empty folder was imported";
    } catch (const Error& error) {
        // The folder is found to be empty before the rows on disk are checked, since the bad
        // COB-ID is not what gets reported.
        EXPECT_EQ(error.what(), csv.path().string() + " holds none of the CSV files");
    }
    // A correct file without rows, so the import goes ahead and the fault can come only from the
    // Receive PDO page kept from the XML. The message then names the XML file, as there is no CSV
    // line to point to.
    Write_Text(csv / "PDO_CANopen.Transmit_PDO.csv",
               "COB-ID,Dimension,Add B1,Add B2,Add B3,Add B4,Add B5,Add B6,Add B7,Add B8,"
               "Send Time,On Change,Mnemonic\n");
    try {
        Import_Configuration_Csv(conf.Files, csv.path(), Built_In_Catalogue());
        ADD_FAILURE() << "a page that fails was kept";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "PDO_CANopen.xml, in a page without a CSV file: Error row 1!! [Receive PDO] "
                  "COB-ID must be between 0x000 and "
                  "0x7FF");
    }
}

// The rows of a CSV page and the page the file keeps give one object with
// two sizes: refused as the editor's OK refuses it, naming both rows, and
// nothing is written.
TEST(Spreadsheet, Import_Refuses_An_Object_The_Pages_Give_Twice) {
    Configuration conf;
    TempDir csv;
    // The third cell is the size: 2 bytes for this object here, 1 byte in the CSV page below.
    Write_Table_File(SDO_Server_Table, conf.Files.SDO_Server_CANopen,
                     {TableRows{{"0x2000", "1", "2", "0", "1", "", "", ""}}, {}});
    const auto before = Contents(conf.Files);
    // 8192 is 0x2000 in decimal, so the clash is found by the value of the index and not by its
    // spelling. Each page is valid by itself, and the fault appears only when both are looked at
    // together.
    Write_Text(csv / "SDO_Server_CANopen.SDO_Write.csv",
               Page_Csv(SDO_Server_Table, 1, {{"8192", "1", "1", "5", "", "", "", ""}},
                        Built_In_Catalogue()));
    try {
        Import_Configuration_Csv(conf.Files, csv.path(), Built_In_Catalogue());
        ADD_FAILURE() << "imported";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "SDO server index 0x2000 sub-index 1 is used with different "
                                   "sizes: SDO server, SDO in Read, row 1; SDO server, SDO in "
                                   "Write, row 1");
    }
    EXPECT_EQ(Contents(conf.Files), before);
}

// A catalogue that translates the DALI list's texts exports in its language;
// an import in that language reads both its own files and the English ones.
TEST(Spreadsheet, DALI_List_In_The_Language_Of_Its_Header) {
    MessageCatalogue french;
    // Fills in the built-in texts first, so that those the language text below does not translate
    // are still there.
    french.Fill_Default_Language();
    std::string lng = "STR0758 = Appareil DALI\nSTR0759 = Actif\n";
    // Pads the number to four digits: 610 + 0 gives STR0610, and 610 + 63 gives STR0673.
    for (int n = 0; n < 64; ++n)
        lng += "STR" + std::to_string(610 + n).insert(0, 4 - std::to_string(610 + n).size(), '0') +
               " = Appareil " + std::to_string(n) + "\n";
    french.Apply_Lng_Text(lng, MessageCatalogue::Language_File_Limit);

    // as_const gives both pointers the same type, which a braced list in a range-based for needs.
    for (const MessageCatalogue* exported_in : {&std::as_const(french), &Built_In_Catalogue()}) {
        Configuration conf;
        TempDir csv;
        DALI_Access dali = test::Full_DALI_Access();
        Write_DALI_Access(conf.Files.DALI_Access, dali);
        const std::string before = Read_Text(conf.Files.DALI_Access);
        Export_Configuration_Csv(conf.Files, csv.path(), *exported_in);
        const std::string text = Read_Text(csv / "DALI_Access.csv");
        // Device 1 is disabled, so "Appareil 1,N" must appear in the French export and be absent
        // from the English one. Without this check the test would pass even if both exports were
        // in one language.
        EXPECT_EQ(text.find("Appareil 1,N") != std::string::npos, exported_in == &french);
        Overwrite_Tables(conf.Files);
        // The import uses the French catalogue in both rounds, so the second round reads English
        // headers and device names with it.
        Import_Configuration_Csv(conf.Files, csv.path(), french);
        EXPECT_EQ(Read_Text(conf.Files.DALI_Access), before);
    }
}

// Blank lines after the last row, as spreadsheets save the rows a user
// formatted, are left out however many there are.
TEST(Spreadsheet, Blank_Lines_Past_The_Page_Are_Left_Out) {
    Configuration conf;
    TempDir csv;
    std::string text = "COB-ID,Dimension,Add B1,Add B2,Add B3,Add B4,Add B5,Add B6,Add B7,Add B8,"
                       "TimeOut,Mnemonic\r\n0x181,1,0,,,,,,,,0,m\r\n";
    // Twice the page size, 60 lines with 30 rows to a page, alternating between empty lines and
    // lines of separators. The blank between two of the commas shows that a cell of white space
    // counts as empty. No row follows, which is what sets this apart from the refused case with a
    // gap.
    for (int n = 0; n < 2 * PDO_Table.Data_Rows; ++n)
        text += n % 2 ? "\r\n" : ",, ,,,,,,,,,\r\n";
    Write_Text(csv / "PDO_CANopen.Receive_PDO.csv", text);
    Import_Configuration_Csv(conf.Files, csv.path(), Built_In_Catalogue());
    EXPECT_EQ(Read_Table_File(PDO_Table, conf.Files.PDO_CANopen).Pages[0],
              (TableRows{{"0x181", "1", "0", "", "", "", "", "", "", "", "0", "m"}}));
}

// ------------------------------------------------------ command line

using test::Result;
using test::Run_Cli;

TEST(Spreadsheet, Cli_Exports_And_Imports) {
    Configuration conf;
    TempDir csv;
    Write_Random_Configuration(conf.Files, 11, false);
    const auto before = Contents(conf.Files);
    const Result exported = Run_Cli({"export-csv", conf.Path(), csv.path().string()});
    EXPECT_EQ(exported.Exit_Code, 0) << exported.Err;
    EXPECT_EQ(exported.Err, "");
    Overwrite_Tables(conf.Files);
    const Result imported = Run_Cli({"import-csv", conf.Path(), csv.path().string()});
    EXPECT_EQ(imported.Exit_Code, 0) << imported.Err;
    EXPECT_EQ(Contents(conf.Files), before);

    // Replaces one good exported file with a header that is too short. The other files stay valid,
    // so the refusal must hold back their pages too.
    Write_Text(csv / "PDO_CANopen.Transmit_PDO.csv", "COB-ID\n");
    const Result refused = Run_Cli({"import-csv", conf.Path(), csv.path().string()});
    EXPECT_EQ(refused.Exit_Code, 1);
    EXPECT_EQ(refused.Out, "");
    EXPECT_EQ(refused.Err,
              "lumarsel-cli: PDO_CANopen.Transmit_PDO.csv, line 1: the header line must be "
              "COB-ID,Dimension,Add B1,Add B2,Add B3,Add B4,Add B5,Add B6,Add B7,Add B8,Send "
              "Time,On Change,Mnemonic\n");
    EXPECT_EQ(Contents(conf.Files), before);

    // Exit code 2 stands for a command line with an argument missing, as opposed to 1 for files
    // that were refused.
    EXPECT_EQ(Run_Cli({"import-csv", conf.Path()}).Exit_Code, 2);
}

// Cells a spreadsheet would run as formulas go out marked as text, numbers
// with a sign among them, and come back as they were: the editors' checks
// see the numbers unmarked.
TEST(Spreadsheet, Cli_Marks_Formula_Starts_And_Reads_Them_Back) {
    Configuration conf;
    TempDir csv;
    // Covers the different starting characters, one mnemonic to a row. The last starts with an
    // apostrophe itself and must keep it.
    const std::string mnemonics[] = {"=HYPERLINK(\"http://x\",\"y\")",
                                     "+1+cmd|' /C calc'!A0",
                                     "-2+3",
                                     "@SUM(A1)",
                                     "\t=1",
                                     "\r\n=1",
                                     "'kept'"};
    TableRows rows;
    for (size_t n = 0; n < std::size(mnemonics); ++n)
        rows.push_back({"+" + std::to_string(0x2000 + n), "-0", "+1", std::to_string(n), "", "", "",
                        mnemonics[n]});
    Write_Table_File(SDO_Server_Table, conf.Files.SDO_Server_CANopen, {rows, {}});
    const std::string before = Read_Text(conf.Files.SDO_Server_CANopen);

    const Result exported = Run_Cli({"export-csv", conf.Path(), csv.path().string()});
    EXPECT_EQ(exported.Exit_Code, 0) << exported.Err;
    // Fields that start with a digit, such as the address byte, and empty fields are left
    // unmarked. The row with the line break covers two lines of the file.
    EXPECT_EQ(Read_Text(csv / "SDO_Server_CANopen.SDO_Read.csv"),
              "\xEF\xBB\xBFIndex,SubIndex,N Byte,Add Byte1,Add Byte2,Add Byte3,Add Byte4,"
              "Mnemonic\r\n"
              "'+8192,'-0,'+1,0,,,,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"\r\n"
              "'+8193,'-0,'+1,1,,,,'+1+cmd|' /C calc'!A0\r\n"
              "'+8194,'-0,'+1,2,,,,'-2+3\r\n"
              "'+8195,'-0,'+1,3,,,,'@SUM(A1)\r\n"
              "'+8196,'-0,'+1,4,,,,\"'\t=1\"\r\n"
              "'+8197,'-0,'+1,5,,,,\"'\r\n=1\"\r\n"
              "'+8198,'-0,'+1,6,,,,''kept'\r\n");
    // Empties both pages, so the rows compared below can only have come from the CSV files.
    Write_Table_File(SDO_Server_Table, conf.Files.SDO_Server_CANopen, {});
    const Result imported = Run_Cli({"import-csv", conf.Path(), csv.path().string()});
    EXPECT_EQ(imported.Exit_Code, 0) << imported.Err;
    // Equal bytes mean that "+8192" and "-0" came back as typed, not rewritten as 8192 and 0.
    EXPECT_EQ(Read_Text(conf.Files.SDO_Server_CANopen), before);
}

// With --workspace the configuration is named and the messages follow the
// workspace's language.
TEST(Spreadsheet, Cli_Speaks_The_Workspace_Language) {
    TempDir workspace;
    const ProgramState state = test::German_Workspace(workspace.path());
    // The command line gets the bare name "Halle 2", and the program finds this folder under the
    // projects directory of the workspace.
    const fs::path conf = state.Projects_Dir / "Halle 2";
    fs::create_directories(conf / "bin");
    TempDir csv;
    const Result exported = Run_Cli(
        {"--workspace", workspace.path().string(), "export-csv", "Halle 2", csv.path().string()});
    EXPECT_EQ(exported.Exit_Code, 0) << exported.Err;
    // A size of 3 breaks the rule that N Byte is 1, 2 or 4, while the line is otherwise well
    // formed, so the error has a line and a column to name.
    Write_Text(csv / "SDO_Server_CANopen.SDO_Read.csv",
               "Index,SubIndex,N Byte,Add Byte1,Add Byte2,Add Byte3,Add Byte4,Mnemonic\n"
               "0x2000,1,3,0,,,,\n");
    const Result imported = Run_Cli(
        {"--workspace", workspace.path().string(), "import-csv", "Halle 2", csv.path().string()});
    EXPECT_EQ(imported.Exit_Code, 1);
    // The position is given in German, "Zeile 2, Spalte 3", while the column name and the text of
    // the rule are still expected in English.
    EXPECT_EQ(imported.Err, "lumarsel-cli: SDO_Server_CANopen.SDO_Read.csv, Zeile 2, Spalte 3 "
                            "(N Byte): Error row 1!! [SDO in Read] N Byte must be 1 or 2 or 4\n");
    // The refused import must not leave a new table file behind either.
    EXPECT_FALSE(fs::exists(conf / "SDO_Server_CANopen.xml"));
}

} // namespace
} // namespace lumarsel
