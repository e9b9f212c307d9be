/*
 * Reads the images of one device back into a configuration folder and tells whether compiling that
 * folder reproduces them. The answer shows in the text and in the exit status, so a script can
 * tell an exact result from an approximate one.
 */
#include "Commands.h"

#include "cli/UpdateChoices.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "plant/ReadDevice.h"
#include "update/DeviceUpdate.h"

#include <cstdio>

namespace lumarsel::cli {
namespace {

namespace fs = std::filesystem;

int Read_Device(const Invocation& call) {
    // Looked up before the device is contacted, so a missing updater ends the command at once.
    const auto updater = Updater_Program({}, Own_Folder());
    if (!updater) throw Error("Ethernet_Update is not beside lumarsel-cli");
    // The value of --ip is dereferenced without a check: its entry in the table below carries the
    // flag true, and the code counts on the option being there.
    Device_Read read{*call.Option("--ip"), call.Operand(0), std::nullopt, *updater};
    if (const std::string* like = call.Option("--like")) read.Like = fs::u8path(*like);
    const std::vector<std::string> differences = Read_Device_Configuration(read);
    const std::string out = Path_Text(read.Out);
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
    // The folder has been made in this case too; the separate status marks a result that differs
    // from the device.
    return Exit_Findings;
}

} // namespace

Command Read_Device_Command() {
    return {"read-device",
            "OUT_DIR",
            {{"--ip", "A.B.C.D", true}, {"--like", "DIR"}},
            false,
            "read both images from the device at A.B.C.D and make OUT_DIR the configuration they "
            "come from, the images in its bin folder; what the images do not carry (mnemonics) "
            "comes from the configuration DIR; exit status 3 when compiling it gives other images "
            "than the device's",
            Guarded<Read_Device>};
}

} // namespace lumarsel::cli
