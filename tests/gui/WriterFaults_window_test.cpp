// Each window that saves a file, with the file's replacement refused by the
// system: the user sees the system's reason in an error box and every file
// keeps its old bytes.
#include "common/FileIo.h"
#include "editors/UDALI_Access.h"
#include "editors/USet_SDO_Server_Access.h"
#include "general_parameters/UParGen.h"
#include "gui/GuiTestSupport.h"
#include "main_window/ULumarseleFirmWare.h"
#include "support/Files.h"
#include "support/UpdateFakes.h"
#include "update/UBoot.h"

#include <QPushButton>
#include <QtTest>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <system_error>

using namespace lumarsel;
using namespace lumarsel::test;

namespace {

// A workspace whose configuration "Plant" is open at start, with an old
// version of every file the windows write.
struct Workspace {
    TempDir Dir;
    RecordingMessageBoxes Boxes;
    std::unique_ptr<TFLumarseleFirmWare> Main;
    Snapshot Before; // the files that must be kept

    fs::path Plant() const { return Dir / "PROJECTS" / "Plant"; }

    Workspace() {
        fs::create_directories(Plant() / "bin");
        Write_Text(Dir / "Lumarsel.xml",
                   "<Conf_Settings><lastproj><projectname>Plant</projectname></lastproj>"
                   "<lastipadd><ipaddress>127.0.0.1</ipaddress></lastipadd></Conf_Settings>");
        Write_Text(Plant() / "ParGen.xml", "<Par_Gen><CANopen_IDDev>5</CANopen_IDDev></Par_Gen>");
        Write_Text(Plant() / "DALI_Access.xml",
                   "<DALI_Access><DALI_ID_DEVICE_3>1</DALI_ID_DEVICE_3></DALI_Access>");
        Write_Text(Plant() / "SDO_Server_CANopen.xml",
                   "<SDO_Server_CANopen><SDO_Read/><SDO_Write/></SDO_Server_CANopen>");
        Write_Text(Plant() / "bin" / "bank1.bin", "old bank1");
        Write_Text(Plant() / "bin" / "bank2.bin", "old bank2");
        Write_Text(Dir / "Ethernet_Update.xml", "old job");
        fs::create_directories(Dir / "MASTER");
        Write_Text(Dir / "MASTER" / "Sim40718.sim", "firmware"); // the update sends it
        Main = std::make_unique<TFLumarseleFirmWare>(Dir.path(), Boxes);
        Main->show();
    }

    void Keep_Files() { Before = Snapshot_Of(Dir.path()); }

    // Opens a step's dialog and runs `action` in it; false when no dialog
    // opened.
    bool In_Step(QPushButton* step, const std::function<void(QDialog*)>& action) {
        bool opened = false;
        With_Modal([&] { QTest::mouseClick(step, Qt::LeftButton); },
                   [&](QDialog* dialog) {
                       opened = true;
                       action(dialog);
                   });
        QCoreApplication::processEvents();
        return opened;
    }

    // Clicks a dialog's OK: the dialog must stay open after the error.
    void Press_OK(QPushButton* step, QPushButton* ok) {
        QVERIFY(In_Step(step, [ok](QDialog* dialog) {
            QTest::mouseClick(ok, Qt::LeftButton);
            QVERIFY(dialog->isVisible());
        }));
    }
};

struct Window_Case {
    const char* Window;
    const char* Refused; // the file whose replacement fails
    std::function<void(Workspace&)> Save;
};

const Window_Case Cases[] = {
    {"communication settings", "ParGen.xml",
     [](Workspace& w) { w.Press_OK(w.Main->Btn_Prm_Gen, w.Main->FParGen()->Btn_OK); }},
    {"DALI devices", "DALI_Access.xml",
     [](Workspace& w) { w.Press_OK(w.Main->Btn_DALI_Access, w.Main->FDALI_Access()->Btn_OK); }},
    {"mapping table", "SDO_Server_CANopen.xml",
     [](Workspace& w) {
         w.Press_OK(w.Main->Btn_SDO_Server_CANopen, w.Main->FSet_SDO_Server_Access()->Btn_OK);
     }},
    // bank1.bin is replaced first and must be put back.
    {"main window, step 8", "bank2.bin",
     [](Workspace& w) { QVERIFY(!w.In_Step(w.Main->Btn_CreateBin, [](QDialog*) {})); }},
    {"main window, closing", "Lumarsel.xml",
     [](Workspace& w) {
         w.Main->close();
         QVERIFY(!w.Main->isVisible());
     }},
    {"update", "Ethernet_Update.xml",
     [](Workspace& w) {
         QVERIFY(w.In_Step(w.Main->Btn_CreateBin, [&w](QDialog*) {
             w.Keep_Files(); // with the images step 8 has just written
             TFBoot& boot = *w.Main->FBoot();
             auto clock = std::make_unique<Fake_Clock>();
             boot.Echo_Client = std::make_unique<Fake_Echo_Client>(*clock, std::deque<long>{8});
             boot.Clock = std::move(clock);
             QTest::mouseClick(boot.Btn_Update, Qt::LeftButton);
             QVERIFY(boot.isVisible());
         }));
     }},
};

} // namespace

class WriterFaultsWindowTest : public QObject {
    Q_OBJECT
private slots:
    void a_refused_replacement_is_shown_and_keeps_every_file() {
        for (const Window_Case& c : Cases) {
            Workspace w;
            w.Boxes.Clear();
            w.Keep_Files();
            fs::path refused;
            const File_Step_Hook previous =
                Set_File_Step_Hook([&](File_Step step, const fs::path& path) {
                    if (step != File_Step::Rename || path.filename() != c.Refused) return 0;
                    refused = path;
                    return EACCES;
                });
            c.Save(w);
            Set_File_Step_Hook(previous);
            QVERIFY2(!refused.empty(), c.Window);
            QVERIFY2(!w.Boxes.shown.empty(), c.Window);
            QCOMPARE(w.Boxes.shown[0].kind, RecordingMessageBoxes::Kind::Error);
            QCOMPARE(w.Boxes.shown[0].text, "Cannot write file " + Path_Text(refused) + ": " +
                                                std::generic_category().message(EACCES));
            QVERIFY2(Snapshot_Of(w.Dir.path()) == w.Before, c.Window);
        }
    }
};

QTEST_MAIN(WriterFaultsWindowTest)
#include "WriterFaults_window_test.moc"
