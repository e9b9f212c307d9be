#include "DeviceUpdate.h"

#include "ChildProgram.h"
#include "common/ConfigurationLock.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/Xml.h"
#include "images/History.h"
#include "images/ImageCompiler.h"
#include "images/ImageLayout.h"
#include "images/ImagePair.h"
#include "shell/ExternalPrograms.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <vector>

namespace lumarsel {
namespace {

constexpr const char* Updater_Name = "Ethernet_Update";
constexpr int Msg_Not_Found = 836, Msg_Bad_Address = 837, Msg_Updater_Failed = 839,
              Msg_Updater_Crashed = 840, Msg_Updater_Still_Running = 841,
              Msg_Firmware_Missing = 1771, Msg_Configuration = 817;
// Longer than any line the updater writes; a longer file is not its.
constexpr size_t Result_File_Limit = 64 * 1024;

bool Is_File(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool Sends_Firmware(Update_Type type) {
    return type != Update_Type::Configuration;
}
bool Sends_Images(Update_Type type) {
    return type != Update_Type::Firmware;
}

History_Entry Entry_Of(const Device_Update& update, const Device_Update_Result& result,
                       const std::string& outcome) {
    History_Entry entry;
    entry.Time = History_Time_Now();
    entry.Action = Update_Action(update.Type);
    entry.Bank1 = result.Bank1_Crc;
    entry.Bank2 = result.Bank2_Crc;
    if (!result.Firmware_Crc.empty())
        entry.Firmware = Path_Text(update.Firmware.filename()) + " " + result.Firmware_Crc;
    entry.Device = update.Address;
    entry.Result = outcome;
    return entry;
}

// What goes to the device, copied into the update's folder.
struct Sent_Files {
    std::string Bank1, Bank2, Firmware;
};

// Under the configuration's lock: the images of one compile (compiled first
// when they are missing), and the firmware, copied; the history's line of
// the update's start. The copies are what the updater sends, so that a
// compile meanwhile changes nothing of this update.
Sent_Files Take_Files(const Device_Update& update, const fs::path& folder,
                      const Device_Update_Events& events, Device_Update_Result& result) {
    const Configuration_Lock lock(update.Files.Folder, Lock_Kind::Exclusive);
    Sent_Files sent;
    if (Sends_Images(update.Type)) {
        const fs::path sums = update.Files.Bin_Dir / Image_Sums_Name;
        if (!Is_File(update.Files.Bank1) || !Is_File(update.Files.Bank2) || !Is_File(sums)) {
            if (events.Stage) events.Stage(Update_Stage::Compiling);
            Build_Images(update.Files);
        }
        Check_Image_Pair(update.Files.Bin_Dir);
        sent.Bank1 = Read_File(update.Files.Bank1, Parameter_Block_Size);
        sent.Bank2 = Read_File(update.Files.Bank2, Bank2_Size);
        result.Bank1_Crc = History_Crc(sent.Bank1);
        result.Bank2_Crc = History_Crc(sent.Bank2);
        const std::vector<uint8_t> bank1(sent.Bank1.begin(), sent.Bank1.end());
        result.Node_ID = Field_Value(Bank1_Field_Of(ParGenKey::CANopen_IDDev), bank1);
        Write_File_Whole(folder / "bank1.bin", sent.Bank1);
        Write_File_Whole(folder / "bank2.bin", sent.Bank2);
    }
    if (Sends_Firmware(update.Type)) {
        sent.Firmware = Read_File(update.Firmware, 16 * 1024 * 1024);
        result.Firmware_Crc = History_Crc(sent.Firmware);
        Write_File_Whole(folder / update.Firmware.filename(), sent.Firmware);
    }
    Append_History(update.Files.Folder, Entry_Of(update, result, History_Started));
    return sent;
}

// The fraction of the whole job that a progress line of the updater stands
// for: "progress OPERATION COUNT DONE TOTAL", each operation weighed by its
// bytes.
std::optional<double> Fraction_Of(const std::string& line, const std::vector<uint64_t>& weights) {
    std::istringstream in(line);
    std::string word;
    size_t operation = 0, count = 0;
    uint64_t done = 0, total = 0;
    if (!(in >> word >> operation >> count >> done >> total) || word != "progress") return {};
    if (operation == 0 || operation > weights.size() || total == 0) return {};
    uint64_t before = 0, all = 0;
    for (size_t n = 0; n < weights.size(); ++n) {
        all += weights[n];
        if (n + 1 < operation) before += weights[n];
    }
    const double share = double(std::min(done, total)) / double(total);
    return (double(before) + share * double(weights[operation - 1])) / double(all);
}

// Runs the updater on the copies; returns how it ended, the reason given in
// the built-in English for the history.
std::string Send(const Device_Update& update, const fs::path& folder, const Sent_Files& sent,
                 const Device_Update_Events& events, const MessageCatalogue& catalogue,
                 Device_Update_Result& result) {
    const fs::path firmware = folder / update.Firmware.filename();
    const Update_Job job{update.Address, update.Type,          update.Read_Back,
                         firmware,       folder / "bank1.bin", folder / "bank2.bin"};
    const fs::path job_file = Job_File_Path(folder);
    Save_Xml(Job_Document(job), job_file, true);
    const uint64_t passes = update.Read_Back ? 2 : 1;
    std::vector<uint64_t> weights;
    if (Sends_Firmware(update.Type)) weights.push_back(passes * sent.Firmware.size());
    if (Sends_Images(update.Type)) {
        weights.push_back(passes * sent.Bank1.size());
        weights.push_back(passes * sent.Bank2.size());
    }
    if (events.Stage) events.Stage(Update_Stage::Sending);
    Program_Run run{update.Updater, {"--quiet", "--progress", "--job", Path_Text(job_file)}, {}};
    run.On_Line = [&](const std::string& line) {
        if (const auto fraction = Fraction_Of(line, weights)) {
            if (events.Progress) events.Progress(*fraction);
        } else if (events.Log) {
            events.Log(line);
        }
    };
    result.Started = true;
    const Program_End end = Run_Program(run);
    result.Done = end.Succeeded();
    result.Device_Failure = !result.Done;
    if (result.Done) return History_Done;
    const std::string said = Updater_Result_Line(job_file);
    result.Reason = Updater_Reason(end, said, catalogue);
    return History_Failed + Updater_Reason(end, said, Built_In_Catalogue());
}

void Record(const Device_Update& update, Device_Update_Result& result, const std::string& outcome) {
    try {
        Append_History(update.Files.Folder, Entry_Of(update, result, outcome));
    } catch (const std::exception& error) {
        result.History_Failure = error.what();
    }
}

} // namespace

const char* Update_Action(Update_Type type) {
    switch (type) {
    case Update_Type::Firmware:
        return "update firmware";
    case Update_Type::Configuration:
        return "update configuration";
    case Update_Type::Firmware_And_Configuration:
        break;
    }
    return "update firmware + configuration";
}

std::optional<fs::path> Updater_Program(const fs::path& workspace, const fs::path& program_dir) {
    const fs::path name = Executable_Name(Updater_Name);
    std::vector<fs::path> places;
    if (!workspace.empty()) places.push_back(workspace / name);
    if (!program_dir.empty()) {
        places.push_back(program_dir / name);
        places.push_back(program_dir.parent_path() / "lib" / "lumarsel" / name);
        places.push_back(program_dir.parent_path() / "app" / name);
    }
    for (const fs::path& place : places)
        if (Is_File(place)) return place;
    return std::nullopt;
}

Run_Folder::Run_Folder(const std::string& prefix) {
    const fs::path base = fs::temp_directory_path() / prefix;
    // The folders of runs whose program was killed before it removed them.
    Remove_Stray_Temporaries(base);
    for (int attempt = 0;; ++attempt) {
        path_ = Temporary_Beside(base);
        std::error_code ec;
        if (fs::create_directory(path_, ec)) return;
        if (attempt == 100)
            throw Error("Cannot make a folder in " + Path_Text(base.parent_path()) + ": " +
                        ec.message());
    }
}

Run_Folder::~Run_Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string Updater_Reason(const Program_End& end, const std::string& said,
                           const MessageCatalogue& catalogue) {
    switch (end.How) {
    case Program_End::Kind::Exited:
        if (!said.empty()) return said;
        return Fill_In(catalogue[Msg_Updater_Failed], {std::to_string(end.Exit_Code)});
    case Program_End::Kind::Crashed:
        return catalogue[Msg_Updater_Crashed];
    case Program_End::Kind::Still_Running:
        break;
    }
    return Fill_In(
        catalogue[Msg_Updater_Still_Running],
        {std::to_string(
            std::chrono::duration_cast<std::chrono::seconds>(Program_Wait_Limit).count())});
}

std::string Updater_Result_Line(const fs::path& job) {
    try {
        const auto text = Read_File_If_Present(Result_File_For(job), Result_File_Limit);
        return text ? Result_Line(*text) : std::string();
    } catch (const Error&) {
        return {};
    }
}

Device_Update_Result Run_Device_Update(const Device_Update& update, EchoClient& echo,
                                       Ping_Clock& clock, const Device_Update_Events& events,
                                       const MessageCatalogue& catalogue) {
    Device_Update_Result result;
    if (events.Stage) events.Stage(Update_Stage::Checking);
    if (!Numeric_IPv4(update.Address)) {
        result.Reason = catalogue[Msg_Bad_Address];
        return result;
    }
    if (Sends_Firmware(update.Type) && !Is_File(update.Firmware)) {
        result.Reason = Fill_In(catalogue[Msg_Firmware_Missing],
                                {Path_Text(update.Firmware), catalogue[Msg_Configuration]});
        return result;
    }
    const Ping_Outcome ping = Send_Ping(echo, clock, update.Address);
    if (!ping.Reached) {
        result.Reason = catalogue[ping.Last == Ping_Res::No_Data ? Msg_Not_Found : Msg_Bad_Address];
        result.Device_Failure = ping.Last == Ping_Res::No_Data;
        return result;
    }
    try {
        const Run_Folder folder("lumarsel-update");
        const Sent_Files sent = Take_Files(update, folder.Path(), events, result);
        std::string outcome;
        try {
            outcome = Send(update, folder.Path(), sent, events, catalogue, result);
        } catch (const std::exception& error) {
            result.Reason = error.what();
            outcome = History_Failed + result.Reason;
        }
        Record(update, result, outcome);
    } catch (const std::exception& error) {
        // Before the updater: nothing reached the device.
        result.Reason = error.what();
    }
    return result;
}

} // namespace lumarsel
