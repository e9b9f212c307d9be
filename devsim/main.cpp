// lumarsel-devsim: a simulated converter's boot loader on a UDP address, for
// trying and testing updates without hardware, and the converter on a CAN
// bus once it holds its images (docs/simulated-node.md).

#include "Device.h"
#include "NodeControl.h"
#include "canbus/BusAddress.h"
#include "canbus/BusClient.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "images/ImageLayout.h"
#include "node/CanopenNode.h"
#include "update_protocol/Packet.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <tuple>
#include <unistd.h>
#include <vector>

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
    "                       [--name TEXT] [--ready-file FILE]\n"
    "                       [--can HOST:PORT[/BUS]] [--images DIR] [--control PORT]\n"
    "       (--listen may be left out when --images gives the images)\n";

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
    // and " <control port>" after them with --control, for a starter that
    // cannot read its output (a Windows program under wine); removed once
    // the memory is saved at the end.
    std::string Ready_File;
    // The CAN bus the node joins once it holds its images.
    std::optional<canbus::Bus_Address> Bus;
    std::string Images; // a folder with bank1.bin and bank2.bin
    std::optional<uint16_t> Control_Port;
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

canbus::Bus_Address Bus_Address(const std::string& text) {
    const std::optional<canbus::Bus_Address> address =
        canbus::Parse_Bus_Address(text, std::nullopt);
    if (!address) Usage_Error("not HOST:PORT[/BUS]: \"" + text + "\"");
    return *address;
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
        else if (name == "--can")
            options.Bus = Bus_Address(value);
        else if (name == "--images")
            options.Images = value;
        else if (name == "--control")
            options.Control_Port = uint16_t(Integer(value, 0xFFFF, "control port"));
        else
            Usage_Error("unknown option " + name);
    }
    if (options.Listen.empty() && options.Images.empty())
        Usage_Error("--listen is required, unless --images gives the images");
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

// Answers every datagram waiting on `fd`, up to a bounded number; true when
// the device left its boot loader for the application.
bool Answer_Waiting(int fd, Device& device, Faults& faults, Memory_Out& memory_out,
                    std::chrono::steady_clock::time_point& last_request) {
    bool started = false;
    for (int n = 0; n < 256; ++n) {
        char buffer[2048];
        sockaddr_in from{};
        socklen_t from_size = sizeof from;
        const ssize_t got = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &from_size);
        if (got < 0) return started;
        last_request = std::chrono::steady_clock::now();
        std::string datagram(buffer, size_t(got));
        if (!faults.Pass(datagram)) continue;
        std::optional<std::string> reply = device.Receive(datagram);
        // GO_TO_APP answers before the application starts, so the reply
        // goes out before the save.
        if (reply && faults.Pass(*reply))
            sendto(fd, reply->data(), reply->size(), 0, reinterpret_cast<const sockaddr*>(&from),
                   from_size);
        if (device.Take_App_Started()) {
            memory_out.Save(device);
            started = true;
        }
    }
    return started;
}

bool Stop_Requested() {
    return stop_requested != 0;
}

// The converter's application: the CANopen node once it holds images, on
// the bus when one is given. Frames go to the node as they come, its
// answers to the bus at once. A bus it cannot join at start ends the
// program; a connection lost later is joined again, as a converter stays on
// its bus.
class Node_Host {
public:
    explicit Node_Host(const Options& options) : at_(options.Bus) {
        if (!at_) return;
        bus_ = Join(std::chrono::seconds(5));
        std::printf("lumarsel-devsim on CAN bus %s at %s port %u\n", at_->Bus.c_str(),
                    at_->Host.c_str(), unsigned(at_->Port));
        std::fflush(stdout);
    }

    // Starts the node of these images, as the device starts its application;
    // images it cannot run from leave it without a node.
    void Load(const std::vector<uint8_t>& bank1, const std::vector<uint8_t>& bank2,
              const std::string& from) {
        node_.reset();
        try {
            node_ = std::make_unique<Canopen_Node>(bank1, bank2);
        } catch (const Error& error) {
            std::fprintf(stderr, "lumarsel-devsim: no CANopen node from %s: %s\n", from.c_str(),
                         error.what());
            return;
        }
        std::printf("lumarsel-devsim node %u started from %s (%u bit/s)\n",
                    unsigned(node_->Node_Id()), from.c_str(), unsigned(node_->Images().Bit_Rate));
        std::fflush(stdout);
        Send(node_->Start(Now()));
    }

    Canopen_Node* Node() { return node_.get(); }
    int Bus_Socket() const { return bus_ ? int(bus_->Socket()) : -1; }
    // Frames that came while it sent wait in the client, not on the socket.
    bool Frames_Waiting() const { return bus_ && bus_->Frames_Waiting(); }

    // The frames that came; true when there were any.
    bool Take_Frames() {
        if (!bus_) return false;
        std::vector<canbus::Can_Frame> frames;
        try {
            frames = bus_->Receive(std::chrono::milliseconds(0));
        } catch (const Error& error) {
            Lost(error.what());
            return false;
        }
        for (const canbus::Can_Frame& frame : frames) {
            if (node_) Send(node_->Receive(frame, Now()));
        }
        return !frames.empty();
    }
    void Tick() {
        Rejoin_When_Due();
        if (node_) Send(node_->Tick(Now()));
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds Rejoin_Every{2};

    static canopen::Time Now() { return Clock::now(); }

    std::unique_ptr<canbus::Bus_Client> Join(std::chrono::milliseconds timeout) const {
        return std::make_unique<canbus::Bus_Client>(at_->Host, at_->Port, at_->Bus, timeout,
                                                    Stop_Requested);
    }

    void Send(const std::vector<canbus::Can_Frame>& frames) {
        try {
            for (const canbus::Can_Frame& frame : frames)
                if (bus_) bus_->Send(frame);
        } catch (const Error& error) {
            Lost(error.what());
        }
    }

    // Off the bus, the node runs on and what it sends goes nowhere.
    void Lost(const std::string& why) {
        bus_.reset();
        next_try_ = Clock::now() + Rejoin_Every;
        if (Stop_Requested()) return;
        std::fprintf(stderr,
                     "lumarsel-devsim: lost CAN bus %s at %s port %u: %s; joining it "
                     "again every %d s\n",
                     at_->Bus.c_str(), at_->Host.c_str(), unsigned(at_->Port), why.c_str(),
                     int(Rejoin_Every.count()));
    }

    // Back on the bus the node resets its communication, as NMT Reset
    // Communication does: its boot-up again, the data array kept.
    void Rejoin_When_Due() {
        if (bus_ || !at_ || Stop_Requested() || Clock::now() < next_try_) return;
        try {
            bus_ = Join(std::chrono::seconds(2));
        } catch (const Error&) {
            next_try_ = Clock::now() + Rejoin_Every;
            return;
        }
        std::fprintf(stderr, "lumarsel-devsim: joined CAN bus %s at %s port %u again\n",
                     at_->Bus.c_str(), at_->Host.c_str(), unsigned(at_->Port));
        if (node_)
            Send(node_->Receive(
                canopen::NMT_Frame(canopen::NMT_Command::Reset_Communication, node_->Node_Id()),
                Now()));
    }

    std::optional<canbus::Bus_Address> at_;
    std::unique_ptr<canbus::Bus_Client> bus_;
    Clock::time_point next_try_;
    std::unique_ptr<Canopen_Node> node_;
};

std::vector<uint8_t> Bytes_Of(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The control protocol's clients on a loopback TCP port, one line each way.
class Control_Server {
public:
    explicit Control_Server(uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0) throw Error(std::string("socket: ") + std::strerror(errno));
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        local.sin_port = htons(port);
        if (bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
            listen(fd_, 8) != 0)
            throw Error("cannot listen on control port " + std::to_string(port) + ": " +
                        std::strerror(errno));
        socklen_t size = sizeof local;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
        port_ = ntohs(local.sin_port);
    }
    ~Control_Server() {
        for (const Client& client : clients_)
            close(client.Fd);
        close(fd_);
    }
    uint16_t Port() const { return port_; }

    void Add_Polls(std::vector<pollfd>& polls) const {
        polls.push_back({fd_, POLLIN, 0});
        for (const Client& client : clients_)
            polls.push_back({client.Fd, POLLIN, 0});
    }
    // Serves what the polls found ready, then takes new clients; true when
    // a command came.
    bool Serve(const std::vector<pollfd>& polls, Canopen_Node* node) {
        bool commanded = false, calling = false;
        for (const pollfd& p : polls) {
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            calling |= p.fd == fd_;
            for (Client& client : clients_)
                if (client.Fd == p.fd) commanded |= Read(client, node);
        }
        Remove_Closed();
        if (calling) Accept();
        return commanded;
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Client {
        int Fd;
        std::string Pending;     // a line not yet ended
        Clock::time_point Heard; // when it came or last sent something
    };
    static constexpr size_t Max_Clients = 16;
    // With every place taken, a client silent this long makes way for a new
    // one.
    static constexpr std::chrono::seconds Idle_Limit{2};

    void Accept() {
        const int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        const auto now = Clock::now();
        if (clients_.size() >= Max_Clients) {
            const auto idlest = std::min_element(
                clients_.begin(), clients_.end(),
                [](const Client& a, const Client& b) { return a.Heard < b.Heard; });
            if (now - idlest->Heard < Idle_Limit) {
                Client refused{fd, {}, now};
                Answer(refused, "error too many clients");
                if (refused.Fd >= 0) Drop(refused);
                return;
            }
            Answer(*idlest, "error closed: idle while every place was taken");
            if (idlest->Fd >= 0) Drop(*idlest);
            Remove_Closed();
        }
        clients_.push_back({fd, {}, now});
    }
    void Remove_Closed() {
        clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                      [](const Client& client) { return client.Fd < 0; }),
                       clients_.end());
    }
    static void Answer(Client& client, const std::string& text) {
        const std::string line = text + "\n";
        // Answers are short; a client that reads none of them is dropped.
        if (send(client.Fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size()))
            Drop(client);
    }
    static void Drop(Client& client) {
        close(client.Fd);
        client.Fd = -1;
    }
    bool Read(Client& client, Canopen_Node* node) {
        char buffer[4096];
        const ssize_t got = recv(client.Fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) Drop(client);
            return false;
        }
        client.Pending.append(buffer, size_t(got));
        client.Heard = Clock::now();
        bool commanded = false;
        size_t end;
        while (client.Fd >= 0 && (end = client.Pending.find('\n')) != std::string::npos) {
            if (end > Control_Line_Max) break;
            Answer(client, Control_Answer(node, std::string_view(client.Pending).substr(0, end)));
            client.Pending.erase(0, end + 1);
            commanded = true;
        }
        const size_t line_end = client.Pending.find('\n');
        if (client.Fd >= 0 && std::min(line_end, client.Pending.size()) > Control_Line_Max) {
            Answer(client, "error line too long");
            if (client.Fd >= 0) Drop(client);
        }
        return commanded;
    }

    int fd_ = -1;
    uint16_t port_ = 0;
    std::vector<Client> clients_;
};

// Answers datagrams, frames and control commands until a signal, or until
// none came for the idle time.
void Serve(const Options& options, const std::vector<int>& udp_fds, Node_Host& host,
           Control_Server* control) {
    Device device(options.Device);
    Faults faults(options);
    Memory_Out memory_out(options);
    using Clock = std::chrono::steady_clock;
    auto last_request = Clock::now();
    std::vector<pollfd> polls;
    while (!stop_requested &&
           std::chrono::duration<double>(Clock::now() - last_request).count() < options.Idle_Exit) {
        polls.clear();
        for (int fd : udp_fds)
            polls.push_back({fd, POLLIN, 0});
        const int bus = host.Bus_Socket();
        if (bus >= 0) polls.push_back({bus, POLLIN, 0});
        if (control) control->Add_Polls(polls);
        // A running node keeps its timers to the millisecond.
        poll(polls.data(), polls.size(), host.Frames_Waiting() ? 0 : host.Node() ? 1 : 100);
        bool frames_came = host.Frames_Waiting();
        for (const pollfd& p : polls) {
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (std::find(udp_fds.begin(), udp_fds.end(), p.fd) != udp_fds.end()) {
                if (Answer_Waiting(p.fd, device, faults, memory_out, last_request))
                    host.Load(
                        Bytes_Of(device.Memory().Read(Bank1_Device_Address, Parameter_Block_Size)),
                        Bytes_Of(device.Memory().Read(Bank2_Device_Address, Bank2_Size)),
                        "the device's memory");
            } else if (p.fd == bus) {
                frames_came = true;
            }
        }
        if (frames_came && host.Take_Frames()) last_request = Clock::now();
        if (control && control->Serve(polls, host.Node())) last_request = Clock::now();
        host.Tick();
    }
    memory_out.Save(device);
}

// An image file; a longer one is read whole (up to a limit) for the node to
// refuse by its length.
std::vector<uint8_t> Read_Image(const std::filesystem::path& path, size_t length) {
    return Bytes_Of(Read_File(path, 16 * length));
}

} // namespace

int main(int argc, char** argv) {
    const Options options = Parse(argc, argv);
    in_addr address{};
    if (!options.Listen.empty() && inet_pton(AF_INET, options.Listen.c_str(), &address) != 1)
        Usage_Error("not an IPv4 address: " + options.Listen);
    std::signal(SIGINT, On_Signal);
    std::signal(SIGTERM, On_Signal);
    std::signal(SIGPIPE, SIG_IGN);
    try {
        std::vector<int> udp_fds;
        uint16_t command_port = 0, data_port = 0;
        if (!options.Listen.empty()) {
            int command_fd, data_fd;
            std::tie(command_fd, command_port) = Bind(address, options.Port);
            std::tie(data_fd, data_port) = Bind(address, options.Port_Sec);
            udp_fds = {command_fd, data_fd};
            std::printf("lumarsel-devsim listening on %s, command port %u, data port %u\n",
                        options.Listen.c_str(), unsigned(command_port), unsigned(data_port));
        }
        std::unique_ptr<Control_Server> control;
        if (options.Control_Port) {
            control = std::make_unique<Control_Server>(*options.Control_Port);
            std::printf("lumarsel-devsim control on 127.0.0.1 port %u\n",
                        unsigned(control->Port()));
        }
        std::fflush(stdout);
        Node_Host host(options);
        if (!options.Images.empty()) {
            const std::filesystem::path folder = options.Images;
            host.Load(Read_Image(folder / "bank1.bin", Parameter_Block_Size),
                      Read_Image(folder / "bank2.bin", Bank2_Size), Path_Text(folder));
            if (!host.Node()) return 1;
        }
        if (!options.Ready_File.empty())
            Write_File_Whole(options.Ready_File,
                             std::to_string(getpid()) + " " + std::to_string(command_port) + " " +
                                 std::to_string(data_port) +
                                 (control ? " " + std::to_string(control->Port()) : "") + "\n");
        Serve(options, udp_fds, host, control.get());
        for (int fd : udp_fds)
            close(fd);
        if (!options.Ready_File.empty()) std::filesystem::remove(options.Ready_File);
    } catch (const Error& error) {
        if (Stop_Requested()) return 0; // ended while it joined the bus
        std::fprintf(stderr, "lumarsel-devsim: %s\n", error.what());
        return 1;
    }
    return 0;
}
