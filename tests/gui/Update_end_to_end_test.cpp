// Step 8 to the device and back: the main window compiles the images, the
// update dialog checks 127.0.0.1 and starts the real Ethernet_Update, which
// writes into lumarsel-devsim on the job file's ports.

#include "common/Errors.h"
#include "gui/GuiTestSupport.h"
#include "main_window/ULumarseleFirmWare.h"
#include "support/DeviceSimulator.h"
#include "support/Files.h"
#include "update/EchoClient.h"
#include "update/UBoot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

using namespace lumarsel;
using namespace lumarsel::test;
namespace fs = std::filesystem;

namespace {

// Sends one echo to the local machine. Creating the client is inside the try as well, so a system
// that refuses the socket gives false and the test is skipped, not failed.
bool Loopback_Echo_Allowed() {
    try {
        Platform_Echo_Client client;
        return client.Echo({127, 0, 0, 1}, "probe", Echo_Timeout) > 0;
    } catch (const Error&) {
        return false;
    }
}

// Makes 5000 bytes whose pattern shifts by one every 256 bytes: byte 0 is 0, byte 256 is (1792 +
// 1) & 0xFF = 1. Blocks swapped or written twice therefore show up in the comparison, and the
// length, 19 full blocks and 136 bytes, also tests a partial last block.
std::string Firmware_Bytes() {
    std::string bytes;
    for (int n = 0; n < 5000; ++n)
        bytes.push_back(char((n * 7 + n / 256) & 0xFF));
    return bytes;
}

} // namespace

class UpdateEndToEndTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> dir_;
    RecordingMessageBoxes boxes_;
    // Declared last, so it is destroyed before the message boxes and the folder it was constructed
    // with.
    std::unique_ptr<TFLumarseleFirmWare> w_;

    fs::path Exe() const { return dir_->path(); }
    fs::path Plant() const { return Exe() / "PROJECTS" / "Plant"; }

    // Step 8 with the address 127.0.0.1, the update type `type` and Read
    // Back; returns once the updater has ended.
    void Update_Through_Step_8(int type) {
        bool opened = false;
        With_Modal([&] { QTest::mouseClick(w_->Btn_CreateBin, Qt::LeftButton); },
                   [&](QDialog* dialog) {
                       // Another dialog leaves the flag false and its fields untouched, and the
                       // check after the modal run then fails.
                       opened = dialog == w_->FBoot();
                       if (!opened) return;
                       TFBoot& boot = *w_->FBoot();
                       const char* parts[] = {"127", "0", "0", "1"};
                       for (int n = 0; n < 4; ++n) {
                           // Selecting first makes the typed digits replace what the field holds
                           // instead of adding to it.
                           boot.E_IP[n]->selectAll();
                           QTest::keyClicks(boot.E_IP[n], parts[n]);
                       }
                       boot.CB_Update_Options->setCurrentIndex(type);
                       boot.CB_Update_Option_Read_Back->setChecked(true);
                       QTest::mouseClick(boot.Btn_Update, Qt::LeftButton);
                       // Closes the dialog after the update, so that the click on Step 8 can
                       // return.
                       QTest::mouseClick(boot.Btn_Cancel, Qt::LeftButton);
                   });
        QCoreApplication::processEvents();
        QVERIFY(opened);
    }

private slots:
    void init() {
        dir_ = std::make_unique<TempDir>();
        boxes_ = RecordingMessageBoxes();
        fs::create_directories(Plant() / "bin");
        fs::create_directories(Exe() / "MASTER");
        Write_Text(Exe() / "MASTER" / "Sim40718.sim", Firmware_Bytes());
        Write_Text(
            Exe() / "Lumarsel.xml",
            "<Conf_Settings><lastproj><projectname>Plant</projectname></lastproj></Conf_Settings>");
        // The real updater and its window, in the configurator's folder where
        // it is looked for.
        for (const char* program : {"Ethernet_Update", "Ethernet_Update_Window"})
            fs::copy_file(fs::path(LUMARSEL_UPDATER).parent_path() / Executable_Name(program),
                          Exe() / Executable_Name(program));
        w_ = std::make_unique<TFLumarseleFirmWare>(Exe(), boxes_);
        w_->show();
    }
    void cleanup() {
        w_.reset();
        dir_.reset();
    }

    // Gives six rows: the three update types, each over a clean line and over one that loses and
    // corrupts packets. The percentages stay strings because they are passed on as program
    // arguments.
    void imagesArriveByteForByte_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("loss");
        QTest::addColumn<QString>("corrupt");
        const std::pair<const char*, int> types[] = {
            {"firmware + configuration", 0}, {"firmware", 1}, {"configuration", 2}};
        for (const auto& [name, type] : types) {
            QTest::newRow((std::string(name) + ", clean").c_str()) << type << "0"
                                                                   << "0";
            QTest::newRow((std::string(name) + ", 10 % lost, 1 % corrupted").c_str())
                << type << "10"
                << "1";
        }
    }
    void imagesArriveByteForByte() {
        QFETCH(int, type);
        QFETCH(QString, loss);
        QFETCH(QString, corrupt);
        if (!Loopback_Echo_Allowed()) QSKIP("this system allows no ICMP socket");
        const fs::path memory = Exe() / "memory";
        fs::create_directories(memory);
        {
            // The inner block ends the simulator's lifetime before its memory files are read. The
            // seed depends only on the type, 11 to 13, so a row gets the same one on every run.
            DeviceSimulator device(LUMARSEL_DEVSIM,
                                   {"--memory-out", memory.string(), "--loss", loss.toStdString(),
                                    "--corrupt", corrupt.toStdString(), "--seed",
                                    std::to_string(type + 11)},
                                   2008, 2007);
            Update_Through_Step_8(type);
        }
        // Comparing the whole list also fails on any additional message, not just on a missing
        // success.
        QCOMPARE(boxes_.Texts(),
                 std::vector<std::string>{
                     "Update done: the updater reports that every operation succeeded."});
        // Type 0 sends both parts, 1 only the firmware and 2 only the configuration.
        const bool firmware = type != 2, configuration = type != 1;
        const std::pair<const char*, std::string> expected[] = {
            {"8000.bin", firmware ? Firmware_Bytes() : ""},
            {"7A00.bin", firmware ? "\x02" : ""}, // the code start sign after the firmware
            {"7000.bin", configuration ? Read_Text(Plant() / "bin" / "bank1.bin") : ""},
            {"80000.bin", configuration ? Read_Text(Plant() / "bin" / "bank2.bin") : ""},
        };
        size_t files = 0;
        for (const auto& [name, bytes] : expected) {
            QVERIFY2(Read_Text(memory / name) == bytes, name);
            // Counts just the images this type sends: four for type 0, two for type 1 or 2.
            files += !bytes.empty();
        }
        // The directory must hold exactly that many entries, so a write to an address outside the
        // expected list is caught too.
        QCOMPARE(size_t(std::distance(fs::directory_iterator(memory), fs::directory_iterator())),
                 files);
        // Checks the compiled image itself, since the comparison above would also pass if source
        // and copy were both cut short.
        QCOMPARE(Read_Text(Plant() / "bin" / "bank1.bin").size(), size_t(2048));
    }
};

QTEST_MAIN(UpdateEndToEndTest)
#include "Update_end_to_end_test.moc"
