// The plant commands: the units of a plant, the check of their identifiers
// on one bus, the update of one device and of many at once, histories.

#include "PlantCommands.h"
#include "canopen_maps/MapTables.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/IntegerText.h"
#include "images/History.h"
#include "plant/PlantCheck.h"
#include "plant/PlantFile.h"
#include "plant/PlantRunner.h"
#include "plant/ReadDevice.h"
#include "update/DeviceUpdate.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace lumarsel::cli {
namespace {

namespace fs = std::filesystem;

// Set by the handlers below and never cleared; the waiting loop of Plant_Update_Command acts on
// it.
std::atomic<bool> interrupted{false};

#ifdef _WIN32
BOOL WINAPI On_Console_Event(DWORD event) {
    // Windows calls this on a thread of its own. TRUE marks the event as handled, which keeps the
    // process alive; for other events, such as the closing of the console, FALSE leaves the
    // system's own handling in place.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    interrupted = true;
    return TRUE;
}
void Catch_Interrupts() {
    SetConsoleCtrlHandler(On_Console_Event, TRUE);
}
fs::path Own_Folder() {
    // Room for the longest path Windows allows. The call returns the length without the
    // terminating zero, to which the name is then cut; a failure returns 0 and so ends in an empty
    // folder.
    std::wstring name(32768, L'\0');
    name.resize(GetModuleFileNameW(nullptr, name.data(), DWORD(name.size())));
    return fs::path(name).parent_path();
}
#else
extern "C" void On_Interrupt(int) {
    // A signal handler may do little more than set a lock-free atomic, so the stopping itself is
    // left to the loop that reads it.
    interrupted = true;
}
void Catch_Interrupts() {
    std::signal(SIGINT, On_Interrupt);
    std::signal(SIGTERM, On_Interrupt);
}
fs::path Own_Folder() {
    std::error_code ec;
    // Linux's link to the running program. When it cannot be read, the error_code overload gives
    // an empty path and the folder is empty too.
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}
#endif

std::vector<fs::path> Operand_Paths(const Invocation& call) {
    std::vector<fs::path> paths;
    for (size_t i = 0; i < call.Operands.size(); ++i)
        paths.push_back(call.Operand(i));
    return paths;
}

// --type, --read-back and --firmware, with the workspace's firmware when
// --firmware is not given, and the updater to run.
struct Update_Choices {
    Update_Type Type = Update_Type::Configuration;
    bool Read_Back = false;
    fs::path Firmware;
    fs::path Updater;
};

Update_Choices Choices_Of(const Invocation& call) {
    Update_Choices choices;
    if (const std::string* type = call.Option("--type")) {
        const std::pair<const char*, Update_Type> types[] = {
            {"configuration", Update_Type::Configuration},
            {"firmware", Update_Type::Firmware},
            {"both", Update_Type::Firmware_And_Configuration}};
        bool known = false;
        for (const auto& [name, value] : types) {
            if (*type != name) continue;
            choices.Type = value;
            known = true;
        }
        if (!known)
            throw Error("--type \"" + *type + "\" is none of configuration, firmware, both");
    }
    // A flag has no value, so being given at all is what counts.
    choices.Read_Back = call.Option("--read-back") != nullptr;
    const std::optional<ProgramState> workspace = Workspace_State(call);
    // The option wins over the workspace's file. With neither, the path stays empty, which only an
    // update of the configuration alone may have.
    if (const std::string* firmware = call.Option("--firmware"))
        choices.Firmware = fs::u8path(*firmware);
    else if (workspace)
        choices.Firmware = workspace->Master_Dir / "Sim40718.sim";
    else if (choices.Type != Update_Type::Configuration)
        throw Error("this update type sends the firmware: name its file with --firmware");
    const auto updater = Updater_Program(workspace ? workspace->Exe_Dir : fs::path(), Own_Folder());
    if (!updater)
        throw Error("Ethernet_Update is neither in the workspace nor beside lumarsel-cli");
    choices.Updater = *updater;
    return choices;
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// One line when a unit ends.
std::string Ended_Line(size_t unit, size_t units, const Unit_Report& report) {
    char number[32];
    // The number is padded to the width of the total, so the lines stay aligned: the unit at index
    // 6 of 120 prints as "[  7/120] ". The cast is needed because `*` takes an int.
    std::snprintf(number, sizeof number, "[%*zu/%zu] ", int(std::to_string(units).size()), unit + 1,
                  units);
    std::string line =
        number + report.Name + " " + report.Address + ": " + Unit_State_Name(report.State);
    if (report.Attempts > 1) line += " after " + std::to_string(report.Attempts) + " attempts";
    line += " in " + Seconds(report.Seconds);
    if (!report.Reason.empty()) line += ": " + report.Reason;
    // A history that could not be written is only added to the line; the unit's state stays as
    // reported.
    if (!report.History_Failure.empty())
        line += " (the history could not be written: " + report.History_Failure + ")";
    return line;
}

void Print_History_Line(const History_Line& line) {
    const History_Entry& e = line.Entry;
    // An empty field prints as "-", so no value of the line is silently absent.
    const auto shown = [](const std::string& text) {
        return text.empty() ? std::string("-") : text;
    };
    std::printf("%zu  %s  %s  bank1 %s  bank2 %s  firmware %s  device %s  %s\n", line.Number,
                e.Time.c_str(), e.Action.c_str(), shown(e.Bank1).c_str(), shown(e.Bank2).c_str(),
                shown(e.Firmware).c_str(), shown(e.Device).c_str(), e.Result.c_str());
}

} // namespace

int Plant_List_Command(const Invocation& call) {
    const std::string text = Plant_File_Text(Plant_Units(Operand_Paths(call)));
    // Written by its length and not as a format, so a % in a unit's name stays as it is.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return Exit_Ok;
}

int Plant_Check_Command(const Invocation& call) {
    MessageCatalogue catalogue;
    catalogue.Fill_Default_Language();
    const Plant_Check check = Check_Plant(Plant_Units(Operand_Paths(call)), catalogue);
    for (const std::string& failure : check.Failures)
        std::printf("%s\n", failure.c_str());
    for (const std::string& warning : check.Warnings)
        std::printf("%s: %s\n", catalogue[Table_Msg::Warning].c_str(), warning.c_str());
    if (check.Failures.empty() && check.Warnings.empty())
        std::printf("%s\n", catalogue[Plant_Msg::No_Shared_Identifier].c_str());
    // Failures outrank warnings: any failure gives 1, warnings alone give 3, neither gives 0.
    return !check.Failures.empty() ? Exit_Failed : check.Warnings.empty() ? Exit_Ok : Exit_Findings;
}

int Plant_Update_Command(const Invocation& call) {
    const fs::path plant_file = call.Operand(0);
    Plant_Options options;
    const auto count = [&](const char* name, int low) {
        const std::string* text = call.Option(name);
        // -1 stands for an option not given and leaves the default of Plant_Options in place. The
        // lowest values allowed are 0 and 1, so no accepted number can be mistaken for it.
        if (!text) return -1;
        const auto value = Parse_Int32(*text);
        if (!value || *value < low)
            throw Error(std::string(name) + " \"" + *text + "\" is no whole number from " +
                        std::to_string(low));
        return *value;
    };
    if (const int parallel = count("--parallel", 1); parallel > 0)
        options.Parallel = size_t(parallel);
    if (const int retries = count("--retries", 0); retries >= 0) options.Retries = retries;
    // The firmware and the updater are settled before the runner exists, so a missing one ends the
    // command before any unit has started.
    const Update_Choices choices = Choices_Of(call);
    options.Type = choices.Type;
    options.Read_Back = choices.Read_Back;
    options.Firmware = choices.Firmware;
    options.Updater = choices.Updater;
    std::vector<Plant_Job> jobs;
    for (const Plant_Line& line : Read_Plant_File(plant_file))
        jobs.push_back({line.Unit, line.Address, false, true});
    MessageCatalogue catalogue;
    catalogue.Fill_Default_Language();
    Plant_Runner runner(jobs, options, catalogue);
    // Held by the callback and by the message about stopping, so that their lines do not mix.
    std::mutex print;
    // Caught only from here on: while the options and the plant file are read, Ctrl+C still ends
    // the program at once.
    Catch_Interrupts();
    // The callback refers to `print` and `jobs`, which have to outlive the run; they do, since
    // Wait comes before the end of this function.
    runner.Start([&](size_t unit, const Unit_Report& report, bool ended) {
        if (!ended) return;
        const std::lock_guard<std::mutex> lock(print);
        std::printf("%s\n", Ended_Line(unit, jobs.size(), report).c_str());
        // Shows each line as its unit ends, also when stdout is a pipe or a file and would be
        // buffered.
        std::fflush(stdout);
    });
    while (!runner.Finished()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // `interrupted` stays set, so without the look at Stopping the message would come again on
        // each pass, every 50 ms.
        if (!interrupted || runner.Stopping()) continue;
        runner.Stop();
        const std::lock_guard<std::mutex> lock(print);
        std::fprintf(stderr, "lumarsel-cli: stopping: no further unit starts, the running ones "
                             "finish\n");
    }
    runner.Wait();
    const std::vector<Unit_Report> reports = runner.Reports();
    // One counter for each value of Unit_State, used as the index; a state with a value above 5
    // would need a longer array.
    size_t states[6] = {};
    for (const Unit_Report& report : reports)
        ++states[size_t(report.State)];
    std::printf("%zu done, %zu failed, %zu not started\n", states[size_t(Unit_State::Done)],
                states[size_t(Unit_State::Failed)], states[size_t(Unit_State::Not_Started)]);
    // Written after an interrupted run too, and after the summary, which is therefore printed even
    // if the file cannot be written.
    if (const std::string* report = call.Option("--report")) {
        const fs::path path = fs::u8path(*report);
        Write_File_Whole(path, Plant_Report(reports, Report_Format_Of(path)));
    }
    // Units that failed or never started both count against success: 9 done of 10 gives exit
    // status 1.
    return states[size_t(Unit_State::Done)] == reports.size() ? Exit_Ok : Exit_Failed;
}

int Update_Device(const Invocation& call) {
    const std::optional<fs::path> folder = Configuration_Folder(call, call.Operands[0]);
    if (!folder) return Exit_Failed;
    std::error_code ec;
    // Configuration_Folder checks the workspace but not the configuration's folder inside it, so
    // that is done here.
    if (!fs::is_directory(*folder, ec)) throw Error(Path_Text(*folder) + " is not a folder");
    const Update_Choices choices = Choices_Of(call);
    const Device_Update update{Configuration_Files_In(*folder),
                               *call.Option("--ip"),
                               choices.Type,
                               choices.Read_Back,
                               choices.Firmware,
                               choices.Updater};
    Device_Update_Events events;
    // In the order of Update_Stage, whose value is the index; a new stage needs its text at the
    // same place.
    const char* const stages[] = {"checking the images and the device", "compiling", "sending"};
    events.Stage = [&](Update_Stage stage) {
        // Stages and progress go to stderr, which leaves stdout with the final line alone.
        std::fprintf(stderr, "lumarsel-cli: %s: %s\n", update.Address.c_str(),
                     stages[size_t(stage)]);
    };
    int shown = 0;
    events.Progress = [&](double fraction) {
        // Prints once for each new tenth: 0.37 gives 3 and prints 30 %, 0.39 gives 3 again and
        // prints nothing, and a jump to 0.62 prints 60 % without the steps between. Nothing is
        // printed below 0.1.
        const int tenths = int(fraction * 10);
        if (tenths <= shown) return;
        shown = tenths;
        std::fprintf(stderr, "lumarsel-cli: %s: %d %%\n", update.Address.c_str(), tenths * 10);
    };
    Platform_Echo_Client echo;
    Steady_Ping_Clock clock;
    // Catalogue() is ready because Configuration_Folder has filled it above, in the workspace's
    // language when there is one.
    const Device_Update_Result result = Run_Device_Update(update, echo, clock, events, Catalogue());
    // Said whether the update succeeded or not, and without effect on the exit status.
    if (!result.History_Failure.empty())
        std::fprintf(stderr, "lumarsel-cli: the history could not be written: %s\n",
                     result.History_Failure.c_str());
    if (!result.Done) {
        std::fprintf(stderr, "lumarsel-cli: %s\n", result.Reason.c_str());
        return Exit_Failed;
    }
    std::printf("%s: done\n", update.Address.c_str());
    return Exit_Ok;
}

int Show_History(const Invocation& call) {
    const std::optional<fs::path> folder = Configuration_Folder(call, call.Operands[0]);
    if (!folder) return Exit_Failed;
    std::error_code ec;
    if (!fs::is_directory(*folder, ec)) throw Error(Path_Text(*folder) + " is not a folder");
    const History_Check check = Read_History(*folder);
    for (const History_Line& line : check.Lines)
        Print_History_Line(line);
    // The lines are printed either way; only with --verify does a bad line show in the message and
    // the exit status.
    if (!call.Option("--verify")) return Exit_Ok;
    if (check.First_Bad) {
        std::fprintf(stderr, "lumarsel-cli: %s, line %zu: %s\n", History_File_Name,
                     *check.First_Bad, check.Problem.c_str());
        return Exit_Failed;
    }
    std::printf("%s: %zu lines, each as written\n", History_File_Name, check.Lines.size());
    return Exit_Ok;
}

int Read_Device(const Invocation& call) {
    // No workspace folder is passed here, so the updater is looked for beside this program only.
    const auto updater = Updater_Program({}, Own_Folder());
    if (!updater) throw Error("Ethernet_Update is not beside lumarsel-cli");
    Device_Read read{*call.Option("--ip"), call.Operand(0), std::nullopt, *updater};
    if (const std::string* like = call.Option("--like")) read.Like = fs::u8path(*like);
    const std::vector<std::string> differences = Read_Device_Configuration(read);
    const std::string out = Path_Text(read.Out);
    // An empty list means that compiling the configuration gives the device's images again.
    // Otherwise each difference is listed and the exit status is 3, not 1, since the configuration
    // was read all the same.
    if (differences.empty()) {
        std::printf("%s: the configuration of the device at %s; compiling it gives the device's "
                    "images byte for byte\n",
                    out.c_str(), read.Address.c_str());
        return Exit_Ok;
    }
    std::printf("%s: the configuration of the device at %s, as far as its images tell; compiling "
                "it gives other images than the device holds (its own are in the bin folder):\n",
                out.c_str(), read.Address.c_str());
    for (const std::string& line : differences)
        std::printf("  %s\n", line.c_str());
    return Exit_Findings;
}

} // namespace lumarsel::cli
