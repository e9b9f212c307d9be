// Ethernet_Update: the job file it accepts, the real program against
// lumarsel-devsim and against a device that misbehaves on purpose, and its
// window. Everything talks to 127.0.0.1 only.

#include "common/Errors.h"
#include "common/ExternalPrograms.h"
#include "common/Xml.h"
#include "devsim/Device.h"
#include "support/DeviceSimulator.h"
#include "support/Files.h"
#include "support/LoopbackDevice.h"
#include "support/TempDir.h"
#include "update/JobFile.h"
#include "update_protocol/Packet.h"
#include "updater/Job.h"
#include "updater/Program.h"
#include "updater/Transfer.h"
#include "updater/UpdaterWindow.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <atomic>

using namespace lumarsel;
using namespace lumarsel::test;
using namespace lumarsel::updater;
namespace up = lumarsel::update_protocol;

namespace {

// Fills `size` bytes from position and seed, so that a block stored at the wrong place or taken
// from another file shows up in a comparison. Seed 2 starts 14, 45, 76. The term n / 251 breaks
// the period of 256 that n * 31 alone would have: byte 256 is 15, not 14 again.
std::string Pattern(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t n = 0; n < size; ++n)
        bytes[n] = char((n * 31 + size_t(seed) * 7 + n / 251) & 0xFF);
    return bytes;
}

// What one run of the real program left behind. Exit_Code is -1, with the reason in Err, when
// Run_Updater() could not wait for a regular end; the tests expect 0, 1 or 2, so -1 fails them.
struct Run_Result {
    int Exit_Code;
    std::string Out, Err;
};

// Keeps the log lines of a job run inside the test process, so that a test can search them after
// Run_Job() has thrown. Progress is ignored.
class Console : public Transfer_Events {
public:
    void Log(const std::string& line) override { lines.push_back(line); }
    void Progress(size_t, uint64_t, uint64_t, double) override {}
    std::vector<std::string> lines;
};

} // namespace

class UpdaterTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> dir_;

    // Valid only between init() and cleanup(); outside them dir_ is null.
    fs::path Folder() const { return dir_->path(); }
    fs::path Memory() const { return Folder() / "memory"; }

    // The job the configurator writes for `type`, sent to `port` and
    // `port_sec` on 127.0.0.1 (the configurator's are 2008 and 2007).
    pugi::xml_document Configurator_Job(Update_Type type, uint16_t port, uint16_t port_sec) {
        const Update_Job job{
            "127.0.0.1",           type, true, Folder() / "Sim40718.sim", Folder() / "bank1.bin",
            Folder() / "bank2.bin"};
        pugi::xml_document doc = Job_Document(job);
        pugi::xml_node root = doc.child("Ethernet_Update");
        // The ports stand both at the top of the job and in each operation, so both places are
        // rewritten. Changing only one would leave part of the job aimed at 2008 and 2007, where
        // the test's device does not listen.
        root.child("Boot_Port").text().set(port);
        root.child("Boot_Port_Sec").text().set(port_sec);
        for (pugi::xml_node op : root.child("Operations").children("Operation")) {
            op.child("Ope_Port").text().set(port);
            op.child("Ope_Port_Sec").text().set(port_sec);
        }
        return doc;
    }
    void Save_Job(const pugi::xml_document& doc) {
        Save_Xml(doc, Folder() / "Ethernet_Update.xml", true);
    }

    // The real updater, run from the folder of its job file.
    Run_Result Run_Updater(const QStringList& arguments = {"--quiet"}) {
        // Neither a path nor a working directory is passed on: init() has copied the program into
        // the folder, so the job lies beside it.
        QProcess process;
        process.start(
            QString::fromStdU16String((Folder() / Executable_Name("Ethernet_Update")).u16string()),
            arguments);
        // waitForFinished() also returns false when the program could not be started, so that case
        // comes back as -1 too. After kill() a second wait lets the process end before the
        // QProcess is destroyed.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished(5000);
            return {-1, "", "did not end within a minute"};
        }
        return {process.exitCode(), process.readAllStandardOutput().toStdString(),
                process.readAllStandardError().toStdString()};
    }

    // Counts the entries of the memory folder. The folder must exist, as the iterator throws
    // otherwise; init() creates it even for tests in which nothing is written.
    size_t Memory_Files() const {
        return size_t(std::distance(fs::directory_iterator(Memory()), fs::directory_iterator()));
    }

private slots:
    void init() {
        dir_ = std::make_unique<TempDir>();
        fs::create_directories(Memory());
        Write_Text(Folder() / "Sim40718.sim", Pattern(9000, 1));
        Write_Text(Folder() / "bank1.bin", Pattern(2048, 2));
        Write_Text(Folder() / "bank2.bin", Pattern(57510, 3));
        // The updater and its window, as they stand together.
        for (const char* program : {"Ethernet_Update", Window_Program})
            fs::copy_file(fs::path(LUMARSEL_UPDATER).parent_path() / Executable_Name(program),
                          Folder() / Executable_Name(program));
    }
    void cleanup() { dir_.reset(); }

    // Ties the configurator's writer to the updater's reader: the document made by Job_Document()
    // is saved unaltered in content and read back. It fails when either side changes an element's
    // name, a number's form or the order of the operations.
    void readsTheConfiguratorsJob() {
        Save_Job(Configurator_Job(Update_Type::Firmware_And_Configuration, 2008, 2007));
        const Job job = Read_Job(Folder() / "Ethernet_Update.xml");
        QCOMPARE(job.Address_Text, std::string("127.0.0.1"));
        QCOMPARE(job.Protection, uint16_t(0x718));
        QCOMPARE(job.Protection_Address, uint32_t(0x7800));
        // A failed QCOMPARE leaves the test function, so the indexes 0 to 2 below stay in range.
        QCOMPARE(job.Operations.size(), size_t(3));
        const Job_Operation& firmware = job.Operations[0];
        QCOMPARE(firmware.Start, uint32_t(0x8000));
        QCOMPARE(firmware.Port, uint16_t(2008));
        QCOMPARE(firmware.Port_Sec, uint16_t(2007));
        QVERIFY(firmware.Write_CSS && firmware.Read_Back && !firmware.Go_To_App_After);
        QCOMPARE(firmware.CSS_Address, uint32_t(0x7A00));
        QCOMPARE(firmware.CSS_Command, uint8_t(2));
        QVERIFY(!firmware.Write_WID && !firmware.Erase);
        QCOMPARE(job.Operations[1].Start, uint32_t(0x7000));
        QVERIFY(!job.Operations[1].Write_CSS);
        QCOMPARE(job.Operations[2].Start, uint32_t(0x80000));
        // The jump to the application belongs to the last operation; the first is checked above
        // not to ask for it, as the later ones still have to be sent.
        QVERIFY(job.Operations[2].Go_To_App_After);
    }

    // Each row names one element, the text that replaces its content, and a part of the expected
    // message. An empty text leaves the element in place but without children, which is how the
    // lists of protections and operations become empty.
    void refusesABadJob_data() {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("IPv6") << "IP_Address_Dev"
                              << "::1"
                              << "is not an IPv4 address";
        QTest::newRow("name") << "IP_Address_Dev"
                              << "localhost"
                              << "is not an IPv4 address";
        QTest::newRow("octet") << "IP_Address_Dev"
                               << "127.0.0.256"
                               << "is not an IPv4 address";
        QTest::newRow("three parts") << "IP_Address_Dev"
                                     << "127.0.1"
                                     << "is not an IPv4 address";
        QTest::newRow("port") << "Boot_Port"
                              << "70000"
                              << "not a number from 1 to 65535";
        QTest::newRow("protection") << "Protections"
                                    << ""
                                    << "has no Protection";
        QTest::newRow("no operation") << "Operations"
                                      << ""
                                      << "names no operation";
        QTest::newRow("other device") << "Ope_IP_Address"
                                      << "127.0.0.2"
                                      << "names the address 127.0.0.2";
        // The first value is a valid byte; the second, 0x100 = 256, is one more than a byte can
        // hold.
        QTest::newRow("data bytes") << "Ope_WID_Data"
                                    << "0x00, 0x100"
                                    << "is not a list of bytes";
    }
    void refusesABadJob() {
        QFETCH(QString, element);
        QFETCH(QString, text);
        QFETCH(QString, reason);
        pugi::xml_document doc = Configurator_Job(Update_Type::Firmware, 2008, 2007);
        pugi::xml_node root = doc.child("Ethernet_Update");
        // Looks for the element at the top of the job first and then in the first operation, so
        // that a row need not say where its element belongs.
        pugi::xml_node node = root.child(element.toUtf8().constData());
        if (!node)
            node = root.child("Operations").child("Operation").child(element.toUtf8().constData());
        // Turns the write of internal data on as well, so that the bad list belongs to an
        // operation that asks for it.
        if (element == "Ope_WID_Data")
            root.child("Operations")
                .child("Operation")
                .child("Ope_Write_Internal_Data")
                .text()
                .set("1");
        // pugixml silently ignores changes to a null node, so a misspelt name in a row would
        // otherwise leave the job good and hide the real cause.
        QVERIFY(node);
        // Removes the children as well as plain text: Protections and Operations hold elements,
        // and setting a text alone would leave those there.
        while (node.first_child())
            node.remove_child(node.first_child());
        if (!text.isEmpty()) node.text().set(text.toUtf8().constData());
        Save_Job(doc);
        try {
            Read_Job(Folder() / "Ethernet_Update.xml");
            QFAIL("the job was accepted");
        } catch (const Error& e) {
            // Looks for a part of the message only, so the wording around the reason may change.
            QVERIFY2(std::string(e.what()).find(reason.toStdString()) != std::string::npos,
                     e.what());
        }
    }

    // The real program: a clear failure and a non-zero exit status for
    // every bad case, nothing reported as done, nothing written.
    void failsClearly_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("silent device") << "silent"
                                       << "IDENTIFY to 127.0.0.1:";
        QTest::newRow("wrong protection code") << "protection"
                                               << "the device refused the protection code";
        QTest::newRow("missing image") << "image"
                                       << "bank2.bin";
        QTest::newRow("missing firmware") << "firmware"
                                          << "Sim40718.sim";
        QTest::newRow("job not well-formed") << "malformed"
                                             << "Ethernet_Update.xml";
        QTest::newRow("no job file") << "no job"
                                     << "There is no job file";
        QTest::newRow("IPv6 address") << "ipv6"
                                      << "is not an IPv4 address";
        QTest::newRow("outside the memory") << "range"
                                            << "the address is outside the device's memory";
    }
    void failsClearly() {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        const std::string f = fault.toStdString();
        std::unique_ptr<DeviceSimulator> device = std::make_unique<DeviceSimulator>(
            LUMARSEL_DEVSIM,
            std::vector<std::string>{"--memory-out", Memory().string(), "--protection",
                                     f == "protection" ? "0x719" : "0x718"});
        pugi::xml_document doc = Configurator_Job(Update_Type::Firmware_And_Configuration,
                                                  device->Port(), device->Port_Sec());
        pugi::xml_node root = doc.child("Ethernet_Update");
        if (f == "silent") device->Stop(); // nothing listens on its ports any more
        if (f == "image") fs::remove(Folder() / "bank2.bin");
        if (f == "firmware") fs::remove(Folder() / "Sim40718.sim");
        if (f == "ipv6") root.child("IP_Address_Dev").text().set("::1");
        if (f == "range")
            root.child("Operations").last_child().child("Ope_Start_Address").text().set("0xFFFF00");
        Save_Job(doc);
        if (f == "malformed")
            Write_Text(Folder() / "Ethernet_Update.xml", "<Ethernet_Update><Version>");
        if (f == "no job") fs::remove(Folder() / "Ethernet_Update.xml");

        const Run_Result result = Run_Updater();
        device.reset();
        QCOMPARE(result.Exit_Code, 1);
        QVERIFY2(result.Err.find(reason.toStdString()) != std::string::npos, result.Err.c_str());
        QVERIFY2(result.Out.find("Update done") == std::string::npos, result.Out.c_str());
        QVERIFY2(result.Out.find("Done:") == std::string::npos || f == "range", result.Out.c_str());
        // The reason is left beside the job for the configurator: the last
        // line the updater wrote.
        std::string left = Read_Text(Folder() / "Ethernet_Update.result");
        QVERIFY2(left.find(reason.toStdString()) != std::string::npos, left.c_str());
        QVERIFY(!left.empty() && left.back() == '\n');
        left.pop_back(); // stderr ends its lines with CR LF on Windows
        QVERIFY2(result.Err.find(left) != std::string::npos, left.c_str());
        // A fault found before the transfer leaves the device untouched.
        if (f != "range") QCOMPARE(Memory_Files(), size_t(0));
    }

    // Faults in a file or a range of the job, found before anything is sent
    // (here in the last operation): the device receives nothing, and the
    // updater fails naming the operation and the reason.
    void refusesBeforeSending_data() {
        // In the second row 0xFFFFFC00 leaves 1024 addresses up to 0xFFFFFFFF, far fewer than
        // 57510 bytes need. In the third, 0xFFFFFFFC leaves four addresses for five bytes, so a
        // single byte too many is enough to be refused.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("file past the limit") << "long"
                                             << "bank2.bin: the file is longer than 16777216 bytes";
        QTest::newRow("file past the last address")
            << "wrap"
            << "bank2.bin (57510 bytes from 0xFFFFFC00) runs past the last address 0xFFFFFFFF";
        QTest::newRow("internal data past the last address")
            << "internal data"
            << "the internal data (5 bytes from 0xFFFFFFFC) runs past the last address";
    }
    // Uses the device in this process because it counts what arrives. The first two operations are
    // good, so a count of 0 shows that the updater checks the whole job before it sends the first
    // request.
    void refusesBeforeSending() {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        Loopback_Device device;
        pugi::xml_document doc = Configurator_Job(Update_Type::Firmware_And_Configuration,
                                                  device.Port(), device.Port_Sec());
        pugi::xml_node last = doc.child("Ethernet_Update").child("Operations").last_child();
        // The surplus of 4096 bytes puts the file past the limit, which itself follows
        // Max_File_Size; the row's message spells that limit out as 16777216.
        if (fault == "long")
            Write_Text(Folder() / "bank2.bin", std::string(Max_File_Size + 4096, 'x'));
        if (fault == "wrap") last.child("Ope_Start_Address").text().set("0xFFFFFC00");
        if (fault == "internal data") {
            last.child("Ope_Write_Internal_Data").text().set("1");
            last.child("Ope_WID_Address").text().set("0xFFFFFFFC");
        }
        Save_Job(doc);
        const Run_Result result = Run_Updater();
        QCOMPARE(result.Exit_Code, 1);
        QVERIFY2(result.Err.find("failed in operation 3 of 3") != std::string::npos &&
                     result.Err.find(reason.toStdString()) != std::string::npos,
                 result.Err.c_str());
        QCOMPARE(device.Received(), 0);
    }

    // A name with escape sequences, a line break, a C1 control and a byte
    // that is not UTF-8: printed as visible escapes, never raw. (A Windows
    // command line cannot hand such a name to the simulated device.)
    void showsTheDevicesNameEscaped() {
#ifdef _WIN32
        QSKIP("a byte that is not UTF-8 cannot cross a Windows command line");
#endif
        // The literal is split before "1m" because a hexadecimal escape takes in as many hex
        // digits as follow: \x9b1 would be read as one escape. Joined, the parts give the bytes C2
        // 9B, which are U+009B in UTF-8, followed by the text 1m.
        const std::string name =
            "Conv\x1b[2J\x1b]0;x\x07\r\nUpdate done: \xc3\xa9t\xc3\xa9 \xff\xc2\x9b"
            "1m";
        DeviceSimulator device(LUMARSEL_DEVSIM, {"--name", name});
        Save_Job(Configurator_Job(Update_Type::Configuration, device.Port(), device.Port_Sec()));
        const Run_Result result = Run_Updater();
        QCOMPARE(result.Exit_Code, 0);
        QVERIFY2(
            result.Out.find("Found Conv\\x1b[2J\\x1b]0;x\\x07\\r\\nUpdate done: \xc3\xa9t\xc3\xa9 "
                            "\\xff\\u009b1m at 127.0.0.1\n") != std::string::npos,
            result.Out.c_str());
        // The cast is needed where char is signed: the byte C3 of an accented letter would
        // otherwise compare as negative and fail.
        for (const char c : result.Out)
            QVERIFY2(c == '\n' || (uint8_t(c) >= 0x20 && c != 0x7F), result.Out.c_str());
        // The loop above lets these through, since FF, C2 and 9B all lie above 0x20, so they are
        // looked for separately.
        QVERIFY(result.Out.find("\xff") == std::string::npos &&
                result.Out.find("\xc2\x9b") == std::string::npos);
    }

    void succeedsDespiteLossAndCorruption() {
        DeviceSimulator device(LUMARSEL_DEVSIM, {"--memory-out", Memory().string(), "--loss", "10",
                                                 "--corrupt", "1", "--seed", "5"});
        Save_Job(Configurator_Job(Update_Type::Firmware_And_Configuration, device.Port(),
                                  device.Port_Sec()));
        const Run_Result result = Run_Updater();
        device.Stop(); // its memory written out whole
        QCOMPARE(result.Exit_Code, 0);
        QVERIFY2(result.Out.find("Update done: every operation succeeded.") != std::string::npos,
                 result.Out.c_str());
        QCOMPARE(Read_Text(Memory() / "8000.bin"), Read_Text(Folder() / "Sim40718.sim"));
        QCOMPARE(Read_Text(Memory() / "7000.bin"), Read_Text(Folder() / "bank1.bin"));
        QCOMPARE(Read_Text(Memory() / "80000.bin"), Read_Text(Folder() / "bank2.bin"));
        QCOMPARE(Read_Text(Memory() / "7A00.bin"), std::string("\x02"));
        QCOMPARE(Read_Text(Folder() / "Ethernet_Update.result"),
                 std::string("Update done: every operation succeeded.\n"));
    }

    // With its window, as the configurator runs it: the job named by --job,
    // its result beside it once the window has closed itself.
    void theWindowLeavesItsResultBesideTheJob() {
        DeviceSimulator device(LUMARSEL_DEVSIM, {"--memory-out", Memory().string()});
        const fs::path job = Folder() / "elsewhere" / "job.xml";
        fs::create_directories(job.parent_path());
        Save_Xml(Configurator_Job(Update_Type::Configuration, device.Port(), device.Port_Sec()),
                 job, true);
        const Run_Result result = Run_Updater({"--job", QString::fromStdString(job.string())});
        QCOMPARE(result.Exit_Code, 0);
        QCOMPARE(Read_Text(job.parent_path() / "job.result"),
                 std::string("Update done: every operation succeeded.\n"));
        QVERIFY(!fs::exists(Folder() / "Ethernet_Update.result"));
    }

    // An unknown argument gives status 2, apart from the 1 of a failed job. No job file is saved
    // here, which by itself would give 1, so the arguments must be judged first.
    void refusesArguments() {
        QCOMPARE(Run_Updater({"--verbose"}).Exit_Code, 2);
    }

    // Without --quiet the updater hands its command line to the window
    // program beside it; a missing one is a failure the configurator can
    // name, like every other.
    void failsClearlyWithoutItsWindowProgram() {
        fs::remove(Folder() / Executable_Name(Window_Program));
        Save_Job(Configurator_Job(Update_Type::Configuration, 2008, 2007));
        const Run_Result result = Run_Updater({});
        QCOMPARE(result.Exit_Code, 1);
        QVERIFY2(result.Err.find("Ethernet_Update_Window") != std::string::npos,
                 result.Err.c_str());
        const std::string left = Read_Text(Folder() / "Ethernet_Update.result");
        QVERIFY2(left.find("cannot start") != std::string::npos &&
                     left.find("Ethernet_Update_Window") != std::string::npos,
                 left.c_str());
    }

    // A quiet update loads no Qt at all: no window library, no D-Bus, as the
    // dynamic loader reports every library it loads, at start or later.
    void aQuietUpdateLoadsNoWindowLibrary() {
#ifndef __linux__
        QSKIP("the loader's report of the libraries it loads is Linux's");
#else
        DeviceSimulator device(LUMARSEL_DEVSIM, {});
        Save_Job(Configurator_Job(Update_Type::Configuration, device.Port(), device.Port_Sec()));
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LD_DEBUG", "libs");
        process.setProcessEnvironment(environment);
        process.start(QString::fromStdString((Folder() / "Ethernet_Update").string()), {"--quiet"});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        const QString loader = process.readAllStandardError();
        QVERIFY2(loader.contains("calling init: ") && loader.contains("libpugixml"),
                 "the loader reported nothing");
        for (const char* library : {"libQt6", "libdbus", "libX11", "libEGL"})
            QVERIFY2(!loader.contains(library), library);
#endif
    }

    // A device that holds other bytes than it was sent, reads back other
    // bytes than it holds, or loses one block for good: the job fails there,
    // naming the block, and reports nothing after it.
    void failsOnAMismatchedOrLostBlock_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read back differs") << 0 << "READ at 0x07400: the block read back differs";
        QTest::newRow("block lost") << 1 << "WRITE at 0x07400 to 127.0.0.1:";
        QTest::newRow("read reply differs") << 2 << "READ at 0x07000: the block read back differs";
    }
    void failsOnAMismatchedOrLostBlock() {
        QFETCH(int, fault);
        QFETCH(QString, reason);
        Loopback_Device device([fault](up::Packet& packet) {
            const bool reply = packet.Command & up::Reply_Bit;
            const bool write = (packet.Command & ~up::Reply_Bit) == uint8_t(up::Command::Write);
            up::Reader in(packet.Payload);
            const bool at_block = in.U32() == 0x7400u;
            if (fault == 0 && write && !reply && at_block)
                packet.Payload[10] = char(packet.Payload[10] ^ 1);
            if (fault == 2 && packet.Command == (uint8_t(up::Command::Read) | up::Reply_Bit))
                packet.Payload[8] = char(packet.Payload[8] ^ 1);
            return !(fault == 1 && write && reply && at_block);
        });
        Save_Job(Configurator_Job(Update_Type::Configuration, device.Port(), device.Port_Sec()));
        Console console;
        std::atomic<bool> cancel{false};
        Transfer_Limits limits;
        limits.Silence = std::chrono::seconds(1); // for the lost block
        try {
            Run_Job(Read_Job(Folder() / "Ethernet_Update.xml"), console, cancel, limits);
            QFAIL("the job succeeded");
        } catch (const Error& e) {
            const std::string text = e.what();
            QVERIFY2(text.find("operation 1 of 2 (bank1.bin to 0x07000)") != std::string::npos &&
                         text.find(reason.toStdString()) != std::string::npos,
                     e.what());
        }
        for (const std::string& line : console.lines)
            QVERIFY2(line.find("Done") == std::string::npos, line.c_str());
    }

    // Drives the window through a whole job against the simulator. QTRY_VERIFY_WITH_TIMEOUT keeps
    // the event loop running while it waits, without which the window could not show progress or
    // close.
    void windowShowsProgressAndClosesAfterSuccess() {
        DeviceSimulator device(LUMARSEL_DEVSIM, {"--memory-out", Memory().string()});
        Save_Job(Configurator_Job(Update_Type::Firmware_And_Configuration, device.Port(),
                                  device.Port_Sec()));
        UpdaterWindow window(Read_Job(Folder() / "Ethernet_Update.xml"), "");
        window.show();
        QCOMPARE(window.L_Address->text(), QString("Device 127.0.0.1"));
        QCOMPARE(window.Bars.size(), size_t(3));
        window.Start();
        QTRY_VERIFY_WITH_TIMEOUT(!window.L_Result->text().isEmpty(), 30000);
        QCOMPARE(window.L_Result->text(), QString("Update done: every operation succeeded."));
        QVERIFY(window.Succeeded());
        // A full bar stands at 1000 whatever the size of its file.
        for (QProgressBar* bar : window.Bars)
            QCOMPARE(bar->value(), 1000);
        QVERIFY(window.L_Rate->text().endsWith(" kB/s") && window.L_Rate->text() != "0.0 kB/s");
        QVERIFY(window.M_Log->toPlainText().contains(
            "Read back: the device holds every byte of the file"));
        // The window closes by itself after Close_Delay_Ms; the further 5 s allow for a slow
        // machine.
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), UpdaterWindow::Close_Delay_Ms + 5000);
    }

    void windowStaysOpenWithTheFailure() {
        DeviceSimulator device(LUMARSEL_DEVSIM, {"--protection", "0x123"});
        Save_Job(Configurator_Job(Update_Type::Configuration, device.Port(), device.Port_Sec()));
        UpdaterWindow window(Read_Job(Folder() / "Ethernet_Update.xml"), "");
        window.show();
        window.Start();
        QTRY_VERIFY_WITH_TIMEOUT(!window.L_Result->text().isEmpty(), 30000);
        QVERIFY(!window.Succeeded());
        QVERIFY(window.L_Result->text().contains("refused the protection code"));
        QVERIFY(window.L_Result->text().contains("127.0.0.1"));
        QCOMPARE(window.Result(), window.L_Result->text());
        QTest::qWait(UpdaterWindow::Close_Delay_Ms + 300);
        QVERIFY(window.isVisible());
        QCOMPARE(window.Bars[0]->value(), 0);
        QTest::mouseClick(window.Btn_Close, Qt::LeftButton);
        QVERIFY(!window.isVisible());

        // A job file that cannot be read shows its reason without sending.
        UpdaterWindow unread(std::nullopt, "the job file has no Protection");
        unread.show();
        unread.Start();
        QCOMPARE(unread.L_Result->text(), QString("the job file has no Protection"));
        QVERIFY(!unread.Succeeded());
    }
};

// With the widgets module in use this main() creates a QApplication, which the window tests need.
// The .moc file has to be included below because a class with Q_OBJECT is defined in this source
// file.
QTEST_MAIN(UpdaterTest)
#include "Updater_test.moc"
