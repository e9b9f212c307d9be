#pragma once

#include "localisation/MessageCatalogue.h"
#include "shell/ExternalPrograms.h"
#include "shell/ProgramState.h"
#include "update/EchoClient.h"
#include "update/JobFile.h"
#include "update/Ping.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lumarsel {

// One device updated from a script or among many: the configuration's
// images go with a job file of the update's own, in a folder of its own, to
// the updater run without a window, so that any number of updates can run
// at once. The history of the configuration gets the update's line as it
// starts and its line with the result when it ends.
struct Device_Update {
    ConfigurationFiles Files;
    std::string Address; // as typed
    Update_Type Type = Update_Type::Configuration;
    bool Read_Back = false;
    fs::path Firmware; // sent by the types that send the firmware
    fs::path Updater;  // the updater program
};

enum class Update_Stage { Checking, Compiling, Sending };

// What an update tells while it runs, on the thread that runs it.
struct Device_Update_Events {
    std::function<void(Update_Stage)> Stage;
    std::function<void(double fraction)> Progress;    // of the bytes to send, 0 to 1
    std::function<void(const std::string& line)> Log; // the updater's lines
};

struct Device_Update_Result {
    bool Done = false;
    bool Started = false; // the updater ran: the device may hold a part of the update
    // It failed on the device's side (no echo answer, the updater failed):
    // another attempt may succeed, where a check before would fail again.
    bool Device_Failure = false;
    std::string Reason; // why it failed, in one line; the updater's own where it left one
    std::string Bank1_Crc, Bank2_Crc, Firmware_Crc; // of what was sent, as the history writes them
    std::optional<uint32_t> Node_ID;                // in the images sent
    std::string History_Failure;                    // when the history could not be written
};

// Checks the address as the update dialog does (message 837), that the
// firmware is there for the types that send it (1771), that the device
// answers echo requests (836); then, under the configuration's lock, takes
// the images when they come from one compile (and says to compile again when
// not) or compiles them when they are missing, copies them and the firmware
// into the update's folder and writes the history's line; then runs the
// updater on the copies and writes the history's line of the result.
// Never throws: every failure is the result's reason.
Device_Update_Result Run_Device_Update(const Device_Update& update, EchoClient& echo,
                                       Ping_Clock& clock, const Device_Update_Events& events,
                                       const MessageCatalogue& catalogue);

// What the history calls an update of each type.
const char* Update_Action(Update_Type type);

// The updater a script runs: the workspace's own when it holds one, else
// the one shipped with the program in `program_dir` (beside it, in
// lib/lumarsel of an installed layout, or in the build tree's app folder
// beside cli); nullopt when there is none.
std::optional<fs::path> Updater_Program(const fs::path& workspace, const fs::path& program_dir);

// A folder of its own for one run, under the system's temporary folder,
// removed with its files when the object goes; the folders that runs of
// programs since ended left there (killed before they removed them) go when
// a new one is made.
class Run_Folder {
public:
    explicit Run_Folder(const std::string& prefix);
    ~Run_Folder();
    Run_Folder(const Run_Folder&) = delete;
    Run_Folder& operator=(const Run_Folder&) = delete;
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// The updater's result line left beside `job`, empty when none.
std::string Updater_Result_Line(const fs::path& job);

// Catalogue number of the reason of an updater that outlived the wait.
constexpr int Msg_Updater_Stopped = 1896;

// Why an update failed: what the updater said of it, or how it ended (an
// updater that outlived the wait was stopped).
std::string Updater_Reason(const Program_End& end, const std::string& said,
                           const MessageCatalogue& catalogue);

} // namespace lumarsel
