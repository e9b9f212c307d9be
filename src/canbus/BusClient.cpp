// Ours: no library offers a socketcand client for C++ (Qt SerialBus has none).
#include "BusClient.h"

#include "Socketcand.h"
#include "common/Errors.h"
#include "common/TcpConnection.h"

#include <deque>
#include <utility>

namespace lumarsel::canbus {
namespace {

using Clock = tcp::Clock;
using tcp::Connection;

// At most this many frames (some 1 MB) are read into memory while a Send
// waits for the server; beyond them the Send waits for the server alone.
constexpr size_t Max_Held_Frames = 65536;

const char* const Stopped_Text = "The CAN bus connection was ended";

// A connection to the first of the host's addresses that answers in time.
Connection Connect(const std::string& host, uint16_t port, Clock::time_point deadline,
                   const Bus_Client::Stop_Check& stop) {
    const auto stopped = [&] { return stop && stop(); };
    const std::vector<tcp::Address> addresses = tcp::Resolve(host, port, deadline, stop);
    if (stopped()) throw Error(Stopped_Text);
    if (addresses.empty()) throw Error("Unknown host " + host);
    std::string reason;
    Connection connection = Connection::Open(addresses, deadline, reason, stop);
    if (stopped()) throw Error(Stopped_Text);
    if (!connection)
        throw Error("No CAN bus server at " + host + " port " + std::to_string(port) + ": " +
                    reason);
    connection.No_Delay();
    return connection;
}

} // namespace

struct Bus_Client::State {
    Connection socket;
    std::chrono::milliseconds timeout;
    Stop_Check stop;
    bool open = false; // in raw mode: only frames and errors count
    socketcand::Element_Reader reader;
    std::deque<std::string> answers; // while opening: received, not yet looked at
    std::deque<Timed_Frame> frames;  // once open: received, not yet taken; the server's times
    std::vector<std::string> fed;    // scratch for the reader
    std::string last_error;          // the text of the server's last `error`
    // Why the connection ended, told once what came before it is taken.
    std::string failure;

    bool Stopped() const { return stop && stop(); }
    void Throw_If_Failed() const {
        if (!failure.empty()) throw Error(failure);
    }

    // Sends the whole text by the time limit; reads what comes meanwhile.
    void Send_All(const std::string& text) {
        const Clock::time_point deadline = Clock::now() + timeout;
        for (size_t sent = 0;;) {
            Throw_If_Failed();
            const long n = socket.Send_Now(std::string_view(text).substr(sent));
            if (n < 0) throw Error("The CAN bus connection was lost");
            sent += size_t(n);
            if (sent == text.size()) return;
            const bool room = open && frames.size() < Max_Held_Frames;
            const int ready = socket.Wait_For(
                Connection::Writable | (room ? Connection::Readable : 0), deadline, stop);
            if (Stopped()) throw Error(Stopped_Text);
            if (ready == Connection::Nothing)
                throw Error("The CAN bus server takes no more frames");
            if (ready & Connection::Readable) Read_Available();
        }
    }

    // Reads what has arrived, without waiting; a bounded amount, so that a
    // flood cannot hold the caller. The end of the connection is kept in
    // `failure`.
    void Read_Available() {
        char buffer[16384];
        // While opening, one piece: the answers wait in memory until looked at.
        for (int n = 0; n < (open ? 64 : 1) && failure.empty(); ++n) {
            using Kind = Connection::Received::Kind;
            const Connection::Received got = socket.Receive(buffer, sizeof buffer);
            if (got.What == Kind::Nothing_Yet) return;
            if (got.What == Kind::Closed) {
                failure = "The CAN bus server closed the connection" + Why();
                return;
            }
            if (got.What == Kind::Failed) {
                failure = "The CAN bus connection was lost: " + tcp::Error_Text(got.Error);
                return;
            }
            fed.clear();
            const bool whole = reader.Feed(std::string_view(buffer, got.Size), fed);
            for (std::string& element : fed)
                Take(std::move(element));
            if (!whole) failure = "The CAN bus server does not speak socketcand: " + reader.Error();
            if (got.Size < sizeof buffer) return;
        }
    }

    // Once open, the data frames are kept and other elements (errors, CAN FD
    // and remote frames of a real bus, malformed ones) passed over, the last
    // error's text kept for the message when the server closes.
    void Take(std::string element) {
        if (!open) {
            answers.push_back(std::move(element));
            return;
        }
        const std::optional<socketcand::Element> parsed = socketcand::Parse(element);
        if (parsed && parsed->What == socketcand::Kind::Frame)
            frames.push_back({parsed->Frame, parsed->Time});
        else if (parsed && parsed->What == socketcand::Kind::Error)
            last_error = parsed->Text;
    }

    // The reason the server gave last, if any, for a message.
    std::string Why() const {
        for (auto element = answers.rbegin(); element != answers.rend(); ++element) {
            const std::optional<socketcand::Element> parsed = socketcand::Parse(*element);
            if (parsed && parsed->What == socketcand::Kind::Error) return ": " + parsed->Text;
        }
        return last_error.empty() ? "" : ": " + last_error;
    }

    // The next answer while opening, waiting for it until the deadline.
    std::optional<std::string> Next_Answer(Clock::time_point deadline) {
        while (answers.empty()) {
            Throw_If_Failed();
            const int ready = socket.Wait_For(Connection::Readable, deadline, stop);
            if (Stopped()) throw Error(Stopped_Text);
            if (ready == Connection::Nothing) return std::nullopt;
            Read_Available();
        }
        std::string element = std::move(answers.front());
        answers.pop_front();
        return element;
    }

    // The answer `ok` to a step of opening the bus.
    void Expect_Ok(Clock::time_point deadline, const std::string& bus) {
        const std::optional<std::string> text = Next_Answer(deadline);
        if (!text) throw Error("The CAN bus server did not answer");
        const std::optional<socketcand::Element> answer = socketcand::Parse(*text);
        if (answer && answer->What == socketcand::Kind::Error)
            throw Error("The CAN bus server refused bus " + bus + ": " + answer->Text);
        if (!answer || answer->What != socketcand::Kind::Ok)
            throw Error("The CAN bus server answered " + *text);
    }

    // Raw mode: what came after its `ok` is frames.
    void Opened() {
        open = true;
        std::deque<std::string> early;
        early.swap(answers);
        for (std::string& element : early)
            Take(std::move(element));
    }
};

Bus_Client::Bus_Client(const std::string& host, uint16_t port, const std::string& bus,
                       std::chrono::milliseconds timeout, Stop_Check stop)
    : state_(std::make_unique<State>()) {
    if (!socketcand::Valid_Bus_Name(bus)) throw Error("Not a CAN bus name: \"" + bus + "\"");
    if (!tcp::Sockets_Ready()) throw Error("Windows sockets cannot be used");
    state_->timeout = timeout;
    state_->stop = std::move(stop);
    const Clock::time_point deadline = Clock::now() + timeout;
    state_->socket = Connect(host, port, deadline, state_->stop);
    const std::string where = host + " port " + std::to_string(port);
    const std::optional<std::string> greeting = state_->Next_Answer(deadline);
    const std::optional<socketcand::Element> hi =
        greeting ? socketcand::Parse(*greeting) : std::nullopt;
    if (hi && hi->What == socketcand::Kind::Error)
        throw Error("The CAN bus server at " + where + " refused: " + hi->Text);
    if (!hi || hi->What != socketcand::Kind::Hi)
        throw Error("No socketcand greeting from " + where);
    state_->Send_All(socketcand::Open(bus));
    state_->Expect_Ok(deadline, bus);
    state_->Send_All(socketcand::Rawmode());
    state_->Expect_Ok(deadline, bus);
    state_->Opened();
}

// Defined here, where State is complete, as the unique_ptr needs that to delete it.
Bus_Client::~Bus_Client() = default;

void Bus_Client::Send(const Can_Frame& frame) {
    state_->Send_All(socketcand::Send(frame));
}

std::vector<Can_Frame> Bus_Client::Receive(std::chrono::milliseconds timeout) {
    std::vector<Can_Frame> frames;
    for (const Timed_Frame& frame : Receive_Stamped(timeout))
        frames.push_back(frame.Frame);
    return frames;
}

std::vector<Timed_Frame> Bus_Client::Receive_Stamped(std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    state_->Read_Available();
    while (state_->frames.empty() && state_->failure.empty() &&
           state_->socket.Wait_For(Connection::Readable, deadline, state_->stop))
        state_->Read_Available();
    if (state_->frames.empty()) state_->Throw_If_Failed();
    std::vector<Timed_Frame> frames(state_->frames.begin(), state_->frames.end());
    state_->frames.clear();
    return frames;
}

intptr_t Bus_Client::Socket() const {
    return state_->socket.Native();
}

bool Bus_Client::Frames_Waiting() const {
    return !state_->frames.empty();
}

} // namespace lumarsel::canbus
