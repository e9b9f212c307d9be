/*
 * Drives the editor of the communication parameters through showing, editing, pressing OK and
 * leaving, with recorded message boxes in place of real ones. A test typically shows a file, edits
 * a whole set of values and then checks the boxes, the file and the change flag together. The
 * boxes pile up in one recorder, so they are cleared between steps to let an expectation see just
 * its own. Queued answers decide how the questions end.
 */
#include "general_parameters/ParGenEditor.h"

#include "common/Errors.h"
#include "shell/AppContext.h"
#include "support/EditorWorkspace.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumarsel {
namespace {

using K = ParGenKey;
using Kind = test::RecordingMessageBoxes::Kind;
using Texts = std::vector<std::string>;

const char* const Replace_Question =
    "The file could not be read. Do you want to replace it with the values shown?";

Texts All(const Par_Gen& values) {
    return Texts(values.Values.begin(), values.Values.end());
}

// The communication editor over a configuration folder, shown as the
// window shows it: `show` notes the values and the boxes at that moment.
struct ParGenEditorTest : ::testing::Test, test::Editor_Workspace {
    fs::path File() const { return state.Files.ParGen; }

    // Clearing first means a showing that never calls back leaves an empty list, which cannot
    // equal the expected values. The box count is taken inside the callback to tell boxes raised
    // before it from those raised after.
    void Show() {
        shown_values.clear();
        editor.FormShow(File(), [this] {
            shown_values = All(editor.Values());
            boxes_when_shown = boxes.shown.size();
        });
    }
    // What the reading error of the file says.
    std::string Reading_Error() const {
        // Reads the same file directly, so the expected text comes from the reader itself. The
        // fallback text makes the comparison fail if the file turns out to be readable.
        try {
            Read_ParGen(File());
        } catch (const Error& error) {
            return error.what();
        }
        return "no error";
    }

    ParGenEditor editor{context};
    Texts shown_values;
    size_t boxes_when_shown = 0;
};

TEST_F(ParGenEditorTest, Shows_The_File_With_Defaults_At_Every_Showing) {
    test::Write_Text(File(), "<Settings><MTCPs_IP1>010</MTCPs_IP1><CANopen_Delay/>"
                             "<MTCPs_EN_GAT>1</MTCPs_EN_GAT><DALI_DISABLE_SCAN>true"
                             "</DALI_DISABLE_SCAN><CANopen_BAUDRATE>$3</CANopen_BAUDRATE>"
                             "</Settings>");
    Show();
    // Keys absent from the file keep their defaults, while a key present but empty stays empty, as
    // CANopen_Delay shows. The $3 is read as a number and comes out as 3.
    Texts expected = All(Editor_Defaults());
    expected[size_t(K::MTCPs_IP1)] = "010";
    expected[size_t(K::CANopen_Delay)] = "";
    expected[size_t(K::MTCPs_EN_GAT)] = "1";
    // As the controls show them: only "1" ticks a box, the bit rate is the
    // index of its list entry.
    expected[size_t(K::DALI_DISABLE_SCAN)] = "0";
    expected[size_t(K::CANopen_BAUDRATE)] = "3";
    EXPECT_EQ(shown_values, expected);
    EXPECT_FALSE(editor.Is_Change());
    EXPECT_TRUE(boxes.shown.empty());

    // A bit rate the list cannot show selects the default entry.
    test::Write_Text(File(), "<Par_Gen><CANopen_BAUDRATE>fast</CANopen_BAUDRATE></Par_Gen>");
    Show();
    EXPECT_EQ(shown_values, All(Editor_Defaults()));

    // Without a file every key takes its default, and OK writes them all.
    fs::remove(File());
    Show();
    EXPECT_EQ(shown_values, All(Editor_Defaults()));
    // Nothing was edited, yet OK still writes, so a missing file is created with the full set.
    ASSERT_TRUE(editor.Btn_OKClick(File()));
    const ParGen_File saved = Read_ParGen(File());
    for (size_t n = 0; n < ParGen_Key_Count; ++n)
        EXPECT_EQ(saved.Values[n], Editor_Defaults().Values[n]) << n;
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ParGenEditorTest, A_Malformed_File_Is_Reported_After_Showing_And_Replaced_After_A_Yes) {
    const std::string malformed = "<Par_Gen><MTCPs_IP1>7</MTCPs_IP2></Par_Gen>";
    test::Write_Text(File(), malformed);
    Show();
    EXPECT_EQ(shown_values, All(Editor_Defaults()));
    // Zero boxes at the callback and one afterwards pins the order: values first, then the error.
    EXPECT_EQ(boxes_when_shown, 0u);
    EXPECT_EQ(boxes.Texts(), Texts{Reading_Error()});
    EXPECT_NE(boxes.Last().find("mismatch"), std::string::npos) << boxes.Last();
    EXPECT_EQ(boxes.shown[0].kind, Kind::Error);
    // No edit was made, but the defaults on screen are not what the file holds, so the editor
    // counts as changed.
    EXPECT_TRUE(editor.Is_Change());

    // The checks come before the question.
    Par_Gen values = editor.Values();
    values[K::CANopen_IDDev] = "0";
    editor.Edit(values);
    boxes.Clear();
    EXPECT_FALSE(editor.Btn_OKClick(File()));
    EXPECT_EQ(boxes.Texts(), Texts{catalogue[1846]});

    values[K::CANopen_IDDev] = "9";
    editor.Edit(values);
    boxes.Clear();
    // The queued false is a No: OK fails and the malformed text stays as it was.
    boxes.answers = {false};
    EXPECT_FALSE(editor.Btn_OKClick(File()));
    EXPECT_EQ(boxes.Texts(), Texts{Replace_Question});
    EXPECT_EQ(boxes.shown[0].kind, Kind::Question);
    EXPECT_EQ(test::Read_Text(File()), malformed);

    // Saved: the file is now the one shown, and nothing is left to lose.
    boxes.Clear();
    ASSERT_TRUE(editor.Btn_OKClick(File()));
    EXPECT_EQ(boxes.Texts(), Texts{Replace_Question});
    EXPECT_EQ(Read_ParGen(File())[K::CANopen_IDDev], "9");
    EXPECT_FALSE(editor.Is_Change());
    boxes.Clear();
    // A second OK writes without asking, because the first one left a readable file.
    ASSERT_TRUE(editor.Btn_OKClick(File()));
    EXPECT_TRUE(editor.May_Leave_Without_Saving());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ParGenEditorTest, A_Failing_Check_Shows_Its_Message_And_Writes_Nothing) {
    Show();
    Par_Gen values = editor.Values();
    values[K::MTCPs_EN_GAT] = "1";
    // 256 is one more than a byte can hold. A single message is expected for the click, and the
    // typed values must survive it so that they can be corrected.
    values[K::MTCPs_GAT2] = "256";
    values[K::DALI_CONSOLE_PORT] = "10000";
    editor.Edit(values);
    EXPECT_FALSE(editor.Btn_OKClick(File()));
    EXPECT_EQ(boxes.Texts(), Texts{catalogue[478]});
    EXPECT_EQ(boxes.shown[0].kind, Kind::Error);
    EXPECT_FALSE(fs::exists(File()));
    EXPECT_EQ(All(editor.Values()), All(values));
    EXPECT_TRUE(editor.Is_Change());
}

TEST_F(ParGenEditorTest, A_Write_Failure_Shows_The_System_Text_And_Keeps_The_Change) {
    // The parent folder does not exist, so the file cannot be created.
    const fs::path unwritable = dir / "missing" / "ParGen.xml";
    std::string reason;
    // The system's wording differs between platforms, so the same write is tried directly to learn
    // it.
    try {
        Write_ParGen(unwritable, Editor_Defaults());
    } catch (const Error& error) {
        reason = error.what();
    }
    ASSERT_FALSE(reason.empty());
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "edited" : "as loaded");
        boxes.Clear();
        editor.FormShow(unwritable, [] {});
        if (edited) editor.Edit(editor.Values());
        EXPECT_FALSE(editor.Btn_OKClick(unwritable));
        EXPECT_EQ(boxes.Texts(), Texts{reason});
        EXPECT_EQ(boxes.shown[0].kind, Kind::Error);
        EXPECT_EQ(editor.Is_Change(), edited);
    }
}

TEST_F(ParGenEditorTest, Leaving_Asks_After_Any_Edit_Even_One_Undone) {
    test::Write_Text(File(), "<Par_Gen><DALI_ENABLE_DALI_2>1</DALI_ENABLE_DALI_2></Par_Gen>");
    Show();
    EXPECT_TRUE(editor.May_Leave_Without_Saving());
    EXPECT_TRUE(boxes.shown.empty());

    // A box ticked and unticked again: the values are the loaded ones.
    editor.Edit(editor.Values());
    // Answers are used in order: the first attempt to leave is refused, the second allowed, and
    // each shows the question.
    boxes.answers = {false, true};
    EXPECT_FALSE(editor.May_Leave_Without_Saving());
    EXPECT_TRUE(editor.May_Leave_Without_Saving());
    EXPECT_EQ(boxes.Texts(), (Texts{catalogue[424], catalogue[424]}));
    EXPECT_EQ(Read_ParGen(File())[K::DALI_ENABLE_DALI_2], "1");

    // The next showing starts again from the file.
    boxes.Clear();
    Show();
    EXPECT_TRUE(editor.May_Leave_Without_Saving());
    EXPECT_TRUE(boxes.shown.empty());
}

} // namespace
} // namespace lumarsel
