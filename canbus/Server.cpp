#include "Server.h"

#include "canbus/Socketcand.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace lumarsel::canbus {
namespace {

namespace sc = socketcand;
using Clock = std::chrono::steady_clock;

// Frames go out with a blank before them. python-can 4.1 throws away the
// byte after the last element of each piece it reads, which would otherwise
// be the '<' of a frame cut in two by the connection.
constexpr std::string_view Frame_Separator = " ";

enum class Stage { Greeted, Opened, Raw };

struct Client {
    int Socket = -1;
    std::string Name; // the peer's address, for the log
    Stage At = Stage::Greeted;
    std::string Bus;
    sc::Element_Reader Reader;
    std::string Out; // waiting to be written, from Out_Sent on
    size_t Out_Sent = 0;
    bool Dropped = false; // written to once more, then closed

    size_t Waiting() const { return Out.size() - Out_Sent; }
};

std::string Peer_Name(int socket) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    char host[NI_MAXHOST] = "?", port[NI_MAXSERV] = "?";
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        getnameinfo(reinterpret_cast<sockaddr*>(&address), size, host, sizeof host, port,
                    sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
    return std::string(host) + " port " + port;
}

std::chrono::microseconds Now() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
}

class Relay {
public:
    explicit Relay(int listen_socket) : listen_(listen_socket) {}

    void Run(const volatile std::sig_atomic_t& stop, double idle_exit) {
        auto idle_since = Clock::now();
        std::vector<pollfd> polls;
        while (!stop) {
            int wait_ms = 200; // how soon a signal is seen
            if (clients_.empty() && idle_exit > 0) {
                const double left =
                    idle_exit - std::chrono::duration<double>(Clock::now() - idle_since).count();
                if (left <= 0) return;
                wait_ms = std::min(wait_ms, int(left * 1000) + 1);
            }
            polls.assign(1, pollfd{listen_, POLLIN, 0});
            for (const auto& client : clients_)
                polls.push_back(
                    {client->Socket, short(POLLIN | (client->Waiting() ? POLLOUT : 0)), 0});
            if (poll(polls.data(), polls.size(), wait_ms) < 0 && errno != EINTR) {
                std::perror("lumarsel-canbus: poll");
                break;
            }
            for (size_t n = 0; n + 1 < polls.size(); ++n)
                if (polls[n + 1].revents & (POLLIN | POLLHUP | POLLERR)) Read(*clients_[n]);
            for (const auto& client : clients_)
                Write(*client);
            // Places that clients left are free before new ones come.
            Remove_Dropped();
            if (polls[0].revents & POLLIN) Accept();
            if (!clients_.empty()) idle_since = Clock::now();
        }
        // Stopped: each client is told, as far as it reads.
        for (const auto& client : clients_) {
            if (client->Dropped) continue;
            Queue(*client, sc::Error_Element("the bus is ending"));
            Write(*client);
            close(client->Socket);
        }
        clients_.clear();
    }

private:
    void Accept() {
        for (int n = 0; n < 16; ++n) {
            const int socket = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (socket < 0) return;
            int on = 1;
            setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            // A fixed buffer, rather than one the system grows to megabytes,
            // so that a client that does not read is found by its queue soon.
            int buffer = 64 * 1024;
            setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
            if (clients_.size() >= Max_Clients) {
                const std::string refusal = sc::Error_Element("too many clients");
                send(socket, refusal.data(), refusal.size(), MSG_NOSIGNAL);
                std::fprintf(stderr, "lumarsel-canbus: refused %s: already %zu clients\n",
                             Peer_Name(socket).c_str(), clients_.size());
                close(socket);
                return; // the next one after the clients that left are seen
            }
            auto client = std::make_unique<Client>();
            client->Socket = socket;
            client->Name = Peer_Name(socket);
            client->Out = sc::Hi();
            Write(*client);
            clients_.push_back(std::move(client));
        }
    }

    // One read of what the client sent, and each element in it in turn.
    void Read(Client& client) {
        if (client.Dropped) return;
        char buffer[65536];
        const ssize_t got = recv(client.Socket, buffer, sizeof buffer, 0);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        if (got <= 0) { // gone: no complaint
            Leave(client);
            client.Dropped = true;
            client.Out_Sent = client.Out.size();
            return;
        }
        elements_.clear();
        const bool whole = client.Reader.Feed(std::string_view(buffer, size_t(got)), elements_);
        // The elements before a break are served: a client is dropped where
        // its stream goes wrong.
        for (const std::string& element : elements_) {
            Serve(client, element);
            if (client.Dropped) return;
        }
        if (!whole) Drop(client, client.Reader.Error());
    }

    void Serve(Client& client, const std::string& text) {
        const std::optional<sc::Element> element = sc::Parse(text);
        if (!element) return Drop(client, "malformed element " + text);
        if (element->What == sc::Kind::Echo) return Queue(client, sc::Echo());
        switch (client.At) {
        case Stage::Greeted:
            if (element->What != sc::Kind::Open) break;
            client.Bus = element->Text;
            client.At = Stage::Opened;
            return Queue(client, sc::Ok());
        case Stage::Opened:
            if (element->What != sc::Kind::Rawmode) break;
            client.At = Stage::Raw;
            buses_[client.Bus].push_back(&client);
            return Queue(client, sc::Ok());
        case Stage::Raw:
            if (element->What != sc::Kind::Send) break;
            return Relay_Frame(client, element->Frame);
        }
        Drop(client, "unexpected element " + text);
    }

    void Relay_Frame(const Client& from, const Can_Frame& frame) {
        std::string text(Frame_Separator);
        text += sc::Frame(frame, Now());
        for (Client* to : buses_[from.Bus]) {
            if (to == &from || to->Dropped) continue;
            if (to->Waiting() + text.size() > Max_Queue) {
                Drop(*to, "does not read (" + std::to_string(to->Waiting()) + " bytes waiting)");
                to->Out_Sent = to->Out.size(); // no more for it
                continue;
            }
            Queue(*to, text);
        }
    }

    void Queue(Client& client, std::string_view text) {
        if (client.Out_Sent > 0 && client.Out_Sent >= client.Out.size() / 2) {
            client.Out.erase(0, client.Out_Sent);
            client.Out_Sent = 0;
        }
        client.Out += text;
    }

    // Writes what the client can take now.
    void Write(Client& client) {
        while (client.Waiting()) {
            const ssize_t sent = send(client.Socket, client.Out.data() + client.Out_Sent,
                                      client.Waiting(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                client.Out_Sent += size_t(sent);
                continue;
            }
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
            Leave(client);
            client.Dropped = true;
            client.Out_Sent = client.Out.size();
            return;
        }
    }

    // Tells the client why (when it still reads) and leaves it to be closed.
    void Drop(Client& client, std::string reason) {
        if (client.Dropped) return;
        // What a client sent is logged, but never as control characters.
        for (char& c : reason)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
                c = '?';
        std::fprintf(stderr, "lumarsel-canbus: dropped client %s: %s\n", client.Name.c_str(),
                     reason.c_str());
        Queue(client, sc::Error_Element(reason.substr(0, sc::Max_Element - 12)));
        Leave(client);
        client.Dropped = true;
    }

    void Leave(Client& client) {
        if (client.At != Stage::Raw) return;
        auto& members = buses_[client.Bus];
        members.erase(std::remove(members.begin(), members.end(), &client), members.end());
        if (members.empty()) buses_.erase(client.Bus);
        client.At = Stage::Opened;
    }

    void Remove_Dropped() {
        const auto end = std::remove_if(clients_.begin(), clients_.end(), [](const auto& client) {
            if (!client->Dropped) return false;
            close(client->Socket);
            return true;
        });
        clients_.erase(end, clients_.end());
    }

    int listen_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::map<std::string, std::vector<Client*>> buses_; // the clients in raw mode
    std::vector<std::string> elements_;                 // scratch
};

} // namespace

void Server::Run(const volatile std::sig_atomic_t& stop, double idle_exit) {
    Relay(listen_).Run(stop, idle_exit);
}

} // namespace lumarsel::canbus
