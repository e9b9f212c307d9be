// lumarsel-devsim: a simulated converter's boot loader on a UDP address, for
// trying and testing updates without hardware.

#include "Device.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "update_protocol/Packet.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace lumarsel;
using namespace lumarsel::devsim;

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void On_Signal(int) {
    stop_requested = 1;
}

const char* const Usage =
    "usage: lumarsel-devsim --listen IPV4 [--protection 0xNNN] [--loss PERCENT]\n"
    "                       [--corrupt PERCENT] [--memory-out DIR] [--seed N]\n"
    "                       [--port N] [--port-sec N] [--idle-exit SECONDS]\n"
    "                       [--name TEXT] [--ready-file FILE]\n";

struct Options {
    std::string Listen;
    Device_Options Device;
    double Loss = 0;
    double Corrupt = 0;
    std::string Memory_Out;
    unsigned long Seed = 1;
    uint16_t Port = 2008;
    uint16_t Port_Sec = 2007;
    double Idle_Exit = 600; // seconds without a request before it ends itself
    // Holds "<process> <command port> <data port>" while the device serves,
    // for a starter that cannot read its output (a Windows program under
    // wine); removed once the memory is saved at the end.
    std::string Ready_File;
};

[[noreturn]] void Usage_Error(const std::string& why) {
    std::fprintf(stderr, "lumarsel-devsim: %s\n%s", why.c_str(), Usage);
    std::exit(2);
}

double Number(const char* text, double low, double high, const char* what) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value >= low && value <= high))
        Usage_Error(std::string("bad ") + what + " \"" + text + "\"");
    return value;
}

unsigned long Integer(const char* text, unsigned long high, const char* what) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || value > high || text[0] == '-')
        Usage_Error(std::string("bad ") + what + " \"" + text + "\"");
    return value;
}

Options Parse(int argc, char** argv) {
    Options options;
    for (int n = 1; n < argc; ++n) {
        const std::string name = argv[n];
        if (n + 1 >= argc) Usage_Error("missing value after " + name);
        const char* value = argv[++n];
        if (name == "--listen")
            options.Listen = value;
        else if (name == "--protection")
            options.Device.Protection = uint16_t(Integer(value, 0xFFFF, "protection code"));
        else if (name == "--loss")
            options.Loss = Number(value, 0, 100, "loss") / 100;
        else if (name == "--corrupt")
            options.Corrupt = Number(value, 0, 100, "corruption") / 100;
        else if (name == "--memory-out")
            options.Memory_Out = value;
        else if (name == "--seed")
            options.Seed = Integer(value, 0xFFFFFFFF, "seed");
        else if (name == "--port")
            options.Port = uint16_t(Integer(value, 0xFFFF, "port"));
        else if (name == "--port-sec")
            options.Port_Sec = uint16_t(Integer(value, 0xFFFF, "port"));
        else if (name == "--name")
            options.Device.Name = value;
        else if (name == "--idle-exit")
            options.Idle_Exit = Number(value, 0.1, 86400, "idle time");
        else if (name == "--ready-file")
            options.Ready_File = value;
        else
            Usage_Error("unknown option " + name);
    }
    if (options.Listen.empty()) Usage_Error("--listen is required");
    // IDENTIFY's reply holds the name after its two numbers.
    if (options.Device.Name.size() > update_protocol::Max_Payload - 4)
        Usage_Error("the name is longer than " + std::to_string(update_protocol::Max_Payload - 4) +
                    " bytes");
    std::error_code error;
    if (!options.Memory_Out.empty() && !std::filesystem::is_directory(options.Memory_Out, error))
        Usage_Error("no folder " + options.Memory_Out);
    return options;
}

// A socket bound to `address`:`port` only; returns it and the port it got.
std::pair<int, uint16_t> Bind(const in_addr& address, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) throw Error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = address;
    local.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        throw Error("cannot listen on port " + std::to_string(port) + ": " + std::strerror(errno));
    socklen_t size = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    return {fd, ntohs(local.sin_port)};
}

// Loss and corruption of datagrams in either direction, the same for the
// same seed and the same traffic.
class Faults {
public:
    Faults(const Options& options)
        : loss_(options.Loss), corrupt_(options.Corrupt), random_(options.Seed) {}
    // False when the datagram is lost; may flip one of its bits.
    bool Pass(std::string& datagram) {
        if (Chance(loss_)) return false;
        if (Chance(corrupt_) && !datagram.empty()) {
            const size_t bit = random_() % (datagram.size() * 8);
            datagram[bit / 8] = char(datagram[bit / 8] ^ (1 << (bit % 8)));
        }
        return true;
    }

private:
    bool Chance(double p) {
        return p > 0 && std::uniform_real_distribution<double>(0, 1)(random_) < p;
    }
    double loss_, corrupt_;
    std::mt19937 random_;
};

// The memory's regions in --memory-out, when it is given.
class Memory_Out {
public:
    explicit Memory_Out(const Options& options) {
        if (!options.Memory_Out.empty()) files_.emplace(options.Memory_Out);
    }
    void Save(const Device& device) {
        if (files_) files_->Save(device.Memory());
    }

private:
    std::optional<Region_Files> files_;
};

// Answers every datagram waiting on `fd`, up to a bounded number.
void Answer_Waiting(int fd, Device& device, Faults& faults, Memory_Out& memory_out,
                    std::chrono::steady_clock::time_point& last_request) {
    for (int n = 0; n < 256; ++n) {
        char buffer[2048];
        sockaddr_in from{};
        socklen_t from_size = sizeof from;
        const ssize_t got = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &from_size);
        if (got < 0) return;
        last_request = std::chrono::steady_clock::now();
        std::string datagram(buffer, size_t(got));
        if (!faults.Pass(datagram)) continue;
        std::optional<std::string> reply = device.Receive(datagram);
        // GO_TO_APP answers before the application starts, so the reply
        // goes out before the save.
        if (reply && faults.Pass(*reply))
            sendto(fd, reply->data(), reply->size(), 0, reinterpret_cast<const sockaddr*>(&from),
                   from_size);
        if (device.Take_App_Started()) memory_out.Save(device);
    }
}

// Answers datagrams until a signal, or until no request came for the idle
// time.
void Serve(const Options& options, const int (&fds)[2]) {
    Device device(options.Device);
    Faults faults(options);
    Memory_Out memory_out(options);
    using Clock = std::chrono::steady_clock;
    auto last_request = Clock::now();
    pollfd polls[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    while (!stop_requested &&
           std::chrono::duration<double>(Clock::now() - last_request).count() < options.Idle_Exit) {
        if (poll(polls, 2, 100) <= 0) continue;
        for (const pollfd& p : polls)
            if (p.revents & POLLIN) Answer_Waiting(p.fd, device, faults, memory_out, last_request);
    }
    memory_out.Save(device);
}

} // namespace

int main(int argc, char** argv) {
    const Options options = Parse(argc, argv);
    in_addr address{};
    if (inet_pton(AF_INET, options.Listen.c_str(), &address) != 1)
        Usage_Error("not an IPv4 address: " + options.Listen);
    std::signal(SIGINT, On_Signal);
    std::signal(SIGTERM, On_Signal);
    try {
        const auto [command_fd, command_port] = Bind(address, options.Port);
        const auto [data_fd, data_port] = Bind(address, options.Port_Sec);
        std::printf("lumarsel-devsim listening on %s, command port %u, data port %u\n",
                    options.Listen.c_str(), unsigned(command_port), unsigned(data_port));
        std::fflush(stdout);
        if (!options.Ready_File.empty())
            Write_File_Whole(options.Ready_File, std::to_string(getpid()) + " " +
                                                     std::to_string(command_port) + " " +
                                                     std::to_string(data_port) + "\n");
        const int fds[2] = {command_fd, data_fd};
        Serve(options, fds);
        close(command_fd);
        close(data_fd);
        if (!options.Ready_File.empty()) std::filesystem::remove(options.Ready_File);
    } catch (const Error& error) {
        std::fprintf(stderr, "lumarsel-devsim: %s\n", error.what());
        return 1;
    }
    return 0;
}
