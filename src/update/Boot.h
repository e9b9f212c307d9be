#pragma once

#include "shell/ExternalPrograms.h"
#include "shell/ProgramState.h"
#include "update/JobFile.h"
#include "update/Ping.h"

#include <array>
#include <string>
#include <vector>

namespace lumarsel {

// What the update dialog shows: the four octet field texts, the index of
// the update type and the Read Back choice.
struct Boot_Fields {
    std::array<std::string, 4> IP;
    int Update_Option = 0;
    bool Read_Back = true;
};

// The fields at each showing: the last address when it splits into four
// octets (else the fields keep `shown`), and the choices of the last update.
Boot_Fields Fields_At_Show(const ProgramState& state, const std::array<std::string, 4>& shown);

// The address typed into the four fields, as it stands.
std::string Address_Of(const Boot_Fields& fields);

// What the dialog uses to reach the device and start the updater.
struct Update_Tools {
    EchoClient& Echo;
    Ping_Clock& Clock;
    Program_Launcher& Launcher;
};

enum class Update_Outcome {
    Launched,         // the updater ran; Update_Result::Updater says how it ended
    Device_Not_Found, // the last echo request got no data back
    Bad_Address,      // no usable address, or the echo check failed
    Firmware_Missing, // the update type sends the firmware, and its file is not there
};

struct Update_Result {
    Update_Outcome Outcome;
    Program_End Updater{};      // for Launched
    std::string Updater_Said{}; // for Launched: the updater's last line, when it left one
    fs::path Firmware{};        // for Firmware_Missing
    // For Launched: why the history's line of the result could not be
    // written, when it could not.
    std::string History_Failure{};
};

// The update button: checks that the firmware file is there when the
// update type sends it and that the address answers, then keeps the address
// and the choices (in the settings file too), writes the job file and runs
// the updater, waiting for it, while the configuration's lock keeps its
// images as they are; last, reads what the updater said of a failure. The
// configuration's history gets the update's line before the updater starts
// and the line of its result after.
// Nothing is kept when the firmware is missing or the address does not
// answer.
// Throws lumarsel::Error, starting no updater, when the images to send do
// not come from one compile, when another program holds the configuration,
// or when the settings or the job file cannot be written; and when the
// updater cannot be started.
Update_Result Btn_UpdateClick(ProgramState& state, const Boot_Fields& fields,
                              const Update_Tools& tools);

// The updater a device update runs, with its arguments.
struct Updater_Launch {
    fs::path Program;
    std::vector<std::string> Arguments;
};

// The workspace's own updater when it holds one, run without arguments as it
// reads the job file beside it; else the updater that ships with the
// program (beside the executable, or in lib/lumarsel/ of an installed
// layout), told where the workspace's job file is; else the workspace's
// missing one, whose failed start names the place it is looked for.
Updater_Launch Updater_For(const ProgramState& state);

} // namespace lumarsel
