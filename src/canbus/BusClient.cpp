/*
 * Talks to a CAN bus server in the socketcand protocol over one TCP connection. The constructor
 * connects and takes the server through greeting, open and raw mode, each step waiting for its
 * answer before the next is sent. Bytes received pass through the reader into a queue of elements,
 * from which the handshake takes them one by one and Receive takes them all, keeping the data
 * frames. Failures of the connection or the protocol are thrown as Error, with the server's own
 * reason where it gave one.
 */
#include "BusClient.h"

#include "Socketcand.h"
#include "common/Errors.h"
#include "common/TcpConnection.h"

#include <deque>
#include <utility>

namespace lumarsel::canbus {
namespace {

using Clock = tcp::Clock;

// A connection to the first of the host's addresses that answers in time.
tcp::Connection Connect(const std::string& host, uint16_t port, Clock::time_point deadline) {
    // Resolving and connecting share the one deadline, so a slow name lookup leaves less time to
    // connect.
    const std::vector<tcp::Address> addresses = tcp::Resolve(host, port, deadline);
    if (addresses.empty()) throw Error("Unknown host " + host);
    std::string reason;
    tcp::Connection connection = tcp::Connection::Open(addresses, deadline, reason);
    if (!connection)
        throw Error("No CAN bus server at " + host + " port " + std::to_string(port) + ": " +
                    reason);
    connection.No_Delay();
    return connection;
}

} // namespace

struct Bus_Client::State {
    tcp::Connection socket;
    std::chrono::milliseconds timeout;
    socketcand::Element_Reader reader;
    std::deque<std::string> elements; // received, not yet looked at
    std::vector<std::string> fed;     // scratch for the reader
    std::string last_error;           // the text of the server's last `error`

    void Send_All(const std::string& text) {
        // Each call has the full timeout to itself, apart from the deadline of the handshake.
        switch (socket.Send_All(text, Clock::now() + timeout)) {
        case tcp::Connection::Sent::All:
            return;
        case tcp::Connection::Sent::Lost:
            throw Error("The CAN bus connection was lost");
        case tcp::Connection::Sent::Timed_Out:
            throw Error("The CAN bus server takes no more frames");
        }
    }

    // Reads what has arrived, without waiting, into `elements`; a bounded
    // amount, so that a flood cannot hold the caller.
    void Read_Available() {
        char buffer[16384];
        // At most 64 reads of 16384 bytes, 1 MiB in a call; what is left stays in the socket for
        // the next one.
        for (int n = 0; n < 64; ++n) {
            using Kind = tcp::Connection::Received::Kind;
            const tcp::Connection::Received got = socket.Receive(buffer, sizeof buffer);
            if (got.What == Kind::Nothing_Yet) return;
            // Elements read earlier in this same loop are still in the queue, so Why can find an
            // error the server sent just before it closed.
            if (got.What == Kind::Closed)
                throw Error("The CAN bus server closed the connection" + Why());
            if (got.What == Kind::Failed)
                throw Error("The CAN bus connection was lost: " + tcp::Error_Text(got.Error));
            fed.clear();
            if (!reader.Feed(std::string_view(buffer, got.Size), fed))
                throw Error("The CAN bus server does not speak socketcand: " + reader.Error());
            for (std::string& element : fed)
                elements.push_back(std::move(element));
            // A buffer not filled means the socket has been emptied for now, which saves a further
            // read.
            if (got.Size < sizeof buffer) return;
        }
    }

    // The reason the server gave last, if any, for a message.
    std::string Why() const {
        // Searches the unread elements from the newest back, and only then falls back on
        // last_error, which comes from elements already taken and is therefore older.
        for (auto element = elements.rbegin(); element != elements.rend(); ++element) {
            const std::optional<socketcand::Element> parsed = socketcand::Parse(*element);
            if (parsed && parsed->What == socketcand::Kind::Error) return ": " + parsed->Text;
        }
        return last_error.empty() ? "" : ": " + last_error;
    }

    // The next element, waiting for it until the deadline.
    std::optional<std::string> Next_Element(Clock::time_point deadline) {
        // Elements already queued are handed out even when the deadline has passed. One read may
        // bring several, or only part of one, hence the loop.
        while (elements.empty()) {
            if (!socket.Wait(false, deadline)) return std::nullopt;
            Read_Available();
        }
        std::string element = std::move(elements.front());
        elements.pop_front();
        return element;
    }

    // The answer `ok` to a step of opening the bus.
    void Expect_Ok(Clock::time_point deadline, const std::string& bus) {
        const std::optional<std::string> text = Next_Element(deadline);
        if (!text) throw Error("The CAN bus server did not answer");
        const std::optional<socketcand::Element> answer = socketcand::Parse(*text);
        if (answer && answer->What == socketcand::Kind::Error)
            throw Error("The CAN bus server refused bus " + bus + ": " + answer->Text);
        // Strict on purpose of order: a frame or any other element in place of the answer also
        // ends the opening.
        if (!answer || answer->What != socketcand::Kind::Ok)
            throw Error("The CAN bus server answered " + *text);
    }

    // The data frames among the received elements; others (errors, CAN FD
    // and remote frames of a real bus, malformed ones) are passed over, the
    // last error's text kept for the message when the server closes.
    void Take_Frames(std::vector<Can_Frame>& frames) {
        for (const std::string& text : elements) {
            const std::optional<socketcand::Element> element = socketcand::Parse(text);
            if (element && element->What == socketcand::Kind::Frame)
                frames.push_back(element->Frame);
            else if (element && element->What == socketcand::Kind::Error)
                last_error = element->Text;
        }
        // Everything has been looked at by now; keeping the elements would deliver the same frames
        // again.
        elements.clear();
    }
};

Bus_Client::Bus_Client(const std::string& host, uint16_t port, const std::string& bus,
                       std::chrono::milliseconds timeout)
    : state_(std::make_unique<State>()) {
    // Checked before connecting, so that an unusable name costs no wait and never reaches the
    // server.
    if (!socketcand::Valid_Bus_Name(bus)) throw Error("Not a CAN bus name: \"" + bus + "\"");
    if (!tcp::Sockets_Ready()) throw Error("Windows sockets cannot be used");
    state_->timeout = timeout;
    // One deadline covers connecting and all three answers. With a timeout of 1000 ms and a
    // greeting after 400, the two answers of ok have the remaining 600 between them.
    const Clock::time_point deadline = Clock::now() + timeout;
    state_->socket = Connect(host, port, deadline);
    const std::string where = host + " port " + std::to_string(port);
    const std::optional<std::string> greeting = state_->Next_Element(deadline);
    const std::optional<socketcand::Element> hi =
        greeting ? socketcand::Parse(*greeting) : std::nullopt;
    if (hi && hi->What == socketcand::Kind::Error)
        throw Error("The CAN bus server at " + where + " refused: " + hi->Text);
    if (!hi || hi->What != socketcand::Kind::Hi)
        throw Error("No socketcand greeting from " + where);
    // The server must accept the bus before raw mode is asked for; after the second ok the
    // connection carries frames.
    state_->Send_All(socketcand::Open(bus));
    state_->Expect_Ok(deadline, bus);
    state_->Send_All(socketcand::Rawmode());
    state_->Expect_Ok(deadline, bus);
}

// Defined here, where State is complete, as the unique_ptr needs that to delete it.
Bus_Client::~Bus_Client() = default;

void Bus_Client::Send(const Can_Frame& frame) {
    state_->Send_All(socketcand::Send(frame));
}

std::vector<Can_Frame> Bus_Client::Receive(std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    std::vector<Can_Frame> frames;
    // Elements that came in along with the last answer of the handshake may already be queued. The
    // socket would not report them again, so they are taken before any wait.
    state_->Take_Frames(frames);
    // A look without waiting: frames that have arrived join those from the queue, and a timeout of
    // zero still reads once.
    if (state_->socket.Wait(false, Clock::now())) state_->Read_Available();
    state_->Take_Frames(frames);
    // Waits only while there is no frame at all. An element that is not a frame does not end the
    // wait or extend it: with a timeout of 100 ms and an error after 30, the loop waits up to 70
    // more. An empty result means the time ran out.
    while (frames.empty() && state_->socket.Wait(false, deadline)) {
        state_->Read_Available();
        state_->Take_Frames(frames);
    }
    return frames;
}

intptr_t Bus_Client::Socket() const {
    return state_->socket.Native();
}

} // namespace lumarsel::canbus
