/*
 * Checks how languages and program options are chosen, stored and shown: which files of a folder
 * count as languages, how they fill pages, which flag goes with a name, and which options enable
 * others. The larger part follows the built-in language files from their installation into a
 * folder, through loading by name, to the texts in a MessageCatalogue, which are compared with the
 * built-in English. Tests that touch the disk make temporary folders of their own, so none depends
 * on what another left behind. Within a test the steps often build on one folder or object, and
 * their order matters.
 */
#include "localisation/MessageCatalogue.h"
#include "localisation/ShippedLanguages.h"
#include "options/SoftOptions.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <iterator>
#include <set>
#include <thread>

using namespace lumarsel;
using lumarsel::test::Read_Text;
using lumarsel::test::TempDir;
using lumarsel::test::Write_Text;
namespace fs = std::filesystem;

namespace {

// Every file gets the same single entry, whatever its name, because the tests that use this look
// only at names and kinds of files. The names are UTF-8, which u8path turns into the system's own
// form.
void Make_Languages(const fs::path& dir, const std::vector<std::string>& files) {
    fs::create_directories(dir);
    for (const auto& f : files)
        Write_Text(dir / fs::u8path(f), "STR0001 = x\n");
}

MessageCatalogue English() {
    MessageCatalogue m;
    m.Fill_Default_Language();
    return m;
}

} // namespace

TEST(LanguageList, OffersOnlyPlainWritableLoadableFilesSortedIgnoringCase) {
    TempDir dir;
    // "upper.LNG" shows that the ending is compared with its case, and "English.lng.bak" that it
    // has to be the last one. The umlaut's bytes stand in a literal of their own because the b and
    // e that follow are hex digits and would be read as part of the escape.
    Make_Languages(dir.path(),
                   {"zulu.lng", "Deutsch (Schweiz).lng", "alpha.lng", "Beta.lng",
                    "\xC3\x9C"
                    "bersetzt.lng",
                    "notes.txt", "upper.LNG", "a?b.lng", "readonly.lng", "English.lng.bak"});
    // Has to come after the file was written. Without the owner's write permission the file is no
    // longer offered, although it could still be read.
    fs::permissions(dir / "readonly.lng", fs::perms::owner_write, fs::perm_options::remove);
    // A folder whose name ends like a language file, so that the name alone is not enough to be
    // listed.
    fs::create_directory(dir / "Folder.lng");
#ifndef _WIN32 // Windows makes links only with a privilege
    fs::create_symlink(dir / "alpha.lng", dir / "link.lng");
#endif

    // In plain byte order "Beta" and "Deutsch" would come before "alpha". The name that starts
    // with an umlaut comes last, after "zulu", and is not sorted under U.
    EXPECT_EQ(
        List_Language_Files(dir.path()),
        (std::vector<std::string>{"alpha.lng", "Beta.lng", "Deutsch (Schweiz).lng", "zulu.lng",
                                  "\xC3\x9C"
                                  "bersetzt.lng"}));
    // A folder that does not exist gives an empty list and no exception.
    EXPECT_TRUE(List_Language_Files(dir / "missing").empty());
    EXPECT_EQ(Language_Of_File("Deutsch (Schweiz).lng"), "Deutsch (Schweiz)");
}

// Seven files make one full page of six and a second with a single name. Slots count from 1, and
// their names come sorted and without the ending, whatever the order in which the files were made.
TEST(LanguagePages, SixToAPageWithPreviousAndNext) {
    TempDir dir;
    Make_Languages(dir.path(), {"g.lng", "b.lng", "a.lng", "c.lng", "d.lng", "e.lng", "f.lng"});
    LanguagePages pages;
    pages.Create_Lang_List(dir.path());
    EXPECT_EQ(pages.Page_Count(), 2);
    EXPECT_EQ(pages.Show_Page(), 1);
    EXPECT_EQ(pages.Used_Slots(), 6);
    EXPECT_EQ(pages.Slot_Name(1), "a");
    EXPECT_EQ(pages.Slot_Name(6), "f");
    EXPECT_FALSE(pages.Prev_Visible());
    EXPECT_TRUE(pages.Next_Visible());

    pages.Next();
    EXPECT_EQ(pages.Show_Page(), 2);
    EXPECT_EQ(pages.Used_Slots(), 1);
    EXPECT_EQ(pages.Slot_Name(1), "g");
    EXPECT_TRUE(pages.Prev_Visible());
    EXPECT_FALSE(pages.Next_Visible());
    pages.Next(); // no third page
    EXPECT_EQ(pages.Show_Page(), 2);
    // Twice from page 2: the first call goes to page 1, the second has to stay there.
    pages.Previous();
    pages.Previous();
    EXPECT_EQ(pages.Show_Page(), 1);

    // Rebuilding the list starts again at page 1.
    pages.Next();
    pages.Create_Lang_List(dir.path());
    EXPECT_EQ(pages.Show_Page(), 1);
}

TEST(LanguagePages, PageCountsAndAnEmptyFolder) {
    // Six to a page, rounded up: 12 files fill 2 pages, 13 need a third, and no files make no page
    // at all.
    const std::pair<int, int> files_to_pages[] = {{0, 0}, {1, 1}, {6, 1}, {12, 2}, {13, 3}};
    for (const auto& [files, count] : files_to_pages) {
        TempDir dir;
        std::vector<std::string> names;
        for (int i = 0; i < files; ++i)
            names.push_back("L" + std::to_string(i) + ".lng");
        Make_Languages(dir.path(), names);
        LanguagePages pages;
        pages.Create_Lang_List(dir.path());
        EXPECT_EQ(pages.Page_Count(), count) << files;
    }
    // No files: no slot, Previous hidden, Next shown but going nowhere.
    TempDir empty;
    LanguagePages pages;
    pages.Create_Lang_List(empty.path());
    EXPECT_EQ(pages.Used_Slots(), 0);
    EXPECT_FALSE(pages.Prev_Visible());
    EXPECT_TRUE(pages.Next_Visible());
    pages.Next();
    // The page shown is 1 even where Page_Count is 0, so the number shown must not be taken as
    // proof that such a page exists.
    EXPECT_EQ(pages.Show_Page(), 1);
}

// Gives the pictures that exist, in the order to try them: the language's own, then the default.
// The folder grows step by step, so each check relies on the files written before it.
TEST(FlagPicture, OwnThenDefaultThenNone) {
    TempDir dir;
    EXPECT_TRUE(Flag_Candidates(dir.path(), "German").empty());
    Write_Text(dir / "DefaultFlag.bmp", "x");
    EXPECT_EQ(Flag_Candidates(dir.path(), "German"),
              std::vector<fs::path>{dir / "DefaultFlag.bmp"});
    Write_Text(dir / "German.bmp", "x");
    EXPECT_EQ(Flag_Candidates(dir.path(), "German"),
              (std::vector<fs::path>{dir / "German.bmp", dir / "DefaultFlag.bmp"}));
    fs::create_directory(dir / "Odd.bmp"); // a folder is no picture
    EXPECT_EQ(Flag_Candidates(dir.path(), "Odd"), std::vector<fs::path>{dir / "DefaultFlag.bmp"});
}

// The update mark can be changed only with the first option on, and the check button needs both.
// The second row is the telling one: the update option is stored as on, yet no timer is wanted,
// because the first option is off.
TEST(OptionChecks, DependentControlsAndStoredOptions) {
    struct Case {
        bool en_con, update, cb_update_enabled, check_enabled;
    };
    const Case cases[] = {
        {false, false, false, false},
        {false, true, false, false}, // the mark stays, but disabled
        {true, false, true, false},
        {true, true, true, true},
    };
    for (const auto& c : cases) {
        const OptionEnables e = Update_CheckBox({c.en_con, c.update, false, false});
        EXPECT_EQ(e.CB_Update, c.cb_update_enabled) << c.en_con << c.update;
        EXPECT_EQ(e.Btn_Check_Update, c.check_enabled) << c.en_con << c.update;

        ProgramState state;
        // The last two values differ from each other, so that storing them the wrong way round
        // would show.
        Store_Options(state, "German", {c.en_con, c.update, true, false});
        EXPECT_EQ(state.Language_Name, "German");
        EXPECT_EQ(state.Enable_Update, c.update); // counts even while disabled
        EXPECT_EQ(Update_Timer_Wanted(state), c.en_con && c.update);
        EXPECT_TRUE(state.Enable_Jump_Field_Tables);
        EXPECT_FALSE(state.Double_Click_Auto_Size);
    }
}

TEST(ShippedLanguages, InstalledOnlyIntoAFolderWithoutLanguageFiles) {
    TempDir dir;
    // A missing folder is not created by the attempt, which the next line makes sure of.
    EXPECT_FALSE(Install_Shipped_Languages(dir / "missing"));
    EXPECT_FALSE(fs::exists(dir / "missing"));
    // LANGUAGE taken by a plain file: nothing installed or listed, English stays.
    Write_Text(dir / "LANGUAGE", "not a folder");
    EXPECT_FALSE(Install_Shipped_Languages(dir / "LANGUAGE"));
    EXPECT_TRUE(List_Language_Files(dir / "LANGUAGE").empty());
    MessageCatalogue m;
    std::string name = "German";
    // Load_Language changes the name it is given: when German cannot be loaded it comes back as
    // "English", so the caller knows which language is really in use.
    Load_Language(m, dir / "LANGUAGE", name);
    EXPECT_EQ(name, "English");
    EXPECT_EQ(m[1], "Step 1");

    ASSERT_TRUE(Install_Shipped_Languages(dir.path()));
    for (const char* f :
         {"English.lng", "German.lng", "English.bmp", "German.bmp", "DefaultFlag.bmp"})
        EXPECT_TRUE(fs::is_regular_file(dir / f)) << f;
    EXPECT_EQ(List_Language_Files(dir.path()),
              (std::vector<std::string>{"English.lng", "German.lng"}));

    // A second start, or a folder that already has its own language, is left alone.
    Write_Text(dir / "German.lng", "STR0001 = mine\n");
    // The entry written just before would be lost if the install ran again. One language file of
    // any name is enough to stop it, as the folder with only "Italiano.lng" shows.
    EXPECT_FALSE(Install_Shipped_Languages(dir.path()));
    EXPECT_EQ(Read_Text(dir / "German.lng"), "STR0001 = mine\n");
    TempDir own;
    Write_Text(own / "Italiano.lng", "STR0001 = Passo 1\n");
    EXPECT_FALSE(Install_Shipped_Languages(own.path()));
    EXPECT_FALSE(fs::exists(own / "English.lng"));
}

// The window does not wait for the disk: the files are in place and whole
// before their flush, which takes every one of them, and the end of the
// install waits for it.
TEST(ShippedLanguages, FilesAreWholeBeforeTheirFlushWhichTheEndOfTheInstallWaitsFor) {
    // The second folder is filled by the plain function and gives the contents that the files in
    // the first one are compared with.
    TempDir dir, reference;
    ASSERT_TRUE(Install_Shipped_Languages(reference.path()));
    // In the order in which the flush is handed them, which the comparison further down checks as
    // well: pictures first, English last.
    const std::vector<std::string> names = {"English.bmp", "German.bmp", "DefaultFlag.bmp",
                                            "German.lng", "English.lng"};
    // Holds the flush back until the files have been looked at, so what is read below cannot owe
    // anything to the flush. The callback has to run on another thread: on this one it would wait
    // for ever for a release that comes later.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<fs::path> flushed;
    bool flush_ended = false;
    {
        Shipped_Language_Install install(dir.path(), [&](const std::vector<fs::path>& files) {
            released.wait();
            // Gives the end of the block time to be reached first, so that an install that did not
            // wait would leave flush_ended false.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            flushed = files;
            flush_ended = true;
        });
        ASSERT_TRUE(install.Installed());
        for (const std::string& name : names)
            EXPECT_EQ(Read_Text(dir / name), Read_Text(reference / name)) << name;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
                  5); // no temporary files beside them
        // Has to come before the closing brace: the install's destructor waits for the flush, and
        // the flush waits for this.
        release.set_value();
    }
    // Plain variables are enough for what the other thread wrote, as they are read only after the
    // destructor has waited for it.
    EXPECT_TRUE(flush_ended);
    std::vector<fs::path> expected;
    for (const std::string& name : names)
        expected.push_back(dir / name);
    EXPECT_EQ(flushed, expected);

    // Nothing to install: nothing to flush.
    bool called = false;
    // The install is a temporary and is gone at the end of this statement, so a flush it had
    // started would have been seen by the next check.
    EXPECT_FALSE(
        Shipped_Language_Install(dir.path(), [&](const auto&) { called = true; }).Installed());
    EXPECT_FALSE(called);
}

TEST(ShippedLanguages, InstalledEnglishReadsBackAsTheBuiltInTable) {
    TempDir dir;
    ASSERT_TRUE(Install_Shipped_Languages(dir.path()));
    // Filled first because a language file does not reach every entry: those from
    // Language_File_Limit on keep the built-in text and would otherwise not match.
    MessageCatalogue from_file = English();
    // Start from other texts so that every entry must come from the file.
    from_file.Apply_Lng_Text("STR0001 = other\nSTR0009 = other\nSTR0304 = other\n",
                             MessageCatalogue::Size);
    ASSERT_TRUE(from_file.Read_Lng_File(dir / "English.lng"));
    const MessageCatalogue built_in = English();
    for (int i = 0; i < MessageCatalogue::Size; ++i)
        ASSERT_EQ(from_file[i], built_in[i]) << i;
}

TEST(ShippedLanguages, GermanTranslatesEveryTextAFileMayReplace) {
    TempDir dir;
    ASSERT_TRUE(Install_Shipped_Languages(dir.path()));
    // Left unfilled on purpose of the check: Load_Language itself has to supply the English texts
    // that the file cannot replace.
    MessageCatalogue german;
    std::string name = "German";
    Load_Language(german, dir.path(), name);
    ASSERT_EQ(name, "German");
    const MessageCatalogue english = English();
    // Texts that read the same in both languages.
    const std::set<std::string> same = {
        "OK",     "Firmware",   "Baudrate",  "GATEWAY", "Information", " / ",
        " DALI ", " Ethernet ", " CANopen ", "Live",    "Live: %1",    "Bus",
        "Start",  "Index",      "PDOs",      "COB-ID",  "Frames"};
    int translated = 0;
    for (int i = 0; i < MessageCatalogue::Size; ++i) {
        // An entry of a single blank is a place without a text and has to stay so in every
        // language.
        if (english[i] == " ") {
            EXPECT_EQ(german[i], " ") << i;
            continue;
        }
        if (i >= MessageCatalogue::Language_File_Limit) {
            EXPECT_EQ(german[i], english[i]) << i;
            continue;
        }
        EXPECT_TRUE(german[i] != english[i] || same.count(english[i])) << i << " " << english[i];
        ++translated;
    }
    // Guards against a loop that passes because it skipped nearly everything. Words that read the
    // same in both languages are counted too.
    EXPECT_GT(translated, 200);
    // Pieces joined with other text keep their blanks.
    EXPECT_EQ(german[9], "Keine Konfiguration geöffnet ");
    EXPECT_EQ(german[304], "Gewählte Sprache : ");
    EXPECT_EQ(german[305], "Seite ");
    // The question is put together from three entries with the two names between them, so a blank
    // lost at the edge of an entry would run words together.
    EXPECT_EQ(german[316] + "English" + german[317] + "German" + german[318],
              "Soll die Sprache von English auf German umgestellt werden?");
    EXPECT_EQ(german[1840], " CANopen ");
}

// Each probe is a point counted from the top left corner and the colour expected there. Those of
// the German flag take one point in each stripe and one on the grey edge.
TEST(ShippedLanguages, FlagsAreBitmapsOfTheirColours) {
    struct Probe {
        Flag flag;
        int x, y;
        uint8_t r, g, b;
    };
    const Probe probes[] = {
        {Flag::English, 5, 5, 255, 255, 255}, {Flag::English, 24, 5, 200, 16, 46},
        {Flag::English, 5, 15, 200, 16, 46},  {Flag::German, 24, 5, 0, 0, 0},
        {Flag::German, 24, 15, 221, 0, 0},    {Flag::German, 24, 25, 255, 206, 0},
        {Flag::German, 0, 15, 128, 128, 128}, {Flag::Default, 3, 3, 206, 212, 218},
    };
    for (const auto& p : probes) {
        const std::string bmp = Flag_Bitmap(p.flag);
        ASSERT_EQ(bmp.substr(0, 2), "BM");
        // Reads four bytes, lowest first. Each goes through uint8_t because char may be signed,
        // and a byte above 127 would otherwise set all the higher bits.
        auto u32 = [&](size_t at) {
            return static_cast<uint32_t>(
                static_cast<uint8_t>(bmp[at]) | static_cast<uint8_t>(bmp[at + 1]) << 8 |
                static_cast<uint8_t>(bmp[at + 2]) << 16 | static_cast<uint8_t>(bmp[at + 3]) << 24);
        };
        ASSERT_EQ(u32(2), bmp.size());
        // A row is 48 * 3 = 144 bytes, a multiple of four, so no filling bytes follow it and the
        // sum below may leave them out. For y = 5 the row is 30 - 1 - 5 = 24, and x = 24 then lies
        // 24 * 144 + 72 = 3528 bytes after the offset.
        const uint32_t width = u32(18), height = u32(22), offset = u32(10);
        EXPECT_EQ(width, 48u);
        EXPECT_EQ(height, 30u);
        // Bottom-up rows of blue, green, red.
        const size_t at = offset + (height - 1 - static_cast<uint32_t>(p.y)) * width * 3 +
                          static_cast<size_t>(p.x) * 3;
        EXPECT_EQ(static_cast<uint8_t>(bmp[at + 2]), p.r) << p.x << "," << p.y;
        EXPECT_EQ(static_cast<uint8_t>(bmp[at + 1]), p.g) << p.x << "," << p.y;
        EXPECT_EQ(static_cast<uint8_t>(bmp[at]), p.b) << p.x << "," << p.y;
    }
}

// Broken language files never leave an entry without text: the built-in
// English fills every gap.
TEST(ShippedLanguages, BrokenFilesFallBackToEnglishEntryByEntry) {
    const std::string german(Shipped_German());
    std::string utf16 = "\xFF\xFE";
    // The German file is Latin and umlauts only, so one UTF-16 unit per character.
    const std::u16string wide = [&] {
        std::u16string out;
        // Leaves out the first three bytes, the length of a UTF-8 byte order mark, since the
        // UTF-16 text already starts with its own.
        const std::string text = german.substr(3);
        for (size_t i = 0; i < text.size();) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x80) {
                out += static_cast<char16_t>(c);
                ++i;
            } else {
                // Joins the five low bits of the first byte with the six of the second: C3 A4
                // gives 3 * 64 + 0x24 = 0xE4, the letter ä. A character of three bytes would come
                // out wrong here.
                out += static_cast<char16_t>(((c & 0x1F) << 6) | (text[i + 1] & 0x3F));
                i += 2;
            }
        }
        return out;
    }();
    for (char16_t u : wide) {
        // Low byte first, as the mark FF FE at the start announces.
        utf16 += static_cast<char>(u & 0xFF);
        utf16 += static_cast<char>(u >> 8);
    }
    // Entry 1 stands near the start of the file and entry 1841 far behind, so the file cut before
    // STR0400 gives German for one and English for the other. The binary case states its length
    // because the text would otherwise end at its first zero byte.
    const struct {
        const char* what;
        std::string bytes;
        const char* step_1;
        const char* device_id; // entry 1841
    } cases[] = {
        {"empty", "", "Step 1", "ID Device"},
        {"binary", std::string("\0\xFF\x01STR\0\x02=", 10), "Step 1", "ID Device"},
        {"UTF-16", utf16, "Schritt 1", "Geräte-ID"},
        {"half a file", german.substr(0, german.find("STR0400")), "Schritt 1", "ID Device"},
        {"huge", std::string(9 * 1024 * 1024, 'x'), "Step 1", "ID Device"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // Blanks, brackets and an umlaut in the name, so that loading also has to find the file
        // from a UTF-8 name.
        Write_Text(dir / "Odd name (\xC3\xA4).lng", c.bytes);
        MessageCatalogue m;
        std::string name = "Odd name (\xC3\xA4)";
        Load_Language(m, dir.path(), name);
        EXPECT_EQ(m[1], c.step_1) << c.what;
        EXPECT_EQ(m[1841], c.device_id) << c.what;
        for (int i = 0; i < MessageCatalogue::Size; ++i)
            ASSERT_FALSE(m[i].empty()) << c.what << " " << i;
    }
}
