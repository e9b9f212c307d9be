/*
 * Checks the table of numbered program texts: the built-in English, the reading of language files
 * over it, and the choice of a file by language name. Bytes are first decoded to UTF-8, then
 * applied line by line, and a line that does not fit the rule leaves its entry as it was. Most
 * tests therefore start from the English texts, so that an ignored line shows as unchanged
 * English. Load_Language joins these steps and reports through its name argument which language
 * was really loaded.
 */
#include "localisation/MessageCatalogue.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>

#include <limits>

using namespace lumarsel;
using lumarsel::test::Write_Text;

namespace {

MessageCatalogue English() {
    MessageCatalogue catalogue;
    catalogue.Fill_Default_Language();
    return catalogue;
}

} // namespace

TEST(BuiltInEnglish, HoldsEveryEntryWithItsBlanks) {
    const MessageCatalogue m = English();
    // Blanks at either end belong to an entry and must survive. The last index is 2499; any index
    // outside the table, such as 2500 or -1, reads as an empty text.
    EXPECT_EQ(m[0], "Begin");
    EXPECT_EQ(m[9], "None Configuration Opened ");
    EXPECT_EQ(m[11], "Opened Configuration of the Converter : ");
    EXPECT_EQ(m[18], "Error! Project not Valid");
    EXPECT_EQ(m[202], "List of Avaliable Configurations");
    EXPECT_EQ(m[1840], " CANopen ");
    EXPECT_EQ(m[2450], "Error row ");
    EXPECT_EQ(m[2465], "Are you sure to delete the Row number ");
    EXPECT_EQ(m[37], " ");
    EXPECT_EQ(m[2499], " ");
    EXPECT_EQ(m[2500], "");
    EXPECT_EQ(m[-1], "");
}

// An entry of one blank, such as 37, counts as filled; only an empty text fails.
TEST(BuiltInEnglish, EveryIndexIsFilled) {
    const MessageCatalogue m = English();
    for (int i = 0; i < MessageCatalogue::Size; ++i)
        EXPECT_FALSE(m[i].empty()) << i;
}

// Each case: one language-file line and what entry `index` holds after it.
struct LineCase {
    const char* line;
    int index;
    const char* expected;
};

// GoogleTest finds this overload by the argument's type and uses it to name the case in a failure,
// in place of a dump of the struct's bytes.
void PrintTo(const LineCase& c, std::ostream* out) {
    *out << '"' << c.line << "\" -> " << c.index;
}

class LanguageLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(LanguageLine, AppliesTheReadingRule) {
    MessageCatalogue m = English();
    // Each case gets a fresh catalogue, so no line can lean on the effect of an earlier one.
    m.Apply_Lng_Text(GetParam().line, MessageCatalogue::Language_File_Limit);
    EXPECT_EQ(m[GetParam().index], GetParam().expected);
}

// In "STR12=x" the character before "=" is the 2, which is dropped, so entry 1 changes and 12 does
// not. Text after /#/ is a remark, and a line with nothing before the remark changes nothing. The
// bytes C2 B6 are the pilcrow in UTF-8: it protects blanks at the ends, and a lone one empties the
// entry, which "STR0001 = " cannot do. Index 2199 is the last a language file may set under this
// limit; 2200 is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageLine,
    ::testing::Values(LineCase{"STR0001 = Passo 1", 1, "Passo 1"},
                      LineCase{"   STR0001 = Passo 1  \t", 1, "Passo 1"},
                      // The character before "=" is never part of the index.
                      LineCase{"STR12=x", 1, "x"}, LineCase{"STR12=x", 12, "Information"},
                      LineCase{"STR2200 = x", 2200, "Set PDO Access"},
                      LineCase{"STR0015 =   /#/ not translated yet", 15, "New Configuration"},
                      LineCase{"STR0015 = Nuova /#/ note", 15, "Nuova"},
                      LineCase{"STR0306 = \xC2\xB6 di \xC2\xB6", 306, " di "},
                      LineCase{"STR0020 = \xC2\xB6", 20, ""},
                      LineCase{"STR0009 = \xC2\xB6None Configuration Opened \xC2\xB6 /#/ main", 9,
                               "None Configuration Opened "},
                      LineCase{"STR0003 = a\xC2\xB6 b", 3, "a"},
                      LineCase{"str0001 = lower case", 1, "Step 1"},
                      LineCase{"STR0001 Passo", 1, "Step 1"}, LineCase{"STRabc = x", 1, "Step 1"},
                      LineCase{"STR-001 = x", 1, "Step 1"}, LineCase{"STR0001 = ", 1, "Step 1"},
                      LineCase{"Title STR0001 = x", 1, "Step 1"},
                      LineCase{"STR 2199 = last", 2199, "last"}),
    [](const ::testing::TestParamInfo<LineCase>& info) {
        // This index is the case's place in the list, not the entry number in LineCase. Many cases
        // share entry 1, and GoogleTest needs unique names.
        return "Line" + std::to_string(info.index);
    });

TEST(LanguageFile, LaterLinesWinAndLineEndsAreCrLfOrEither) {
    MessageCatalogue m = English();
    // The last line has no line end and must still be applied.
    m.Apply_Lng_Text("STR0001 = a\r\nSTR0002 = b\rSTR0003 = c\nSTR0001 = d", 2200);
    EXPECT_EQ(m[1], "d");
    EXPECT_EQ(m[2], "b");
    EXPECT_EQ(m[3], "c");
    EXPECT_EQ(m[4], "Step 4");
}

// The English.lng installed from the built-in text is read as any file once
// another language has changed the catalogue.
TEST(LanguageFile, TheInstalledEnglishRestoresTheEntriesAnotherLanguageChanged) {
    test::TempDir dir;
    Write_Text(dir / "English.lng", "\xEF\xBB\xBF" + std::string(Built_In_English()));
    MessageCatalogue m = English();
    ASSERT_TRUE(m.Read_Lng_File(dir / "English.lng"));
    EXPECT_EQ(m[1], "Step 1");
    // Reading a file only overwrites the entries it contains, so the next read restores Step 1
    // only because the installed file carries that entry itself.
    m.Apply_Lng_Text("STR0001 = Schritt 1", 2200);
    ASSERT_TRUE(m.Read_Lng_File(dir / "English.lng"));
    EXPECT_EQ(m[1], "Step 1");
}

TEST(LanguageFile, NoLimitReachesPastTheTable) {
    MessageCatalogue m = English();
    // A wide limit opens entries up to 2499, but the table's own size still bounds the index,
    // however large the number in the line.
    m.Apply_Lng_Text("STR2499 = last\nSTR2500 = x\nSTR99999999 = y",
                     std::numeric_limits<int>::max());
    EXPECT_EQ(m[2499], "last");
    EXPECT_EQ(m[2500], "");
    EXPECT_EQ(m[1], "Step 1");
}

TEST(LanguageFile, DecodesByByteOrderMark) {
    const std::string e_acute_utf8 = "\xC3\xA9";
    EXPECT_EQ(Decode_Lng_Bytes("\xEF\xBB\xBFSTR0001 = \xC3\xA9"), "STR0001 = " + e_acute_utf8);
    // The literal is split because a hex escape would otherwise take the A as a further digit. The
    // length 6 is given because the text contains zero bytes.
    EXPECT_EQ(Decode_Lng_Bytes(std::string("\xFF\xFE"
                                           "A\0\xE9\0",
                                           6)),
              "A" + e_acute_utf8);
    EXPECT_EQ(Decode_Lng_Bytes(std::string("\xFE\xFF\0A\0\xE9", 6)), "A" + e_acute_utf8);
    // Surrogate pairs become one 4-byte character.
    EXPECT_EQ(Decode_Lng_Bytes(std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6)), "\xF0\x9F\x98\x80");
    // Without a mark: Windows-1252, where 0x80 is the euro sign.
    EXPECT_EQ(Decode_Lng_Bytes("\x80\xE9\xB6"), "\xE2\x82\xAC" + e_acute_utf8 + "\xC2\xB6");
}

TEST(LanguageFile, Cp1252PilcrowKeepsBlanks) {
    MessageCatalogue m = English();
    // The single byte B6 becomes a pilcrow in decoding, so the blank rule works on files without a
    // byte order mark too.
    m.Apply_Lng_Text(Decode_Lng_Bytes("STR0306 = \xB6 di \xB6"), 2200);
    EXPECT_EQ(m[306], " di ");
}

TEST(LoadLanguage, ChoosesTheFileOrFallsBackToEnglish) {
    test::TempDir dir;
    MessageCatalogue m;
    // The name goes in as the wish and comes out as the language in use. The catalogue is still
    // unfilled here, so Load_Language has to supply the English texts itself.
    std::string name = "Italiano";
    Load_Language(m, dir.path(), name);
    EXPECT_EQ(name, "English");
    EXPECT_EQ(m[1], "Step 1");

    Write_Text(dir / "Italiano.lng", "\xEF\xBB\xBFSTR0001 = Passo 1\nSTR0002 = Passo 2\n");
    name = "Italiano";
    Load_Language(m, dir.path(), name);
    EXPECT_EQ(name, "Italiano");
    EXPECT_EQ(m[1], "Passo 1");

    // Switching to a partial translation leaves nothing of the previous one.
    Write_Text(dir / "Deutsch.lng", "STR0002 = Schritt 2\n");
    name = "Deutsch";
    Load_Language(m, dir.path(), name);
    EXPECT_EQ(m[1], "Step 1");
    EXPECT_EQ(m[2], "Schritt 2");

    // English.lng overrides the built-in English when the language is missing.
    Write_Text(dir / "English.lng", "STR0000 = Start\n");
    name = "Missing";
    Load_Language(m, dir.path(), name);
    EXPECT_EQ(name, "English");
    EXPECT_EQ(m[0], "Start");
}

TEST(LoadLanguage, NameCannotLeaveTheLanguageFolder) {
    test::TempDir dir;
    // Evil.lng does exist one level above the language folder, so falling back to English proves
    // that the name was refused, not that the file was missing.
    std::filesystem::create_directories(dir / "LANGUAGE");
    Write_Text(dir / "Evil.lng", "STR0001 = outside\n");
    MessageCatalogue m;
    std::string name = "../Evil";
    Load_Language(m, dir / "LANGUAGE", name);
    EXPECT_EQ(name, "English");
    EXPECT_EQ(m[1], "Step 1");
}

TEST(LanguageFile, UnreadableHugeOrBinaryFilesLeaveTheCatalogueIntact) {
    test::TempDir dir;
    MessageCatalogue m = English();
    EXPECT_FALSE(m.Read_Lng_File(dir / "absent.lng"));
    EXPECT_FALSE(m.Read_Lng_File(dir.path())); // a folder

    // Nine megabytes after one valid line: the file must be refused as a whole, before that line
    // can change entry 1.
    std::string huge(9 * 1024 * 1024, 'S');
    Write_Text(dir / "huge.lng", "STR0001 = x\n" + huge);
    EXPECT_FALSE(m.Read_Lng_File(dir / "huge.lng"));
    EXPECT_EQ(m[1], "Step 1");

    std::string binary;
    // The odd factor runs through all 256 byte values in turn. Such a file is read without error,
    // but none of its lines may change entry 1.
    for (int i = 0; i < 200000; ++i)
        binary += static_cast<char>((i * 7919) & 0xFF);
    Write_Text(dir / "binary.lng", binary);
    EXPECT_TRUE(m.Read_Lng_File(dir / "binary.lng"));
    EXPECT_EQ(m[1], "Step 1");
}
