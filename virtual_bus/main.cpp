// lumarsel-canbus: a virtual CAN bus on a TCP port, speaking the socketcand
// protocol, for the simulated device, the configurator and python-can to
// meet on without a CAN interface.

#include "Server.h"
#include "canbus/Socketcand.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/Processes.h"
#include "common/ProgramArguments.h"
#include "common/Sockets.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace lumarsel;

namespace {

const char* const Usage = "usage: lumarsel-canbus --listen ADDRESS [--port N] "
                          "[--idle-exit SECONDS] [--ready-file FILE]\n";

struct Options {
    std::string Listen;
    uint16_t Port = canbus::socketcand::Default_Port;
    double Idle_Exit = 0; // seconds without a client before it ends itself; 0: never
    // Holds "<process> <port>" while the bus serves, for a starter that
    // does not read its output; removed at the end.
    std::string Ready_File;
};

// Ends the process with status 2, while an Error caught in main gives 1, so a starter can tell a
// bad command line from a failure at run time. Being noreturn, it lets callers carry on below a
// check without an else.
[[noreturn]] void Usage_Error(const std::string& why) {
    std::fprintf(stderr, "lumarsel-canbus: %s\n%s", why.c_str(), Usage);
    std::exit(2);
}

// Reads strict name and value pairs; a repeated option keeps its last value.
Options Parse(const std::vector<std::string>& arguments) {
    Options options;
    for (size_t n = 0; n < arguments.size(); ++n) {
        const std::string& name = arguments[n];
        if (name != "--listen" && name != "--port" && name != "--idle-exit" &&
            name != "--ready-file")
            Usage_Error("unknown option " + name);
        if (n + 1 >= arguments.size()) Usage_Error("missing value after " + name);
        // Steps past the value, so the loop's own increment lands on the next name. The pointer
        // stays valid because the vector is not changed here.
        const char* value = arguments[++n].c_str();
        char* end = nullptr;
        // strtoul sets errno on overflow but never clears it, so an old error left here would
        // refuse a good port.
        errno = 0;
        if (name == "--listen") {
            options.Listen = value;
        } else if (name == "--port") {
            const unsigned long port = std::strtoul(value, &end, 10);
            // The whole text must be a number: "80x" stops at the x and is refused. The minus sign
            // needs its own test because strtoul accepts it and wraps the result. Port 0 passes.
            if (end == value || *end != '\0' || value[0] == '-' || port > 65535 || errno)
                Usage_Error(std::string("bad port \"") + value + "\"");
            options.Port = uint16_t(port);
        } else if (name == "--idle-exit") {
            options.Idle_Exit = std::strtod(value, &end);
            // Written as !(x > 0) so that NaN is refused too. An explicit 0 is also refused;
            // leaving the option out is the way to say never. The upper limit is 365 days and
            // catches infinity.
            if (end == value || *end != '\0' || !(options.Idle_Exit > 0) ||
                options.Idle_Exit > 86400 * 365)
                Usage_Error(std::string("bad idle time \"") + value + "\"");
        } else {
            options.Ready_File = value;
        }
    }
    if (options.Listen.empty()) Usage_Error("--listen is required");
    return options;
}

} // namespace

int main(int argc, char** argv) {
    Use_UTF8_Console();
    const Options options = Parse(Program_Arguments(argc, argv));
    Watch_Stop_Requests();
    try {
        const std::optional<tcp::Address> where =
            tcp::Numeric_Address(options.Listen, options.Port);
        if (!where) Usage_Error("not an IP address: " + options.Listen);
        tcp::Listener listener = tcp::Listener::Open(*where, 64);
        std::printf("lumarsel-canbus listening on %s port %u\n", options.Listen.c_str(),
                    unsigned(listener.Port()));
        // Output to a pipe is buffered in full, so without the flush a starter waiting for this
        // line would not see it while the bus runs.
        std::fflush(stdout);
        const std::filesystem::path ready = std::filesystem::u8path(options.Ready_File);
        // Written only once the listener is open, with the port it reports, not the one asked for.
        // For process 4242 on port 5000 the file holds "4242 5000".
        if (!options.Ready_File.empty())
            Write_File_Whole(ready, std::to_string(Process_Id()) + " " +
                                        std::to_string(listener.Port()) + "\n");
        // Blocks until a stop request or the idle limit; only then is the ready file removed.
        canbus::Server(listener).Run(Stop_Requested, options.Idle_Exit);
        if (!options.Ready_File.empty()) std::filesystem::remove(ready);
    } catch (const Error& error) {
        std::fprintf(stderr, "lumarsel-canbus: %s\n", error.what());
        return 1;
    }
    return 0;
}
