#include "Simulation.h"

#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/Processes.h"

#include <chrono>
#include <cstdio>
#include <memory>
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
    const fs::path places[] = {programs / name, programs.parent_path() / "lib" / "lumarsel" / name,
                               programs.parent_path() / build_folder / name};
    for (const fs::path& place : places) {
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
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit && !child.Ended()) {
        std::error_code ec;
        if (fs::exists(file, ec)) {
            std::istringstream text(Read_File(file, 256));
            std::vector<unsigned long> numbers;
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
        std::string pattern = (fs::temp_directory_path() / "lumarsel-simulate-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw Error(std::string("cannot make a temporary folder: ") + std::strerror(errno));
        path_ = pattern;
#endif
    }
    ~Temporary_Folder() {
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

const std::string A_Day = "86400";

// The converters' programs, started one after the other on `bus`; each
// says its control port in its ready file.
struct Started_Converters {
    std::vector<std::unique_ptr<Child>> Programs;
    std::vector<unsigned long> Control_Ports;
};

Started_Converters Start_Converters(const Simulation& simulation, const fs::path& devsim,
                                    const std::string& bus, const Temporary_Folder& folder) {
    Started_Converters started;
    for (size_t n = 0; n < simulation.Converters.size(); ++n) {
        const Simulated_Converter& converter = simulation.Converters[n];
        const fs::path ready = folder.Path() / ("node-" + std::to_string(n + 1));
        const unsigned control = simulation.Control ? simulation.Control + unsigned(n) : 0;
        started.Programs.push_back(std::make_unique<Child>(
            devsim, std::vector<std::string>{"--images", Path_Text(converter.Images), "--can", bus,
                                             "--control", std::to_string(control), "--idle-exit",
                                             A_Day, "--ready-file", Path_Text(ready)}));
        const auto numbers = Wait_Ready(*started.Programs.back(), ready);
        if (numbers.size() < 4) throw Error("lumarsel-devsim did not say its control port");
        started.Control_Ports.push_back(numbers[3]);
    }
    return started;
}

std::string Configuration_Of(const Simulated_Converter& converter) {
    return Path_Text(converter.Images.parent_path());
}

// "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& names) {
    std::string text;
    for (size_t n = 0; n < names.size(); ++n)
        text += (n == 0 ? "" : n + 1 == names.size() ? " and " : ", ") + names[n];
    return text;
}

const char* const Control_Commands = "a command a line: \"get POSITION [COUNT]\",\n"
                                     "  \"set POSITION BYTE...\" or \"state\".\n";

// Where the converters are and how to reach each one's DALI side. `where`
// ends the first line ("on a virtual CAN bus at ..."), `joining` says how
// to join the bus.
void Greet(const Simulation& simulation, const Started_Converters& started,
           const std::string& where, const std::string& joining) {
    const std::vector<Simulated_Converter>& converters = simulation.Converters;
    if (converters.size() == 1) {
        std::printf("The converter of %s runs %s.\n  Its EDS: %s\n%s"
                    "  Play the DALI side on 127.0.0.1 port %lu, %s",
                    Configuration_Of(converters[0]).c_str(), where.c_str(),
                    Path_Text(converters[0].Eds).c_str(), joining.c_str(), started.Control_Ports[0],
                    Control_Commands);
    } else {
        std::vector<std::string> names;
        for (const Simulated_Converter& converter : converters)
            names.push_back(Configuration_Of(converter));
        std::printf("The converters of %s run %s.\n%s", Listed(names).c_str(), where.c_str(),
                    joining.c_str());
        for (size_t n = 0; n < converters.size(); ++n)
            std::printf("  Node %u of %s: its EDS %s, its DALI side on 127.0.0.1 port %lu.\n",
                        unsigned(converters[n].Node), names[n].c_str(),
                        Path_Text(converters[n].Eds).c_str(), started.Control_Ports[n]);
        std::printf("  Play a DALI side on its port, %s", Control_Commands);
    }
    std::printf("Ctrl+C ends the simulation.\n");
    std::fflush(stdout);
}

std::vector<Child*> All(const Started_Converters& started, Child* bus = nullptr) {
    std::vector<Child*> children;
    if (bus != nullptr) children.push_back(bus);
    for (const auto& program : started.Programs)
        children.push_back(program.get());
    return children;
}

} // namespace

int Run_Simulation(const Simulation& simulation) {
    const fs::path programs = This_Program().parent_path();
    const fs::path canbus = Program(programs, "lumarsel-canbus", "virtual_bus");
    const fs::path devsim = Program(programs, "lumarsel-devsim", "devsim");
    const Temporary_Folder folder;
    Watch_Stop_Requests();
    if (!simulation.Bus.empty()) {
        // The converters alone, on the user's bus.
        const Started_Converters started =
            Start_Converters(simulation, devsim, simulation.Bus, folder);
        Greet(simulation, started, "on the CAN bus " + simulation.Bus, "");
        return Run_Until_Stopped(All(started));
    }
    // All run until this command ends them.
    Child bus(canbus, {"--listen", "127.0.0.1", "--port", std::to_string(simulation.Port),
                       "--idle-exit", A_Day, "--ready-file", Path_Text(folder.Path() / "bus")});
    const auto bus_ready = Wait_Ready(bus, folder.Path() / "bus");
    if (bus_ready.size() < 2) throw Error("lumarsel-canbus did not say its port");
    const std::string address = "127.0.0.1:" + std::to_string(bus_ready[1]);
    const Started_Converters started = Start_Converters(simulation, devsim, address, folder);
    const std::string joining =
        "  Join the bus with the configurator's Live window at " + address +
        ", with python-can\n  (interface socketcand, host 127.0.0.1, port " +
        std::to_string(bus_ready[1]) + ", channel can0), or with any\n  socketcand client.\n";
    Greet(simulation, started, "on a virtual CAN bus at " + address + " (bus can0)", joining);
    return Run_Until_Stopped(All(started, &bus));
}

} // namespace lumarsel
