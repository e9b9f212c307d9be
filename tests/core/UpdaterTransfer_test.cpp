// The updater without its window: the job file the configurator writes read
// back as it was meant, and the transfer against the simulated device on
// 127.0.0.1 through heavy loss and a device that stops answering for a while.

#include "common/Errors.h"
#include "common/Xml.h"
#include "support/DeviceSimulator.h"
#include "support/Files.h"
#include "support/LoopbackDevice.h"
#include "support/TempDir.h"
#include "update/JobFile.h"
#include "updater/Job.h"
#include "updater/Transfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>

namespace lumarsel {
namespace {

namespace fs = std::filesystem;
namespace up = update_protocol;
using namespace std::chrono_literals;
using test::DeviceSimulator;
using test::Loopback_Device;
using test::Read_Text;
using test::TempDir;
using test::Write_Text;
using updater::Job;
using updater::Job_Operation;

class Silent_Events : public updater::Transfer_Events {
public:
    void Log(const std::string&) override {}
    void Progress(size_t, uint64_t, uint64_t, double) override {}
};

std::string Pattern(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t n = 0; n < size; ++n)
        bytes[n] = char((n * 31 + size_t(seed) * 7 + n / 251) & 0xFF);
    return bytes;
}

// Every element the configurator writes reaches the updater with the meaning
// it was written for: the writer and the reader take both from one schema.
TEST(Job_Schema, TheConfiguratorsJobReadsBackAsWritten) {
    struct Case {
        Update_Type type;
        bool read_back;
        std::vector<uint32_t> starts;
    };
    const Case cases[] = {
        {Update_Type::Firmware_And_Configuration, true, {0x8000, 0x7000, 0x80000}},
        {Update_Type::Firmware, false, {0x8000}},
        {Update_Type::Configuration, true, {0x7000, 0x80000}},
    };
    for (const Case& c : cases) {
        TempDir exe;
        const Update_Job written{" 10.0.0.7",       c.type,
                                 c.read_back,       exe / "Sim40718.sim",
                                 exe / "bank1.bin", exe / "bank2.bin"};
        Compile_XML_Parameter_New_Boot(written, exe.path());
        const Job job = updater::Read_Job(Job_File_Path(exe.path()));
        EXPECT_EQ(job.Title, "Kestro - SW40718 Ethernet Update");
        EXPECT_EQ(job.Address_Text, "10.0.0.7");
        EXPECT_EQ(job.Port, 2008);
        EXPECT_EQ(job.Port_Sec, 2007);
        EXPECT_EQ(job.Protection, 0x718);
        EXPECT_EQ(job.Protection_Address, 0x7800u);
        ASSERT_EQ(job.Operations.size(), c.starts.size());
        for (size_t n = 0; n < c.starts.size(); ++n) {
            const Job_Operation& op = job.Operations[n];
            const bool firmware = c.starts[n] == 0x8000;
            const fs::path file = firmware                ? written.Firmware
                                  : c.starts[n] == 0x7000 ? written.Bank1
                                                          : written.Bank2;
            EXPECT_EQ(op.File, file);
            EXPECT_EQ(op.Start, c.starts[n]);
            EXPECT_EQ(op.Port, 2008);
            EXPECT_EQ(op.Port_Sec, 2007);
            EXPECT_EQ(op.Read_Back, c.read_back);
            EXPECT_EQ(op.Write_CSS, firmware);
            EXPECT_EQ(op.CSS_Address, firmware ? 0x7A00u : 0u);
            EXPECT_EQ(op.CSS_Command, firmware ? 2 : 0);
            EXPECT_FALSE(op.Write_WID || op.Erase || op.Go_To_Boot_Before || op.Go_To_App_Before);
            EXPECT_EQ(op.Go_To_App_After, n + 1 == c.starts.size());
            EXPECT_EQ(op.Memory_Type, "0");
            EXPECT_EQ(op.Bank_Type, firmware ? "1" : "2");
        }
    }
}

// A read job's operations carry their lengths to the updater; an update's
// job has no Ope_Length element at all, as its element tree is fixed.
TEST(Job_Schema, OnlyAReadJobCarriesLengths) {
    TempDir exe;
    const std::vector<Read_Operation> reads{{exe / "bank1.bin", 0x7000, 2048},
                                            {exe / "bank2.bin", 0x80000, 57510}};
    Save_Xml(Read_Job_Document("127.0.0.1", reads), Job_File_Path(exe.path()), true);
    const Job job = updater::Read_Job(Job_File_Path(exe.path()));
    ASSERT_EQ(job.Operations.size(), 2u);
    for (size_t n = 0; n < reads.size(); ++n) {
        EXPECT_EQ(job.Operations[n].File, reads[n].File);
        EXPECT_EQ(job.Operations[n].Start, reads[n].Start);
        EXPECT_EQ(job.Operations[n].Length, reads[n].Length);
        EXPECT_FALSE(job.Operations[n].Write_CSS || job.Operations[n].Read_Back);
    }
    EXPECT_TRUE(job.Operations.back().Go_To_App_After);

    const Update_Job update{"127.0.0.1",          Update_Type::Configuration, true,
                            exe / "Sim40718.sim", exe / "bank1.bin",          exe / "bank2.bin"};
    const pugi::xml_document doc = Job_Document(update);
    EXPECT_TRUE(doc.select_nodes("//Ope_Length").empty());
    EXPECT_EQ(doc.select_nodes("//Operation/Ope_Read_Back").size(), 2u);
}

// Both images and a firmware file, with Read Back or without, for the device
// on `port` and `port_sec` of 127.0.0.1.
Job Update_Of(const TempDir& dir, uint16_t port, uint16_t port_sec, bool read_back) {
    Job job;
    job.Address = {127, 0, 0, 1};
    job.Address_Text = "127.0.0.1";
    job.Port = port;
    job.Port_Sec = port_sec;
    job.Protection = 0x718;
    job.Protection_Address = 0x7800;
    const std::pair<const char*, uint32_t> files[] = {
        {"Sim40718.sim", 0x8000}, {"bank1.bin", 0x7000}, {"bank2.bin", 0x80000}};
    const size_t sizes[] = {65536, 2048, 57510};
    for (size_t n = 0; n < 3; ++n) {
        Job_Operation op;
        op.File = dir / files[n].first;
        if (!fs::exists(op.File)) Write_Text(op.File, Pattern(sizes[n], int(n)));
        op.Start = files[n].second;
        op.Port = port;
        op.Port_Sec = port_sec;
        op.Read_Back = read_back;
        op.Write_CSS = n == 0;
        op.CSS_Address = 0x7A00;
        op.CSS_Command = 2;
        op.Go_To_App_After = n == 2;
        job.Operations.push_back(op);
    }
    return job;
}

// Every update succeeds through 30 % and 50 % of the datagrams lost each way
// (with Read Back and without), and the device holds every byte of every
// file, and nothing else.
TEST(Updater_Transfer, EveryUpdateArrivesThroughHeavyLoss) {
    struct Case {
        int loss, runs;
    };
    for (const Case c : {Case{30, 20}, Case{50, 4}}) {
        for (int run = 0; run < c.runs; ++run) {
            const int seed = c.loss * 100 + run;
            const bool read_back = run % 2 == 0;
            TempDir dir;
            fs::create_directories(dir / "memory");
            {
                DeviceSimulator device(LUMARSEL_DEVSIM,
                                       {"--memory-out", (dir / "memory").string(), "--loss",
                                        std::to_string(c.loss), "--seed", std::to_string(seed)});
                Silent_Events events;
                std::atomic<bool> cancel{false};
                try {
                    updater::Run_Job(Update_Of(dir, device.Port(), device.Port_Sec(), read_back),
                                     events, cancel);
                } catch (const Error& e) {
                    ADD_FAILURE() << c.loss << " % loss, seed " << seed << ": " << e.what();
                    continue;
                }
            } // the device writes its memory out as it ends
            const std::map<std::string, std::string> expected = {
                {"8000.bin", Read_Text(dir / "Sim40718.sim")},
                {"7000.bin", Read_Text(dir / "bank1.bin")},
                {"80000.bin", Read_Text(dir / "bank2.bin")},
                {"7A00.bin", "\x02"}};
            std::map<std::string, std::string> held;
            for (const fs::directory_entry& entry : fs::directory_iterator(dir / "memory"))
                held[entry.path().filename().string()] = Read_Text(entry.path());
            EXPECT_TRUE(held == expected) << c.loss << " % loss, seed " << seed;
        }
    }
}

// A device that answers nothing for seconds in the middle of the transfer
// (as one erasing its flash might): the updater waits for it, its time-outs
// growing, and goes on when it answers again.
TEST(Updater_Transfer, WaitsForADeviceSilentForSeconds) {
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::optional<Clock::time_point> silent_from;
    int writes = 0;
    Loopback_Device device([&](up::Packet& packet) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (packet.Command == uint8_t(up::Command::Write) && ++writes == 20)
            silent_from = Clock::now();
        return !silent_from || Clock::now() - *silent_from > 2500ms;
    });
    TempDir dir;
    Silent_Events events;
    std::atomic<bool> cancel{false};
    EXPECT_NO_THROW(
        updater::Run_Job(Update_Of(dir, device.Port(), device.Port_Sec(), true), events, cancel));
    const std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(silent_from && Clock::now() - *silent_from > 2500ms);
}

} // namespace
} // namespace lumarsel
