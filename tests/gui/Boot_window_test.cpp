/*
 * Drives the dialog that updates a device over Ethernet, from the main window's button to the
 * message box that reports the outcome. Each test gets a fresh workspace with one project and a
 * firmware file, opens the dialog through Step_8 and acts on it from a callback while it is open.
 * Most tests give the dialog a scripted echo client and clock, one uses real loopback echoes, and
 * the updater is a small fake program or a recording launcher. Results are read from the recorded
 * boxes, the main window's state and the files left in the workspace.
 */
#include "common/Errors.h"
#include "common/FileIo.h"
#include "gui/GuiTestSupport.h"
#include "main_window/ULumarseleFirmWare.h"
#include "support/FakeProgram.h"
#include "support/Files.h"
#include "support/UpdateFakes.h"
#include "update/UBoot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>
#include <pugixml.hpp>

using namespace lumarsel;
using namespace lumarsel::test;
namespace fs = std::filesystem;

namespace {

// The build has to define this macro as the path of the fixture folder.
const std::filesystem::path Fixtures = LUMARSEL_FIXTURES;

void Replace_All(std::string& text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again: a match at 5 replaced by nine characters resumes at 14. The
    // searched text must not be empty, since an empty string is found at every position and the
    // loop would not end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Tries a real echo, because whether a normal account may open an ICMP socket depends on the
// system's settings.
bool Loopback_Echo_Allowed() {
    try {
        Platform_Echo_Client client;
        return client.Echo({127, 0, 0, 1}, "probe", Echo_Timeout) > 0;
    } catch (const Error&) {
        // An error counts the same as no reply, so the caller skips its test instead of failing
        // it.
        return false;
    }
}

// Types the four parts as a user would: each part over the field's text,
// then "." to go on to the next field.
void Type_Address(TFBoot& boot, const std::array<const char*, 4>& parts) {
    boot.E_IP[0]->setFocus();
    for (const char* part : parts) {
        // Looked up anew for each part, since the "." typed at the end of the round before has
        // moved the focus. The helper thus depends on the dialog's own handling of that key.
        QWidget* field = boot.focusWidget();
        // The old text is erased before typing, so an empty part really leaves an empty field;
        // without this, {"10", "0", "", "7"} would keep the third number shown before.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, part);
        // Also sent after the fourth part, where the dialog ignores it and the focus stays in the
        // last field.
        QTest::keyClick(field, '.');
    }
}

std::vector<std::string> Field_Texts(const TFBoot& boot) {
    std::vector<std::string> texts;
    for (QLineEdit* field : boot.E_IP)
        texts.push_back(field->text().toStdString());
    return texts;
}

} // namespace

// QtTest runs each private slot as a test, with init() before it and cleanup() after it, so tests
// share no workspace or window.
class BootWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> dir_;
    // Handed to the window, which goes on reporting into it, so it is declared before w_: members
    // are destroyed in reverse order and the recorder outlives the window.
    RecordingMessageBoxes boxes_;
    std::unique_ptr<TFLumarseleFirmWare> w_;

    // The workspace root, which the window is given as its executable's folder; the project, the
    // firmware, the job file and the updater are all looked for beneath it.
    std::filesystem::path Exe() const { return dir_->path(); }
    std::filesystem::path Plant() const { return Exe() / "PROJECTS" / "Plant"; }
    std::filesystem::path Firmware() const { return Exe() / "MASTER" / "Sim40718.sim"; }

    // A test updater in the workspace: it proves that the configurator
    // waited for it by taking a moment before leaving its traces.
    void Place_Updater() {
        // The copy keeps the job file as it stood while the updater ran. The file `ran` records
        // the number of arguments, so "0\n" means a start without arguments, and a missing `ran`
        // means that the updater was not started.
        Place_Fake_Program(Exe() / Executable_Name("Ethernet_Update"),
                           "sleep 300\ncopy Ethernet_Update.xml job-seen.xml\ncount ran\n");
    }

    // Step 8 through the main window; `action` runs in the open dialog.
    bool Step_8(const std::function<void(TFBoot&)>& action) {
        // Stays false when no dialog comes up, and then `action` has not run either. Tests whose
        // checks sit inside the action verify this result, as those checks would otherwise be
        // passed over in silence.
        bool opened = false;
        With_Modal([&] { QTest::mouseClick(w_->Btn_CreateBin, Qt::LeftButton); },
                   [&](QDialog* dialog) {
                       opened = dialog == w_->FBoot();
                       if (!opened) return;
                       // Keyboard focus and shortcuts depend on the active window, so the dialog
                       // is made active before the action types anything.
                       QApplication::setActiveWindow(dialog);
                       // A failed QVERIFY or QCOMPARE in the action returns from the lambda alone.
                       // The failure is recorded, but the test body behind Step_8 still runs.
                       action(*w_->FBoot());
                   });
        // When nothing opened, the look for the dialog is still waiting.
        QCoreApplication::processEvents();
        return opened;
    }

    // The fakes stand in for the network; the returned client answers from
    // `script` (see Fake_Echo_Client).
    Fake_Echo_Client& Use_Fake_Echo(std::deque<long> script) {
        // Client and dialog must share one clock. Moving the unique_ptr does not move the object,
        // so the client's clock is still the right one after the dialog has taken ownership.
        auto clock = std::make_unique<Fake_Clock>();
        auto client = std::make_unique<Fake_Echo_Client>(*clock, std::move(script));
        // Taken before the move below empties `client`. The reference holds as long as the dialog
        // keeps this client, so a test uses it within its action.
        Fake_Echo_Client& kept = *client;
        w_->FBoot()->Clock = std::move(clock);
        w_->FBoot()->Echo_Client = std::move(client);
        return kept;
    }

private slots:
    void init() {
        dir_ = std::make_unique<TempDir>();
        // The recorder is a member of the one test object, so boxes from the test before would
        // otherwise be counted in this one.
        boxes_ = RecordingMessageBoxes();
        std::filesystem::create_directories(Plant() / "bin");
        std::filesystem::create_directories(Exe() / "MASTER");
        Write_Text(Firmware(), "firmware");
        // Has to be on disk before the window is constructed: it names Plant as the last project,
        // which is how the window comes to have a project open without a click.
        Write_Text(
            Exe() / "Lumarsel.xml",
            "<Conf_Settings><lastproj><projectname>Plant</projectname></lastproj></Conf_Settings>");
        w_ = std::make_unique<TFLumarseleFirmWare>(Exe(), boxes_);
        w_->show();
    }
    void cleanup() {
        // The window goes before the folder it works in, so nothing of it can still use the files
        // when they are removed.
        w_.reset();
        dir_.reset();
    }

    void step8UpdatesALoopbackDeviceThroughTheUpdater() {
        if (!Loopback_Echo_Allowed()) QSKIP("this system allows no ICMP socket");
        Place_Updater();
        const bool opened = Step_8([&](TFBoot& boot) {
            // The images are already there when the dialog appears: step 8 compiles first and
            // opens the dialog afterwards.
            QVERIFY(std::filesystem::exists(Plant() / "bin" / "bank1.bin"));
            QVERIFY(std::filesystem::exists(Plant() / "bin" / "bank2.bin"));
            // The settings file written in init() holds no address, so this is the program's
            // default.
            QCOMPARE(Field_Texts(boot), (std::vector<std::string>{"192", "168", "2", "205"}));
            QCOMPARE(boot.focusWidget(), boot.E_IP[0]);
            Type_Address(boot, {"127", "0", "0", "1"});
            QCOMPARE(Field_Texts(boot), (std::vector<std::string>{"127", "0", "0", "1"}));
            // Two steps down lead from index 0 to index 2, the type that sends no firmware.
            QTest::keyClick(boot.CB_Update_Options, Qt::Key_Down);
            QTest::keyClick(boot.CB_Update_Options, Qt::Key_Down);
            QCOMPARE(boot.CB_Update_Options->currentText(), QString("Configuration"));
            QTest::mouseClick(boot.Btn_Update, Qt::LeftButton);
            // Back only once the updater has ended; no arguments were passed.
            QCOMPARE(Read_Text(Exe() / "ran"), std::string("0\n"));
            QVERIFY(boot.isVisible());
            QTest::mouseClick(boot.Btn_Cancel, Qt::LeftButton);
        });
        QVERIFY(opened);
        QCOMPARE(boxes_.Texts(),
                 std::vector<std::string>{
                     "Update done: the updater reports that every operation succeeded."});
        QCOMPARE(boxes_.shown[0].kind, RecordingMessageBoxes::Kind::Information);
        std::string expected = Read_Text(Fixtures / "update" / "configuration.xml");
        Replace_All(expected, "10.0.0.7", "127.0.0.1");
        for (const char* bank : {"bank1.bin", "bank2.bin"})
            Replace_All(expected, std::string("/ws/PROJECTS/Plant/bin/") + bank,
                        Path_Text(Plant() / "bin" / bank));
        QCOMPARE(Read_Text(Exe() / "job-seen.xml"), expected);
        // A finished update stores its address in the state, from which the next opening fills the
        // fields.
        QCOMPARE(w_->State().Last_IP_Address, std::string("127.0.0.1"));

        // The next opening shows the address and the type of this update.
        Step_8([&](TFBoot& boot) {
            QCOMPARE(Field_Texts(boot), (std::vector<std::string>{"127", "0", "0", "1"}));
            QCOMPARE(boot.CB_Update_Options->currentIndex(), 2);
            QVERIFY(boot.CB_Update_Option_Read_Back->isChecked());
            boot.reject();
        });
    }

    void silentDeviceEndsWithDeviceNotFound() {
        const bool opened = Step_8([&](TFBoot& boot) {
            // The script {0} is a device that never answers; {8}, used by other tests, is one that
            // does.
            Fake_Echo_Client& echo = Use_Fake_Echo({0});
            std::vector<bool> buttons_enabled;
            // Runs inside each echo, that is, in the middle of the check. The two buttons are
            // joined by "or", so a recorded false means that both were disabled.
            echo.on_echo = [&] {
                buttons_enabled.push_back(boot.Btn_Update->isEnabled() ||
                                          boot.Btn_Cancel->isEnabled());
                // A press now neither starts a second check nor closes.
                QTest::mouseClick(boot.Btn_Update, Qt::LeftButton);
                // Escape would normally close a QDialog; the isVisible check below shows that it
                // does not during the check.
                QTest::keyClick(&boot, Qt::Key_Escape);
            };
            Type_Address(boot, {"127", "0", "0", "9"});
            boot.CB_Update_Option_Read_Back->setChecked(false);
            QTest::mouseClick(boot.Btn_Update, Qt::LeftButton);
            // The dialog gives up after 13 tries. The count also proves that the presses made
            // during the check started no second one, which would have added hosts.
            QCOMPARE(echo.hosts.size(), size_t(13));
            QCOMPARE(buttons_enabled, std::vector<bool>(13, false));
            QVERIFY(boot.isVisible());
            QVERIFY(boot.Btn_Update->isEnabled() && boot.Btn_Cancel->isEnabled());
            boot.reject();
        });
        QVERIFY(opened);
        QCOMPARE(boxes_.Texts(), std::vector<std::string>{"Device Not Found!"});
        QCOMPARE(boxes_.shown[0].kind, RecordingMessageBoxes::Kind::Warning);
        QCOMPARE(w_->State().Last_IP_Address, std::string("192.168.2.205"));
        // The box was unticked above, yet the state still says true: an update that does not go
        // through stores neither the address nor the options.
        QVERIFY(w_->State().Update_Read_Back);
        QVERIFY(!std::filesystem::exists(Exe() / "Ethernet_Update.xml"));
    }

    void unusableAddressIsAnError() {
        Step_8([&](TFBoot& boot) {
            // This device would answer, so an empty host list proves that the address was refused
            // before any echo was sent.
            Fake_Echo_Client& echo = Use_Fake_Echo({8});
            // An empty part, a number beyond the 255 that a byte can hold, and letters.
            for (const auto& parts : std::vector<std::array<const char*, 4>>{
                     {"10", "0", "", "7"}, {"10", "0", "0", "300"}, {"a", "b", "c", "d"}}) {
                Type_Address(boot, parts);
                QTest::mouseClick(boot.Btn_Update, Qt::LeftButton);
            }
            QVERIFY(echo.hosts.empty());
            boot.reject();
        });
        // One box for each press; the dialog stays open after an error and takes the next address.
        QCOMPARE(boxes_.Texts(), std::vector<std::string>(3, "Error!!! Check the Ip Address"));
        QCOMPARE(boxes_.shown[0].kind, RecordingMessageBoxes::Kind::Error);
    }

    void updaterThatCannotStartIsReportedWithItsPath() {
        const auto updater = Exe() / Executable_Name("Ethernet_Update");
        // First there is no file at the updater's path, then one that is not a program. Both
        // errors name the path, but the reasons differ.
        for (bool present : {false, true}) {
            boxes_.Clear();
            if (present) Write_Text(updater, "no program"); // cannot be run
            Step_8([&](TFBoot& boot) {
                // The address is left as shown; the answering client gets the dialog past the
                // check to the start of the updater.
                Use_Fake_Echo({8});
                QTest::mouseClick(boot.Btn_Update, Qt::LeftButton);
                QVERIFY(boot.isVisible());
                boot.reject();
            });
            QCOMPARE(boxes_.shown.size(), size_t(1));
            QCOMPARE(boxes_.shown[0].kind, RecordingMessageBoxes::Kind::Error);
            const std::string text = boxes_.Last();
            QVERIFY2(text.find(Path_Text(updater)) != std::string::npos, text.c_str());
            QVERIFY2(text.find(present ? Cannot_Run_Reason : No_Such_Program_Reason) !=
                         std::string::npos,
                     text.c_str());
        }
    }

    void jobFileThatCannotBeWrittenStartsNoUpdater() {
        Place_Updater();
        // A folder with the job file's name makes the write fail on any system, without changing
        // permissions.
        std::filesystem::create_directory(Exe() / "Ethernet_Update.xml"); // cannot be replaced
        Step_8([&](TFBoot& boot) {
            Use_Fake_Echo({8});
            QTest::mouseClick(boot.Btn_Update, Qt::LeftButton);
            QVERIFY(boot.isVisible());
            boot.reject();
        });
        QCOMPARE(boxes_.shown.size(), size_t(1));
        QVERIFY2(boxes_.Last().find("Ethernet_Update.xml") != std::string::npos,
                 boxes_.Last().c_str());
        // The updater is in place and the device answers, so the failed job file is the one thing
        // that can have kept it from starting.
        QVERIFY(!std::filesystem::exists(Exe() / "ran"));
    }

    // A field entered by "." or Tab has its text selected, as in a native
    // address field, so the address typed over the shown one is the address
    // the job file gets.
    void theTypedAddressIsTheAddressUsed() {
        const struct {
            const char* last;
            const char* keys; // "\t" is Tab
            std::vector<std::string> fields;
        } cases[] = {
            {"192.168.2.205", "127.0.0.1", {"127", "0", "0", "1"}},
            {"127.0.0.1", "127.0.0.2", {"127", "0", "0", "2"}},
            {"10.0.0.7", "127\t0\t0\t9", {"127", "0", "0", "9"}},
            {"192.168.2.205", "1.2", {"1", "2", "2", "205"}},
            {"127.0.0.1", "127.0.0.12.", {"127", "0", "0", "12"}},
        };
        for (const auto& c : cases) {
            // Set before the opening, because the fields are filled from the state when the dialog
            // opens.
            w_->State().Last_IP_Address = c.last;
            Step_8([&](TFBoot& boot) {
                QVERIFY(Activate(&boot));
                Use_Fake_Echo({8});
                // No program is started, so the test can read the job file that the dialog wrote.
                boot.Launcher = std::make_unique<Recording_Launcher>();
                for (const char key : std::string(c.keys)) {
                    QWidget* focus = QApplication::focusWidget();
                    if (key == '\t')
                        QTest::keyClick(focus, Qt::Key_Tab);
                    else
                        QTest::keyClick(focus, key);
                }
                QCOMPARE(Field_Texts(boot), c.fields);
                // Alt+E presses "Execute Update Firmware", wherever the focus is.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::AltModifier);
                // Polls instead of checking once, so the event loop has time to act on the
                // shortcut.
                QTRY_VERIFY(fs::exists(Exe() / "Ethernet_Update.xml"));
                boot.reject();
            });
            pugi::xml_document job;
            QVERIFY(job.load_file((Exe() / "Ethernet_Update.xml").c_str()));
            const std::string used = job.child("Ethernet_Update").child_value("IP_Address_Dev");
            QCOMPARE(used, c.fields[0] + "." + c.fields[1] + "." + c.fields[2] + "." + c.fields[3]);
            QCOMPARE(w_->State().Last_IP_Address, used);
            // Without this, the wait in the next case would be met at once by the old job file.
            fs::remove(Exe() / "Ethernet_Update.xml");
        }
        QCOMPARE(boxes_.shown.size(), size_t(5)); // "Update done" each time
    }

    // Keyboard only: every control by Tab, each button by its Alt+letter, and
    // an Alt chord that presses no button types nothing.
    void keyboardOnlyTour() {
        Step_8([&](TFBoot& boot) {
            QVERIFY(Activate(&boot));
            QString missing;
            QVERIFY2(Tour_Reaches_Every_Control(&boot, &missing), qPrintable(missing));
            QCOMPARE(boot.Btn_Update->text(), QString("&Execute Update Firmware"));
            QCOMPARE(boot.Btn_Cancel->text(), QString("&Cancel"));
            boot.E_IP[1]->setFocus();
            // No button has Alt+Q, and Shift+Alt+E is a different chord from the Alt+E that starts
            // the update. The field must keep 168, the second part of the default address.
            QTest::keyClick(boot.E_IP[1], Qt::Key_Q, Qt::AltModifier);
            QTest::keyClick(boot.E_IP[1], Qt::Key_E, Qt::ShiftModifier | Qt::AltModifier);
            QCOMPARE(boot.E_IP[1]->text(), QString("168"));
            // The update type and the read-back choice from the keyboard.
            boot.CB_Update_Options->setFocus();
            QTest::keyClick(boot.CB_Update_Options, Qt::Key_Down);
            QCOMPARE(boot.CB_Update_Options->currentIndex(), 1);
            // Space toggles the check box, which is ticked when the dialog first opens.
            QTest::keyClick(boot.CB_Update_Option_Read_Back, Qt::Key_Space);
            QVERIFY(!boot.CB_Update_Option_Read_Back->isChecked());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
            QTRY_VERIFY(!boot.isVisible());
        });
    }

    // The updater's exit status is the update's outcome.
    void theUpdatersEndIsShown() {
        // The number in Program_End is the exit code and matters just for Exited. Still_Running is
        // shown as a warning, not an error, because the outcome is not known yet.
        const struct {
            Program_End end;
            RecordingMessageBoxes::Kind kind;
            const char* text;
        } cases[] = {
            {{Program_End::Kind::Exited, 0},
             RecordingMessageBoxes::Kind::Information,
             "Update done: the updater reports that every operation succeeded."},
            {{Program_End::Kind::Exited, 4},
             RecordingMessageBoxes::Kind::Error,
             "The update failed: the updater ended with exit code 4 without saying why."},
            {{Program_End::Kind::Crashed, 0},
             RecordingMessageBoxes::Kind::Error,
             "The update failed: the updater stopped abnormally."},
            {{Program_End::Kind::Still_Running, 0},
             RecordingMessageBoxes::Kind::Warning,
             "The updater is still running after 150 seconds; the configurator no longer waits "
             "for it. Its window shows how the update ends."},
        };
        for (const auto& c : cases) {
            boxes_.Clear();
            Step_8([&](TFBoot& boot) {
                Use_Fake_Echo({8});
                auto launcher = std::make_unique<Recording_Launcher>();
                // Set before the launcher is moved into the dialog, after which the local pointer
                // is empty.
                launcher->end = c.end;
                boot.Launcher = std::move(launcher);
                QTest::mouseClick(boot.Btn_Update, Qt::LeftButton);
                // Whatever the outcome, the dialog stays open until the user closes it.
                QVERIFY(boot.isVisible());
                boot.reject();
            });
            QCOMPARE(boxes_.Texts(), std::vector<std::string>{c.text});
            QCOMPARE(boxes_.shown[0].kind, c.kind);
        }
    }

    // The updater's window has closed when the configurator reports: the
    // report says what the updater said, from the result file it left.
    void aFailureSaysWhatTheUpdaterSaid() {
        // The result file is written before the exit, and its text ends up behind "and said:".
        // Without such a file the report reads "without saying why", as for exit code 4 in the
        // test above.
        Place_Fake_Program(Exe() / Executable_Name("Ethernet_Update"),
                           "write Ethernet_Update.result the device refused the protection code\n"
                           "exit 1\n");
        Step_8([&](TFBoot& boot) {
            Use_Fake_Echo({8});
            QTest::mouseClick(boot.Btn_Update, Qt::LeftButton);
            boot.reject();
        });
        QCOMPARE(boxes_.Texts(),
                 std::vector<std::string>{"The update failed: the updater ended with exit code 1 "
                                          "and said: the device refused the protection code"});
        QCOMPARE(boxes_.shown[0].kind, RecordingMessageBoxes::Kind::Error);
    }

    // The firmware types need MASTER's firmware file, named in the error
    // before anything is checked or started; Configuration goes ahead.
    void theFirmwareTypesNeedTheFirmwareFile() {
        Place_Updater();
        std::filesystem::remove(Firmware());
        // Types 0 and 1 send the firmware and 2 is "Configuration". The order matters: 2 comes
        // last, so the `ran` file it leaves cannot disturb the checks for the other two.
        for (const int type : {0, 1, 2}) {
            Step_8([&](TFBoot& boot) {
                Fake_Echo_Client& echo = Use_Fake_Echo({8});
                boot.CB_Update_Options->setCurrentIndex(type);
                QTest::mouseClick(boot.Btn_Update, Qt::LeftButton);
                // For the firmware types the missing file is found before the first echo, so no
                // host was asked.
                QCOMPARE(echo.hosts.empty(), type != 2);
                boot.reject();
            });
            QCOMPARE(std::filesystem::exists(Exe() / "ran"), type == 2);
        }
        const std::string missing = "The firmware file " + Path_Text(Firmware()) +
                                    " is missing, and the update type chosen sends it. Put the "
                                    "firmware there, or choose \"Configuration\".";
        QCOMPARE(boxes_.Texts(),
                 (std::vector<std::string>{
                     missing, missing,
                     "Update done: the updater reports that every operation succeeded."}));
        QCOMPARE(boxes_.shown[0].kind, RecordingMessageBoxes::Kind::Error);
    }

    void failedCompileOpensNoDialog() {
        // The root element is not closed, so the XML is not well formed and compiling the images
        // fails. One box reports it and no dialog follows.
        Write_Text(Plant() / "ParGen.xml", "<Par_Gen><CANopen_IDDev>7</CANopen_IDDev>");
        QVERIFY(!Step_8([](TFBoot&) {}));
        QCOMPARE(boxes_.shown.size(), size_t(1));
    }

    void layoutTextsAndTheFullStopKey() {
        w_->State().Last_IP_Address = "192.168.2"; // does not split: the fields keep "0"
        Step_8([&](TFBoot& boot) {
            QCOMPARE(boot.windowTitle(), QString("Update Device by Ethernet (UDP)"));
            QCOMPARE(boot.size(), QSize(449, 230));
            // The four panels fill the dialog without gaps: heights 69, 49, 72 and 40 put their
            // tops at 0, 69, 118 and 190 and add up to 230. The other rectangles are relative to
            // the panel that holds the widget.
            const std::pair<QWidget*, QRect> places[] = {
                {boot.P_Title, {0, 0, 449, 69}},     {boot.P_IP_Address, {0, 69, 449, 49}},
                {boot.P_Options, {0, 118, 449, 72}}, {boot.P_Button, {0, 190, 449, 40}},
                {boot.E_IP[3], {203, 23, 41, 21}},   {boot.CB_Update_Options, {35, 23, 382, 21}},
                {boot.Btn_Cancel, {16, 6, 110, 28}}, {boot.Btn_Update, {132, 6, 228, 28}},
            };
            for (const auto& [widget, rect] : places)
                QCOMPARE(widget->geometry(), rect);
            QCOMPARE(boot.findChild<QLabel*>("L_SW_Code")->text(), QString("SW40718"));
            QCOMPARE(boot.findChild<QLabel*>("L_SW_Desc")->text(),
                     QString("Update Device Using the Ethernet Port"));
            QCOMPARE(boot.L_IP_Address->text(), QString("Insert the IP Address of Device"));
            QCOMPARE(boot.E_IP[1]->toolTip(), QString("Insert second byte of IP Address"));
            QCOMPARE(boot.CB_Update_Options->count(), 3);
            QCOMPARE(boot.CB_Update_Options->itemText(0), QString("Firmware + Configuration"));
            QCOMPARE(boot.CB_Update_Option_Read_Back->text(), QString("Read Back"));
            // The button's own text holds the "&" that marks its Alt key; Caption gives the text
            // as the user sees it.
            QCOMPARE(lumarsel::test::Caption(boot.Btn_Update), QString("Execute Update Firmware"));
            QCOMPARE(Field_Texts(boot), (std::vector<std::string>{"0", "0", "0", "0"}));

            // "." goes on to the next field and is not typed; in the last
            // field it does nothing.
            QTest::keyClicks(boot.E_IP[1], "1.");
            // The key goes straight to the second field, whose text is not selected as it would be
            // after "." or Tab, so the 1 is added to the "0" and makes "01".
            QCOMPARE(boot.focusWidget(), boot.E_IP[2]);
            QTest::keyClick(boot.E_IP[3], '.');
            QCOMPARE(Field_Texts(boot), (std::vector<std::string>{"0", "01", "0", "0"}));

            // A changed type is forgotten on Cancel.
            boot.CB_Update_Options->setCurrentIndex(1);
            QTest::mouseClick(boot.Btn_Cancel, Qt::LeftButton);
            QVERIFY(!boot.isVisible());
        });
        // The stored address still does not split into four parts, so this opening leaves the
        // fields as they were, "01" included, while the type goes back to the first entry.
        Step_8([&](TFBoot& boot) {
            QCOMPARE(boot.CB_Update_Options->currentIndex(), 0);
            QCOMPARE(Field_Texts(boot), (std::vector<std::string>{"0", "01", "0", "0"}));
            boot.reject();
        });
    }
};

// Supplies main() with a QApplication and runs the tests. The class with Q_OBJECT is defined in a
// source file, so its generated .moc has to be included after it.
QTEST_MAIN(BootWindowTest)
#include "Boot_window_test.moc"
