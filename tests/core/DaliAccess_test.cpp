#include "configuration/DaliAccess.h"
#include "dali/DaliEditor.h"

#include "common/Errors.h"
#include "shell/AppContext.h"
#include "support/Files.h"
#include "support/RecordingMessageBoxes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

namespace lumarsel {
namespace {

namespace fs = std::filesystem;
using test::RecordingMessageBoxes;
using test::TempDir;
using test::Write_Text;

// The position in Devices is the device number, so the result is in ascending order and can be
// compared with a plain list such as {0, 63}.
std::vector<int> Enabled(const DALI_Access& record) {
    std::vector<int> devices;
    for (size_t n = 0; n < record.Devices.size(); ++n) {
        if (record.Devices[n].Enabled) devices.push_back(static_cast<int>(n));
    }
    return devices;
}

// Enabled must be listed in ascending order, because the helper of the same name returns it that
// way and the comparison is exact.
struct Read_Case {
    const char* Name;
    std::string Children; // of the root
    std::vector<int> Enabled;
};

// In the case about order, device 0 holds 1 and then 0 and stays enabled, while device 9 holds 0
// and then 1 and stays disabled. With device 63 that gives {0, 63}, although 63 comes first in the
// file.
const Read_Case Read_Cases[] = {
    {"only device 7", "<DALI_ID_DEVICE_7>1</DALI_ID_DEVICE_7>", {7}},
    {"Y, true, 01, 1 with blanks and an empty element read as disabled",
     "<DALI_ID_DEVICE_1>Y</DALI_ID_DEVICE_1><DALI_ID_DEVICE_2>true</DALI_ID_DEVICE_2>"
     "<DALI_ID_DEVICE_3>01</DALI_ID_DEVICE_3><DALI_ID_DEVICE_4> 1</DALI_ID_DEVICE_4>"
     "<DALI_ID_DEVICE_5/>",
     {}},
    {"any order, first occurrence counts",
     "<DALI_ID_DEVICE_63>1</DALI_ID_DEVICE_63><DALI_ID_DEVICE_0>1</DALI_ID_DEVICE_0>"
     "<DALI_ID_DEVICE_0>0</DALI_ID_DEVICE_0><DALI_ID_DEVICE_9>0</DALI_ID_DEVICE_9>"
     "<DALI_ID_DEVICE_9>1</DALI_ID_DEVICE_9>",
     {0, 63}},
    {"names must match exactly",
     "<DALI_ID_DEVICE_05>1</DALI_ID_DEVICE_05><dali_id_device_6>1</dali_id_device_6>"
     "<DALI_ID_DEVICE_64>1</DALI_ID_DEVICE_64><Group><DALI_ID_DEVICE_8>1</DALI_ID_DEVICE_8>"
     "</Group>",
     {}},
    {"an element holding markup is not plain text",
     "<DALI_ID_DEVICE_2><b>1</b></DALI_ID_DEVICE_2><DALI_ID_DEVICE_3>1<!-- x "
     "--></DALI_ID_DEVICE_3>",
     {}},
};

TEST(DaliAccess, Enable_Elements_Count_Only_When_They_Hold_Exactly_1) {
    for (const Read_Case& c : Read_Cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        // The writer calls its root DALI_Access; another name here shows that the reader does not
        // depend on it.
        Write_Text(dir / "DALI_Access.xml", "<AnyRoot>" + c.Children + "</AnyRoot>");
        const DALI_Access record = Read_DALI_Access(dir / "DALI_Access.xml");
        // Exists speaks of the file, not of its content: it is true even in the cases that enable
        // no device.
        EXPECT_TRUE(record.Exists);
        EXPECT_EQ(Enabled(record), c.Enabled);
    }
}

TEST(DaliAccess, Options_Are_Read_As_The_File_Holds_Them) {
    TempDir dir;
    // Device 3 has its dimming mode twice, and the first text wins as it does for the enable
    // elements. The element name MIN_MAN_VALUE is the one that fills Min_Max_Value, so the two
    // spellings belong together.
    Write_Text(dir / "DALI_Access.xml",
               "<DALI_Access><DALI_ID_DEVICE_3_DIMMING_MODE>Start Break"
               "</DALI_ID_DEVICE_3_DIMMING_MODE><DALI_ID_DEVICE_3_DIMMING_MODE>Normal"
               "</DALI_ID_DEVICE_3_DIMMING_MODE><DALI_ID_DEVICE_40_RECALL_LEVEL>None"
               "</DALI_ID_DEVICE_40_RECALL_LEVEL><DALI_ID_DEVICE_40_MIN_MAN_VALUE> 1 "
               "</DALI_ID_DEVICE_40_MIN_MAN_VALUE></DALI_Access>");
    const DALI_Access record = Read_DALI_Access(dir / "DALI_Access.xml");
    EXPECT_EQ(record.Devices[3].Option(DALI_Option::Dimming_Mode), "Start Break");
    // An absent option is nullopt, which callers can tell from the stored text "None" of device 40
    // below.
    EXPECT_EQ(record.Devices[3].Option(DALI_Option::Recall_Level), std::nullopt);
    EXPECT_EQ(record.Devices[40].Option(DALI_Option::Recall_Level), "None");
    // Option texts keep their blanks, while an enable element holding " 1" reads as disabled.
    EXPECT_EQ(record.Devices[40].Option(DALI_Option::Min_Max_Value), " 1 ");
    EXPECT_EQ(record.Devices[40].Option(DALI_Option::Dimming_Mode), std::nullopt);
}

TEST(DaliAccess, A_Missing_File_Has_Every_Device_Disabled_And_A_Malformed_One_Throws) {
    TempDir dir;
    // A missing file is a normal state and gives a usable record instead of an exception.
    const DALI_Access none = Read_DALI_Access(dir / "DALI_Access.xml");
    EXPECT_FALSE(none.Exists);
    EXPECT_EQ(Enabled(none), std::vector<int>{});
    // The device element is never closed, so the end tag of the root does not match and parsing
    // fails.
    Write_Text(dir / "DALI_Access.xml", "<DALI_Access><DALI_ID_DEVICE_0>1</DALI_Access>");
    EXPECT_THROW(Read_DALI_Access(dir / "DALI_Access.xml"), Error);
}

TEST(DaliAccess, Write_Gives_64_Enable_Elements_In_Order_Then_The_Options_Then_The_Comment) {
    TempDir dir;
    DALI_Access record;
    record.Devices[0].Enabled = true;
    record.Devices[63].Enabled = true;
    // Recall_Level is set before Dimming_Mode on purpose of the check below: the options sit in
    // fixed slots, so the order of assignment cannot reach the file, where the dimming mode comes
    // first.
    record.Devices[5].Options[static_cast<size_t>(DALI_Option::Recall_Level)] = "None";
    record.Devices[5].Options[static_cast<size_t>(DALI_Option::Dimming_Mode)] = "Start Break";
    Write_DALI_Access(dir / "DALI_Access.xml", record);

    pugi::xml_document doc;
    // By default pugixml drops comments and the XML declaration. Both flags are needed to see the
    // trailing comment and to notice a declaration, which would add an entry to the list of
    // top-level nodes.
    ASSERT_TRUE(doc.load_file((dir / "DALI_Access.xml").c_str(), pugi::parse_default |
                                                                     pugi::parse_comments |
                                                                     pugi::parse_declaration));
    std::vector<std::string> top;
    for (pugi::xml_node node : doc.children())
        top.push_back(node.type() == pugi::node_comment ? std::string("#") + node.value()
                                                        : node.name());
    EXPECT_EQ(top, (std::vector<std::string>{"DALI_Access", "#SW_VERSION = 1.000"}));
    std::vector<std::string> children;
    for (pugi::xml_node child : doc.first_child().children())
        children.push_back(std::string(child.name()) + "=" + child.text().get());
    // 64 enable elements and two options make 66. This has to be an ASSERT, since the indexes
    // below would otherwise run past the end of a shorter list.
    ASSERT_EQ(children.size(), 66u);
    for (int n = 0; n < 64; ++n) {
        EXPECT_EQ(children[static_cast<size_t>(n)],
                  "DALI_ID_DEVICE_" + std::to_string(n) + (n == 0 || n == 63 ? "=1" : "=0"));
    }
    EXPECT_EQ(children[64], "DALI_ID_DEVICE_5_DIMMING_MODE=Start Break");
    EXPECT_EQ(children[65], "DALI_ID_DEVICE_5_RECALL_LEVEL=None");
    EXPECT_FALSE(doc.first_child().first_attribute());
    const DALI_Access again = Read_DALI_Access(dir / "DALI_Access.xml");
    EXPECT_EQ(Enabled(again), (std::vector<int>{0, 63}));
    // Compares all option slots of the device, so an option that appeared from nowhere would fail
    // as well as a lost one.
    EXPECT_EQ(again.Devices[5].Options, record.Devices[5].Options);
}

// The dialog without its window, over a configuration folder.
struct Dali_Editor_Fixture : ::testing::Test {
    // The labels come from the catalogue, so it is filled before Set_Lang runs.
    Dali_Editor_Fixture() {
        catalogue.Fill_Default_Language();
        editor.Set_Lang();
    }
    fs::path File() const { return dir / "DALI_Access.xml"; }
    // Row 0 holds the headers, which puts device n in row n + 1. Cell takes the column first.
    std::string Enable(int device) const {
        return editor.Device_Grid().Cell(DaliEditor::Enable_Col, device + 1);
    }
    // Puts raw text in the cell as a user could type it, without bringing it to Y or N.
    void Tick(int device, const char* text) {
        editor.Device_Grid().Cell(DaliEditor::Enable_Col, device + 1) = text;
    }

    // The order of these members matters: context is built from the three objects above it and
    // editor from context, so none may move below its user.
    TempDir dir;
    ProgramState state;
    MessageCatalogue catalogue;
    RecordingMessageBoxes boxes;
    AppContext context{state, catalogue, boxes};
    DaliEditor editor{context};
};

TEST_F(Dali_Editor_Fixture, Labels_And_Headers_Come_From_The_Catalogue) {
    const Grid& grid = editor.Device_Grid();
    EXPECT_EQ(grid.Rows, 65);
    EXPECT_EQ(grid.Cell(0, 0), "DALI ID Device");
    EXPECT_EQ(grid.Cell(1, 0), "Enable");
    EXPECT_EQ(grid.Cell(0, 1), "DALI ID Device 0");
    EXPECT_EQ(grid.Cell(0, 64), "DALI ID Device 63");
}

TEST_F(Dali_Editor_Fixture, Without_A_File_Nothing_Is_Ticked_And_OK_Writes_64_Zeros) {
    editor.FormShow(File());
    for (int n = 0; n < 64; ++n)
        EXPECT_EQ(Enable(n), "N");
    EXPECT_FALSE(editor.Is_Change());
    // OK writes the file even though nothing was changed.
    ASSERT_TRUE(editor.Btn_OKClick(File()));
    const DALI_Access saved = Read_DALI_Access(File());
    EXPECT_TRUE(saved.Exists);
    EXPECT_EQ(Enabled(saved), std::vector<int>{});
    // The reader treats a missing element as disabled, so reading back cannot prove that the zeros
    // were written; the raw text can.
    EXPECT_EQ(test::Read_Text(File()).find("DALI_ID_DEVICE_63>0<") != std::string::npos, true);
}

TEST_F(Dali_Editor_Fixture, OK_Writes_The_Ticks_And_Keeps_The_Options) {
    // Device 3 has an option without being enabled, and device 7 has both. The save below swaps
    // their states and must lose neither option.
    Write_Text(File(), "<DALI_Access><DALI_ID_DEVICE_7>1</DALI_ID_DEVICE_7>"
                       "<DALI_ID_DEVICE_3_DIMMING_MODE>Start Break</DALI_ID_DEVICE_3_DIMMING_MODE>"
                       "<DALI_ID_DEVICE_7_RECALL_LEVEL>Recall Old Value Level for Switch"
                       "</DALI_ID_DEVICE_7_RECALL_LEVEL></DALI_Access>");
    editor.FormShow(File());
    EXPECT_EQ(Enable(7), "Y");
    EXPECT_EQ(Enable(3), "N");
    Tick(7, "N");
    Tick(3, " y ");
    // Selecting and then clearing all wipes the two ticks above, so the saved result {3, 63} comes
    // from the ticks set after this.
    editor.Btn_SelectAllClick();
    editor.Btn_ClearAllClick();
    Tick(63, "Y");
    Tick(3, " y "); // trimmed and upper-cased on OK
    ASSERT_TRUE(editor.Btn_OKClick(File()));
    const DALI_Access saved = Read_DALI_Access(File());
    EXPECT_EQ(Enabled(saved), (std::vector<int>{3, 63}));
    EXPECT_EQ(saved.Devices[3].Option(DALI_Option::Dimming_Mode), "Start Break");
    EXPECT_EQ(saved.Devices[7].Option(DALI_Option::Recall_Level),
              "Recall Old Value Level for Switch");
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Dali_Editor_Fixture, Leaving_Asks_Only_After_A_Change) {
    Write_Text(File(), "<DALI_Access><DALI_ID_DEVICE_1>1</DALI_ID_DEVICE_1></DALI_Access>");
    editor.FormShow(File());
    EXPECT_TRUE(editor.May_Leave_Without_Saving());
    EXPECT_TRUE(boxes.shown.empty());

    editor.Btn_SelectAllClick();
    // The answers are used in order: the first question is refused and the second accepted, with
    // the same message both times.
    boxes.answers = {false, true};
    EXPECT_FALSE(editor.May_Leave_Without_Saving());
    EXPECT_TRUE(editor.May_Leave_Without_Saving());
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{catalogue[424], catalogue[424]}));

    // Back to what was loaded: nothing to lose.
    editor.Btn_ClearAllClick();
    Tick(1, "Y");
    // Forgets the two questions already asked, so the check for an empty list covers the last call
    // alone.
    boxes.Clear();
    EXPECT_TRUE(editor.May_Leave_Without_Saving());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Dali_Editor_Fixture, A_Malformed_File_Is_Reported_And_Counts_As_A_Change) {
    Write_Text(File(), "<DALI_Access><DALI_ID_DEVICE_1>1</DALI_Access>");
    // Ticks everything first, so that the N found after loading shows that a failed load clears
    // the grid rather than leaving the old ticks.
    editor.Btn_SelectAllClick();
    editor.FormShow(File());
    ASSERT_EQ(boxes.shown.size(), 1u);
    // A search limited to position 0 tests for a prefix; the parser's own words after it are left
    // open.
    EXPECT_EQ(boxes.Last().rfind("DALI_Access.xml is not a valid XML file", 0), 0u);
    EXPECT_EQ(Enable(1), "N");
    EXPECT_TRUE(editor.Is_Change());
    // Saving replaces the malformed file with a valid one in which no device is enabled.
    ASSERT_TRUE(editor.Btn_OKClick(File()));
    EXPECT_EQ(Enabled(Read_DALI_Access(File())), std::vector<int>{});
}

TEST_F(Dali_Editor_Fixture, A_File_That_Cannot_Be_Written_Is_Reported_And_OK_Fails) {
    // The folder is never created. Loading takes this as a missing file and shows nothing, so the
    // single box counted below comes from the failed save.
    const fs::path missing_folder = dir / "gone" / "DALI_Access.xml";
    editor.FormShow(missing_folder);
    EXPECT_FALSE(editor.Btn_OKClick(missing_folder));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.Last().find("DALI_Access.xml"), std::string::npos) << boxes.Last();
}

} // namespace
} // namespace lumarsel
