/*
 * Runs a simulated converter by starting helper programs as child processes and waiting until the
 * user stops them. Run_Simulation finds the programs, makes a temporary folder and starts either
 * the bus and then the node or, through Run_On_Bus, the node alone. A started child reports
 * numbers in a ready file in that folder; Wait_Ready reads them, and the ports among them go into
 * the node's arguments and the printed greeting. Run_Until_Stopped then polls the children, and
 * leaving the scope ends them before the folder is removed.
 */
#include "Simulate.h"

#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/Processes.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <cstdlib>
#include <cstring>
#endif

namespace lumarsel {

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
const char* const Program_Suffix = ".exe";
#else
const char* const Program_Suffix = "";
#endif

// The installed layout keeps the helper programs in lib/lumarsel beside
// bin (on Windows all of them are in one folder); the build tree has each
// in its own folder.
fs::path Program(const fs::path& programs, const std::string& base, const char* build_folder) {
    const std::string name = base + Program_Suffix;
    // With programs at /usr/bin, base lumarsel-canbus and build folder canbus, the places are
    // /usr/bin/lumarsel-canbus, /usr/lib/lumarsel/lumarsel-canbus and /usr/canbus/lumarsel-canbus.
    // The first that is a regular file wins.
    const fs::path places[] = {programs / name, programs.parent_path() / "lib" / "lumarsel" / name,
                               programs.parent_path() / build_folder / name};
    for (const fs::path& place : places) {
        // With an error code, a place that cannot be examined counts as not found and the search
        // goes on instead of throwing.
        std::error_code ec;
        if (fs::is_regular_file(place, ec)) return place;
    }
    throw Error(name + " is not beside lumarsel-cli nor in " + Path_Text(places[1].parent_path()));
}

// A started program, ended as SIGTERM ends it when it goes out of scope.
// Its own lines would repeat ours; its errors still show.
class Child {
public:
    Child(const fs::path& program, const std::vector<std::string>& arguments)
        : name_(Path_Text(program.filename())),
          process_(program, arguments, {Child_Output::To::Nowhere, {}}) {}

    // True once it has ended by itself.
    bool Ended() { return process_.Ended_Within(); }
    std::string Name() const { return name_; }

private:
    std::string name_;
    Child_Process process_;
};

// The numbers a program writes into its ready file once it serves.
std::vector<unsigned long> Wait_Ready(Child& child, const fs::path& file) {
    // Measured on the steady clock, so a change of the system time neither shortens nor stretches
    // the ten seconds. A child that ends earlier stops the wait at once.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit && !child.Ended()) {
        std::error_code ec;
        if (fs::exists(file, ec)) {
            std::istringstream text(Read_File(file, 256));
            std::vector<unsigned long> numbers;
            // Reading stops at the first text that is no number: "7 8 x" gives 7 and 8. Callers
            // therefore check the count before they index.
            for (unsigned long n = 0; text >> n;)
                numbers.push_back(n);
            return numbers;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw Error(child.Name() + " did not start");
}

// A folder of this user's alone.
class Temporary_Folder {
public:
    Temporary_Folder() {
#ifdef _WIN32
        // The temporary folder is the user's own already.
        const fs::path base = fs::temp_directory_path();
        // create_directory returns false for a folder that already exists, so a taken name leads
        // to the next number. When the try with n = 101 fails too, the loop throws instead of
        // running on.
        for (int n = 0; path_.empty(); ++n) {
            const fs::path place = base / ("lumarsel-simulate-" + std::to_string(Process_Id()) +
                                           "-" + std::to_string(n));
            std::error_code ec;
            if (fs::create_directory(place, ec))
                path_ = place;
            else if (n > 100)
                throw Error("cannot make a temporary folder in " + Path_Text(base));
        }
#else
        // mkdtemp overwrites the six X in place and creates the folder with access for its owner
        // only, hence the writable string and the copy into path_ afterwards.
        std::string pattern = (fs::temp_directory_path() / "lumarsel-simulate-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw Error(std::string("cannot make a temporary folder: ") + std::strerror(errno));
        path_ = pattern;
#endif
    }
    ~Temporary_Folder() {
        // The error code keeps remove_all from throwing out of the destructor; what cannot be
        // removed stays behind.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const {
        return path_;
    }

private:
    fs::path path_;
};

// Until Ctrl+C, or 1 when one of the programs ended by itself.
int Run_Until_Stopped(const std::vector<Child*>& children) {
    // Once a stop is requested, a child's end is no failure: the inner test skips the message, and
    // after the pause this condition ends the loop with 0.
    while (!Stop_Requested()) {
        for (Child* child : children) {
            // A Ctrl+C that reached the programs too ends them meanwhile.
            if (child->Ended() && !Stop_Requested()) {
                std::fprintf(stderr, "lumarsel-cli: %s ended; the simulation ends\n",
                             child->Name().c_str());
                return 1;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

// 24 * 60 * 60 seconds, kept as text because it is passed as a program argument.
const std::string A_Day = "86400";

// `bus` is either the user's own bus text or the host and port of the virtual bus. The ready file
// named here must be the one the caller then passes to Wait_Ready.
std::vector<std::string> Node_Arguments(const Simulation& simulation, const std::string& bus,
                                        const Temporary_Folder& folder) {
    return {"--images",     Path_Text(simulation.Images),       "--can",       bus,
            "--control",    std::to_string(simulation.Control), "--idle-exit", A_Day,
            "--ready-file", Path_Text(folder.Path() / "node")};
}

// The converter alone, on the user's bus.
int Run_On_Bus(const Simulation& simulation, const fs::path& devsim,
               const Temporary_Folder& folder) {
    Child node(devsim, Node_Arguments(simulation, simulation.Bus, folder));
    const auto node_ready = Wait_Ready(node, folder.Path() / "node");
    // The control port is the fourth number, read below at index 3.
    if (node_ready.size() < 4) throw Error("lumarsel-devsim did not say its control port");
    std::printf("The converter of %s runs on the CAN bus %s.\n"
                "  Its EDS: %s\n"
                "  Play the DALI side on 127.0.0.1 port %lu, a command a line: \"get POSITION "
                "[COUNT]\",\n"
                "  \"set POSITION BYTE...\" or \"state\".\n"
                "Ctrl+C ends the simulation.\n",
                Path_Text(simulation.Images.parent_path()).c_str(), simulation.Bus.c_str(),
                Path_Text(simulation.Eds).c_str(), node_ready[3]);
    // Output to a pipe or file is buffered, so without the flush the greeting could stay unseen
    // while the wait below runs.
    std::fflush(stdout);
    return Run_Until_Stopped({&node});
}

} // namespace

int Run_Simulation(const Simulation& simulation) {
    const fs::path programs = This_Program().parent_path();
    // Both programs are looked up before the folder is made or a child started, so a missing one
    // throws with nothing to undo.
    const fs::path canbus = Program(programs, "lumarsel-canbus", "canbus");
    const fs::path devsim = Program(programs, "lumarsel-devsim", "devsim");
    // Declared before the children, because destruction runs in reverse: the node ends first, then
    // the bus, and only then is the folder with their ready files deleted.
    const Temporary_Folder folder;
    Watch_Stop_Requests();
    // Both run until this command ends them.
    const std::string a_day = A_Day;
    if (!simulation.Bus.empty()) return Run_On_Bus(simulation, devsim, folder);
    Child bus(canbus, {"--listen", "127.0.0.1", "--port", std::to_string(simulation.Port),
                       "--idle-exit", a_day, "--ready-file", Path_Text(folder.Path() / "bus")});
    const auto bus_ready = Wait_Ready(bus, folder.Path() / "bus");
    if (bus_ready.size() < 2) throw Error("lumarsel-canbus did not say its port");
    const std::string address = "127.0.0.1:" + std::to_string(bus_ready[1]);
    // Started only after the bus has reported its port, since the node needs that address on its
    // command line.
    Child node(devsim, Node_Arguments(simulation, address, folder));
    const auto node_ready = Wait_Ready(node, folder.Path() / "node");
    if (node_ready.size() < 4) throw Error("lumarsel-devsim did not say its control port");

    std::printf("The converter of %s runs on a virtual CAN bus at %s (bus can0).\n"
                "  Its EDS: %s\n"
                "  Join the bus with the configurator's Live window at %s, with python-can\n"
                "  (interface socketcand, host 127.0.0.1, port %lu, channel can0), or with any\n"
                "  socketcand client.\n"
                "  Play the DALI side on 127.0.0.1 port %lu, a command a line: \"get POSITION "
                "[COUNT]\",\n"
                "  \"set POSITION BYTE...\" or \"state\".\n"
                "Ctrl+C ends the simulation.\n",
                Path_Text(simulation.Images.parent_path()).c_str(), address.c_str(),
                Path_Text(simulation.Eds).c_str(), address.c_str(), bus_ready[1], node_ready[3]);
    std::fflush(stdout);
    return Run_Until_Stopped({&bus, &node});
}

} // namespace lumarsel
