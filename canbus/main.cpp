// lumarsel-canbus: a virtual CAN bus on a TCP port, speaking the socketcand
// protocol, for the simulated device, the configurator and python-can to
// meet on without a CAN interface.

#include "Server.h"
#include "canbus/Socketcand.h"
#include "common/Errors.h"
#include "common/FileIo.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

using namespace lumarsel;

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void On_Signal(int) {
    stop_requested = 1;
}

const char* const Usage = "usage: lumarsel-canbus --listen ADDRESS [--port N] "
                          "[--idle-exit SECONDS] [--ready-file FILE]\n";

struct Options {
    std::string Listen;
    uint16_t Port = canbus::socketcand::Default_Port;
    double Idle_Exit = 0; // seconds without a client before it ends itself; 0: never
    // Holds "<process> <port>" while the bus serves, for a starter that
    // cannot read its output (a Windows program under wine); removed at the
    // end.
    std::string Ready_File;
};

[[noreturn]] void Usage_Error(const std::string& why) {
    std::fprintf(stderr, "lumarsel-canbus: %s\n%s", why.c_str(), Usage);
    std::exit(2);
}

Options Parse(int argc, char** argv) {
    Options options;
    for (int n = 1; n < argc; ++n) {
        const std::string name = argv[n];
        if (name != "--listen" && name != "--port" && name != "--idle-exit" &&
            name != "--ready-file")
            Usage_Error("unknown option " + name);
        if (n + 1 >= argc) Usage_Error("missing value after " + name);
        const char* value = argv[++n];
        char* end = nullptr;
        errno = 0;
        if (name == "--listen") {
            options.Listen = value;
        } else if (name == "--port") {
            const unsigned long port = std::strtoul(value, &end, 10);
            if (end == value || *end != '\0' || value[0] == '-' || port > 65535 || errno)
                Usage_Error(std::string("bad port \"") + value + "\"");
            options.Port = uint16_t(port);
        } else if (name == "--idle-exit") {
            options.Idle_Exit = std::strtod(value, &end);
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

// A TCP socket listening on `address` (IPv4 or IPv6, as digits) and `port`;
// returns it and the port it got.
std::pair<int, uint16_t> Listen(const std::string& address, uint16_t port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        Usage_Error("not an IP address: " + address);
    const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw Error(std::string("socket: ") + std::strerror(errno));
    // A bus restarted on its port at once does not wait for the old
    // connections to time out.
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const bool bound = bind(fd, found->ai_addr, found->ai_addrlen) == 0;
    freeaddrinfo(found);
    if (!bound || listen(fd, 64) != 0)
        throw Error("cannot listen on " + address + " port " + std::to_string(port) + ": " +
                    std::strerror(errno));
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    char service[NI_MAXSERV] = "0";
    getnameinfo(reinterpret_cast<sockaddr*>(&local), size, nullptr, 0, service, sizeof service,
                NI_NUMERICSERV);
    return {fd, uint16_t(std::atoi(service))};
}

} // namespace

int main(int argc, char** argv) {
    const Options options = Parse(argc, argv);
    std::signal(SIGINT, On_Signal);
    std::signal(SIGTERM, On_Signal);
    std::signal(SIGPIPE, SIG_IGN);
    try {
        const auto [fd, port] = Listen(options.Listen, options.Port);
        std::printf("lumarsel-canbus listening on %s port %u\n", options.Listen.c_str(),
                    unsigned(port));
        std::fflush(stdout);
        if (!options.Ready_File.empty())
            Write_File_Whole(options.Ready_File,
                             std::to_string(getpid()) + " " + std::to_string(port) + "\n");
        canbus::Server(fd).Run(stop_requested, options.Idle_Exit);
        close(fd);
        if (!options.Ready_File.empty()) std::filesystem::remove(options.Ready_File);
    } catch (const Error& error) {
        std::fprintf(stderr, "lumarsel-canbus: %s\n", error.what());
        return 1;
    }
    return 0;
}
