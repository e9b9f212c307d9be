#include "Simulate.h"

#include "common/Errors.h"
#include "common/FileIo.h"

#ifdef _WIN32

namespace lumarsel {

int Run_Simulation(const Simulation&) {
    throw Error("the simulated bus and converter run on Linux; join a Linux machine's "
                "simulation from here with the Live window");
}

} // namespace lumarsel

#else

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace lumarsel {

namespace {

namespace fs = std::filesystem;

volatile std::sig_atomic_t stop_requested = 0;

void On_Signal(int) {
    stop_requested = 1;
}

// The installed layout keeps the helper programs in lib/lumarsel beside
// bin; the build tree has each in its own folder.
fs::path Program(const fs::path& programs, const char* name, const char* build_folder) {
    const fs::path places[] = {programs / name, programs.parent_path() / "lib" / "lumarsel" / name,
                               programs.parent_path() / build_folder / name};
    for (const fs::path& place : places) {
        std::error_code ec;
        if (fs::is_regular_file(place, ec)) return place;
    }
    throw Error(std::string(name) + " is not beside lumarsel-cli nor in " +
                Path_Text(places[1].parent_path()));
}

// A started program, ended with SIGTERM when it goes out of scope.
class Child {
public:
    Child(const fs::path& program, std::vector<std::string> arguments) : name_(program.filename()) {
        std::vector<char*> argv;
        const std::string path = program.string();
        argv.push_back(const_cast<char*>(path.c_str()));
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // Its own lines would repeat ours; its errors still show.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const int failure =
            posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failure != 0) throw Error("cannot start " + path + ": " + std::strerror(failure));
    }
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // True once it has ended by itself.
    bool Ended() {
        if (pid_ == 0) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = 0;
        return true;
    }
    void Stop() {
        if (Ended()) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
    }
    std::string Name() const { return name_.string(); }

private:
    fs::path name_;
    pid_t pid_ = 0;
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

class Temporary_Folder {
public:
    Temporary_Folder() {
        std::string pattern = (fs::temp_directory_path() / "lumarsel-simulate-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw Error(std::string("cannot make a temporary folder: ") + std::strerror(errno));
        path_ = pattern;
    }
    ~Temporary_Folder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Until Ctrl+C, or 1 when one of the programs ended by itself.
int Run_Until_Stopped(const std::vector<Child*>& children) {
    while (!stop_requested) {
        for (Child* child : children) {
            if (child->Ended()) {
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

std::vector<std::string> Node_Arguments(const Simulation& simulation, const std::string& bus,
                                        const Temporary_Folder& folder) {
    return {"--images",     simulation.Images.string(),         "--can",       bus,
            "--control",    std::to_string(simulation.Control), "--idle-exit", A_Day,
            "--ready-file", (folder.Path() / "node").string()};
}

// The converter alone, on the user's bus.
int Run_On_Bus(const Simulation& simulation, const fs::path& devsim,
               const Temporary_Folder& folder) {
    Child node(devsim, Node_Arguments(simulation, simulation.Bus, folder));
    const auto node_ready = Wait_Ready(node, folder.Path() / "node");
    if (node_ready.size() < 4) throw Error("lumarsel-devsim did not say its control port");
    std::printf("The converter of %s runs on the CAN bus %s.\n"
                "  Its EDS: %s\n"
                "  Play the DALI side on 127.0.0.1 port %lu, a command a line: \"get POSITION "
                "[COUNT]\",\n"
                "  \"set POSITION BYTE...\" or \"state\".\n"
                "Ctrl+C ends the simulation.\n",
                Path_Text(simulation.Images.parent_path()).c_str(), simulation.Bus.c_str(),
                Path_Text(simulation.Eds).c_str(), node_ready[3]);
    std::fflush(stdout);
    return Run_Until_Stopped({&node});
}

} // namespace

int Run_Simulation(const Simulation& simulation) {
    const fs::path programs = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path canbus = Program(programs, "lumarsel-canbus", "canbus");
    const fs::path devsim = Program(programs, "lumarsel-devsim", "devsim");
    const Temporary_Folder folder;
    std::signal(SIGINT, On_Signal);
    std::signal(SIGTERM, On_Signal);
    // Both run until this command ends them.
    const std::string a_day = A_Day;
    if (!simulation.Bus.empty()) return Run_On_Bus(simulation, devsim, folder);
    Child bus(canbus, {"--listen", "127.0.0.1", "--port", std::to_string(simulation.Port),
                       "--idle-exit", a_day, "--ready-file", (folder.Path() / "bus").string()});
    const auto bus_ready = Wait_Ready(bus, folder.Path() / "bus");
    if (bus_ready.size() < 2) throw Error("lumarsel-canbus did not say its port");
    const std::string address = "127.0.0.1:" + std::to_string(bus_ready[1]);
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

#endif
