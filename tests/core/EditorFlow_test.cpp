// Two editors on one file, or an editor and another program: OK never
// replaces a change made on disk since the editor loaded the file without
// asking, for each of the three kinds of editor.

#include "canopen_maps/MapEditor.h"
#include "common/ConfigurationLock.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "dali/DaliEditor.h"
#include "general_parameters/ParGenEditor.h"
#include "plant/Derive.h"
#include "shell/AppContext.h"
#include "spreadsheet/EditorCsv.h"
#include "spreadsheet/TableCsv.h"
#include "support/Cli.h"
#include "support/Files.h"
#include "support/RecordingMessageBoxes.h"
#include "support/TempDir.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace lumarsel;
using lumarsel::test::RecordingMessageBoxes;
namespace fs = std::filesystem;
using Kind = RecordingMessageBoxes::Kind;

namespace {

// Positions of the buttons in the question, in the order the first test checks. A test queues them
// in boxes.choices as the answers to come, so a new button order needs new numbers here.
constexpr size_t Show_Other = 0, Keep_Mine = 1, Cancel = 2;

// One editor seen alike: `Edit(n)` makes the change numbered n, `Shown()`
// and `On_Disk()` give the number the editor shows and the file holds.
struct Any_Editor {
    virtual ~Any_Editor() = default;
    virtual void Show() = 0;
    virtual void Edit(int n) = 0;
    virtual bool OK() = 0;
    virtual int Shown() const = 0;
    // Reads the file afresh and not the editor's memory, so a->On_Disk() also tells what b saved.
    virtual int On_Disk() const = 0;
    virtual bool Is_Change() const = 0;
};

// The number kept in a text, or -1.
int Number(const std::string& text) {
    return text.empty() ? -1 : std::stoi(text);
}

struct Map_Editor : Any_Editor {
    Map_Editor(const AppContext& c) : context(c), editor(SDO_Server_Table, c) {}
    const fs::path& File() const { return context.State.Files.SDO_Server_CANopen; }
    void Show() override { editor.FormShow(File()); }
    // Object 0x2000 + n.
    void Edit(int n) override {
        // Decimal, because Number reads in base 10 and would take "0x2005" as 0. Edit(5) writes
        // 8197, and Shown and On_Disk take the 8192 off again.
        const std::vector<std::string> row = {
            std::to_string(0x2000 + n), "0", "1", "0", "", "", "", "m"};
        // Grid columns count from 1 here and row from 0, hence col - 1; column 0 is left alone.
        // The eight values above serve at most nine columns, so a wider page needs more of them.
        for (int col = 1; col < editor.Page(0).Cols; ++col)
            editor.Page(0).Cell(col, 1) = row[static_cast<size_t>(col - 1)];
    }
    bool OK() override { return editor.Btn_OK_Click(File()); }
    int Shown() const override { return Number(editor.Page(0).Cell(1, 1)) - 0x2000; }
    int On_Disk() const override {
        // Unlike the grid, the pages read from the file count rows and columns from 0, so
        // [0][0][0] is the cell that the grid has at (1, 1).
        const TableFile file = Read_Table_File(SDO_Server_Table, File());
        return file.Pages[0].empty() ? -1 : Number(file.Pages[0][0][0]) - 0x2000;
    }
    bool Is_Change() const override { return editor.Is_Change(); }
    const AppContext& context;
    MapEditor editor;
};

struct Dali_Editor : Any_Editor {
    Dali_Editor(const AppContext& c) : context(c), editor(c) {}
    const fs::path& File() const { return context.State.Files.DALI_Access; }
    void Show() override { editor.FormShow(File()); }
    void Edit(int n) override {
        // Ticks left from before would spoil the number: Shown and On_Disk give the first device
        // they find, so Edit(7) over a ticked device 5 would still read as 5.
        editor.Btn_ClearAllClick();
        editor.Device_Grid().Cell(DaliEditor::Enable_Col, n + 1) = "Y";
    }
    bool OK() override { return editor.Btn_OKClick(File()); }
    int Shown() const override {
        for (int n = 0; n < DALI_Device_Count; ++n)
            if (editor.Ticked(n)) return n;
        return -1;
    }
    int On_Disk() const override {
        const DALI_Access record = Read_DALI_Access(File());
        for (size_t n = 0; n < record.Devices.size(); ++n)
            if (record.Devices[n].Enabled) return static_cast<int>(n);
        return -1;
    }
    bool Is_Change() const override { return editor.Is_Change(); }
    const AppContext& context;
    DaliEditor editor;
};

struct ParGen_Editor : Any_Editor {
    ParGen_Editor(const AppContext& c) : context(c), editor(c) {}
    const fs::path& File() const { return context.State.Files.ParGen; }
    void Show() override {
        // The callback runs when the editor fills the window's controls, on the first showing and
        // again after "Show the other change"; showings counts both. It holds this, so the object
        // must stay where it is while the editor lives.
        editor.FormShow(File(), [this] { ++showings; });
    }
    void Edit(int n) override {
        Par_Gen values = editor.Values();
        values[ParGenKey::CANopen_IDDev] = std::to_string(n);
        editor.Edit(values);
    }
    bool OK() override { return editor.Btn_OKClick(File()); }
    int Shown() const override { return Number(editor.Values()[ParGenKey::CANopen_IDDev]); }
    int On_Disk() const override {
        // A key that the file lacks has no value; value_or("") turns that into an empty text, and
        // Number turns the empty text into -1.
        return Number(
            Read_ParGen(File()).Values[static_cast<size_t>(ParGenKey::CANopen_IDDev)].value_or(""));
    }
    bool Is_Change() const override { return editor.Is_Change(); }
    const AppContext& context;
    ParGenEditor editor;
    int showings = 0;
};

using Make = std::function<std::unique_ptr<Any_Editor>(const AppContext&)>;
struct Editor_Kind {
    const char* Name;
    const char* File_Name;
    Make New;
};
const Editor_Kind Kinds[] = {
    {"map", "SDO_Server_CANopen.xml",
     [](const AppContext& c) { return std::make_unique<Map_Editor>(c); }},
    {"DALI", "DALI_Access.xml",
     [](const AppContext& c) { return std::make_unique<Dali_Editor>(c); }},
    {"communication", "ParGen.xml",
     [](const AppContext& c) { return std::make_unique<ParGen_Editor>(c); }},
};

// A configuration "Hall" in a workspace, as two configurators (or two
// windows) on it see it.
struct Workspace {
    // Members are built from top to bottom and destroyed the other way round. context takes state,
    // catalogue and boxes, so it has to stay below them.
    test::TempDir dir;
    ProgramState state;
    MessageCatalogue catalogue;
    RecordingMessageBoxes boxes;
    AppContext context{state, catalogue, boxes};

    // Set_Files works from Conf_Path, so the path is set first, and only then is Bin_Dir known. No
    // configuration file is made: an editor shown right away finds none.
    Workspace() {
        state.Conf_Path = dir / "PROJECTS" / "Hall";
        state.Set_Files();
        fs::create_directories(state.Files.Bin_Dir);
        catalogue.Fill_Default_Language();
    }
    const fs::path& Folder() const { return state.Files.Folder; }
};

const std::string Question_Start = "The file ";
std::string Question(const std::string& file) {
    return "The file " + file +
           " of the configuration \"Hall\" was changed by another window or program since this "
           "editor showed it.\n\n"
           "Show the other change: this editor shows the file as it is now, and the changes made "
           "here are lost.\n"
           "Keep mine: the changes made here are saved, and the other change is lost.\n"
           "Cancel: nothing is saved, and the changes made here stay in the editor.";
}

} // namespace

TEST(Other_Change, Two_Editors_On_One_File_Ask_Before_The_Second_Save) {
    for (const Editor_Kind& kind : Kinds) {
        SCOPED_TRACE(kind.Name);
        Workspace ws;
        auto a = kind.New(ws.context), b = kind.New(ws.context);
        a->Show();
        b->Show();
        a->Edit(5);
        ASSERT_TRUE(a->OK());
        EXPECT_TRUE(ws.boxes.shown.empty());

        // Cancel: nothing saved, the edits stay.
        b->Edit(6);
        ws.boxes.choices = {Cancel};
        EXPECT_FALSE(b->OK());
        ASSERT_EQ(ws.boxes.shown.size(), 1u);
        EXPECT_EQ(ws.boxes.shown[0].kind, Kind::Choice);
        EXPECT_EQ(ws.boxes.shown[0].text, Question(kind.File_Name));
        EXPECT_EQ(ws.boxes.shown[0].buttons,
                  (std::vector<std::string>{"Show the other change", "Keep mine", "Cancel"}));
        EXPECT_EQ(a->On_Disk(), 5);
        EXPECT_EQ(b->Shown(), 6);
        EXPECT_TRUE(b->Is_Change());

        // Show the other change: the editor shows what A saved, and a later
        // OK replaces it without asking.
        ws.boxes.Clear();
        // Cancel left B comparing with the file it first loaded, so the same change raises the
        // question again. Clear comes first, or shown would hold two questions instead of one.
        ws.boxes.choices = {Show_Other};
        EXPECT_FALSE(b->OK());
        EXPECT_EQ(ws.boxes.shown.size(), 1u);
        EXPECT_EQ(b->Shown(), 5);
        EXPECT_FALSE(b->Is_Change());
        b->Edit(7);
        ws.boxes.Clear();
        EXPECT_TRUE(b->OK());
        EXPECT_TRUE(ws.boxes.shown.empty());
        EXPECT_EQ(a->On_Disk(), 7);

        // Keep mine: A's next save replaces B's.
        a->Edit(8);
        // A last knew its own save of 5, and B has put 7 there since, so A is asked. No Clear is
        // needed here: B's save asked nothing and left shown empty.
        ws.boxes.choices = {Keep_Mine};
        EXPECT_TRUE(a->OK());
        EXPECT_EQ(ws.boxes.shown.size(), 1u);
        EXPECT_EQ(a->On_Disk(), 8);
        EXPECT_FALSE(a->Is_Change());
    }
}

// Another program's save that keeps the file's length and time stamp.
TEST(Other_Change, A_Change_That_Keeps_The_Time_Stamp_Is_Seen) {
    for (const Editor_Kind& kind : Kinds) {
        SCOPED_TRACE(kind.Name);
        Workspace ws;
        auto first = kind.New(ws.context), mine = kind.New(ws.context),
             other = kind.New(ws.context);
        first->Show();
        first->Edit(3);
        ASSERT_TRUE(first->OK());
        const fs::path file = ws.Folder() / kind.File_Name;
        // The stamp is taken before the other save and put back after it. The numbers 3 and 4 are
        // equally long (8195 and 8196 in the map), so the file's length stays the same too, and
        // just the content tells the two saves apart.
        const auto stamp = fs::last_write_time(file);
        const auto size = fs::file_size(file);
        mine->Show();
        other->Show();
        other->Edit(4);
        ASSERT_TRUE(other->OK());
        fs::last_write_time(file, stamp);
        ASSERT_EQ(fs::file_size(file), size);

        mine->Edit(2);
        ws.boxes.choices = {Cancel};
        EXPECT_FALSE(mine->OK());
        ASSERT_EQ(ws.boxes.shown.size(), 1u);
        EXPECT_EQ(ws.boxes.shown[0].text.rfind(Question_Start, 0), 0u);
        EXPECT_EQ(mine->On_Disk(), 4);
    }
}

// A file removed, or one that appeared, since the editor showed it.
TEST(Other_Change, A_File_Removed_Or_Made_Meanwhile_Is_A_Change) {
    for (const Editor_Kind& kind : Kinds) {
        SCOPED_TRACE(kind.Name);
        Workspace ws;
        auto mine = kind.New(ws.context), other = kind.New(ws.context);
        mine->Show(); // no file yet
        other->Show();
        other->Edit(9);
        ASSERT_TRUE(other->OK());
        mine->Edit(1);
        ws.boxes.choices = {Cancel};
        EXPECT_FALSE(mine->OK());
        EXPECT_EQ(ws.boxes.shown.size(), 1u);

        ws.boxes.Clear();
        ws.boxes.choices = {Show_Other};
        EXPECT_FALSE(mine->OK());
        EXPECT_EQ(mine->Shown(), 9);
        // From here on, mine has the file with 9 as loaded, and its absence is the change. "Keep
        // mine" then makes the file anew.
        fs::remove(ws.Folder() / kind.File_Name);
        mine->Edit(1);
        ws.boxes.Clear();
        ws.boxes.choices = {Keep_Mine};
        EXPECT_TRUE(mine->OK());
        EXPECT_EQ(ws.boxes.shown.size(), 1u);
        EXPECT_EQ(mine->On_Disk(), 1);
    }
}

namespace {

// Answers the first question after another editor saved while it was open.
class Boxes_With_A_Save_Meanwhile : public RecordingMessageBoxes {
public:
    size_t Choose(const std::string& text, const std::vector<std::string>& buttons) override {
        // std::exchange empties meanwhile before the call. The call runs another editor's OK,
        // which comes back into this method with its own question; with meanwhile still set, it
        // would start itself again without end.
        if (meanwhile) std::exchange(meanwhile, nullptr)();
        return RecordingMessageBoxes::Choose(text, buttons);
    }
    std::function<void()> meanwhile;
};

} // namespace

// "Keep mine" replaces the change the question was about, not one saved
// while it was asked: that one is asked about again.
TEST(Other_Change, A_Save_While_The_Question_Is_Open_Is_Asked_About_Again) {
    for (const Editor_Kind& kind : Kinds) {
        SCOPED_TRACE(kind.Name);
        Workspace ws;
        Boxes_With_A_Save_Meanwhile boxes;
        const AppContext context{ws.state, ws.catalogue, boxes};
        auto mine = kind.New(context), second = kind.New(context), third = kind.New(context);
        mine->Show();
        second->Show();
        third->Show();
        second->Edit(2);
        ASSERT_TRUE(second->OK());
        boxes.meanwhile = [&] {
            third->Edit(3);
            boxes.choices.push_front(Keep_Mine); // third's own question, about second's save
            ASSERT_TRUE(third->OK());
        };
        mine->Edit(1);
        // With the answer that third pushes to the front, the list becomes Keep mine, Keep mine,
        // Cancel: one for third about the 2, one for mine about the 2, and the last for mine about
        // the 3 that third saved. So OK gives false and the 3 stays.
        boxes.choices = {Keep_Mine, Cancel};
        EXPECT_FALSE(mine->OK());
        EXPECT_EQ(boxes.shown.size(), 3u); // mine's, third's, mine's again
        EXPECT_EQ(mine->On_Disk(), 3);
        EXPECT_EQ(mine->Shown(), 1);
    }
}

// While OK compares and writes, no other program can take the
// configuration's lock, not even to read.
TEST(Other_Change, The_Check_And_The_Write_Hold_The_Exclusive_Lock) {
    for (const Editor_Kind& kind : Kinds) {
        SCOPED_TRACE(kind.Name);
        Workspace ws;
        auto editor = kind.New(ws.context);
        editor->Show();
        editor->Edit(5);
        const fs::path file = ws.Folder() / kind.File_Name;
        std::vector<File_Step> free_steps, steps;
        // The hook is called at the steps of the file work inside OK, when the lock should be
        // held. It returns 0 on both paths, and OK is expected to succeed with that.
        const File_Step_Hook old = Set_File_Step_Hook([&](File_Step step, const fs::path& path) {
            // Passes over files that neither have the editor's file name nor lie directly in the
            // folder. A temporary file beside the target still counts, through its folder.
            if (path.filename() != file.filename() && path.parent_path() != ws.Folder()) return 0;
            bool taken = false;
            // The attempt comes from a thread of its own, standing in for another program. It
            // waits 0 ms, because OK cannot go on and release the lock until this hook returns.
            // The join has to come before taken is read.
            std::thread other([&] {
                try {
                    const Configuration_Lock lock(ws.Folder(), Lock_Kind::Shared,
                                                  std::chrono::milliseconds(0));
                    taken = true;
                } catch (const Error&) {
                }
            });
            other.join();
            steps.push_back(step);
            if (taken) free_steps.push_back(step);
            return 0;
        });
        EXPECT_TRUE(editor->OK());
        // The hook refers to locals of this pass of the loop, so it is taken out before they go.
        Set_File_Step_Hook(old);
        EXPECT_TRUE(free_steps.empty());
        // An empty free_steps would prove nothing if the hook had not been reached. These two show
        // that both the reading for the comparison and the replacing of the file went through it.
        EXPECT_NE(std::find(steps.begin(), steps.end(), File_Step::Open_Read), steps.end());
        EXPECT_NE(std::find(steps.begin(), steps.end(), File_Step::Rename), steps.end());
    }
}

// lumarsel-cli import-csv while a map editor or the DALI list is open; and
// the editors' own Import CSV, which does not take the file as loaded.
TEST(Other_Change, A_Csv_Import_Meanwhile_Is_Seen_At_OK) {
    Workspace ws;
    Map_Editor map(ws.context);
    Dali_Editor dali(ws.context);
    map.Show();
    dali.Show();

    // Serves only to make the CSV files. Its editors are not shown first, so they save their edits
    // into a folder that holds no such files yet.
    Workspace source;
    Map_Editor source_map(source.context);
    Dali_Editor source_dali(source.context);
    source_map.Edit(21);
    source_dali.Edit(12);
    ASSERT_TRUE(source_map.OK() && source_dali.OK());
    test::TempDir csv;
    Export_Configuration_Csv(source.state.Files, csv.path(), source.catalogue);
    const test::Result imported =
        test::Run_Cli({"import-csv", ws.Folder().string(), csv.path().string()});
    ASSERT_EQ(imported.Exit_Code, 0) << imported.Err;
    ASSERT_EQ(map.On_Disk(), 21);
    ASSERT_EQ(dali.On_Disk(), 12);

    for (Any_Editor* editor : std::initializer_list<Any_Editor*>{&map, &dali}) {
        editor->Edit(1);
        ws.boxes.Clear();
        ws.boxes.choices = {Show_Other};
        EXPECT_FALSE(editor->OK());
        EXPECT_EQ(ws.boxes.shown.size(), 1u);
    }
    EXPECT_EQ(map.Shown(), 21);
    EXPECT_EQ(dali.Shown(), 12);

    // Another save, then the editors import the CSV files into their rows.
    Map_Editor other_map(ws.context);
    Dali_Editor other_dali(ws.context);
    other_map.Show();
    other_dali.Show();
    other_map.Edit(22);
    other_dali.Edit(20);
    ASSERT_TRUE(other_map.OK() && other_dali.OK());
    // These fill the editors' rows from CSV files that still hold 21 and 12. If they also took the
    // file on disk as loaded, the OK below would replace 22 and 20 without a question.
    Import_Editor_Csv(map.editor, csv.path(), ws.catalogue);
    Import_DALI_Editor_Csv(dali.editor, csv.path(), ws.catalogue);
    for (Any_Editor* editor : std::initializer_list<Any_Editor*>{&map, &dali}) {
        ws.boxes.Clear();
        ws.boxes.choices = {Cancel};
        EXPECT_FALSE(editor->OK());
        EXPECT_EQ(ws.boxes.shown.size(), 1u);
    }
    EXPECT_EQ(map.On_Disk(), 22);
    EXPECT_EQ(dali.On_Disk(), 20);
}

// derive into the configuration a new configuration's editors show.
TEST(Other_Change, A_Unit_Derived_Into_An_Open_Configuration_Is_Seen_At_OK) {
    Workspace tpl;
    ParGen_Editor tpl_editor(tpl.context);
    tpl_editor.Show();
    tpl_editor.Edit(40);
    ASSERT_TRUE(tpl_editor.OK());

    Workspace ws; // a new configuration: an empty bin folder
    ParGen_Editor editor(ws.context);
    editor.Show();
    // The editor was shown over a folder without files, so the derived file is one that appeared
    // meanwhile. It goes to disk alone; the editor does not show 41 until the question is
    // answered.
    Derive_Unit(tpl.Folder(), ws.Folder(), {"41", "127.0.0.9", {}}, ws.catalogue);
    EXPECT_EQ(editor.On_Disk(), 41);

    editor.Edit(42);
    ws.boxes.choices = {Show_Other};
    EXPECT_FALSE(editor.OK());
    EXPECT_EQ(ws.boxes.shown.size(), 1u);
    EXPECT_EQ(editor.Shown(), 41);
    EXPECT_EQ(editor.editor.Values()[ParGenKey::MTCPs_IP4], "9");
    EXPECT_EQ(editor.showings, 2); // the window's controls were filled again

    // The unit is there now: derive goes elsewhere.
    try {
        // ADD_FAILURE catches a derive that goes through without an error. The 41 still on disk
        // afterwards shows that the refused call did not write its 43.
        Derive_Unit(tpl.Folder(), ws.Folder(), {"43", "127.0.0.9", {}}, ws.catalogue);
        ADD_FAILURE() << "derived over a configuration";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("already exists"), std::string::npos);
    }
    EXPECT_EQ(editor.On_Disk(), 41);
}
