/*
 * Drives the main window's EDS export through its save dialog and checks the file written, the
 * boxes shown and the folder left behind. Before each test, init builds a temporary project folder
 * and a window on it, which cleanup takes down again. A test puts tables into the project folder
 * or leaves it without them, then calls Step_7, which clicks the button, answers the dialog and
 * returns what the dialog was set to. Errors of the program itself land in the shared message box
 * recorder, while boxes raised by the dialog go into a list of their own.
 */
#include "gui/GuiTestSupport.h"
#include "main_window/ULumarseleFirmWare.h"
#include "support/EdsSources.h"
#include "support/Files.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QtTest>
#include <memory>
#include <optional>

using namespace lumarsel;
using lumarsel::test::Read_Text;
using lumarsel::test::RecordingMessageBoxes;
using lumarsel::test::TempDir;
using lumarsel::test::Write_Text;

namespace {

namespace fs = std::filesystem;

const fs::path Fixtures = fs::path(LUMARSEL_FIXTURES) / "eds";

// Goes through UTF-16, so a folder name with non-ASCII letters does not depend on the narrow
// encoding of the system.
QString Q_Path(const fs::path& path) {
    return QString::fromStdU16String(path.u16string());
}

// Tests compare this count before and after a step, which notices a new file under whatever name,
// but not a changed one.
size_t Entries_In(const fs::path& folder) {
    return lumarsel::test::Entries(folder).size();
}

// What the save dialog showed when it opened.
struct Dialog_Seen {
    QString Directory;
    QStringList Filters;
    QString Suffix;
    // Both flags start opposite to what the tests expect, so a dialog that was never inspected
    // cannot pass for a correct one.
    bool Saves = false;
    bool Confirms_Overwrite = true;
};

} // namespace

class EdsStepTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> dir_;
    RecordingMessageBoxes boxes_;
    std::unique_ptr<TFLumarseleFirmWare> w_;

    fs::path Conf() const { return dir_->path() / "PROJECTS" / "Plant"; }

    // Clicks "EDS File" and, in the save dialog, types `name` and presses
    // Enter, or presses Cancel when there is no name. Any box the dialog
    // itself brings up is recorded and closed.
    Dialog_Seen Step_7(const std::optional<QString>& name, QStringList* nested_boxes = nullptr) {
        Dialog_Seen seen;
        // The click returns only once the modal dialog has closed, so the lambda has filled the
        // captured locals by then.
        test::With_Modal(
            [&] { QTest::mouseClick(w_->Btn_CANopen_EDS, Qt::LeftButton); },
            [&](QDialog* d) {
                auto* dialog = qobject_cast<QFileDialog*>(d);
                // A failed check here leaves only the lambda. With_Modal then rejects the dialog,
                // and the test goes on with the defaults in the result.
                QVERIFY(dialog != nullptr);
                seen = {dialog->directory().absolutePath(), dialog->nameFilters(),
                        dialog->defaultSuffix(), dialog->acceptMode() == QFileDialog::AcceptSave,
                        !dialog->testOption(QFileDialog::DontConfirmOverwrite)};
                if (!name) {
                    auto* buttons = dialog->findChild<QDialogButtonBox*>();
                    QVERIFY(buttons != nullptr);
                    QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
                    return;
                }
                auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
                QVERIFY(edit != nullptr);
                QTest::keyClicks(edit, *name);
                // Runs only if pressing Enter opens a box of its own.
                QTimer::singleShot(0, [dialog = QPointer<QFileDialog>(dialog), nested_boxes] {
                    QWidget* box = QApplication::activeModalWidget();
                    // The timer is queued before Return is pressed, because a nested box would
                    // keep that key press from returning. Without such a box, the dialog has
                    // closed or been destroyed by now, or is itself the active modal widget, and
                    // nothing is done.
                    if (dialog.isNull() || !dialog->isVisible() || box == nullptr || box == dialog)
                        return;
                    // A box without an object name adds an empty string, which still makes the
                    // list differ from an empty one.
                    if (nested_boxes) *nested_boxes << box->objectName();
                    box->close();
                });
                QTest::keyClick(edit, Qt::Key_Return);
            });
        return seen;
    }

    // Needs the project folder made by init and may run once per test, since copy_file throws when
    // the target exists.
    void Copy_Fixture_Tables() const {
        for (const char* table : {"PDO_CANopen.xml", "SDO_Server_CANopen.xml"})
            fs::copy_file(Fixtures / "edges" / table, Conf() / table);
    }

private slots:
    void init() {
        dir_ = std::make_unique<TempDir>();
        // Starts with an empty record, on which the tests that expect exactly one box rely.
        boxes_ = RecordingMessageBoxes();
        fs::create_directories(Conf());
        // Must be written before the window is constructed, as it names the project that the check
        // at the end of init expects to be open.
        Write_Text(dir_->path() / "Lumarsel.xml", "<Conf_Settings><lastproj><projectname>Plant"
                                                  "</projectname></lastproj></Conf_Settings>");
        w_ = std::make_unique<TFLumarseleFirmWare>(dir_->path(), boxes_);
        w_->show();
        QVERIFY(w_->State().Configuration_Open());
    }
    void cleanup() {
        // The window goes before the folder it works in.
        w_.reset();
        dir_.reset();
    }

    void savesWhereTheUserChoseAsTheCliDoes() {
        Copy_Fixture_Tables();
        const Dialog_Seen seen = Step_7(QString("mydevice"));
        QCOMPARE(seen.Directory, QDir(Q_Path(Conf())).absolutePath());
        QCOMPARE(seen.Filters, QStringList{"Electronic Data Sheet (*.eds)"});
        QCOMPARE(seen.Suffix, QString("eds"));
        QVERIFY(seen.Saves);
        QVERIFY(boxes_.shown.empty());

        // The typed name got the extension; the file names itself as always.
        const std::string written = Read_Text(Conf() / "mydevice.eds");
        QVERIFY(written.rfind("[FileInfo]\r\nFileName=DALI_CANopen.eds\r\n", 0) == 0);
        // Time stamps differ from run to run, so they are taken out on both sides.
        QCOMPARE(test::Without_Time_Stamp(written),
                 test::Without_Time_Stamp(Read_Text(Fixtures / "edges.eds")));

        const fs::path by_cli = dir_->path() / "cli.eds";
        // The result is the exit code, or a negative number when the program cannot start or
        // crashes, so 0 covers those cases too.
        QCOMPARE(QProcess::execute(LUMARSEL_CLI, {"eds", Q_Path(Conf()), Q_Path(by_cli)}), 0);
        QCOMPARE(test::Without_Time_Stamp(Read_Text(by_cli)), test::Without_Time_Stamp(written));
    }

    void replacesAnExistingFileWithoutAQuestion() {
        const fs::path target = Conf() / "device.eds";
        Write_Text(target, "old");
        QStringList nested;
        const Dialog_Seen seen = Step_7(QString("device.eds"), &nested);
        QCOMPARE(nested, QStringList());
        QVERIFY(!seen.Confirms_Overwrite);
        QVERIFY(boxes_.shown.empty());
        QVERIFY(Read_Text(target).rfind("[FileInfo]\r\n", 0) == 0);
        // No tables were copied in this test, hence a count of zero receive PDOs.
        QVERIFY(Read_Text(target).find("NrOfRXPDO=0\r\n") != std::string::npos);
    }

    void cancelWritesNothing() {
        Copy_Fixture_Tables();
        const size_t before = Entries_In(Conf());
        Step_7(std::nullopt);
        QCOMPARE(Entries_In(Conf()), before);
        QVERIFY(boxes_.shown.empty());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void failureIsShownInAnErrorBoxAndWritesNothing() {
        Write_Text(Conf() / "PDO_CANopen.xml",
                   "<PDO_CANopen><Receive_PDO><row COB-ID=\"0x181\" Dimension=\"12\"/>"
                   "</Receive_PDO><Transmit_PDO/></PDO_CANopen>");
        // Counted after the faulty table is written, so that table is part of both counts.
        const size_t before = Entries_In(Conf());
        Step_7(QString("device"));
        // QCOMPARE leaves the test on a mismatch, so the first element is not read from an empty
        // list.
        QCOMPARE(boxes_.shown.size(), size_t(1));
        QCOMPARE(boxes_.shown[0].kind, RecordingMessageBoxes::Kind::Error);
        QCOMPARE(boxes_.Last(), std::string("PDO_CANopen.xml, Receive_PDO row 1: Dimension \"12\" "
                                            "is not a number from 1 to 8"));
        QCOMPARE(Entries_In(Conf()), before);
    }

    // Rows that the images take but no EDS file describes: step 7 says which
    // object and rows, and writes nothing.
    void refusesRowsNoEdsDescribesNamingThem() {
        // Index 0x2000 has sub-index 1 in the read list and sub-index 0 in the write list, so the
        // clash shows only when both lists are taken together. Rows are numbered from 1 within
        // each list, which is why the message names row 1 twice.
        Write_Text(Conf() / "SDO_Server_CANopen.xml",
                   "<SDO_Server_CANopen><SDO_Read><row Index=\"0x2000\" SubIndex=\"1\" "
                   "NByte=\"2\"/></SDO_Read><SDO_Write><row Index=\"0x2000\" SubIndex=\"0\" "
                   "NByte=\"1\"/><row Index=\"0x2100\" SubIndex=\"255\" NByte=\"1\"/>"
                   "</SDO_Write></SDO_Server_CANopen>");
        const size_t before = Entries_In(Conf());
        Step_7(QString("device"));
        QCOMPARE(boxes_.shown.size(), size_t(1));
        QCOMPARE(boxes_.shown[0].kind, RecordingMessageBoxes::Kind::Error);
        QCOMPARE(boxes_.Last(),
                 std::string("SDO_Server_CANopen.xml: SDO server index 0x2000 has a row for "
                             "sub-index 0 and rows for other sub-indices, which no EDS file can "
                             "describe (in an object with sub-indices, sub-index 0 holds the "
                             "highest one): SDO server, SDO in Read, row 1; SDO server, SDO in "
                             "Write, row 1"));
        QCOMPARE(Entries_In(Conf()), before);
    }
};

QTEST_MAIN(EdsStepTest)
#include "EdsStep_test.moc"
