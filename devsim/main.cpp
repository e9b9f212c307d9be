// lumarsel-devsim: a simulated converter's boot loader on a UDP address, for
// trying and testing updates without hardware, and the converter on a CAN
// bus once it holds its images (docs/simulated-node.md).

#include "Device.h"
#include "NodeControl.h"
#include "canbus/Transport.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/Processes.h"
#include "common/ProgramArguments.h"
#include "common/Sockets.h"
#include "images/ImageLayout.h"
#include "node/CanopenNode.h"
#include "update_protocol/Packet.h"

#ifdef LUMARSEL_QT_CAN_BUS
#include "canbus/QtCanBus.h"

#include <QCoreApplication>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace lumarsel;
using namespace lumarsel::devsim;

namespace {

const char* const Usage =
    "usage: lumarsel-devsim --listen IPV4 [--protection 0xNNN] [--loss PERCENT]\n"
    "                       [--corrupt PERCENT] [--memory-out DIR] [--seed N]\n"
    "                       [--port N] [--port-sec N] [--idle-exit SECONDS]\n"
    "                       [--name TEXT] [--ready-file FILE]\n"
    "                       [--can ADDRESS] [--images DIR] [--control PORT]\n"
    "       (--listen may be left out when --images gives the images; the bus ADDRESS is\n"
    "       HOST:PORT[/BUS] of a socketcand server, slcan:PORT or PLUGIN:INTERFACE,\n"
    "       optionally followed by @BITRATE)\n";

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
    // does not read its output; removed once the memory is saved and the
    // ports are closed at the end.
    std::string Ready_File;
    // The CAN bus the node joins once it holds its images.
    std::optional<canbus::Transport_Address> Bus;
    std::string Images; // a folder with bank1.bin and bank2.bin
    std::optional<uint16_t> Control_Port;
};

// Exits with status 2, so a starter can tell a wrong command line from a failure while running,
// which gives 1. Callers rely on it not returning.
[[noreturn]] void Usage_Error(const std::string& why) {
    std::fprintf(stderr, "lumarsel-devsim: %s\n%s", why.c_str(), Usage);
    std::exit(2);
}

double Number(const char* text, double low, double high, const char* what) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // The range test is written as a negation so that NaN, which strtod accepts as text and which
    // fails both comparisons, is refused.
    if (end == text || *end != '\0' || !(value >= low && value <= high))
        Usage_Error(std::string("bad ") + what + " \"" + text + "\"");
    return value;
}

unsigned long Integer(const char* text, unsigned long high, const char* what) {
    char* end = nullptr;
    // Base 0 takes 0x for hexadecimal and a leading 0 for octal, so 010 is 8 here, while the
    // control protocol reads it as ten.
    const unsigned long value = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || value > high || text[0] == '-')
        Usage_Error(std::string("bad ") + what + " \"" + text + "\"");
    return value;
}

canbus::Transport_Address Bus_Address(const std::string& text) {
    const std::optional<canbus::Transport_Address> address =
        canbus::Parse_Transport_Address(text, std::nullopt);
    if (!address)
        Usage_Error("not a bus address (HOST:PORT[/BUS], slcan:PORT, PLUGIN:INTERFACE): \"" + text +
                    "\"");
    return *address;
}

Options Parse(const std::vector<std::string>& arguments) {
    Options options;
    for (size_t n = 0; n < arguments.size(); ++n) {
        const std::string& name = arguments[n];
        if (n + 1 >= arguments.size()) Usage_Error("missing value after " + name);
        const char* value = arguments[++n].c_str();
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
    if (!options.Memory_Out.empty() &&
        !std::filesystem::is_directory(std::filesystem::u8path(options.Memory_Out), error))
        Usage_Error("no folder " + options.Memory_Out);
    return options;
}

// Loss and corruption of datagrams in either direction, the same for the
// same seed and the same traffic.
class Faults {
public:
    // One generator serves requests and replies alike, so the outcome depends on the order of the
    // datagrams as well as on the seed.
    Faults(const Options& options)
        : loss_(options.Loss), corrupt_(options.Corrupt), random_(options.Seed) {}
    // False when the datagram is lost; may flip one of its bits.
    bool Pass(std::string& datagram) {
        // Loss is drawn before corruption, and a lost datagram takes no further number. Changing
        // this order would change what a given seed does.
        if (Chance(loss_)) return false;
        if (Chance(corrupt_) && !datagram.empty()) {
            // Picks one bit of the whole datagram: bit 19 is bit 3 of byte 2.
            const size_t bit = random_() % (datagram.size() * 8);
            datagram[bit / 8] = char(datagram[bit / 8] ^ (1 << (bit % 8)));
        }
        return true;
    }

private:
    bool Chance(double p) {
        // A chance of 0 draws no number, so turning on one kind of fault alone gives a sequence
        // that the other does not disturb.
        return p > 0 && std::uniform_real_distribution<double>(0, 1)(random_) < p;
    }
    double loss_, corrupt_;
    std::mt19937 random_;
};

// The memory's regions in --memory-out, when it is given.
class Memory_Out {
public:
    explicit Memory_Out(const Options& options) {
        if (!options.Memory_Out.empty())
            files_.emplace(std::filesystem::u8path(options.Memory_Out));
    }
    void Save(const Device& device) {
        if (files_) files_->Save(device.Memory());
    }

private:
    std::optional<Region_Files> files_;
};

// Answers every datagram waiting on `socket`, up to a bounded number; true
// when the device left its boot loader for the application.
bool Answer_Waiting(udp::Socket& socket, Device& device, Faults& faults, Memory_Out& memory_out,
                    std::chrono::steady_clock::time_point& last_request) {
    bool started = false;
    for (int n = 0; n < 256; ++n) {
        std::optional<udp::Socket::Datagram> datagram = socket.Receive(2048);
        if (!datagram) return started;
        last_request = std::chrono::steady_clock::now();
        if (!faults.Pass(datagram->Bytes)) continue;
        std::optional<std::string> reply = device.Receive(datagram->Bytes);
        // GO_TO_APP answers before the application starts, so the reply
        // goes out before the save.
        if (reply && faults.Pass(*reply)) socket.Send_To(*reply, datagram->From);
        if (device.Take_App_Started()) {
            memory_out.Save(device);
            started = true;
        }
    }
    return started;
}

// The converter's application: the CANopen node once it holds images, on
// the bus when one is given, through any transport. Frames go to the node
// as they come, its answers to the bus at once. A bus it cannot join at
// start ends the program; a connection or adapter lost later is joined
// again, as a converter stays on its bus. An adapter whose rate this
// program sets runs at the address's rate, or at the images' once they come.
class Node_Host {
public:
    explicit Node_Host(const Options& options) : at_(options.Bus) {
        if (!at_) return;
        bus_ = Join(std::chrono::seconds(5));
        std::printf("lumarsel-devsim on CAN bus %s\n", at_->Where().c_str());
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
        Rate_From_Images(node_->Images().Bit_Rate);
        Send(node_->Start(Now()));
    }

    Canopen_Node* Node() { return node_.get(); }
    // -1 when off the bus, or on a transport that only Receive can tell.
    intptr_t Bus_Socket() const { return bus_ ? bus_->Wait_Handle() : -1; }
    // A transport without a handle to wait on is asked every turn.
    bool Ask_Every_Turn() const { return bus_ && bus_->Wait_Handle() < 0; }
    // Frames that came while it sent wait in the client, not on the socket.
    bool Frames_Waiting() const { return bus_ && bus_->Frames_Waiting(); }

    // The frames that came; true when there were any.
    bool Take_Frames() {
        if (!bus_) return false;
        std::vector<canbus::Timed_Frame> frames;
        try {
            frames = bus_->Receive(std::chrono::milliseconds(0));
        } catch (const Error& error) {
            Lost(error.what());
            return false;
        }
        for (const canbus::Timed_Frame& frame : frames) {
            // The node answers no remote frames.
            if (node_ && !frame.Frame.Remote) Send(node_->Receive(frame.Frame, Now()));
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

    std::unique_ptr<canbus::Transport> Join(std::chrono::milliseconds timeout) const {
        canbus::Transport_Options options;
        options.Bit_Rate = images_rate_;
        options.Timeout = timeout;
        options.Stop = Stop_Requested;
        return canbus::Open_Transport(*at_, options);
    }

    // An adapter this program sets the rate of is opened again at the
    // images' rate, unless the address gave one.
    void Rate_From_Images(uint32_t rate) {
        if (!at_ || at_->Bit_Rate || !canbus::Sets_Bit_Rate(at_->Kind) || rate == images_rate_)
            return;
        images_rate_ = rate;
        if (!bus_) return;
        bus_.reset();
        try {
            bus_ = Join(std::chrono::seconds(5));
        } catch (const Error& error) {
            Lost(error.what());
        }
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
        std::fprintf(stderr, "lumarsel-devsim: lost CAN bus %s: %s; joining it again every %d s\n",
                     at_->Where().c_str(), why.c_str(), int(Rejoin_Every.count()));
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
        std::fprintf(stderr, "lumarsel-devsim: joined CAN bus %s again\n", at_->Where().c_str());
        if (node_)
            Send(node_->Receive(
                canopen::NMT_Frame(canopen::NMT_Command::Reset_Communication, node_->Node_Id()),
                Now()));
    }

    std::optional<canbus::Transport_Address> at_;
    std::unique_ptr<canbus::Transport> bus_;
    uint32_t images_rate_ = 0;
    Clock::time_point next_try_;
    std::unique_ptr<Canopen_Node> node_;
};

std::vector<uint8_t> Bytes_Of(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// An address given as digits, with a port.
tcp::Address Address_Of(const std::string& host, uint16_t port) {
    const std::optional<tcp::Address> address = tcp::Numeric_Address(host, port);
    if (!address) throw Error("no sockets for " + host);
    return *address;
}

// The control protocol's clients on a loopback TCP port, one line each way.
class Control_Server {
public:
    explicit Control_Server(uint16_t port)
        : listener_(tcp::Listener::Open(Address_Of("127.0.0.1", port), 8)) {}
    uint16_t Port() const { return listener_.Port(); }

    void Add_Polls(std::vector<tcp::Poll_Entry>& polls) const {
        polls.push_back({listener_.Native(), tcp::Connection::Readable});
        for (const Client& client : clients_)
            polls.push_back({client.Link.Native(), tcp::Connection::Readable});
    }
    // Serves what the polls found ready, then takes new clients; true when
    // a command came.
    bool Serve(const std::vector<tcp::Poll_Entry>& polls, Canopen_Node* node) {
        bool commanded = false, calling = false;
        for (const tcp::Poll_Entry& p : polls) {
            if (!p.Found) continue;
            calling |= p.Socket == listener_.Native();
            for (Client& client : clients_)
                if (client.Link && client.Link.Native() == p.Socket)
                    commanded |= Read(client, node);
        }
        Remove_Closed();
        if (calling) Accept();
        return commanded;
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Client {
        tcp::Connection Link;    // empty once dropped
        std::string Pending;     // a line not yet ended
        Clock::time_point Heard; // when it came or last sent something
    };
    static constexpr size_t Max_Clients = 16;
    // With every place taken, a client silent this long makes way for a new
    // one.
    static constexpr std::chrono::seconds Idle_Limit{2};

    void Accept() {
        tcp::Connection link = listener_.Accept();
        if (!link) return;
        const auto now = Clock::now();
        if (clients_.size() >= Max_Clients) {
            const auto idlest = std::min_element(
                clients_.begin(), clients_.end(),
                [](const Client& a, const Client& b) { return a.Heard < b.Heard; });
            if (now - idlest->Heard < Idle_Limit) {
                Client refused{std::move(link), {}, now};
                Answer(refused, "error too many clients");
                return;
            }
            Answer(*idlest, "error closed: idle while every place was taken");
            idlest->Link = tcp::Connection();
            Remove_Closed();
        }
        clients_.push_back({std::move(link), {}, now});
    }
    void Remove_Closed() {
        clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                      [](const Client& client) { return !client.Link; }),
                       clients_.end());
    }
    static void Answer(Client& client, const std::string& text) {
        const std::string line = text + "\n";
        // Answers are short; a client that reads none of them is dropped.
        if (client.Link.Send_Now(line) != long(line.size())) client.Link = tcp::Connection();
    }
    bool Read(Client& client, Canopen_Node* node) {
        char buffer[4096];
        const tcp::Connection::Received got = client.Link.Receive(buffer, sizeof buffer);
        if (got.What != tcp::Connection::Received::Kind::Data) {
            if (got.What != tcp::Connection::Received::Kind::Nothing_Yet)
                client.Link = tcp::Connection();
            return false;
        }
        client.Pending.append(buffer, got.Size);
        client.Heard = Clock::now();
        bool commanded = false;
        size_t end;
        while (client.Link && (end = client.Pending.find('\n')) != std::string::npos) {
            if (end > Control_Line_Max) break;
            Answer(client, Control_Answer(node, std::string_view(client.Pending).substr(0, end)));
            client.Pending.erase(0, end + 1);
            commanded = true;
        }
        const size_t line_end = client.Pending.find('\n');
        if (client.Link && std::min(line_end, client.Pending.size()) > Control_Line_Max) {
            Answer(client, "error line too long");
            client.Link = tcp::Connection();
        }
        return commanded;
    }

    tcp::Listener listener_;
    std::vector<Client> clients_;
};

// Answers datagrams, frames and control commands until asked to stop, or
// until none came for the idle time.
void Serve(const Options& options, std::vector<udp::Socket>& update_sockets, Node_Host& host,
           Control_Server* control) {
    Device device(options.Device);
    Faults faults(options);
    Memory_Out memory_out(options);
    using Clock = std::chrono::steady_clock;
    auto last_request = Clock::now();
    std::vector<tcp::Poll_Entry> polls;
    while (!Stop_Requested() &&
           std::chrono::duration<double>(Clock::now() - last_request).count() < options.Idle_Exit) {
        polls.clear();
        for (const udp::Socket& socket : update_sockets)
            polls.push_back({socket.Native(), tcp::Connection::Readable});
        const intptr_t bus = host.Bus_Socket();
        if (bus >= 0) polls.push_back({bus, tcp::Connection::Readable});
        if (control) control->Add_Polls(polls);
        // A running node keeps its timers to the millisecond.
        tcp::Poll(polls, host.Frames_Waiting()                  ? 0
                         : host.Node() || host.Ask_Every_Turn() ? 1
                                                                : 100);
        bool frames_came = host.Frames_Waiting() || host.Ask_Every_Turn();
        for (size_t n = 0; n < polls.size(); ++n) {
            if (!polls[n].Found) continue;
            if (n < update_sockets.size()) {
                if (Answer_Waiting(update_sockets[n], device, faults, memory_out, last_request))
                    host.Load(
                        Bytes_Of(device.Memory().Read(Bank1_Device_Address, Parameter_Block_Size)),
                        Bytes_Of(device.Memory().Read(Bank2_Device_Address, Bank2_Size)),
                        "the device's memory");
            } else if (polls[n].Socket == bus) {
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
    Use_UTF8_Console();
    const Options options = Parse(Program_Arguments(argc, argv));
#ifdef LUMARSEL_QT_CAN_BUS
    // Qt only for a plugin's address; its events run while the bus is read.
    std::unique_ptr<QCoreApplication> qt;
    if (options.Bus && canbus::Qt_Can_Bus_Kind(options.Bus->Kind)) {
        qt = std::make_unique<QCoreApplication>(argc, argv);
        canbus::Register_Qt_Can_Bus();
    }
#endif
    // IPv4 as digits, written the one way (not 127.1).
    std::optional<tcp::Address> address;
    if (!options.Listen.empty()) {
        address = tcp::Numeric_Address(options.Listen, 0);
        if (!address || !address->IPv4() || tcp::Host_Of(*address) != options.Listen)
            Usage_Error("not an IPv4 address: " + options.Listen);
    }
    Watch_Stop_Requests();
    try {
        std::vector<udp::Socket> update_sockets;
        uint16_t command_port = 0, data_port = 0;
        if (address) {
            for (const uint16_t port : {options.Port, options.Port_Sec})
                update_sockets.push_back(udp::Socket::Bind(Address_Of(options.Listen, port)));
            command_port = update_sockets[0].Port();
            data_port = update_sockets[1].Port();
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
            const std::filesystem::path folder = std::filesystem::u8path(options.Images);
            host.Load(Read_Image(folder / "bank1.bin", Parameter_Block_Size),
                      Read_Image(folder / "bank2.bin", Bank2_Size), Path_Text(folder));
            if (!host.Node()) return 1;
        }
        const std::filesystem::path ready = std::filesystem::u8path(options.Ready_File);
        if (!options.Ready_File.empty())
            Write_File_Whole(ready,
                             std::to_string(Process_Id()) + " " + std::to_string(command_port) +
                                 " " + std::to_string(data_port) +
                                 (control ? " " + std::to_string(control->Port()) : "") + "\n");
        Serve(options, update_sockets, host, control.get());
        // The ports are free again before the starter is told.
        update_sockets.clear();
        control.reset();
        if (!options.Ready_File.empty()) std::filesystem::remove(ready);
    } catch (const Error& error) {
        if (Stop_Requested()) return 0; // ended while it joined the bus
        std::fprintf(stderr, "lumarsel-devsim: %s\n", error.what());
        return 1;
    }
    return 0;
}
