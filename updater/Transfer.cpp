#include "Transfer.h"

#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/Names.h"
#include "update_protocol/Packet.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>

namespace lumarsel::updater {

namespace up = update_protocol;
using up::Command;
using Clock = std::chrono::steady_clock;

namespace {

// Addresses are u32 fields: a range ends at this address at the latest.
constexpr uint64_t Last_Address = 0xFFFFFFFF;

struct Request {
    Command Kind;
    std::string Payload;
    uint32_t Address; // for messages
};

// Called with the index of the request and its reply; throws to fail.
using Reply_Check = std::function<void(size_t index, const up::Packet& reply)>;

// The requests to one device and their replies. Sends only to the job's
// address and takes replies only from there.
class Link {
public:
    Link(const Job& job, const std::atomic<bool>& cancel, const Transfer_Limits& limits)
        : job_(job), address_(quint32(job.Address[0]) << 24 | quint32(job.Address[1]) << 16 |
                              quint32(job.Address[2]) << 8 | job.Address[3]),
          cancel_(cancel), limits_(limits), sequence_(std::random_device{}()) {
        if (!socket_.bind(QHostAddress::AnyIPv4, 0))
            throw Error("cannot open a UDP socket: " + socket_.errorString().toStdString());
    }

    // One request at a time, on the command port.
    up::Packet Exchange(Command command, std::string payload, uint16_t port, uint32_t address = 0) {
        up::Packet reply;
        Send_All({{command, std::move(payload), address}}, port, 1,
                 [&](size_t, const up::Packet& got) { reply = got; });
        return reply;
    }

    // Up to `window` requests outstanding, each repeated on its own time-out,
    // or at once when a request sent after it has been answered: replies come
    // back in the order of their requests unless a datagram was lost.
    void Send_All(const std::vector<Request>& requests, uint16_t port, size_t window,
                  const Reply_Check& check) {
        std::map<uint32_t, Pending> pending; // by sequence number
        size_t next = 0, answered = 0;
        while (answered < requests.size()) {
            if (cancel_) throw Error("cancelled by the user");
            for (; pending.size() < window && next < requests.size(); ++next)
                Send_New(pending, requests[next], next, port);
            Wait_Until(Earliest(pending));
            answered += Take_Replies(pending, requests, port, check);
            Repeat_Overtaken(pending, port);
            Repeat_Expired(pending, requests, port);
        }
    }

    size_t Window() const { return window_; }
    void Set_Window(size_t window) { window_ = std::max<size_t>(1, window); }

private:
    struct Pending {
        size_t Index;
        std::string Bytes;
        Clock::time_point Deadline;
        int Attempts;
        uint64_t Sent_Order;   // when it last went out, among all requests
        int Early_Repeats = 0; // repeats before its time-out
    };

    void Send(const std::string& bytes, uint16_t port) {
        socket_.writeDatagram(bytes.data(), qint64(bytes.size()), address_, port);
    }

    void Send_New(std::map<uint32_t, Pending>& pending, const Request& request, size_t index,
                  uint16_t port) {
        up::Packet packet;
        packet.Command = uint8_t(request.Kind);
        packet.Sequence = sequence_++;
        packet.Payload = request.Payload;
        Pending p{index, up::Encode(packet), Clock::now() + limits_.Timeout, 1, ++sent_order_};
        Send(p.Bytes, port);
        pending.emplace(packet.Sequence, std::move(p));
    }

    static Clock::time_point Earliest(const std::map<uint32_t, Pending>& pending) {
        Clock::time_point earliest = Clock::time_point::max();
        for (const auto& entry : pending)
            earliest = std::min(earliest, entry.second.Deadline);
        return earliest;
    }

    void Wait_Until(Clock::time_point deadline) {
        if (socket_.hasPendingDatagrams()) return;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left > 0) socket_.waitForReadyRead(int(std::min<long long>(left, 1000)) + 1);
    }

    size_t Take_Replies(std::map<uint32_t, Pending>& pending, const std::vector<Request>& requests,
                        uint16_t port, const Reply_Check& check) {
        size_t answered = 0;
        while (socket_.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket_.receiveDatagram(qint64(up::Max_Packet) + 1);
            if (datagram.senderAddress().toIPv4Address() != address_.toIPv4Address() ||
                datagram.senderPort() != port)
                continue;
            const QByteArray data = datagram.data();
            const auto reply = up::Decode(std::string_view(data.constData(), size_t(data.size())));
            if (!reply || reply->Version != up::Version) continue;
            const auto it = pending.find(reply->Sequence);
            if (it == pending.end()) continue;
            const Request& request = requests[it->second.Index];
            if (reply->Command != (uint8_t(request.Kind) | up::Reply_Bit)) continue;
            if (reply->Code != up::Status::Done)
                throw Error(Where(request, port) + ": " + up::Status_Text(reply->Code));
            check(it->second.Index, *reply);
            answered_order_ = std::max(answered_order_, it->second.Sent_Order);
            pending.erase(it);
            ++answered;
        }
        return answered;
    }

    void Repeat_Expired(std::map<uint32_t, Pending>& pending, const std::vector<Request>& requests,
                        uint16_t port) {
        const Clock::time_point now = Clock::now();
        for (auto& [sequence, p] : pending) {
            if (p.Deadline > now) continue;
            if (p.Attempts >= limits_.Attempts)
                throw Error(Where(requests[p.Index], port) + ": no answer after " +
                            std::to_string(p.Attempts) + " attempts");
            Send(p.Bytes, port);
            ++p.Attempts;
            p.Deadline = now + limits_.Timeout;
            p.Sent_Order = ++sent_order_;
        }
    }

    // A few early repeats per request; the time-out still bounds the rest.
    void Repeat_Overtaken(std::map<uint32_t, Pending>& pending, uint16_t port) {
        for (auto& [sequence, p] : pending) {
            if (p.Sent_Order > answered_order_ || p.Early_Repeats >= 3) continue;
            Send(p.Bytes, port);
            ++p.Early_Repeats;
            p.Deadline = Clock::now() + limits_.Timeout;
            p.Sent_Order = ++sent_order_;
        }
    }

    std::string Where(const Request& request, uint16_t port) const {
        std::string text = up::Command_Name(request.Kind);
        if (request.Kind >= Command::Erase && request.Kind <= Command::Write_WID)
            text += " at " + Hex_Address(request.Address);
        return text + " to " + job_.Address_Text + ":" + std::to_string(port);
    }

    const Job& job_;
    QHostAddress address_;
    const std::atomic<bool>& cancel_;
    Transfer_Limits limits_;
    uint32_t sequence_;
    size_t window_ = 1;
    uint64_t sent_order_ = 0, answered_order_ = 0;
    QUdpSocket socket_;
};

std::string Payload(std::initializer_list<std::pair<uint32_t, int>> fields,
                    std::string_view tail = {}) {
    std::string out;
    for (const auto& [value, size] : fields) {
        if (size == 1) up::Put_U8(out, uint8_t(value));
        if (size == 2) up::Put_U16(out, uint16_t(value));
        if (size == 4) up::Put_U32(out, value);
    }
    return out + std::string(tail);
}

// Reports the bytes of one operation, at most every 50 ms and at the end.
class Meter {
public:
    Meter(Transfer_Events& events, size_t index, uint64_t total)
        : events_(events), index_(index), total_(total) {}
    void Add(uint64_t bytes) {
        done_ += bytes;
        const Clock::time_point now = Clock::now();
        if (done_ < total_ && now - shown_ < std::chrono::milliseconds(50)) return;
        shown_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        events_.Progress(index_, done_, total_, seconds > 0 ? double(done_) / seconds : 0);
    }

private:
    Transfer_Events& events_;
    size_t index_;
    uint64_t total_, done_ = 0;
    Clock::time_point start_ = Clock::now(), shown_;
};

std::vector<Request> Blocks(Command command, uint32_t start, const std::string& bytes) {
    std::vector<Request> blocks;
    for (size_t at = 0; at < bytes.size(); at += up::Max_Block) {
        const size_t size = std::min(up::Max_Block, bytes.size() - at);
        const uint32_t address = start + uint32_t(at);
        blocks.push_back({command,
                          command == Command::Write
                              ? Payload({{address, 4}}, std::string_view(bytes).substr(at, size))
                              : Payload({{address, 4}, {uint32_t(size), 2}}),
                          address});
    }
    return blocks;
}

void Run_Operation(Link& link, const Job& job, const Job_Operation& op, const std::string& bytes,
                   size_t index, Transfer_Events& events, bool& unlocked) {
    if (op.Go_To_Boot_Before) link.Exchange(Command::Go_To_Boot, {}, op.Port);
    if (op.Go_To_App_Before) {
        link.Exchange(Command::Go_To_App, {}, op.Port);
        unlocked = false;
    }
    if (!unlocked) {
        link.Exchange(Command::Unlock, Payload({{job.Protection, 2}, {job.Protection_Address, 4}}),
                      op.Port);
        unlocked = true;
    }
    const uint32_t size = uint32_t(bytes.size());
    if (op.Erase)
        link.Exchange(Command::Erase, Payload({{op.Start, 4}, {size, 4}}), op.Port, op.Start);
    Meter meter(events, index, uint64_t(size) * (op.Read_Back ? 2 : 1));
    const std::vector<Request> writes = Blocks(Command::Write, op.Start, bytes);
    link.Send_All(writes, op.Port_Sec, link.Window(), [&](size_t n, const up::Packet& reply) {
        const size_t expected = writes[n].Payload.size() - 4;
        up::Reader in(reply.Payload);
        if (in.U32() != writes[n].Address || in.U16() != expected)
            throw Error("WRITE at " + Hex_Address(writes[n].Address) +
                        ": the device wrote another block");
        meter.Add(expected);
    });
    if (op.Read_Back) {
        const std::vector<Request> reads = Blocks(Command::Read, op.Start, bytes);
        link.Send_All(reads, op.Port_Sec, link.Window(), [&](size_t n, const up::Packet& reply) {
            const size_t offset = reads[n].Address - op.Start;
            const size_t length = std::min(up::Max_Block, bytes.size() - offset);
            up::Reader in(reply.Payload);
            if (in.U32() != reads[n].Address || in.Rest() != bytes.substr(offset, length))
                throw Error("READ at " + Hex_Address(reads[n].Address) +
                            ": the block read back differs from the file");
            meter.Add(length);
        });
        events.Log("Read back: every block equals the file");
    }
    if (op.Write_CSS)
        link.Exchange(Command::Write_CSS, Payload({{op.CSS_Address, 4}, {op.CSS_Command, 1}}),
                      op.Port, op.CSS_Address);
    if (op.Write_WID)
        link.Exchange(Command::Write_WID,
                      Payload({{op.WID_Address, 4}, {op.WID_Command, 1}}, op.WID_Data), op.Port,
                      op.WID_Address);
    if (op.Go_To_App_After) {
        link.Exchange(Command::Go_To_App, {}, op.Port);
        unlocked = false;
    }
}

std::string Operation_Name(const Job& job, size_t index) {
    const Job_Operation& op = job.Operations[index];
    return "operation " + std::to_string(index + 1) + " of " +
           std::to_string(job.Operations.size()) + " (" + Path_Text(op.File.filename()) + " to " +
           Hex_Address(op.Start) + ")";
}

// A range of `size` bytes from `start` that the protocol's addresses reach.
void Check_Range(const std::string& what, uint32_t start, uint64_t size) {
    if (start + size - 1 > Last_Address)
        throw Error(what + " (" + std::to_string(size) + " bytes from " + Hex_Address(start) +
                    ") runs past the last address " + Hex_Address(uint32_t(Last_Address)));
}

// The operation's file, once it is known to fit where it goes.
std::string Checked_File(const Job_Operation& op) {
    std::string bytes = Read_File(op.File, Max_File_Size);
    if (bytes.empty()) throw Error(Path_Text(op.File) + " is empty");
    Check_Range(Path_Text(op.File), op.Start, bytes.size());
    if (op.Write_WID) Check_Range("the internal data", op.WID_Address, 1 + op.WID_Data.size());
    return bytes;
}

} // namespace

std::string Hex_Address(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%05X", unsigned(address));
    return text;
}

void Run_Job(const Job& job, Transfer_Events& events, const std::atomic<bool>& cancel,
             const Transfer_Limits& limits) {
    const std::string device = "device " + job.Address_Text;
    // Every file and range first, so that a fault in any of them leaves the
    // device untouched.
    std::vector<std::string> files;
    for (size_t n = 0; n < job.Operations.size(); ++n) {
        try {
            files.push_back(Checked_File(job.Operations[n]));
        } catch (const Error& e) {
            throw Error("Update of " + device + " failed in " + Operation_Name(job, n) + ": " +
                        e.what());
        }
    }
    Link link(job, cancel, limits);
    try {
        events.Log("Identifying " + device);
        const up::Packet identity = link.Exchange(Command::Identify, {}, job.Port);
        up::Reader in(identity.Payload);
        const auto block = in.U16();
        const auto window = in.U16();
        if (!window || *block < up::Max_Block)
            throw Error("IDENTIFY: the device takes no blocks of " + std::to_string(up::Max_Block) +
                        " bytes");
        link.Set_Window(std::min<size_t>(limits.Window, *window));
        // The name comes from the device: shown with its control characters
        // escaped, so that it cannot steer the terminal or fake a line.
        events.Log("Found " + Visible_Text(in.Rest()) + " at " + job.Address_Text);
    } catch (const Error& e) {
        throw Error("Update of " + device + " failed before the first operation: " + e.what());
    }
    bool unlocked = false;
    for (size_t n = 0; n < job.Operations.size(); ++n) {
        const Job_Operation& op = job.Operations[n];
        events.Log("Starting " + Operation_Name(job, n) + ", " + std::to_string(files[n].size()) +
                   " bytes, memory type " + op.Memory_Type + ", bank type " + op.Bank_Type);
        try {
            Run_Operation(link, job, op, files[n], n, events, unlocked);
        } catch (const Error& e) {
            throw Error("Update of " + device + " failed in " + Operation_Name(job, n) + ": " +
                        e.what());
        }
        events.Log("Done: " + Operation_Name(job, n));
    }
}

} // namespace lumarsel::updater
