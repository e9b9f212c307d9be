#include "Transfer.h"

#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/Names.h"
#include "update_protocol/Packet.h"

#include <QHostAddress>
#include <QUdpSocket>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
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

// Called with the index of a request and its reply, or nullptr for a WRITE
// that the reply to a later one acknowledged; throws to fail.
using Reply_Check = std::function<void(size_t index, const up::Packet* reply)>;

// A WRITE asks for a reply when it closes a run of this many, and the
// reply acknowledges the WRITEs before it: an eighth of the datagrams back.
constexpr size_t Ack_Every = 8;

// The round trip to the device, smoothed as TCP does it, and the time-outs
// it gives.
class Round_Trip {
public:
    explicit Round_Trip(Transfer_Limits limits) : limits_(limits) {}

    // Only replies to requests sent once: a repeat's reply may answer either
    // copy.
    void Sample(Clock::duration round_trip) {
        const double r = std::chrono::duration<double>(round_trip).count();
        if (!measured_) {
            smoothed_ = r;
            variation_ = r / 2;
            measured_ = true;
            return;
        }
        variation_ = 0.75 * variation_ + 0.25 * std::fabs(smoothed_ - r);
        smoothed_ = 0.875 * smoothed_ + 0.125 * r;
    }

    // For the `attempt`th sending of a request (1 for the first).
    Clock::duration Timeout(int attempt) const {
        using Seconds = std::chrono::duration<double>;
        const double low = Seconds(limits_.Min_Timeout).count();
        const double high = Seconds(limits_.Max_Timeout).count();
        const double base = measured_ ? std::clamp(smoothed_ + 4 * variation_, low, high)
                                      : Seconds(limits_.First_Timeout).count();
        const double timeout = std::min(high, std::ldexp(base, std::min(attempt - 1, 30)));
        return std::chrono::duration_cast<Clock::duration>(Seconds(timeout));
    }

private:
    Transfer_Limits limits_;
    bool measured_ = false;
    double smoothed_ = 0, variation_ = 0; // seconds
};

// The requests to one device and their replies. Sends only to the job's
// address and takes replies only from there.
class Link {
public:
    Link(const Job& job, const std::atomic<bool>& cancel, const Transfer_Limits& limits)
        : job_(job), address_(quint32(job.Address[0]) << 24 | quint32(job.Address[1]) << 16 |
                              quint32(job.Address[2]) << 8 | job.Address[3]),
          cancel_(cancel), limits_(limits), round_trip_(limits), sequence_(std::random_device{}()) {
        if (!socket_.bind(QHostAddress::AnyIPv4, 0))
            throw Error("cannot open a UDP socket: " + socket_.errorString().toStdString());
    }

    // One request at a time, on the command port.
    up::Packet Exchange(Command command, std::string payload, uint16_t port, uint32_t address = 0) {
        up::Packet reply;
        Send_All({{command, std::move(payload), address}}, port, 1,
                 [&](size_t, const up::Packet* got) { reply = *got; });
        return reply;
    }

    // Up to `window` requests outstanding. A request is repeated at once when
    // one sent after it has been answered while it has not (the device
    // answers in the order requests arrive, and a WRITE's reply tells which
    // WRITEs before it arrived, so it or its reply was lost), and on its own
    // time-out. The last request goes out twice: nothing after it would show
    // its loss, which would cost a whole time-out.
    void Send_All(const std::vector<Request>& requests, uint16_t port, size_t window,
                  const Reply_Check& check) {
        std::map<uint32_t, Pending> pending; // by sequence number
        size_t next = 0, answered = 0, run = 0;
        while (answered < requests.size()) {
            if (cancel_) throw Error("cancelled by the user");
            for (; pending.size() < window && next < requests.size(); ++next) {
                const bool ask = requests[next].Kind != Command::Write || ++run == Ack_Every ||
                                 next + 1 == requests.size() || pending.size() + 1 == window;
                if (ask) run = 0;
                Send_New(pending, requests[next], next, port, !ask,
                         next + 1 == requests.size() ? 2 : 1);
            }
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
        up::Packet Packet;
        std::string Bytes; // as last sent
        Clock::time_point First_Sent;
        Clock::time_point Deadline;
        int Attempts;
        uint64_t Sent_Order;   // when it last went out, among all requests
        int Early_Repeats = 0; // repeats before its time-out
    };

    void Send(const std::string& bytes, uint16_t port) {
        socket_.writeDatagram(bytes.data(), qint64(bytes.size()), address_, port);
    }

    void Send_New(std::map<uint32_t, Pending>& pending, const Request& request, size_t index,
                  uint16_t port, bool quiet, int copies) {
        up::Packet packet;
        packet.Command = uint8_t(request.Kind);
        packet.Flags = quiet ? up::Quiet : 0;
        packet.Sequence = sequence_++;
        packet.Payload = request.Payload;
        const Clock::time_point now = Clock::now();
        std::string bytes = up::Encode(packet);
        for (int n = 0; n < copies; ++n)
            Send(bytes, port);
        pending.emplace(packet.Sequence, Pending{index, std::move(packet), std::move(bytes), now,
                                                 now + round_trip_.Timeout(1), 1, ++sent_order_});
    }

    // A repeat always asks for its reply, so that it is acknowledged even
    // when it is the last WRITE on its way.
    void Repeat(Pending& p, uint16_t port, Clock::time_point now) {
        if (p.Packet.Flags & up::Quiet) {
            p.Packet.Flags = 0;
            p.Bytes = up::Encode(p.Packet);
        }
        Send(p.Bytes, port);
        p.Deadline = now + round_trip_.Timeout(p.Attempts);
        p.Sent_Order = ++sent_order_;
    }

    // A request times out only once no reply at all came for its time-out:
    // while replies flow, the device is working through the requests in
    // flight, and a later reply tells which ones it missed.
    Clock::time_point Expiry(const Pending& p) const {
        return std::max(p.Deadline, last_reply_ + round_trip_.Timeout(p.Attempts));
    }

    Clock::time_point Earliest(const std::map<uint32_t, Pending>& pending) const {
        Clock::time_point earliest = Clock::time_point::max();
        for (const auto& entry : pending)
            earliest = std::min(earliest, Expiry(entry.second));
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
            char data[up::Max_Packet + 1];
            QHostAddress sender;
            quint16 sender_port = 0;
            const qint64 size = socket_.readDatagram(data, sizeof data, &sender, &sender_port);
            if (size < 0) break;
            if (sender.toIPv4Address() != address_.toIPv4Address() || sender_port != port) continue;
            const auto reply = up::Decode(std::string_view(data, size_t(size)));
            if (!reply || reply->Version != up::Version) continue;
            const auto it = pending.find(reply->Sequence);
            if (it == pending.end()) continue;
            const Request& request = requests[it->second.Index];
            if (reply->Command != (uint8_t(request.Kind) | up::Reply_Bit)) continue;
            if (reply->Code != up::Status::Done)
                throw Error(Where(request, port) + ": " + up::Status_Text(reply->Code));
            check(it->second.Index, &*reply);
            last_reply_ = Clock::now();
            if (it->second.Attempts == 1 && it->second.Early_Repeats == 0)
                round_trip_.Sample(last_reply_ - it->second.First_Sent);
            answered_order_ = std::max(answered_order_, it->second.Sent_Order);
            pending.erase(it);
            ++answered;
            if (request.Kind == Command::Write)
                answered += Take_Acknowledged(pending, requests, *reply, check);
        }
        return answered;
    }

    // The WRITEs before the one `reply` answers that it says arrived: bit k
    // of its last field stands for the sequence number 1 + k below its own.
    static size_t Take_Acknowledged(std::map<uint32_t, Pending>& pending,
                                    const std::vector<Request>& requests, const up::Packet& reply,
                                    const Reply_Check& check) {
        up::Reader in(reply.Payload);
        in.U32();
        in.U16();
        const uint64_t arrived = in.U64().value_or(0);
        size_t answered = 0;
        for (uint32_t k = 0; k < 64; ++k) {
            if (!(arrived >> k & 1)) continue;
            const auto it = pending.find(reply.Sequence - 1 - k);
            if (it == pending.end() || requests[it->second.Index].Kind != Command::Write) continue;
            check(it->second.Index, nullptr);
            pending.erase(it);
            ++answered;
        }
        return answered;
    }

    void Repeat_Expired(std::map<uint32_t, Pending>& pending, const std::vector<Request>& requests,
                        uint16_t port) {
        const Clock::time_point now = Clock::now();
        for (auto& [sequence, p] : pending) {
            if (Expiry(p) > now) continue;
            if (p.Attempts >= limits_.Attempts)
                throw Error(Where(requests[p.Index], port) + ": no answer after " +
                            std::to_string(p.Attempts) + " attempts");
            ++p.Attempts;
            Repeat(p, port, now);
        }
    }

    // A few early repeats per request; the time-out still bounds the rest.
    void Repeat_Overtaken(std::map<uint32_t, Pending>& pending, uint16_t port) {
        const Clock::time_point now = Clock::now();
        for (auto& [sequence, p] : pending) {
            if (p.Sent_Order > answered_order_ || p.Early_Repeats >= 3) continue;
            ++p.Early_Repeats;
            Repeat(p, port, now);
        }
    }

    std::string Where(const Request& request, uint16_t port) const {
        std::string text = up::Command_Name(request.Kind);
        if (request.Kind != Command::Identify && request.Kind != Command::Unlock &&
            request.Kind != Command::Go_To_Boot && request.Kind != Command::Go_To_App)
            text += " at " + Hex_Address(request.Address);
        return text + " to " + job_.Address_Text + ":" + std::to_string(port);
    }

    const Job& job_;
    QHostAddress address_;
    const std::atomic<bool>& cancel_;
    Transfer_Limits limits_;
    Round_Trip round_trip_;
    uint32_t sequence_;
    size_t window_ = 1;
    uint64_t sent_order_ = 0, answered_order_ = 0;
    Clock::time_point last_reply_;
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

// The WRITEs that cover `bytes` from `start` in blocks of Max_Block bytes
// (the last one shorter).
std::vector<Request> Writes(uint32_t start, std::string_view bytes) {
    std::vector<Request> requests;
    for (size_t at = 0; at < bytes.size(); at += up::Max_Block) {
        const size_t size = std::min(up::Max_Block, bytes.size() - at);
        const uint32_t address = start + uint32_t(at);
        requests.push_back(
            {Command::Write, Payload({{address, 4}}, bytes.substr(at, size)), address});
    }
    return requests;
}

// The READs that cover `length` bytes from `start`, in blocks as Writes.
std::vector<Request> Reads(uint32_t start, size_t length) {
    std::vector<Request> requests;
    for (size_t at = 0; at < length; at += up::Max_Block) {
        const size_t size = std::min(up::Max_Block, length - at);
        const uint32_t address = start + uint32_t(at);
        requests.push_back({Command::Read, Payload({{address, 4}, {uint32_t(size), 2}}), address});
    }
    return requests;
}

// Reads `length` bytes from `start`, the blocks in flight as the WRITEs
// are, handing each block to `take` with its offset.
void Read_Range(Link& link, uint32_t start, size_t length, uint16_t port,
                const std::function<void(size_t offset, std::string_view block)>& take) {
    const std::vector<Request> reads = Reads(start, length);
    link.Send_All(reads, port, link.Window(), [&](size_t n, const up::Packet* reply) {
        const size_t offset = reads[n].Address - start;
        const size_t expected = std::min(up::Max_Block, length - offset);
        up::Reader in(reply->Payload);
        if (in.U32() != reads[n].Address || in.Rest().size() != expected)
            throw Error("READ at " + Hex_Address(reads[n].Address) +
                        ": the device answered with another block");
        take(offset, in.Rest());
    });
}

// Reads every block of the file's range back and compares it byte for
// byte, the blocks in flight as the WRITEs were.
void Read_Back(Link& link, const Job_Operation& op, std::string_view bytes, Meter& meter) {
    const std::vector<Request> reads = Reads(op.Start, bytes.size());
    link.Send_All(reads, op.Port_Sec, link.Window(), [&](size_t n, const up::Packet* reply) {
        const std::string_view block = bytes.substr(reads[n].Address - op.Start, up::Max_Block);
        up::Reader in(reply->Payload);
        if (in.U32() != reads[n].Address || in.Rest() != block)
            throw Error("READ at " + Hex_Address(reads[n].Address) +
                        ": the block read back differs from the file");
        meter.Add(block.size());
    });
}

// The requests an operation makes before its memory commands: into the boot
// loader or the application as the job asks, and UNLOCK when locked.
void Begin_Operation(Link& link, const Job& job, const Job_Operation& op, bool& unlocked) {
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
}

void End_Operation(Link& link, const Job_Operation& op, bool& unlocked) {
    if (op.Go_To_App_After) {
        link.Exchange(Command::Go_To_App, {}, op.Port);
        unlocked = false;
    }
}

void Run_Operation(Link& link, const Job& job, const Job_Operation& op, const std::string& bytes,
                   size_t index, Transfer_Events& events, bool& unlocked) {
    Begin_Operation(link, job, op, unlocked);
    const uint32_t size = uint32_t(bytes.size());
    if (op.Erase)
        link.Exchange(Command::Erase, Payload({{op.Start, 4}, {size, 4}}), op.Port, op.Start);
    Meter meter(events, index, uint64_t(size) * (op.Read_Back ? 2 : 1));
    const std::vector<Request> writes = Writes(op.Start, bytes);
    link.Send_All(writes, op.Port_Sec, link.Window(), [&](size_t n, const up::Packet* reply) {
        const size_t expected = writes[n].Payload.size() - 4;
        up::Reader in(reply ? std::string_view(reply->Payload) : std::string_view());
        if (reply && (in.U32() != writes[n].Address || in.U16() != expected))
            throw Error("WRITE at " + Hex_Address(writes[n].Address) +
                        ": the device wrote another block");
        meter.Add(expected);
    });
    if (op.Read_Back) {
        Read_Back(link, op, bytes, meter);
        events.Log("Read back: the device holds every byte of the file");
    }
    if (op.Write_CSS)
        link.Exchange(Command::Write_CSS, Payload({{op.CSS_Address, 4}, {op.CSS_Command, 1}}),
                      op.Port, op.CSS_Address);
    if (op.Write_WID)
        link.Exchange(Command::Write_WID,
                      Payload({{op.WID_Address, 4}, {op.WID_Command, 1}}, op.WID_Data), op.Port,
                      op.WID_Address);
    End_Operation(link, op, unlocked);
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

// IDENTIFY, which also proves that the device answers, and the window it
// gives; `what` names the job in its failure.
void Identify(Link& link, const Job& job, Transfer_Events& events, const Transfer_Limits& limits,
              const std::string& what) {
    const std::string device = "device " + job.Address_Text;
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
        throw Error(what + " failed before the first operation: " + e.what());
    }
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
    Identify(link, job, events, limits, "Update of " + device);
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

void Run_Read_Job(const Job& job, Transfer_Events& events, const std::atomic<bool>& cancel,
                  const Transfer_Limits& limits) {
    const std::string what = "Read of device " + job.Address_Text;
    for (size_t n = 0; n < job.Operations.size(); ++n) {
        const Job_Operation& op = job.Operations[n];
        try {
            if (op.Length == 0) throw Error("it names no Ope_Length to read");
            Check_Range(Path_Text(op.File), op.Start, op.Length);
        } catch (const Error& e) {
            throw Error(what + " failed in " + Operation_Name(job, n) + ": " + e.what());
        }
    }
    Link link(job, cancel, limits);
    Identify(link, job, events, limits, what);
    bool unlocked = false;
    for (size_t n = 0; n < job.Operations.size(); ++n) {
        const Job_Operation& op = job.Operations[n];
        events.Log("Reading " + std::to_string(op.Length) + " bytes from " + Hex_Address(op.Start) +
                   " into " + Path_Text(op.File));
        try {
            Begin_Operation(link, job, op, unlocked);
            std::string bytes(op.Length, '\0');
            Meter meter(events, n, op.Length);
            Read_Range(link, op.Start, op.Length, op.Port_Sec,
                       [&](size_t offset, std::string_view block) {
                           bytes.replace(offset, block.size(), block);
                           meter.Add(block.size());
                       });
            Write_File_Whole(op.File, bytes);
            End_Operation(link, op, unlocked);
        } catch (const Error& e) {
            throw Error(what + " failed in " + Operation_Name(job, n) + ": " + e.what());
        }
        events.Log("Done: " + Operation_Name(job, n));
    }
}

} // namespace lumarsel::updater
