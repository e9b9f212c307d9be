// lumarsel-slcan: plays a Lawicel/SLCAN adapter on a pseudo-terminal, joined
// to a CAN bus (the virtual bus lumarsel-canbus by default), so that the
// SLCAN transport, python-can's slcan interface or a terminal can be tried
// without hardware. Ending it is unplugging the adapter.

#include "SlcanAdapter.h"
#include "canbus/Slcan.h"
#include "canbus/Transport.h"
#include "common/Errors.h"
#include "common/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace lumarsel;

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void On_Signal(int) {
    stop_requested = 1;
}

const char* const Usage =
    "usage: lumarsel-slcan [--bus ADDRESS] [--link PATH] [--baud N] [--no-listen-only]\n"
    "                      [--stamp-start MS] [--stamp-period 60000|65536] [--ready-file FILE]\n";

[[noreturn]] void Usage_Error(const std::string& why) {
    std::fprintf(stderr, "lumarsel-slcan: %s\n%s", why.c_str(), Usage);
    std::exit(2);
}

unsigned long Integer(const char* text, unsigned long high, const char* what) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value > high || text[0] == '-')
        Usage_Error(std::string("bad ") + what + " \"" + text + "\"");
    return value;
}

struct Options {
    std::string Bus = "127.0.0.1:29536";
    std::string Link; // a symbolic link to the terminal, made again over an old one
    // Holds "<process> <terminal>" while it serves, for a starter that
    // cannot read its output (a Windows program under wine).
    std::string Ready_File;
    uint32_t Baud = 0; // the serial line's speed it keeps to, 10 bits a byte; 0: none
    slcan_adapter::Adapter_Options Adapter;
};

Options Parse(int argc, char** argv) {
    Options options;
    for (int n = 1; n < argc; ++n) {
        const std::string name = argv[n];
        if (name == "--no-listen-only") {
            options.Adapter.Listen_Only = false;
            continue;
        }
        if (n + 1 >= argc) Usage_Error("missing value after " + name);
        const char* value = argv[++n];
        if (name == "--bus")
            options.Bus = value;
        else if (name == "--link")
            options.Link = value;
        else if (name == "--ready-file")
            options.Ready_File = value;
        else if (name == "--baud")
            options.Baud = uint32_t(Integer(value, 100000000, "speed"));
        else if (name == "--stamp-start")
            options.Adapter.Stamp_Start = uint32_t(Integer(value, 65535, "time stamp"));
        else if (name == "--stamp-period") {
            options.Adapter.Stamp_Period = uint32_t(Integer(value, 65536, "time stamp period"));
            if (options.Adapter.Stamp_Period != 60000 && options.Adapter.Stamp_Period != 65536)
                Usage_Error("the time stamp period is 60000 or 65536");
        } else
            Usage_Error("unknown option " + name);
    }
    return options;
}

// Bytes a serial line of `baud` carries: a budget that fills with time.
class Line_Speed {
public:
    explicit Line_Speed(uint32_t baud) : bytes_per_second_(baud / 10.0) {}
    size_t Allowed() {
        if (bytes_per_second_ <= 0) return SIZE_MAX;
        const auto now = std::chrono::steady_clock::now();
        // A line sends no burst: at most a millisecond's bytes at once (the
        // loop turns about every millisecond while it has bytes to move).
        budget_ = std::min(std::max(1.0, bytes_per_second_ / 1000),
                           budget_ + bytes_per_second_ *
                                         std::chrono::duration<double>(now - last_).count());
        last_ = now;
        return size_t(budget_);
    }
    void Used(size_t bytes) {
        if (bytes_per_second_ > 0) budget_ -= double(bytes);
    }

private:
    double bytes_per_second_;
    double budget_ = 0;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// The master side of a new pseudo-terminal; its other side is held open
// too, raw, so that the terminal lasts between the host's openings.
struct Terminal {
    int Master = -1;
    int Held = -1;
    std::string Name;
};

Terminal Open_Terminal() {
    Terminal terminal;
    terminal.Master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (terminal.Master < 0 || grantpt(terminal.Master) != 0 || unlockpt(terminal.Master) != 0)
        throw Error(std::string("no pseudo-terminal: ") + std::strerror(errno));
    terminal.Name = ptsname(terminal.Master);
    terminal.Held = open(terminal.Name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    if (terminal.Held < 0 || tcgetattr(terminal.Held, &settings) != 0)
        throw Error("cannot open " + terminal.Name);
    cfmakeraw(&settings);
    tcsetattr(terminal.Held, TCSANOW, &settings);
    // Started without a terminal of its own (by a test, under wine), it takes
    // this one as its controlling terminal, so that no host that opens it
    // without O_NOCTTY (wine's server) takes it and is sent SIGHUP when the
    // adapter is unplugged.
    const int own = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (own >= 0)
        close(own);
    else if (setsid() >= 0)
        ioctl(terminal.Held, TIOCSCTTY, 0);
    return terminal;
}

// More than this many bytes for the host unread, and frames from the bus
// are lost, as an adapter's queue overruns.
constexpr size_t Max_Waiting = 65536;

void Serve(const Options& options, const Terminal& terminal, canbus::Transport& bus) {
    slcan_adapter::Adapter adapter(options.Adapter);
    Line_Speed in_speed(options.Baud), out_speed(options.Baud);
    canbus::slcan::Line_Reader reader;
    std::vector<canbus::slcan::Line_Reader::Line> lines;
    std::vector<canbus::Can_Frame> to_bus;
    std::string to_host;
    const auto start = std::chrono::steady_clock::now();
    while (!stop_requested) {
        std::vector<pollfd> polls = {{terminal.Master, POLLIN, 0}};
        if (bus.Wait_Handle() >= 0) polls.push_back({int(bus.Wait_Handle()), POLLIN, 0});
        const bool busy = !to_host.empty() || bus.Frames_Waiting();
        poll(polls.data(), polls.size(), busy ? 1 : 10);
        // From the host, at the line's speed.
        if (const size_t allowed = in_speed.Allowed(); allowed > 0) {
            char buffer[4096];
            const ssize_t got = read(terminal.Master, buffer, std::min(allowed, sizeof buffer));
            if (got > 0) {
                in_speed.Used(size_t(got));
                lines.clear();
                reader.Feed(std::string_view(buffer, size_t(got)), lines);
                for (const auto& line : lines) {
                    if (line.What == canbus::slcan::Line_Reader::Line::Refused) continue;
                    to_host += line.What == canbus::slcan::Line_Reader::Line::Overlong
                                   ? std::string(1, canbus::slcan::Refused)
                                   : adapter.Command(line.Text, to_bus);
                }
            }
        }
        for (const canbus::Can_Frame& frame : to_bus) {
            try {
                bus.Send(frame);
            } catch (const Error& error) {
                if (std::string(error.what()).find("remote") == std::string::npos) throw;
                adapter.Flag(canbus::slcan::Bus_Error);
            }
        }
        to_bus.clear();
        // From the bus.
        const uint64_t ms = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count());
        for (const canbus::Timed_Frame& frame : bus.Receive(std::chrono::milliseconds(0))) {
            const std::optional<std::string> line = adapter.From_Bus(frame.Frame, ms);
            if (!line) continue;
            if (to_host.size() > Max_Waiting) {
                adapter.Flag(canbus::slcan::Data_Overrun);
                continue;
            }
            to_host += *line;
        }
        // To the host, at the line's speed.
        if (!to_host.empty()) {
            const size_t allowed = std::min(out_speed.Allowed(), to_host.size());
            if (allowed > 0) {
                const ssize_t sent = write(terminal.Master, to_host.data(), allowed);
                if (sent > 0) {
                    out_speed.Used(size_t(sent));
                    to_host.erase(0, size_t(sent));
                }
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const Options options = Parse(argc, argv);
    const std::optional<canbus::Transport_Address> address =
        canbus::Parse_Transport_Address(options.Bus);
    if (!address) Usage_Error("not a bus address: \"" + options.Bus + "\"");
    std::signal(SIGINT, On_Signal);
    std::signal(SIGTERM, On_Signal);
    std::signal(SIGPIPE, SIG_IGN);
    try {
        canbus::Transport_Options bus_options;
        bus_options.Stop = [] { return stop_requested != 0; };
        const std::unique_ptr<canbus::Transport> bus =
            canbus::Open_Transport(*address, bus_options);
        const Terminal terminal = Open_Terminal();
        if (!options.Link.empty()) {
            std::error_code error;
            std::filesystem::remove(options.Link, error);
            std::filesystem::create_symlink(terminal.Name, options.Link);
        }
        std::printf("lumarsel-slcan on %s%s%s, joined to %s\n", terminal.Name.c_str(),
                    options.Link.empty() ? "" : " as ", options.Link.c_str(),
                    address->Text().c_str());
        std::fflush(stdout);
        if (!options.Ready_File.empty())
            Write_File_Whole(options.Ready_File,
                             std::to_string(getpid()) + " " + terminal.Name + "\n");
        Serve(options, terminal, *bus);
        if (!options.Ready_File.empty()) std::filesystem::remove(options.Ready_File);
        if (!options.Link.empty()) {
            std::error_code error;
            // Only its own link: a newer adapter may have taken the name.
            if (std::filesystem::read_symlink(options.Link, error) == terminal.Name)
                std::filesystem::remove(options.Link, error);
        }
    } catch (const Error& error) {
        if (stop_requested) return 0;
        std::fprintf(stderr, "lumarsel-slcan: %s\n", error.what());
        return 1;
    }
    return 0;
}
