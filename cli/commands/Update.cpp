/*
 * Updates one device from one configuration and shows the run on the console. Update_Device
 * gathers the folder, the address and the update choices, then hands Run_Device_Update two
 * callbacks that write stage and progress to stderr, which leaves stdout to the final line. The
 * result decides the exit status.
 */
#include "Commands.h"

#include "cli/Invocation.h"
#include "cli/UpdateChoices.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "update/DeviceUpdate.h"

#include <cstdio>

namespace lumarsel::cli {
namespace {

namespace fs = std::filesystem;

int Update_Device(const Invocation& call) {
    const std::optional<fs::path> folder = Configuration_Folder(call, call.Operands[0]);
    if (!folder) return Exit_Failed;
    std::error_code ec;
    // With the error_code overload, a path that cannot be examined gives false rather than an
    // exception of its own, and so gets the same message as a file.
    if (!fs::is_directory(*folder, ec)) throw Error(Path_Text(*folder) + " is not a folder");
    const Update_Choices choices = Choices_Of(call);
    const Device_Update update{Configuration_Files_In(*folder),
                               *call.Option("--ip"),
                               choices.Type,
                               choices.Read_Back,
                               choices.Firmware,
                               choices.Updater};
    Device_Update_Events events;
    // Indexed by the value of Update_Stage, so the texts have to keep the order of that
    // enumeration.
    const char* const stages[] = {"checking the images and the device", "compiling", "sending"};
    events.Stage = [&](Update_Stage stage) {
        std::fprintf(stderr, "lumarsel-cli: %s: %s\n", update.Address.c_str(),
                     stages[size_t(stage)]);
    };
    // Progress is printed in steps of ten percent: 0.37 gives 3 tenths and prints 30 %, and 0.39
    // after it prints nothing. As the count starts at 0, no 0 % line appears, and a fraction that
    // falls back is silent.
    int shown = 0;
    events.Progress = [&](double fraction) {
        const int tenths = int(fraction * 10);
        if (tenths <= shown) return;
        shown = tenths;
        std::fprintf(stderr, "lumarsel-cli: %s: %d %%\n", update.Address.c_str(), tenths * 10);
    };
    Platform_Echo_Client echo;
    Steady_Ping_Clock clock;
    const Device_Update_Result result = Run_Device_Update(update, echo, clock, events, Catalogue());
    // A history that could not be written is only a warning: the exit status still follows the
    // update itself.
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

} // namespace

Command Update_Command() {
    return {"update",
            "CONFIG",
            {{"--ip", "A.B.C.D", true},
             {"--type", "configuration|firmware|both"},
             {"--read-back"},
             {"--firmware", "FILE"}},
            true,
            "update the device at A.B.C.D from the configuration: its images when they come from "
            "one compile (compiled first when missing), the firmware FILE (or the workspace's "
            "MASTER/Sim40718.sim) for the types that send it; the updater runs without a window, "
            "its progress on stderr, and the exit status is its result; the configuration's "
            "history gets the update's lines",
            Guarded<Update_Device>};
}

} // namespace lumarsel::cli
