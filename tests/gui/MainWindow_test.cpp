/*
 * Drives the main window and its dialogs with simulated clicks and key presses and checks what
 * appears on screen and on disk. A test usually seeds a temporary folder with settings, projects
 * or language files, builds a window on it with Start(), and then looks at labels, files and the
 * messages collected in boxes_. Settings have to be in the folder before Start(), because last
 * project and language are picked up while the window is being built. Work on a modal dialog is
 * passed to With_Modal as a second callable, next to the one that opens the dialog. The signal
 * test differs: it runs the built program as a separate process in its own workspace.
 */
#include "analysis/UData_Array_Map.h"
#include "editors/UDALI_Access.h"
#include "editors/USet_PDO_Access.h"
#include "editors/USet_SDO_Client_Access.h"
#include "editors/USet_SDO_Server_Access.h"
#include "general_parameters/UParGen.h"
#include "gui/GuiTestSupport.h"
#include "images/ImageCompiler.h"
#include "live/ULive.h"
#include "localisation/ShippedLanguages.h"
#include "main_window/ULumarseleFirmWare.h"
#include "main_window/UNew_Project.h"
#include "main_window/UOpenConf.h"
#include "options/UAbout.h"
#include "options/USoftOptions.h"
#include "plant/UPlant.h"
#include "shell/Configurations.h"
#include "shell/Settings.h"
#include "support/Files.h"
#include "update/UBoot.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QtTest>
#ifndef _WIN32
#include <csignal>
#endif
#include <fstream>
#include <map>
#include <memory>
#include <optional>

using namespace lumarsel;
using lumarsel::test::RecordingMessageBoxes;
using lumarsel::test::TempDir;
using lumarsel::test::Write_Text;

namespace {

// Converts the label's text so that QCOMPARE sees std::string on both sides.
std::string Text(QLabel* label) {
    return label->text().toStdString();
}

} // namespace

// Fixture shared by the tests. Qt Test calls the private slots that return void and take no
// arguments, in the order they are declared, with init() before and cleanup() after each one;
// slots with parameters can therefore serve as helpers here.
class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> dir_;
    // The window reports its messages into this object, so it has to outlive the windows. It does:
    // it is a member, while the windows are locals of the tests.
    RecordingMessageBoxes boxes_;

    // Builds a window on the test's folder without showing it and hands ownership to the caller. A
    // second call on the same folder plays the part of a restart, since what is carried over can
    // only come from the files.
    std::unique_ptr<TFLumarseleFirmWare> Start() {
        return std::make_unique<TFLumarseleFirmWare>(dir_->path(), boxes_);
    }

    // Creates a configuration through the real dialog: types the name and
    // presses OK; returns the text left in the field if the dialog stayed
    // open, nothing if it closed.
    std::optional<QString> Type_New_Name(TFLumarseleFirmWare& w, const QString& name,
                                         bool press_enter = false) {
        // Filled by reference from the callback, which has finished by the time With_Modal
        // returns.
        std::optional<QString> left_in_field;
        lumarsel::test::With_Modal(
            [&] { QTest::mouseClick(w.Btn_New, Qt::LeftButton); },
            [&](QDialog*) {
                // keyClicks adds to what the field already holds, so this relies on the field
                // being empty when the dialog appears. An empty name sends no key at all, which is
                // how the "" case is tested.
                QTest::keyClicks(w.FNew_Project()->E_New_Proj, name);
                // Return in the field and a click on OK are two ways to confirm, and both must run
                // the same checks.
                if (press_enter)
                    QTest::keyClick(w.FNew_Project()->E_New_Proj, Qt::Key_Return);
                else
                    QTest::mouseClick(w.FNew_Project()->Btn_OK, Qt::LeftButton);
                // A QDialog hides itself when it is accepted or rejected, so a dialog that is
                // still visible has refused the name. For example "a?b" gives back "a?b", while an
                // accepted "Plant 1" gives back nothing.
                if (w.FNew_Project()->isVisible())
                    left_in_field = w.FNew_Project()->E_New_Proj->text();
            });
        return left_in_field;
    }

private slots:
    // A fresh folder and an empty message record for each test, so that files or messages of one
    // test cannot decide the result of the next.
    void init() {
        dir_ = std::make_unique<TempDir>();
        boxes_ = RecordingMessageBoxes();
    }
    // Runs after a failed test too. A failing QVERIFY returns from the test function, which
    // destroys its local windows before the folder object goes.
    void cleanup() { dir_.reset(); }

    // Starts in a folder without settings, so it sees the built-in English texts and no last
    // project. Positions and sizes are compared as exact pixels: moving a control means changing
    // the numbers here as well.
    void firstStartShowsNoConfigurationAndTheLayout() {
        auto w = Start();
        w->show();
        // The test made none of these folders, so finding them shows that the start creates them.
        for (const char* folder : {"MASTER", "PROJECTS", "LANGUAGE"})
            QVERIFY(std::filesystem::is_directory(dir_->path() / folder));
        QCOMPARE(w->windowTitle(), QString("Kestro - Configurator SW52391 - DALI / CANopen "));
        QCOMPARE(w->size(), QSize(694, 572));
        // The trailing space belongs to the text; the comparison is exact.
        QCOMPARE(Text(w->L_Name_Conf), std::string("None Configuration Opened "));
        QCOMPARE(Text(w->L_Name_Conf_L2),
                 std::string("Use Step1 to open or create new configuration"));
        QCOMPARE(w->findChild<QLabel*>("L_SW_Code")->text(), QString("SW40718"));
        QCOMPARE(w->findChild<QLabel*>("L_SW_Desc")->text(), QString("DALI / CANopen - Converter"));
        QCOMPARE(w->L_Step[7]->pos(), QPoint(16, 436));
        QCOMPARE(Text(w->L_Step[7]), std::string("Step 8"));
        QCOMPARE(w->Btn_Open->geometry(), QRect(258, 112, 170, 36));
        QCOMPARE(w->Btn_CreateBin->geometry(), QRect(80, 420, 170, 36));
        QCOMPARE(w->Btn_Close->geometry(), QRect(632, 8, 50, 50));
        // An icon whose picture could not be loaded gives a null pixmap of size 0 x 0, so the size
        // check proves that the picture is there.
        for (QPushButton* icon_only : {w->Btn_Info, w->Btn_Opz, w->Btn_Close})
            QCOMPARE(icon_only->icon().pixmap(32).size(), QSize(32, 32));
        // A button's text also carries the mark for its Alt+letter, as Letters() checks, so
        // captions are compared through test::Caption and not through text().
        QCOMPARE(test::Caption(w->Btn_Prm_Gen), QString("Set Communication"));
        QCOMPARE(w->Btn_Prm_Gen->toolTip(), QString("Set the main parameters of Protocols"));
        QCOMPARE(w->Btn_Opz->toolTip(), QString("Options"));
        QCOMPARE(test::Caption(w->Btn_SDO_Server_CANopen), QString("Set SDO Server"));
        QVERIFY(boxes_.shown.empty());
    }

    // The clicks are made without With_Modal because no dialog may open. The error has to come
    // before an editor is shown.
    void stepsNeedAConfiguration() {
        auto w = Start();
        w->show();
        for (QPushButton* b : {w->Btn_Prm_Gen, w->Btn_DALI_Access, w->Btn_SDO_Server_CANopen,
                               w->Btn_SDO_Client_CANopen, w->Btn_PDO_CANopen, w->Btn_CANopen_EDS,
                               w->Btn_CreateBin}) {
            // Cleared for each button, so the comparison with a one-element list proves exactly
            // one message per click and not a sum over several buttons.
            boxes_.Clear();
            QTest::mouseClick(b, Qt::LeftButton);
            QCOMPARE(boxes_.Texts(), std::vector<std::string>{"Error! Project not Valid"});
            QCOMPARE(boxes_.shown[0].kind, RecordingMessageBoxes::Kind::Error);
            QVERIFY(QApplication::activeModalWidget() == nullptr);
        }
    }

    // Goes through the refused names one by one: the dialog must stay open with the typed text in
    // place, give one message, and leave the state without a configuration.
    void newConfigurationRefusesBadNamesAndKeepsTheText() {
        auto w = Start();
        w->show();
        // create_directory makes one level only, so it depends on Start() having already made
        // PROJECTS.
        std::filesystem::create_directory(dir_->path() / "PROJECTS" / "Existing");
        // The messages are compared letter by letter, and they differ in small ways: the one for
        // the empty name writes "Project" with a capital, the others do not.
        const struct {
            const char* name;
            const char* message;
        } cases[] = {
            {"", "Error! Name Project is not valid"},
            {"Existing", "Error! Name project is not valid because directory already exists"},
            {"a?b", "Error! Name project is not valid"},
            {"../outside", "Error! Name project is not valid"},
        };
        for (const auto& c : cases) {
            boxes_.Clear();
            const auto left = Type_New_Name(*w, c.name);
            // A value means that the dialog was still open after OK.
            QVERIFY(left.has_value());
            QCOMPARE(*left, QString(c.name));
            QCOMPARE(boxes_.Texts(), std::vector<std::string>{c.message});
            QVERIFY(!w->State().Configuration_Open());
        }
        // Joined to PROJECTS, "../outside" would lead to a folder beside PROJECTS, so that is the
        // place to look for a stray one.
        QVERIFY(!std::filesystem::exists(dir_->path() / "outside"));
    }

    // The way that succeeds, confirmed with Return in the name field instead of a click on OK.
    void newConfigurationOpensIt() {
        auto w = Start();
        w->show();
        QVERIFY(!Type_New_Name(*w, "Plant 1", /*press_enter=*/true).has_value());
        QVERIFY(boxes_.shown.empty());
        const auto folder = dir_->path() / "PROJECTS" / "Plant 1";
        // Creating a configuration makes its bin subfolder too, not just the project folder.
        QVERIFY(std::filesystem::is_directory(folder / "bin"));
        QCOMPARE(Text(w->L_Name_Conf), std::string("Opened Configuration of the Converter : "));
        QCOMPARE(Text(w->L_Name_Conf_L2), std::string("Plant 1"));
        // The paths in State().Files must point into the new folder. This checks the path only,
        // not that ParGen.xml exists yet.
        QCOMPARE(w->State().Files.ParGen, folder / "ParGen.xml");
        // The field is empty again at the next showing.
        lumarsel::test::With_Modal([&] { QTest::mouseClick(w->Btn_New, Qt::LeftButton); },
                                   [&](QDialog* d) {
                                       QCOMPARE(w->FNew_Project()->E_New_Proj->text(), QString());
                                       d->reject();
                                   });
        // Cancelling the second dialog leaves the open configuration as it was.
        QCOMPARE(Text(w->L_Name_Conf_L2), std::string("Plant 1"));
    }

    // The three names show the sort order as well: compared by character code, "Plant" would come
    // before "alpha", because capital P (0x50) is lower than small a (0x61). The expected order
    // ignores case.
    void openConfigurationPreselectsIgnoringCase() {
        for (const char* d : {"alpha", "Plant", "zeta"})
            std::filesystem::create_directories(dir_->path() / "PROJECTS" / d);
        // A plain file among the projects, which must not turn up in the list.
        Write_Text(dir_->path() / "PROJECTS" / "not-a-folder.txt", "x");
        Write_Text(
            dir_->path() / "Lumarsel.xml",
            "<Conf_Settings><lastproj><projectname>Plant</projectname></lastproj></Conf_Settings>");
        auto w = Start();
        w->show();
        // The configuration named in the settings is opened by the start itself, with no dialog.
        QCOMPARE(Text(w->L_Name_Conf_L2), std::string("Plant"));
        // Open through the dialog, clicking another entry.
        QStringList listed;
        lumarsel::test::With_Modal([&] { QTest::mouseClick(w->Btn_Open, Qt::LeftButton); },
                                   [&](QDialog*) {
                                       auto* list = w->FOpenConf()->ListBox1;
                                       for (int i = 0; i < list->count(); ++i)
                                           listed << list->item(i)->text();
                                       // Rows count from 0, so row 1 is "Plant", the configuration
                                       // that is open.
                                       QCOMPARE(list->currentRow(), 1);
                                       QCOMPARE(w->FOpenConf()->Name_Conf, std::string("Plant"));
                                       // An item view draws its items on the viewport and receives
                                       // mouse events there. visualItemRect gives viewport
                                       // coordinates, so the click has to be sent to the viewport
                                       // and not to the list.
                                       const QRect r = list->visualItemRect(list->item(2));
                                       QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                                         r.center());
                                       QTest::mouseClick(w->FOpenConf()->Btn_OK, Qt::LeftButton);
                                   });
        QCOMPARE(listed, QStringList({"alpha", "Plant", "zeta"}));
        QCOMPARE(Text(w->L_Name_Conf_L2), std::string("zeta"));
        QCOMPARE(w->State().Conf_Path, dir_->path() / "PROJECTS" / "zeta");

        // Choosing with the keyboard counts as well.
        lumarsel::test::With_Modal([&] { QTest::mouseClick(w->Btn_Open, Qt::LeftButton); },
                                   [&](QDialog*) {
                                       // Home moves the current row to "alpha" with no mouse click
                                       // on the list, so OK must go by the current row and not by
                                       // the last click.
                                       QTest::keyClick(w->FOpenConf()->ListBox1, Qt::Key_Home);
                                       QTest::mouseClick(w->FOpenConf()->Btn_OK, Qt::LeftButton);
                                   });
        QCOMPARE(Text(w->L_Name_Conf_L2), std::string("alpha"));
        // Opens "zeta" directly through the function, without the dialog. It has to happen before
        // the rename, while a folder of that name still exists.
        Open_Configuration(w->State(), "zeta");

        // The folder's name differs in case from the remembered one.
        std::filesystem::rename(dir_->path() / "PROJECTS" / "zeta",
                                dir_->path() / "PROJECTS" / "ZETA");
        // Keeps the lower-case spelling in the state while the folder on disk is now "ZETA". The
        // list shows the folder's spelling, and the row must still be found.
        w->State().Conf_Path = dir_->path() / "PROJECTS" / "zeta";
        lumarsel::test::With_Modal([&] { QTest::mouseClick(w->Btn_Open, Qt::LeftButton); },
                                   [&](QDialog* d) {
                                       // "ZETA" still sorts last, so it is row 2.
                                       QCOMPARE(w->FOpenConf()->ListBox1->currentRow(), 2);
                                       d->reject();
                                   });
    }

    // The project folder is removed behind the window's back, so the state still names a
    // configuration when the dialog opens on an empty list.
    void openFromAnEmptyListLeavesNoConfiguration() {
        auto w = Start();
        w->show();
        Type_New_Name(*w, "Only");
        std::filesystem::remove_all(dir_->path() / "PROJECTS" / "Only");
        lumarsel::test::With_Modal([&] { QTest::mouseClick(w->Btn_Open, Qt::LeftButton); },
                                   [&](QDialog*) {
                                       QCOMPARE(w->FOpenConf()->ListBox1->count(), 0);
                                       QTest::mouseClick(w->FOpenConf()->Btn_OK, Qt::LeftButton);
                                   });
        // OK with nothing to choose ends the old configuration instead of keeping a path to a
        // folder that is gone.
        QCOMPARE(Text(w->L_Name_Conf), std::string("None Configuration Opened "));
        // The steps must refuse again, as they do after a first start.
        QTest::mouseClick(w->Btn_Prm_Gen, Qt::LeftButton);
        QCOMPARE(boxes_.Last(), std::string("Error! Project not Valid"));
    }

    // Each editor is built at its first showing and the same one, with its
    // state, comes back at the next.
    void stepsOpenTheirEditorsOnceAConfigurationIsOpen() {
        auto w = Start();
        w->show();
        // Dialogs are children of the main window once they are built, so an empty list shows that
        // the start builds none of them.
        QVERIFY(w->findChildren<QDialog*>().isEmpty());
        Type_New_Name(*w, "Plant");
        // Pairs each step's button with the object name of the editor it must open.
        const std::pair<QPushButton*, const char*> steps[] = {
            {w->Btn_Prm_Gen, "TFParGen"},
            {w->Btn_DALI_Access, "TFDALI_Access"},
            {w->Btn_SDO_Server_CANopen, "TFSet_SDO_Server_Access"},
            {w->Btn_SDO_Client_CANopen, "TFSet_SDO_Client_Access"},
            {w->Btn_PDO_CANopen, "TFSet_PDO_Access"},
        };
        for (const auto& [button, editor] : steps) {
            // The editor must not exist before its own step is clicked, even though the earlier
            // steps in the list have already built theirs.
            QVERIFY(w->findChild<QDialog*>(editor) == nullptr);
            QDialog* opened[2] = {};
            // A C++17 lambda may not capture a structured binding, so the button is copied to an
            // ordinary variable first.
            QPushButton* const step = button;
            for (QDialog*& showing : opened)
                lumarsel::test::With_Modal([&] { QTest::mouseClick(step, Qt::LeftButton); },
                                           [&](QDialog* d) {
                                               // reject() only hides the dialog, so the address
                                               // noted here can be compared with that of the second
                                               // showing. Equal addresses mean that the editor was
                                               // reused.
                                               showing = d;
                                               d->reject();
                                           });
            QCOMPARE(opened[0]->objectName(), QString(editor));
            QCOMPARE(opened[1], opened[0]);
        }
        QVERIFY(boxes_.shown.empty());
    }

    // First a run that succeeds, then one with a broken input file. The second must leave the
    // images of the first as they are.
    void step8WritesTheImagesOrReportsWhyNot() {
        auto w = Start();
        w->show();
        Type_New_Name(*w, "Plant");
        // The paths are copied once and serve both to write the inputs and to read the images
        // back.
        const ConfigurationFiles files = w->State().Files;
        // The input files are written by hand instead of through the editors, so step 8 has to
        // take its data from disk.
        Write_Text(files.ParGen, "<Par_Gen><CANopen_IDDev>5</CANopen_IDDev></Par_Gen>");
        Write_Text(files.PDO_CANopen, "<PDO_CANopen><Receive_PDO><row COB-ID=\"$181\" "
                                      "Dimension=\"1\" Address_B1=\"7\" TimeOut=\"0\"/>"
                                      "</Receive_PDO></PDO_CANopen>");
        QString opened;
        // After the images are written, step 8 goes on to open another dialog. Its object name is
        // noted to tell which one it was.
        lumarsel::test::With_Modal([&] { QTest::mouseClick(w->Btn_CreateBin, Qt::LeftButton); },
                                   [&](QDialog* d) { opened = d->objectName(); });
        QCOMPARE(opened, QString("TFBoot"));
        QVERIFY(boxes_.shown.empty());
        // Binary mode prevents newline translation, and istreambuf_iterator does not skip white
        // space, so the vector holds the file's exact bytes.
        std::ifstream in(files.Bank1, std::ios::binary);
        const std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), {});
        // Compiles the same inputs again in memory, so the comparison covers the whole image. The
        // single bytes below tie it to known input values; without them two equally wrong images
        // would pass.
        const Images compiled = Compile_Images(files);
        QCOMPARE(written, compiled.Bank1);
        // The CANopen_IDDev of 5 from ParGen.xml appears at offset 0x9C.
        QCOMPARE(written[0x9C], uint8_t(5));
        QCOMPARE(written[0xBC], uint8_t(1)); // one receive PDO
        std::ifstream in2(files.Bank2, std::ios::binary);
        const std::vector<uint8_t> written2((std::istreambuf_iterator<char>(in2)), {});
        QCOMPARE(written2, compiled.Bank2);
        // 0x81 is the low byte of the COB-ID $181 entered above.
        QCOMPARE(written2[0xC000], uint8_t(0x81));

        // The closing Par_Gen tag is missing, so the file is not well-formed XML. The number
        // changes from 5 to 7, so a new image would differ from the old one.
        Write_Text(files.ParGen, "<Par_Gen><CANopen_IDDev>7</CANopen_IDDev>");
        // Clicked without With_Modal: the error must come instead of the dialog.
        QTest::mouseClick(w->Btn_CreateBin, Qt::LeftButton);
        QCOMPARE(boxes_.shown.size(), size_t(1));
        // A result of 0 means that the message begins with this text; finding it further on would
        // not be enough.
        QVERIFY(boxes_.Last().find("ParGen.xml is not a valid XML file") == 0);
        std::ifstream again(files.Bank1, std::ios::binary);
        // Both image files must still hold the bytes of the successful run, so a failed compile
        // does not leave a half-written or empty image.
        QCOMPARE(std::vector<uint8_t>((std::istreambuf_iterator<char>(again)), {}), written);
        std::ifstream again2(files.Bank2, std::ios::binary);
        QCOMPARE(std::vector<uint8_t>((std::istreambuf_iterator<char>(again2)), {}), written2);
    }

    void closingSavesAndTheNextStartRemembers() {
        {
            // The inner block destroys the first window before the next start, as ending the
            // program would.
            auto w = Start();
            w->show();
            Type_New_Name(*w, "Kept");
            QTest::mouseClick(w->Btn_Close, Qt::LeftButton);
            QVERIFY(!w->isVisible());
        }
        auto w = Start();
        // The name is there without show(), so the settings are read while the window is being
        // built.
        QCOMPARE(Text(w->L_Name_Conf_L2), std::string("Kept"));

        // A deleted folder starts with none open but keeps the name on close.
        w->close();
        // Removed after the close, so the settings file still names "Kept" at the next start.
        std::filesystem::remove_all(dir_->path() / "PROJECTS" / "Kept");
        auto again = Start();
        QCOMPARE(Text(again->L_Name_Conf), std::string("None Configuration Opened "));
        again->close();
        // Reads the file into a fresh state, independent of the windows. Exe_Dir has to be set
        // first, because it tells Read_Settings which folder to look in.
        ProgramState read;
        read.Exe_Dir = dir_->path();
        Read_Settings(read);
        QCOMPARE(read.Conf_Name, std::string("Kept"));
    }

    void unwritableSettingsAreReportedAndTheWindowStillCloses() {
        auto w = Start();
        w->show();
        // A folder with the name of the settings file blocks the write. It is made after Start(),
        // so only the saving at close runs into it.
        std::filesystem::create_directory(dir_->path() / "Lumarsel.xml"); // cannot be replaced
        w->close();
        QVERIFY(!w->isVisible());
        // One message for the failed save, and it names the file. The failure must not keep the
        // window open.
        QCOMPARE(boxes_.shown.size(), size_t(1));
        QVERIFY(boxes_.Last().find("Lumarsel.xml") != std::string::npos);
    }

    void opensCentredAndCutsLongTextsInTheirFrames() {
        // 255 wide letters cannot fit into the frame, so the label is forced to shorten the name.
        const std::string name(255, 'W');
        std::filesystem::create_directories(dir_->path() / "PROJECTS" / name);
        Write_Text(dir_->path() / "Lumarsel.xml",
                   "<Conf_Settings><lastproj><projectname>" + name +
                       "</projectname></lastproj><lastlang><language>Deutsch</language>"
                       "</lastlang></Conf_Settings>");
        std::filesystem::create_directories(dir_->path() / "LANGUAGE");
        // The file starts with the UTF-8 byte order mark (EF BB BF), which must not hide its first
        // entry. It holds only STR0001, so the other texts have no translation.
        Write_Text(dir_->path() / "LANGUAGE" / "Deutsch.lng",
                   "\xEF\xBB\xBFSTR0001 = Schritt Nummer eins\n");
        auto w = Start();
        w->show();
        // Frame geometry can be relied on only after the window has really been put on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QRect area = w->screen()->availableGeometry();
        // One pixel of difference is allowed because QRect::center() rounds to whole pixels: a
        // span from 0 to 693 has its centre at 346, not 346.5.
        QVERIFY(qAbs(w->frameGeometry().center().x() - area.center().x()) <= 1);
        QVERIFY(qAbs(w->frameGeometry().center().y() - area.center().y()) <= 1);

        const QRect frame = w->findChild<QFrame*>("Frame_Conf")->geometry();
        // geometry() is relative to the parent widget, so this comparison has meaning only while
        // the label and the frame have the same parent.
        QVERIFY(frame.contains(w->L_Name_Conf_L2->geometry()));
        QVERIFY(w->L_Name_Conf_L2->text().endsWith("..."));
        // The shortened text is for display only; the full name stays available as the tooltip.
        QCOMPARE(w->L_Name_Conf_L2->toolTip(), Q(name));
        // The translated step text is too long for its column and must end before the button
        // begins instead of running under it.
        QVERIFY(w->L_Step[0]->geometry().right() < w->Btn_New->x());
        QVERIFY(w->L_Step[0]->text().endsWith("..."));
        QCOMPARE(w->L_Step[0]->toolTip(), QString("Schritt Nummer eins"));
        // No entry for this text in the file, so the English one is used. It fits, and a text that
        // fits gets no tooltip.
        QCOMPARE(Text(w->L_Step[1]), std::string("Step 2"));
        QVERIFY(w->L_Step[1]->toolTip().isEmpty());
    }

    void anUnreadableLanguageFileIsReportedAndEnglishIsUsed() {
        Write_Text(
            dir_->path() / "Lumarsel.xml",
            "<Conf_Settings><lastlang><language>Italiano</language></lastlang></Conf_Settings>");
        std::filesystem::create_directories(dir_->path() / "LANGUAGE");
        // Far larger than any language file (and sparse, so it costs no disk).
        const auto file = dir_->path() / "LANGUAGE" / "Italiano.lng";
        // The first line is a valid entry. If the file were read in part, step 1 would show "Passo
        // 1", which the check of L_Step[0] below would catch.
        Write_Text(file, "STR0001 = Passo 1\n");
        // 1 << 31 is 2,147,483,648 bytes. The shift is done in uintmax_t because 1 << 31 does not
        // fit a 32-bit int.
        std::filesystem::resize_file(file, std::uintmax_t(1) << 31);
        auto w = Start();
        // The message is there before show() is called, so the language file is read while the
        // window is being built.
        QCOMPARE(boxes_.shown.size(), size_t(1));
        QCOMPARE(boxes_.shown[0].kind, RecordingMessageBoxes::Kind::Warning);
        QCOMPARE(boxes_.Last(), w->Catalogue()[41] + file.u8string());
        // The state must name the language really in use, not the one that was asked for.
        QCOMPARE(w->State().Language_Name, std::string("English"));
        QCOMPARE(Text(w->L_Step[0]), std::string("Step 1"));
        w->close();
        // Closing saves the language in use, so the next start asks for English and not for the
        // file that could not be read.
        QVERIFY(test::Read_Text(dir_->path() / "Lumarsel.xml").find("English") !=
                std::string::npos);
    }

    // Checks the layout where it is tightest: controls that do not overlap here have more room at
    // larger sizes.
    void openDialogKeepsListAndButtonsApartAtItsSmallestSize() {
        auto w = Start();
        TFOpenConf& d = *w->FOpenConf();
        // Asks for less than the dialog allows, so its minimum size decides.
        d.resize(1, 1);
        // Shown with show(), which returns at once, so With_Modal is not needed and the checks can
        // follow directly.
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const QRect client = d.rect();
        const QRect list = d.ListBox1->geometry();
        const QRect ok = d.Btn_OK->geometry();
        const QRect cancel = d.Btn_Cancel->geometry();
        for (const QRect& r : {list, ok, cancel})
            QVERIFY(client.contains(r));
        QVERIFY(!ok.intersects(cancel));
        QVERIFY(!list.intersects(ok) && !list.intersects(cancel));
        // The list may shrink, but at least three lines of text must still fit.
        QVERIFY(list.height() >= 3 * d.ListBox1->fontMetrics().height());
        QVERIFY(!d.findChild<QLabel*>("L_List")->geometry().intersects(list));
        d.reject();
    }

    void keyboardOnlyTourOfTheMainWindowAndItsDialogs() {
        auto w = Start();
        w->show();
        // Only an active window has a focus widget. Without this wait QApplication::focusWidget()
        // could be null and the keys would have no target.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->Btn_New->setFocus();
        QString missing;
        // The tour stores the control it could not reach in "missing", and QVERIFY2 prints it if
        // the check fails.
        QVERIFY2(test::Tour_Reaches_Every_Control(w.get(), &missing), qPrintable(missing));

        // Step 1 with the keyboard only: Enter on the button, type the name,
        // Tab to OK, Enter.
        w->Btn_New->setFocus();
        lumarsel::test::With_Modal(
            [&] { QTest::keyClick(w->Btn_New, Qt::Key_Return); },
            [&](QDialog* dialog) {
                QVERIFY(test::Activate(dialog));
                QString missed;
                QVERIFY2(test::Tour_Reaches_Every_Control(dialog, &missed), qPrintable(missed));
                // After the tour the focus must be on the name field again. The steps below rely
                // on that, since they type into whatever has the focus.
                QCOMPARE(QApplication::focusWidget(), w->FNew_Project()->E_New_Proj);
                QTest::keyClicks(QApplication::focusWidget(), "Hall");
                // The keys go to the focus widget and not to a named control, so a wrong tab order
                // makes the test fail.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QCOMPARE(QApplication::focusWidget(), w->FNew_Project()->Btn_OK);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            });
        QCOMPARE(w->State().Conf_Name, std::string("Hall"));

        // Open with the keyboard: the list and both buttons are reached;
        // Escape leaves without opening anything else.
        w->Btn_Open->setFocus();
        lumarsel::test::With_Modal([&] { QTest::keyClick(w->Btn_Open, Qt::Key_Return); },
                                   [&](QDialog* dialog) {
                                       QVERIFY(test::Activate(dialog));
                                       w->FOpenConf()->ListBox1->setFocus();
                                       QString missed;
                                       QVERIFY2(test::Tour_Reaches_Every_Control(dialog, &missed),
                                                qPrintable(missed));
                                       QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                                   });
        QVERIFY(!w->FOpenConf()->isVisible());
        // Escape must count as a cancel, not merely as a closed window.
        QCOMPARE(w->FOpenConf()->result(), int(QDialog::Rejected));

        // Enter in the list opens the selected configuration, as OK does.
        std::filesystem::create_directories(dir_->path() / "PROJECTS" / "Annex");
        w->Btn_Open->setFocus();
        lumarsel::test::With_Modal([&] { QTest::keyClick(w->Btn_Open, Qt::Key_Return); },
                                   [&](QDialog* dialog) {
                                       QVERIFY(test::Activate(dialog));
                                       QListWidget* list = w->FOpenConf()->ListBox1;
                                       list->setFocus();
                                       QTest::keyClick(list, Qt::Key_Home);
                                       // "Annex" was created while the window was already running
                                       // and sorts before "Hall". Finding it in the first row
                                       // shows that the list is read again at each opening.
                                       QCOMPARE(list->currentItem()->text(), QString("Annex"));
                                       QTest::keyClick(list, Qt::Key_Return);
                                   });
        QCOMPARE(w->FOpenConf()->result(), int(QDialog::Accepted));
        QCOMPARE(w->State().Conf_Name, std::string("Annex"));
        QVERIFY(boxes_.shown.empty());
    }

    // Every push button's Alt+letter in every window, by window and button
    // name. Each has one, no two alike in a window, and a caption's letter
    // is the one it underlines; a button that shows a picture takes its
    // letter from its hint.
    std::map<QString, QString> Letters(TFLumarseleFirmWare& w, const QString& language) {
        // Calling these accessors also builds the dialogs that do not exist yet, so windows that
        // were never opened are checked as well.
        const std::vector<QWidget*> windows = {
            &w,
            w.FNew_Project(),
            w.FOpenConf(),
            w.FAbout(),
            w.FSoftOptions(),
            w.FParGen(),
            w.FDALI_Access(),
            w.FSet_SDO_Server_Access(),
            w.FSet_SDO_Client_Access(),
            w.FSet_PDO_Access(),
            w.FBoot(),
            w.FData_Array_Map(),
            w.FLive(),
            w.FPlant(),
        };
        std::map<QString, QString> letters;
        for (QWidget* window : windows) {
            window->show();
            // Starts empty for each window, because a letter has to be unique only within its own
            // window.
            QStringList keys;
            for (QPushButton* button : window->findChildren<QPushButton*>()) {
                // findChildren searches the whole tree, and the dialogs are children of the main
                // window. Without this test their buttons would count as the main window's and
                // their letters would clash.
                if (button->window() != window) continue;
                const QString name = window->objectName() + " " + button->objectName();
                const QString what = language + " " + name + " " + button->text();
                const QKeySequence key = button->shortcut();
                // QKeySequence::mnemonic turns a text such as "&Save" into Alt+S. QTest::qVerify
                // is called directly because the QVERIFY macro contains a plain return, which does
                // not compile in a function that returns a value. A failure is thus recorded and
                // the loop goes on.
                if (!button->text().isEmpty())
                    QTest::qVerify(key == QKeySequence::mnemonic(button->text()), "key == mnemonic",
                                   qPrintable(what), __FILE__, __LINE__);
                QTest::qVerify(!key.isEmpty(), "!key.isEmpty()", qPrintable(what), __FILE__,
                               __LINE__);
                QTest::qVerify(!keys.contains(key.toString()), "unique", qPrintable(what), __FILE__,
                               __LINE__);
                keys << key.toString();
                letters[name] = key.toString();
            }
            // The main window stays visible, since the caller goes on using it, for instance to
            // send it Alt+S.
            if (window != &w) window->hide();
        }
        return letters;
    }

    // Fills the catalogue first and then tells the windows to take their texts from it. In the
    // other order they would show the previous language once more.
    static void Switch_Language(TFLumarseleFirmWare& w, std::string language) {
        Load_Language(w.Catalogue(), w.State().Language_Dir, language);
        w.Change_Language(language);
    }

    // The letters follow the captions shown, whatever was shown before: a
    // switch of language gives every window the letters a start in that
    // language gives, and in English Alt+S is "Set Communication".
    void everyButtonOfEveryWindowHasTheLettersOfItsLanguage() {
        // The project must exist before the start, so that the settings below open it.
        std::filesystem::create_directories(dir_->path() / "PROJECTS" / "Plant" / "bin");
        std::map<std::string, std::map<QString, QString>> at_start;
        for (const std::string language : {"English", "German"}) {
            Write_Text(dir_->path() / "Lumarsel.xml",
                       "<Conf_Settings><lastproj><projectname>Plant</projectname></lastproj>"
                       "<lastlang><language>" +
                           language + "</language></lastlang></Conf_Settings>");
            auto w = Start();
            w->show();
            // Makes sure that the language was really loaded. After a silent fall back to English,
            // the German round would compare English with English.
            QCOMPARE(w->State().Language_Name, language);
            at_start[language] = Letters(*w, QString::fromStdString(language));
        }
        // If both languages had the same letters, the comparisons below could not detect a switch
        // that was left out.
        QVERIFY(at_start["English"] != at_start["German"]);
        for (const std::string first : {"English", "German"}) {
            Write_Text(dir_->path() / "Lumarsel.xml",
                       "<Conf_Settings><lastproj><projectname>Plant</projectname></lastproj>"
                       "<lastlang><language>" +
                           first + "</language></lastlang></Conf_Settings>");
            auto w = Start();
            w->show();
            const std::string other = first == "English" ? "German" : "English";
            // Starting in English this gives German, English, German. The last round meets windows
            // that have already been shown in both languages, so leftovers of an earlier language
            // would be seen.
            for (const std::string& language : {other, first, other}) {
                Switch_Language(*w, language);
                const QString what = QString::fromStdString(first + " then " + language);
                QVERIFY2(Letters(*w, what) == at_start[language], qPrintable(what));
            }
            // This start went through English, German, English, so the window now shows English
            // captions.
            if (first == "German") {
                // Now in English: Alt+S opens step 2.
                QVERIFY(test::Activate(w.get()));
                // The accelerator clicks its button a moment later.
                QWidget* opened = nullptr;
                QTimer watch;
                // The dialog blocks the code that opens it, but its own event loop still serves
                // timers. The timer therefore notes the dialog from inside and closes it, looking
                // every 10 ms.
                connect(&watch, &QTimer::timeout, [&] {
                    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                        opened = dialog;
                        dialog->reject();
                    }
                });
                watch.start(10);
                // Sent to the window handle and not to a particular widget, so the key takes the
                // route of real keyboard input, on which accelerators are looked up.
                QTest::keyClick(w->windowHandle(), Qt::Key_S, Qt::AltModifier);
                // Keeps events running until the delayed click has opened the dialog and the timer
                // has seen it; a plain check here would come too early.
                QVERIFY(QTest::qWaitFor([&] { return opened != nullptr; }));
                QCOMPARE(opened, static_cast<QWidget*>(w->FParGen()));
            }
        }
    }

    // The close button's letter closes the program as the button does,
    // saving the settings.
    void theCloseButtonsLetterClosesAsTheButtonDoes() {
        for (const std::string language : {"English", "German"}) {
            Write_Text(dir_->path() / "Lumarsel.xml",
                       "<Conf_Settings><lastlang><language>" + language +
                           "</language></lastlang><lastipadd><ipaddress>127.0.0.9</ipaddress>"
                           "</lastipadd></Conf_Settings>");
            auto w = Start();
            w->show();
            QVERIFY(QTest::qWaitForWindowActive(w.get()));
            // The file is removed once it has been read. If it is there again later, the closing
            // wrote it, with values kept in memory.
            std::filesystem::remove(dir_->path() / "Lumarsel.xml");
            // Asks the button for its key instead of naming a letter, because the letter depends
            // on the language.
            const QKeySequence key = w->Btn_Close->shortcut();
            QVERIFY(!key.isEmpty());
            QTest::keySequence(w->windowHandle(), key);
            // The accelerator takes effect a moment after the key press, so the window is given
            // time to close.
            QVERIFY(QTest::qWaitFor([&] { return !w->isVisible(); }));
            ProgramState saved;
            saved.Exe_Dir = dir_->path();
            Read_Settings(saved);
            QCOMPARE(saved.Last_IP_Address, std::string("127.0.0.9"));
            QCOMPARE(saved.Language_Name, language);
        }
    }

    // Tab follows the places of the buttons (the map button beside step 5,
    // the Live button beside step 6) and reaches the maker's link, which
    // Enter opens.
    void tabFollowsTheLayoutAndReachesTheLink() {
        auto w = Start();
        std::vector<std::string> opened;
        // Replaces the function that opens links, so the test records the address and starts no
        // browser.
        w->Context().Open_Url = [&](const std::string& url) { opened.push_back(url); };
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->Btn_SDO_Server_CANopen->setFocus();
        QList<QWidget*> order;
        // Each Tab goes to the widget reached by the one before, so eight presses from the
        // starting button record the next eight stops in order.
        for (int n = 0; n < 8; ++n) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget();
        }
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // between the macro's arguments.
        QCOMPARE(order, (QList<QWidget*>{w->Btn_SDO_Client_CANopen, w->Btn_Data_Array_Map,
                                         w->Btn_PDO_CANopen, w->Btn_Live, w->Btn_CANopen_EDS,
                                         w->Btn_CreateBin, w->Btn_Plant, w->L_Kestro}));
        QTest::keyClick(w->L_Kestro, Qt::Key_Return);
        QTest::keyClick(w->L_Kestro, Qt::Key_Space);
        // One for Return and one for Space: both keys must work the link.
        QCOMPARE(opened.size(), size_t(2));
        // The link must carry the same code that the window shows in L_SW_Code.
        QVERIFY(opened[0].find("SW40718") != std::string::npos);
    }

    // A configuration created or opened is in the settings file at once, not
    // only when the window closes.
    void theConfigurationInUseIsSavedAtOnce() {
        auto w = Start();
        w->show();
        Type_New_Name(*w, "Hall");
        // The window is still open at this point, so the name can only have been saved when the
        // configuration was created.
        ProgramState read;
        read.Exe_Dir = dir_->path();
        Read_Settings(read);
        QCOMPARE(read.Conf_Name, std::string("Hall"));
        std::filesystem::create_directories(dir_->path() / "PROJECTS" / "Annex");
        lumarsel::test::With_Modal([&] { QTest::mouseClick(w->Btn_Open, Qt::LeftButton); },
                                   [&](QDialog*) {
                                       // "Annex" sorts before "Hall", so Home selects it.
                                       QTest::keyClick(w->FOpenConf()->ListBox1, Qt::Key_Home);
                                       QTest::mouseClick(w->FOpenConf()->Btn_OK, Qt::LeftButton);
                                   });
        Read_Settings(read);
        QCOMPARE(read.Conf_Name, std::string("Annex"));
    }

    // A logout or a shutdown (SIGTERM) and Ctrl+C (SIGINT) close the program
    // as its close box does: the settings are saved and it ends normally,
    // with the language files of its first start whole in their folder.
    void signalsCloseTheProgramCleanly() {
#ifdef _WIN32
        QSKIP("Windows ends programs with window messages, not signals");
#else
        // A new workspace and a new process for each signal, because the signal ends the process.
        for (const int signal : {SIGTERM, SIGINT}) {
            TempDir workspace;
            QProcess program;
            // The lambda is called on the spot and returns the system's environment with one
            // variable changed. The offscreen platform lets the program run without a display.
            program.setProcessEnvironment([] {
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                env.insert("QT_QPA_PLATFORM", "offscreen");
                return env;
            }());
            // LUMARSEL_APP is not defined here; the build has to supply it as the path of the
            // program.
            program.start(LUMARSEL_APP,
                          {"--workspace", QString::fromStdString(workspace.path().string())});
            QVERIFY(program.waitForStarted());
            // The folders are made after the handlers are in place.
            QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(workspace / "PROJECTS"), 10000);
            // No settings file yet, so the one found after the signal was written while closing.
            QVERIFY(!std::filesystem::exists(workspace / "Lumarsel.xml"));
            ::kill(static_cast<pid_t>(program.processId()), signal);
            QVERIFY(program.waitForFinished(10000));
            // A process ended by the default action of a signal is reported as CrashExit.
            // NormalExit shows that the program handled the signal and ran its ordinary ending.
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
            QVERIFY(std::filesystem::exists(workspace / "Lumarsel.xml"));
            TempDir shipped;
            QVERIFY(Install_Shipped_Languages(shipped.path()));
            // Compares the folder with a complete installation made elsewhere, which reveals files
            // cut short, missing or left over when the program was stopped early.
            QVERIFY(test::Snapshot_Of(workspace / "LANGUAGE") == test::Snapshot_Of(shipped.path()));
        }
#endif
    }

    void startsInTheSavedLanguageAndSwitchesEveryWindow() {
        Write_Text(
            dir_->path() / "Lumarsel.xml",
            "<Conf_Settings><lastlang><language>Italiano</language></lastlang></Conf_Settings>");
        std::filesystem::create_directories(dir_->path() / "LANGUAGE");
        // C2 B6 is the sign ¶ in UTF-8. The signs around the text for STR0009 protect its trailing
        // space and are not shown themselves. A hex escape takes in the hex digits that follow it,
        // so a text starting with A to F right after one would need a split literal.
        Write_Text(dir_->path() / "LANGUAGE" / "Italiano.lng",
                   "\xEF\xBB\xBFSTR0001 = Passo 1\nSTR0020 = Imposta comunicazione\n"
                   "STR0009 = \xC2\xB6Nessuna configurazione \xC2\xB6\nSTR0103 = Conferma\n"
                   "STR0400 = Comunicazione\n");
        auto w = Start();
        QCOMPARE(w->State().Language_Name, std::string("Italiano"));
        QCOMPARE(Text(w->L_Step[0]), std::string("Passo 1"));
        // The file has no entry for this text, so English fills the gap and the rest stays
        // Italian.
        QCOMPARE(Text(w->L_Step[1]), std::string("Step 2"));
        QCOMPARE(Text(w->L_Name_Conf), std::string("Nessuna configurazione "));
        QCOMPARE(test::Caption(w->Btn_Prm_Gen), QString("Imposta comunicazione"));
        // The dialogs must get the translation too, although none has been opened so far.
        QCOMPARE(test::Caption(w->FNew_Project()->Btn_OK), QString("Conferma"));
        QCOMPARE(w->FParGen()->windowTitle(), QString("Comunicazione"));

        // Back to English: every window follows, the fixed texts never change.
        std::string name = "English";
        // Loads the catalogue before Change_Language passes the new texts on to the windows.
        Load_Language(w->Catalogue(), w->State().Language_Dir, name);
        w->Change_Language(name);
        QCOMPARE(Text(w->L_Step[0]), std::string("Step 1"));
        QCOMPARE(test::Caption(w->FNew_Project()->Btn_OK), QString("OK"));
        QCOMPARE(w->FParGen()->windowTitle(), QString("Set Communication"));
        QCOMPARE(test::Caption(w->Btn_PDO_CANopen), QString("Set PDO Access"));
        // Comes from no language entry: the title reads the same as after a first start in
        // English.
        QCOMPARE(w->windowTitle(), QString("Kestro - Configurator SW52391 - DALI / CANopen "));
    }
};

// Supplies main() with the application object that widgets need. The include after it brings in
// the meta-object code for the class, which is necessary because a class with Q_OBJECT is defined
// in this source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "MainWindow_test.moc"
