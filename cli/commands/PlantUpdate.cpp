/*
 * Updates the devices of a plant file through a Plant_Runner and prints a line as each unit ends.
 * Options and plant file are read before the runner starts, so a bad one ends the command with no
 * device touched. While the runner works, the calling thread polls for Ctrl+C and passes it on as
 * a stop; a mutex keeps its notice apart from the lines of the runner's callback. The reports are
 * taken after Wait and give the summary, the optional report file and the exit status.
 */
#include "Commands.h"

#include "cli/UpdateChoices.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/IntegerText.h"
#include "localisation/MessageCatalogue.h"
#include "plant/PlantFile.h"
#include "plant/PlantRunner.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace lumarsel::cli {
namespace {

namespace fs = std::filesystem;

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// One line when a unit ends.
std::string Ended_Line(size_t unit, size_t units, const Unit_Report& report) {
    // The unit number is padded to the width of the total, so the lines align: unit 0 of 12 gives
    // "[ 1/12] ".
    char number[32];
    std::snprintf(number, sizeof number, "[%*zu/%zu] ", int(std::to_string(units).size()), unit + 1,
                  units);
    std::string line =
        number + report.Name + " " + report.Address + ": " + Unit_State_Name(report.State);
    if (report.Attempts > 1) line += " after " + std::to_string(report.Attempts) + " attempts";
    line += " in " + Seconds(report.Seconds);
    if (!report.Reason.empty()) line += ": " + report.Reason;
    if (!report.History_Failure.empty())
        line += " (the history could not be written: " + report.History_Failure + ")";
    return line;
}

int Update_Units(const Invocation& call) {
    const fs::path plant_file = call.Operand(0);
    Plant_Options options;
    // An absent option gives -1, which lies below both limits used here. So "--retries 0" is told
    // apart from no --retries, which leaves the default of Plant_Options in place.
    const auto count = [&](const char* name, int low) {
        const std::string* text = call.Option(name);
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
    const Update_Choices choices = Choices_Of(call);
    options.Type = choices.Type;
    options.Read_Back = choices.Read_Back;
    options.Firmware = choices.Firmware;
    options.Updater = choices.Updater;
    // The callback below reads jobs.size() by reference, so the list has to outlive the runner and
    // keep its length.
    std::vector<Plant_Job> jobs;
    for (const Plant_Line& line : Read_Plant_File(plant_file))
        jobs.push_back({line.Unit, line.Address, false, true});
    MessageCatalogue catalogue;
    catalogue.Fill_Default_Language();
    Plant_Runner runner(jobs, options, catalogue);
    std::mutex print;
    Catch_Interrupts();
    runner.Start([&](size_t unit, const Unit_Report& report, bool ended) {
        // The callback is also called for reports of units still under way; those print nothing.
        if (!ended) return;
        const std::lock_guard<std::mutex> lock(print);
        std::printf("%s\n", Ended_Line(unit, jobs.size(), report).c_str());
        // Without the flush, a line sent to a pipe or file could wait in the buffer until much
        // later.
        std::fflush(stdout);
    });
    while (!runner.Finished()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Once the runner says it is stopping, later passes skip both the Stop call and the
        // notice.
        if (!Interrupted() || runner.Stopping()) continue;
        runner.Stop();
        const std::lock_guard<std::mutex> lock(print);
        std::fprintf(stderr, "lumarsel-cli: stopping: no further unit starts, the running ones "
                             "finish\n");
    }
    runner.Wait();
    const std::vector<Unit_Report> reports = runner.Reports();
    // Indexed by the value of Unit_State, so those values have to stay below 6.
    size_t states[6] = {};
    for (const Unit_Report& report : reports)
        ++states[size_t(report.State)];
    std::printf("%zu done, %zu failed, %zu not started\n", states[size_t(Unit_State::Done)],
                states[size_t(Unit_State::Failed)], states[size_t(Unit_State::Not_Started)]);
    // The summary is printed first, so a report file that cannot be written does not cost the user
    // the totals.
    if (const std::string* report = call.Option("--report")) {
        const fs::path path = fs::u8path(*report);
        Write_File_Whole(path, Plant_Report(reports, Report_Format_Of(path)));
    }
    // A unit that never started counts against success: 4 done of 5 gives Exit_Failed. With no
    // reports at all, 0 equals 0 and gives Exit_Ok.
    return states[size_t(Unit_State::Done)] == reports.size() ? Exit_Ok : Exit_Failed;
}

} // namespace

Command Plant_Update_Command() {
    return {"update",
            "PLANT.csv",
            {{"--parallel", "N"},
             {"--retries", "N"},
             {"--report", "FILE.md|.csv|.json"},
             {"--type", "configuration|firmware|both"},
             {"--read-back"},
             {"--firmware", "FILE"}},
            false,
            "update the device of each line of PLANT.csv (from plant list) from its configuration, "
            "N at once (4), trying a unit that failed on the device's side N more times (1), a "
            "line per unit as it ends; Ctrl+C starts no further unit and lets the running ones "
            "finish; --report writes each unit's address, node ID, CRCs, result, attempts and "
            "seconds",
            Guarded<Update_Units>};
}

} // namespace lumarsel::cli
