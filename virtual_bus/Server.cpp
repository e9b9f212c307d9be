#include "Server.h"

#include "canbus/Socketcand.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>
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

// How finely the age of the bytes waiting for a client is kept.
constexpr std::chrono::milliseconds Mark_Step{100};

// What one read takes from a connection; what waits to be served is never
// more than that.
constexpr size_t Read_Size = 64 * 1024;

enum class Stage { Greeted, Opened, Raw };

// The bytes queued for a client up to End (counted from its first byte)
// were all queued by Time + Mark_Step.
struct Mark {
    uint64_t End;
    Clock::time_point Time;
};

struct Client {
    tcp::Connection Link;
    std::string Name; // the peer's address, for the log
    Clock::time_point Came;
    Stage At = Stage::Greeted;
    std::string Bus;
    sc::Element_Reader Reader;
    std::string In; // received, served up to In_At
    size_t In_At = 0;
    // The element it sent that waits for room, as text and parsed.
    std::string Next_Text;
    std::optional<sc::Element> Next;
    std::string Out; // waiting to be written, from Out_Sent on
    size_t Out_Sent = 0;
    uint64_t Queued = 0, Written = 0; // bytes ever queued and written
    std::deque<Mark> Marks;           // of the bytes waiting, oldest first
    // Told why: once that is written its side is shut, and it is closed
    // when the client closes or Linger_Limit has passed.
    bool Dropped = false;
    Clock::time_point Dropped_At;
    bool Shut = false;
    bool Gone = false; // to be closed at once

    size_t Waiting() const { return Out.size() - Out_Sent; }
    bool Full() const { return Waiting() >= Max_Queue; }
    bool Serving() const { return !Dropped && !Gone; }
};

std::string Peer_Name(const tcp::Connection& link) {
    const tcp::Address peer = link.Peer();
    if (peer.Storage.empty()) return "? port ?";
    return tcp::Host_Of(peer) + " port " + std::to_string(tcp::Port_Of(peer));
}

std::chrono::microseconds Now() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
}

// What a read found that ends the connection.
bool Ends(const tcp::Connection::Received& got) {
    using Kind = tcp::Connection::Received::Kind;
    return got.What == Kind::Closed || got.What == Kind::Failed;
}

std::string Seconds(std::chrono::milliseconds time) {
    return std::to_string(time.count() / 1000) + " seconds";
}

class Relay {
public:
    explicit Relay(tcp::Listener& listener) : listener_(listener) {}

    void Run(const tcp::Stop_Check& stop, double idle_exit) {
        auto idle_since = Clock::now();
        std::vector<tcp::Poll_Entry> polls;
        while (!stop()) {
            now_ = Clock::now();
            int wait_ms = Servable() ? 0 : 200; // how soon a signal or a time limit is seen
            if (clients_.empty() && idle_exit > 0) {
                const double left =
                    idle_exit - std::chrono::duration<double>(now_ - idle_since).count();
                if (left <= 0) return;
                wait_ms = std::min(wait_ms, int(left * 1000) + 1);
            }
            polls.assign(1, tcp::Poll_Entry{listener_.Native(), tcp::Connection::Readable});
            for (const auto& client : clients_)
                polls.push_back(Poll_Of(*client));
            if (const int error = tcp::Poll(polls, wait_ms)) {
                std::fprintf(stderr, "lumarsel-canbus: waiting for the clients: %s\n",
                             tcp::Error_Text(error).c_str());
                break;
            }
            now_ = Clock::now();
            for (size_t n = 0; n + 1 < polls.size(); ++n)
                if (polls[n + 1].Found & tcp::Connection::Readable) Read(*clients_[n]);
            // Room first, then the elements that wait for it, then out at once.
            Write_All();
            Serve_All();
            Write_All();
            Check_Times();
            // Places that clients left are free before new ones come.
            Remove_Gone();
            if (polls[0].Found) Accept();
            if (!clients_.empty()) idle_since = now_;
        }
        // Stopped: each client is told, as far as it reads.
        for (const auto& client : clients_) {
            if (client->Serving()) Queue(*client, sc::Error_Element("the bus is ending"));
            Write(*client);
        }
        clients_.clear();
    }

private:
    // Input is taken only once what came before it is served; a client
    // with nothing to do is left out, lest its hang-up wake poll at once.
    tcp::Poll_Entry Poll_Of(const Client& client) const {
        const bool reading = !client.Gone && (client.Dropped || Served_All(client));
        return {client.Link.Native(), (reading ? tcp::Connection::Readable : 0) |
                                          (client.Waiting() ? tcp::Connection::Writable : 0)};
    }

    static bool Served_All(const Client& client) {
        return !client.Next && client.In_At >= client.In.size();
    }

    size_t Serving_Count() const {
        return size_t(std::count_if(clients_.begin(), clients_.end(),
                                    [](const auto& client) { return client->Serving(); }));
    }

    void Accept() {
        for (int n = 0; n < 16; ++n) {
            tcp::Connection link = listener_.Accept();
            if (!link) return;
            link.No_Delay();
            // A fixed buffer, rather than one the system grows to megabytes,
            // so that a client that does not read is found by its queue soon.
            link.Send_Buffer(64 * 1024);
            if (Serving_Count() >= Max_Clients) {
                link.Send_Now(sc::Error_Element("too many clients"));
                std::fprintf(stderr, "lumarsel-canbus: refused %s: already %zu clients\n",
                             Peer_Name(link).c_str(), Serving_Count());
                return; // the next one after the clients that left are seen
            }
            auto client = std::make_unique<Client>();
            client->Name = Peer_Name(link);
            client->Link = std::move(link);
            client->Came = now_;
            Queue(*client, sc::Hi());
            Write(*client);
            clients_.push_back(std::move(client));
        }
    }

    // One read of what the client sent, once all it sent before is served;
    // a dropped client's input is passed over.
    void Read(Client& client) {
        if (client.Gone) return;
        if (client.Dropped) {
            char scratch[4096];
            if (Ends(client.Link.Receive(scratch, sizeof scratch))) client.Gone = true;
            return;
        }
        if (!Served_All(client)) return;
        client.In.resize(Read_Size);
        const auto got = client.Link.Receive(client.In.data(), Read_Size);
        client.In.resize(got.What == tcp::Connection::Received::Kind::Data ? got.Size : 0);
        client.In_At = 0;
        if (Ends(got)) client.Gone = true; // gone: no complaint
    }

    // The clients take turns, one element each, until none can go on.
    void Serve_All() {
        for (bool progress = !clients_.empty(); progress;) {
            progress = false;
            const size_t count = clients_.size();
            for (size_t n = 0; n < count; ++n)
                progress |= Serve_Next(*clients_[(turn_ + n) % count]);
            turn_ = (turn_ + 1) % count;
        }
    }

    // Serves the client's next element when there is room for what it
    // brings; true when it did.
    bool Serve_Next(Client& client) {
        if (!client.Serving() || !Take_Next(client)) return false;
        if (const Client* full = Blocker(client)) {
            // It waits for the bus, and may not read while it waits to send:
            // its unread bytes are not held against it meanwhile.
            if (full != &client && !client.Full()) Forgive(client);
            return false;
        }
        const sc::Element element = *client.Next;
        client.Next.reset();
        Serve(client, element, client.Next_Text);
        return true;
    }

    // The client's next element into Next, from what it sent; false when
    // it has sent no whole element more, or broke the protocol.
    bool Take_Next(Client& client) {
        if (client.Next) return true;
        while (client.In_At < client.In.size()) {
            // Up to the next '>': one element at most.
            const size_t close = client.In.find('>', client.In_At);
            const size_t end = close == std::string::npos ? client.In.size() : close + 1;
            elements_.clear();
            const bool whole = client.Reader.Feed(
                std::string_view(client.In).substr(client.In_At, end - client.In_At), elements_);
            client.In_At = end;
            if (!whole) {
                Drop(client, client.Reader.Error());
                return false;
            }
            if (elements_.empty()) continue;
            client.Next_Text = std::move(elements_.front());
            client.Next = sc::Parse(client.Next_Text);
            if (!client.Next) {
                Drop(client, "malformed element " + client.Next_Text);
                return false;
            }
            return true;
        }
        return false;
    }

    // The client whose full queue the next element waits for: a frame waits
    // for every other client of the bus, anything else for its own answer.
    const Client* Blocker(const Client& client) const {
        if (client.At == Stage::Raw && client.Next->What == sc::Kind::Send) {
            for (const Client* to : buses_.at(client.Bus))
                if (to != &client && to->Serving() && to->Full()) return to;
            return nullptr;
        }
        return client.Full() ? &client : nullptr;
    }

    bool Servable() const {
        return std::any_of(clients_.begin(), clients_.end(), [this](const auto& client) {
            return client->Serving() &&
                   (client->Next ? Blocker(*client) == nullptr : client->In_At < client->In.size());
        });
    }

    void Serve(Client& client, const sc::Element& element, const std::string& text) {
        if (element.What == sc::Kind::Echo) return Queue(client, sc::Echo());
        switch (client.At) {
        case Stage::Greeted:
            if (element.What != sc::Kind::Open) break;
            client.Bus = element.Text;
            client.At = Stage::Opened;
            return Queue(client, sc::Ok());
        case Stage::Opened:
            if (element.What != sc::Kind::Rawmode) break;
            client.At = Stage::Raw;
            buses_[client.Bus].push_back(&client);
            return Queue(client, sc::Ok());
        case Stage::Raw:
            if (element.What != sc::Kind::Send) break;
            return Relay_Frame(client, element.Frame);
        }
        Drop(client, "unexpected element " + text);
    }

    // Only queues: the walk over the bus's clients is never changed under
    // it (clients leave their bus in Remove_Gone alone).
    void Relay_Frame(const Client& from, const Can_Frame& frame) {
        std::string text(Frame_Separator);
        text += sc::Frame(frame, Now());
        for (Client* to : buses_.at(from.Bus))
            if (to != &from && to->Serving()) Queue(*to, text);
    }

    void Queue(Client& client, std::string_view text) {
        if (client.Out_Sent > 0 && client.Out_Sent >= client.Out.size() / 2) {
            client.Out.erase(0, client.Out_Sent);
            client.Out_Sent = 0;
        }
        client.Out += text;
        client.Queued += text.size();
        if (client.Marks.empty() || now_ - client.Marks.back().Time >= Mark_Step)
            client.Marks.push_back({client.Queued, now_});
        else
            client.Marks.back().End = client.Queued;
    }

    // The age of what waits for the client starts again from now.
    void Forgive(Client& client) {
        if (!client.Marks.empty()) client.Marks.assign(1, Mark{client.Queued, now_});
    }

    void Write_All() {
        for (const auto& client : clients_)
            Write(*client);
    }

    // Writes what the client can take now.
    void Write(Client& client) {
        while (client.Waiting() && !client.Gone) {
            const long sent =
                client.Link.Send_Now(std::string_view(client.Out).substr(client.Out_Sent));
            if (sent > 0) {
                client.Out_Sent += size_t(sent);
                client.Written += uint64_t(sent);
            } else if (sent == 0) {
                break; // full: the rest when the client has read
            } else {
                client.Gone = true;
            }
        }
        while (!client.Marks.empty() && client.Marks.front().End <= client.Written)
            client.Marks.pop_front();
    }

    // Drops the clients that do not read or do not join, and ends the
    // lingering of those dropped: at its time limit, or the oldest when too
    // many linger.
    void Check_Times() {
        size_t lingering = 0;
        for (auto client = clients_.rbegin(); client != clients_.rend(); ++client)
            if ((*client)->Dropped && !(*client)->Gone && ++lingering > Max_Clients)
                (*client)->Gone = true;
        for (const auto& client : clients_) {
            if (client->Gone) continue;
            if (client->Dropped) {
                // The end after the reason, for a client that reads on.
                if (!client->Waiting() && !client->Shut) {
                    client->Link.Shut_Writing();
                    client->Shut = true;
                }
                if (now_ - client->Dropped_At > Linger_Limit) client->Gone = true;
            } else if (client->At != Stage::Raw && now_ - client->Came > Join_Limit) {
                Drop(*client, "did not join a bus within " + Seconds(Join_Limit));
            } else if (!client->Marks.empty() &&
                       now_ - client->Marks.front().Time > Stall_Limit + Mark_Step) {
                Drop(*client, "does not read (" + std::to_string(client->Waiting()) +
                                  " bytes waiting for " + Seconds(Stall_Limit) + ")");
            }
        }
    }

    // Tells the client why, after what waits for it, and leaves it to be
    // closed once that is written.
    void Drop(Client& client, std::string reason) {
        if (!client.Serving()) return;
        // What a client sent is logged, but never as control characters.
        for (char& c : reason)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
                c = '?';
        std::fprintf(stderr, "lumarsel-canbus: dropped client %s: %s\n", client.Name.c_str(),
                     reason.c_str());
        Queue(client, sc::Error_Element(reason.substr(0, sc::Max_Element - 12)));
        client.Dropped = true;
        client.Dropped_At = now_;
        client.Next.reset();
        client.In.clear();
        client.In_At = 0;
    }

    // Closes the clients that are gone (their connections go with them) and
    // takes the dropped ones off their bus.
    void Remove_Gone() {
        for (auto bus = buses_.begin(); bus != buses_.end();) {
            auto& members = bus->second;
            members.erase(std::remove_if(members.begin(), members.end(),
                                         [](const Client* client) { return !client->Serving(); }),
                          members.end());
            bus = members.empty() ? buses_.erase(bus) : std::next(bus);
        }
        const auto end = std::remove_if(clients_.begin(), clients_.end(),
                                        [](const auto& client) { return client->Gone; });
        clients_.erase(end, clients_.end());
        if (turn_ >= clients_.size()) turn_ = 0;
    }

    tcp::Listener& listener_;
    Clock::time_point now_ = Clock::now();
    std::vector<std::unique_ptr<Client>> clients_;
    std::map<std::string, std::vector<Client*>> buses_; // the clients in raw mode
    size_t turn_ = 0;                                   // whose element is served first
    std::vector<std::string> elements_;                 // scratch
};

} // namespace

void Server::Run(const tcp::Stop_Check& stop, double idle_exit) {
    Relay(listener_).Run(stop, idle_exit);
}

} // namespace lumarsel::canbus
