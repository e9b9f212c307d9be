#include "Transfer.h"

#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/Names.h"
#include "common/Sockets.h"
#include "update_protocol/Packet.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <random>

namespace lumarsel::updater {

namespace up = update_protocol;
using up::Command;
using Clock = std::chrono::steady_clock;

namespace {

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

// The most copies of one request that go out together.
constexpr int Max_Copies = 16;
// The chance left that every copy of a request at the end of a batch (or of
// a control command) is lost, or its reply: each such loss costs a time-out.
constexpr double Tail_Miss = 0.01;
// The copies of a control command at the least: before the first reply
// nothing is known of the loss, and they are a few bytes each. Six leave a
// chance under 2 % that a first IDENTIFY at 30 % loss each way waits out
// the first time-out, where three left 13 %.
constexpr int Control_Copies = 6;

// The round trip to the device, smoothed as TCP does it, and the time-outs
// it gives.
class Round_Trip {
public:
    explicit Round_Trip(Transfer_Limits limits) : limits_(limits) {}

    bool Measured() const { return measured_; }

    // From the replies to requests sent once: a repeat's reply may answer
    // any of its copies.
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

    // After `backoff` time-outs in a row without a reply between them.
    Clock::duration Timeout(int backoff) const {
        using Seconds = std::chrono::duration<double>;
        const double low = Seconds(limits_.Min_Timeout).count();
        const double high = Seconds(limits_.Max_Timeout).count();
        const double base = measured_ ? std::clamp(smoothed_ + 4 * variation_, low, high)
                                      : Seconds(limits_.First_Timeout).count();
        const double timeout = std::min(high, std::ldexp(base, std::min(backoff, 30)));
        return std::chrono::duration_cast<Clock::duration>(Seconds(timeout));
    }

private:
    Transfer_Limits limits_;
    bool measured_ = false;
    double smoothed_ = 0, variation_ = 0; // seconds
};

// The share of the datagrams asking for a reply that got one back: those of
// a request are counted once its outcome is known (answered, or timed out),
// each reply as it comes, its copies' too.
class Delivery {
public:
    void Asked(int datagrams) { asked_ += datagrams; }
    void Answered() { answered_ += 1; }

    // How many copies of a request leave at most the chance `miss` that
    // none of them gets through and back.
    int Copies(double miss) const {
        const double lost = 1 - std::min(1.0, (answered_ + Prior) / (asked_ + Prior));
        if (lost <= miss) return 1;
        return std::clamp(int(std::ceil(std::log(miss) / std::log(lost))), 1, Max_Copies);
    }

private:
    // Datagrams taken as answered before any was sent: a lossless start.
    static constexpr double Prior = 8;
    double asked_ = 0, answered_ = 0;
};

// The requests to one device and their replies. Sends only to the job's
// address and takes replies only from there.
class Link {
public:
    Link(const Job& job, const std::atomic<bool>& cancel, const Transfer_Limits& limits)
        : job_(job), cancel_(cancel), limits_(limits), round_trip_(limits), socket_(Open_Socket()),
          sequence_(std::random_device{}()), first_sequence_(sequence_) {}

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
    // WRITEs before it arrived, so it or its reply was lost), and on its
    // time-out. Once every request is on its way, nothing sent later would
    // show a loss, which would cost a whole time-out: each one outstanding
    // then has as many copies on their way as the loss seen so far asks for
    // (the last one twice at least, a control command Control_Copies
    // times), more as the others are answered, sharing the window.
    void Send_All(const std::vector<Request>& requests, uint16_t port, size_t window,
                  const Reply_Check& check) {
        Batch batch{requests, Device_Address(port), port, window,
                    // Control commands go one at a time, and their copies
                    // count in no device's window of data requests.
                    window == 1 ? size_t(Max_Copies) : window};
        std::map<uint32_t, Pending> pending; // by sequence number
        size_t next = 0, answered = 0, run = 0;
        while (answered < requests.size()) {
            if (cancel_) throw Error("cancelled by the user");
            for (; pending.size() < window && next < requests.size(); ++next) {
                const bool ask = requests[next].Kind != Command::Write || ++run == Ack_Every ||
                                 next + 1 == requests.size() || pending.size() + 1 == window;
                if (ask) run = 0;
                Pending& p = Add(pending, requests[next], next, !ask);
                Transmit(p, batch.To, next + 1 == requests.size() ? Copies(batch, p, pending) : 1);
            }
            Wait_Until(Earliest(pending));
            answered += Take_Replies(pending, batch, check);
            const bool tail = next == requests.size();
            Repeat_Overtaken(pending, batch, tail);
            Repeat_Expired(pending, batch, tail);
            if (tail) Top_Up(pending, batch);
            Check_Budget(pending, batch);
        }
    }

    size_t Window() const { return window_; }
    void Set_Window(size_t window) { window_ = std::max<size_t>(1, window); }

private:
    struct Batch {
        const std::vector<Request>& Requests;
        tcp::Address To;
        uint16_t Port;
        size_t Window;
        size_t Room; // for the copies at its end
    };

    struct Pending {
        size_t Index = 0;
        up::Packet Packet;
        std::string Bytes; // as it goes out next
        Clock::time_point First_Sent;
        Clock::time_point Last_Sent;
        Clock::time_point Deadline;
        int Transmissions = 0;
        int Copies = 0;          // on their way since it last went out anew
        int Unsettled = 0;       // datagrams asking for a reply, not yet counted
        uint64_t Sent_Order = 0; // when it last went out, among all requests
    };

    static udp::Socket Open_Socket() {
        const std::optional<tcp::Address> any = tcp::Numeric_Address("0.0.0.0", 0);
        if (!any) throw Error("cannot open a UDP socket: no sockets");
        try {
            return udp::Socket::Bind(*any);
        } catch (const Error& e) {
            throw Error(std::string("cannot open a UDP socket: ") + e.what());
        }
    }

    tcp::Address Device_Address(uint16_t port) const {
        const std::optional<tcp::Address> address = tcp::Numeric_Address(job_.Address_Text, port);
        if (!address) throw Error("no sockets for " + job_.Address_Text);
        return *address;
    }

    // The copies of `p` once every request of the batch is on its way: as
    // the loss asks, sharing the room among those outstanding.
    int Copies(const Batch& batch, const Pending& p,
               const std::map<uint32_t, Pending>& pending) const {
        const int least = batch.Window == 1                      ? Control_Copies
                          : p.Index + 1 == batch.Requests.size() ? 2
                                                                 : 1;
        const int share =
            int(std::max<size_t>(1, batch.Room / std::max<size_t>(1, pending.size())));
        return std::max(least, std::min(delivery_.Copies(Tail_Miss), share));
    }

    // More copies of those outstanding at the end of a batch, as the others
    // are answered and leave them room.
    void Top_Up(std::map<uint32_t, Pending>& pending, const Batch& batch) {
        for (auto& [sequence, p] : pending) {
            const int wanted = Copies(batch, p, pending);
            if (wanted <= p.Copies) continue;
            const int had = p.Copies;
            Transmit(p, batch.To, wanted - had);
            p.Copies = wanted;
        }
    }

    Pending& Add(std::map<uint32_t, Pending>& pending, const Request& request, size_t index,
                 bool quiet) {
        up::Packet packet;
        packet.Command = uint8_t(request.Kind);
        packet.Flags = quiet ? up::Quiet : 0;
        packet.Sequence = sequence_++;
        packet.Payload = request.Payload;
        Pending& p = pending[packet.Sequence];
        p.Index = index;
        p.Bytes = up::Encode(packet);
        p.Packet = std::move(packet);
        p.First_Sent = Clock::now();
        return p;
    }

    // A repeat always asks for its reply, so that it is acknowledged even
    // when it is the last WRITE on its way.
    void Transmit(Pending& p, const tcp::Address& to, int copies) {
        if (p.Transmissions > 0 && (p.Packet.Flags & up::Quiet)) {
            p.Packet.Flags = 0;
            p.Bytes = up::Encode(p.Packet);
        }
        for (int n = 0; n < copies; ++n)
            socket_.Send_To(p.Bytes, to);
        ++p.Transmissions;
        p.Copies = copies;
        if (!(p.Packet.Flags & up::Quiet)) p.Unsettled += copies;
        p.Sent_Order = ++sent_order_;
        p.Last_Sent = Clock::now();
        p.Deadline = p.Last_Sent + round_trip_.Timeout(backoff_);
    }

    void Settle(Pending& p) {
        delivery_.Asked(p.Unsettled);
        p.Unsettled = 0;
    }

    // A request times out only once no reply at all came for its time-out:
    // while replies flow, the device is working through the requests in
    // flight, and a later reply tells which ones it missed.
    Clock::time_point Expiry(const Pending& p) const {
        return std::max(p.Deadline, last_reply_ + round_trip_.Timeout(backoff_));
    }

    Clock::time_point Earliest(const std::map<uint32_t, Pending>& pending) const {
        Clock::time_point earliest = Clock::time_point::max();
        for (const auto& entry : pending)
            earliest = std::min(earliest, Expiry(entry.second));
        return earliest;
    }

    void Wait_Until(Clock::time_point deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        std::vector<tcp::Poll_Entry> polls{{socket_.Native(), tcp::Connection::Readable, 0}};
        // Rounded up: a wait cut short by a part of a millisecond would only
        // come back at once.
        tcp::Poll(polls, int(std::clamp<long long>((left + 999) / 1000, 0, 1000)));
    }

    // The device's port `port`; the sender of the last datagram that was is
    // kept, so that its address is put into words once per port.
    bool From_Device(const tcp::Address& from, uint16_t port) {
        if (tcp::Port_Of(from) != port) return false;
        if (from.Storage == device_sender_.Storage) return true;
        if (tcp::Host_Of(from) != job_.Address_Text) return false;
        device_sender_ = from;
        return true;
    }

    bool Ours(uint32_t sequence) const {
        return sequence - first_sequence_ < sequence_ - first_sequence_;
    }

    size_t Take_Replies(std::map<uint32_t, Pending>& pending, const Batch& batch,
                        const Reply_Check& check) {
        size_t answered = 0;
        const std::vector<Request>& requests = batch.Requests;
        const uint16_t port = batch.Port;
        while (std::optional<udp::Socket::Datagram> datagram =
                   socket_.Receive(up::Max_Packet + 1)) {
            if (!From_Device(datagram->From, port)) continue;
            const auto reply = up::Decode(datagram->Bytes);
            if (!reply || reply->Version != up::Version || !(reply->Command & up::Reply_Bit) ||
                !Ours(reply->Sequence))
                continue;
            delivery_.Answered();
            const auto it = pending.find(reply->Sequence);
            if (it == pending.end()) continue;
            const Request& request = requests[it->second.Index];
            if (reply->Command != (uint8_t(request.Kind) | up::Reply_Bit)) continue;
            if (reply->Code != up::Status::Done)
                throw Error(Where(request, port) + ": " + up::Status_Text(reply->Code));
            check(it->second.Index, &*reply);
            last_reply_ = Clock::now();
            backoff_ = 0;
            // A repeat's reply may answer any of its copies, so the time
            // since the last one is no longer than its round trip: taken only
            // while no round trip is known.
            if (it->second.Transmissions == 1 || !round_trip_.Measured())
                round_trip_.Sample(last_reply_ - it->second.Last_Sent);
            answered_order_ = std::max(answered_order_, it->second.Sent_Order);
            Settle(it->second);
            pending.erase(it);
            ++answered;
            if (request.Kind == Command::Write)
                answered += Take_Acknowledged(pending, requests, *reply, check);
        }
        return answered;
    }

    // The WRITEs before the one `reply` answers that it says arrived: bit k
    // of its last field stands for the sequence number 1 + k below its own.
    size_t Take_Acknowledged(std::map<uint32_t, Pending>& pending,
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
            Settle(it->second);
            pending.erase(it);
            ++answered;
        }
        return answered;
    }

    // Every request still outstanding that went out before one that was
    // answered: it, or its reply, was lost.
    void Repeat_Overtaken(std::map<uint32_t, Pending>& pending, const Batch& batch, bool tail) {
        for (auto& [sequence, p] : pending)
            if (p.Sent_Order <= answered_order_)
                Transmit(p, batch.To, tail ? Copies(batch, p, pending) : 1);
    }

    // Each time-out doubles the next ones until a reply comes: the device,
    // or the way to it, is silent then, not losing a datagram here and
    // there.
    void Repeat_Expired(std::map<uint32_t, Pending>& pending, const Batch& batch, bool tail) {
        const Clock::time_point now = Clock::now();
        std::vector<Pending*> expired;
        for (auto& [sequence, p] : pending)
            if (Expiry(p) <= now) expired.push_back(&p);
        if (expired.empty()) return;
        backoff_ = std::min(backoff_ + 1, 30);
        for (Pending* p : expired) {
            Settle(*p);
            Transmit(*p, batch.To, tail ? Copies(batch, *p, pending) : 1);
        }
    }

    void Check_Budget(const std::map<uint32_t, Pending>& pending, const Batch& batch) const {
        const Clock::time_point now = Clock::now();
        const std::vector<Request>& requests = batch.Requests;
        const uint16_t port = batch.Port;
        for (const auto& [sequence, p] : pending) {
            if (now - std::max(p.First_Sent, last_reply_) >= limits_.Silence)
                throw Error(Where(requests[p.Index], port) + ": no answer for " +
                            Seconds_Text(limits_.Silence) + " after " +
                            std::to_string(p.Transmissions) + " attempts");
        }
    }

    static std::string Seconds_Text(std::chrono::milliseconds time) {
        const long long ms = time.count();
        return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    }

    std::string Where(const Request& request, uint16_t port) const {
        std::string text = up::Command_Name(request.Kind);
        if (request.Kind != Command::Identify && request.Kind != Command::Unlock &&
            request.Kind != Command::Go_To_Boot && request.Kind != Command::Go_To_App)
            text += " at " + Address_Text(request.Address);
        return text + " to " + job_.Address_Text + ":" + std::to_string(port);
    }

    const Job& job_;
    const std::atomic<bool>& cancel_;
    Transfer_Limits limits_;
    Round_Trip round_trip_;
    Delivery delivery_;
    udp::Socket socket_;
    uint32_t sequence_, first_sequence_;
    size_t window_ = 1;
    uint64_t sent_order_ = 0, answered_order_ = 0;
    int backoff_ = 0;
    Clock::time_point last_reply_;
    tcp::Address device_sender_;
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
            throw Error("READ at " + Address_Text(reads[n].Address) +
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
            throw Error("READ at " + Address_Text(reads[n].Address) +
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
            throw Error("WRITE at " + Address_Text(writes[n].Address) +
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
           Address_Text(op.Start) + ")";
}

// A range of `size` bytes from `start` that the protocol's addresses reach.
void Check_Range(const std::string& what, uint32_t start, uint64_t size) {
    if (start + size - 1 > uint64_t(Last_Address))
        throw Error(what + " (" + std::to_string(size) + " bytes from " + Address_Text(start) +
                    ") runs past the last address " + Address_Text(uint32_t(Last_Address)));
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
        events.Log("Reading " + std::to_string(op.Length) + " bytes from " +
                   Address_Text(op.Start) + " into " + Path_Text(op.File));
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
