// Ours: no library speaks SLCAN for C++ without Qt SerialPort, which the
// Windows build has not.
#include "SerialPort.h"
#include "Slcan.h"
#include "TransportKinds.h"
#include "common/Errors.h"

#include <algorithm>
#include <cctype>
#include <deque>

namespace lumarsel::canbus {
namespace {

using Clock = std::chrono::steady_clock;
using slcan::Answer;

// The serial line's speed unless the address gives one: the common speed of
// adapters behind a USB-serial chip; USB adapters of their own ignore it.
constexpr uint32_t Default_Baud = 115200;
// How long an adapter may take to answer a command.
constexpr std::chrono::milliseconds Answer_Time{1000};

// A Lawicel/SLCAN adapter on a serial port. It is opened closed, its bit rate
// set, time stamps asked for, then opened listening only or normally; the
// frames it sends and the answers to what was sent arrive on one stream, in
// order, and are taken apart as they come.
class Slcan_Transport : public Transport {
public:
    Slcan_Transport(const std::string& port, uint32_t baud, const Transport_Options& options)
        : port_(port, baud), options_(options) {
        const Clock::time_point deadline = Clock::now() + options_.Timeout;
        // Ends any command left half-written, then forgets what it answered.
        port_.Write("\r\r\r", deadline, options_.Stop);
        Drain(std::chrono::milliseconds(50));
        if (Command("C", deadline) == Answer::Kind::Other)
            throw Error("No SLCAN adapter answers on " + port_.Name());
        if (options_.Bit_Rate) {
            const std::optional<char> code = slcan::Bit_Rate_Code(options_.Bit_Rate);
            if (!code)
                throw Error("SLCAN adapters have no bit rate of " +
                            std::to_string(options_.Bit_Rate) +
                            " bit/s (they have 10k, 20k, 50k, "
                            "100k, 125k, 250k, 500k, 800k, 1M)");
            if (Command(std::string("S") + *code, deadline) != Answer::Kind::Ok)
                throw Error("The SLCAN adapter on " + port_.Name() + " refused the bit rate " +
                            std::to_string(options_.Bit_Rate) + " bit/s");
        }
        // Adapters without time stamps refuse Z1; the host's time stands in.
        Command("Z1", deadline);
        listening_ = options_.Listen_Only && Command("L", deadline) == Answer::Kind::Ok;
        if (!listening_) Open_Normally(deadline);
    }

    ~Slcan_Transport() override {
        try {
            port_.Write("C\r", Clock::now() + std::chrono::milliseconds(100), {});
        } catch (const Error&) {
            // A lost port is closed already.
        }
    }

    void Send(const Can_Frame& frame) override {
        if (listening_) throw Error("The SLCAN adapter listens only");
        port_.Write(slcan::Frame_Line(frame), Clock::now() + options_.Timeout, options_.Stop);
        ++unanswered_sends_;
    }

    std::vector<Timed_Frame> Receive(std::chrono::milliseconds timeout) override {
        // A slow line brings a frame's line in pieces: read on until one is whole.
        const Clock::time_point deadline = Clock::now() + timeout;
        for (bool first = true; frames_.empty() && failure_.empty(); first = false) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (!first && (left.count() <= 0 || (options_.Stop && options_.Stop()))) break;
            Read(std::max(left, std::chrono::milliseconds(0)));
        }
        if (frames_.empty() && !failure_.empty()) throw Error(failure_);
        std::vector<Timed_Frame> frames(frames_.begin(), frames_.end());
        frames_.clear();
        return frames;
    }

    Transport_Status Status() override {
        if (has_status_) {
            answers_.clear();
            port_.Write("F\r", Clock::now() + options_.Timeout, options_.Stop);
            const Answer::Kind answer = Wait_For_Answer(Clock::now() + Answer_Time, true);
            if (answer == Answer::Kind::Refused) has_status_ = false;
        }
        return status_;
    }

    bool Listening_Only() const override { return listening_; }

    void Leave_Listen_Only() override {
        if (!listening_) return;
        const Clock::time_point deadline = Clock::now() + options_.Timeout;
        Command("C", deadline);
        Open_Normally(deadline);
        listening_ = false;
    }

    // Windows waits on sockets alone: there the port is asked every turn.
    intptr_t Wait_Handle() const override {
#ifdef _WIN32
        return -1;
#else
        return port_.Handle();
#endif
    }
    bool Frames_Waiting() const override {
        return !frames_.empty();
    }

private:
    void Open_Normally(Clock::time_point deadline) {
        if (Command("O", deadline) != Answer::Kind::Ok)
            throw Error("The SLCAN adapter on " + port_.Name() + " refused to open the bus");
    }

    // Sends a command and waits for its answer: Ok, Refused, or Other when
    // none came in time.
    Answer::Kind Command(const std::string& command, Clock::time_point deadline) {
        answers_.clear(); // late answers to earlier commands
        port_.Write(command + "\r", deadline, options_.Stop);
        return Wait_For_Answer(std::min(deadline, Clock::now() + Answer_Time), false);
    }

    Answer::Kind Wait_For_Answer(Clock::time_point deadline, bool status) {
        while (answers_.empty()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (!failure_.empty()) throw Error(failure_);
            if (left.count() <= 0) return Answer::Kind::Other;
            if (options_.Stop && options_.Stop()) throw Error("The CAN bus connection was ended");
            Read(left);
            // Only "F" answers with its flags, and only the status waits for them.
            if (status)
                answers_.erase(std::remove(answers_.begin(), answers_.end(), Answer::Kind::Ok),
                               answers_.end());
        }
        const Answer::Kind answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

    void Drain(std::chrono::milliseconds time) {
        const Clock::time_point end = Clock::now() + time;
        while (Clock::now() < end)
            port_.Read(std::chrono::milliseconds(10), options_.Stop);
        reader_ = {};
    }

    // Reads what comes within `wait` and takes it apart; a lost port is kept
    // in failure_, for the frames before it to be taken first.
    void Read(std::chrono::milliseconds wait) {
        std::string bytes;
        try {
            bytes = port_.Read(wait, options_.Stop);
        } catch (const Error& error) {
            failure_ = error.what();
            return;
        }
        lines_.clear();
        reader_.Feed(bytes, lines_);
        const std::chrono::microseconds now = Steady_Now();
        const size_t first = frames_.size();
        std::vector<std::chrono::microseconds> stamps;
        for (const slcan::Line_Reader::Line& line : lines_) {
            const Answer answer = slcan::Parse_Answer(line);
            if (answer.What == Answer::Kind::Frame && answer.Frame.Stamp)
                stamps.push_back(counter_.Next(*answer.Frame.Stamp));
            Take(answer, now);
        }
        // Adapters stamp every frame or none.
        if (stamps.size() != frames_.size() - first) return;
        const std::vector<std::chrono::microseconds> times = stamps_.Steady(stamps, now);
        for (size_t n = 0; n < times.size(); ++n)
            frames_[first + n].Time = times[n];
    }

    void Take(const Answer& answer, std::chrono::microseconds now) {
        switch (answer.What) {
        case Answer::Kind::Frame:
            frames_.push_back({answer.Frame.Frame, now});
            return;
        case Answer::Kind::Sent:
            if (unanswered_sends_) --unanswered_sends_;
            return;
        case Answer::Kind::Status:
            status_ = Status_Of(answer.Flags);
            answers_.push_back(answer.What);
            return;
        case Answer::Kind::Refused:
            // A frame it could not take (its queue full, the bus off).
            if (unanswered_sends_) {
                --unanswered_sends_;
                status_.Error = "the adapter refused a frame to send";
                return;
            }
            answers_.push_back(answer.What);
            return;
        case Answer::Kind::Ok:
            // Some adapters answer a frame sent with an empty line.
            if (unanswered_sends_) {
                --unanswered_sends_;
                return;
            }
            answers_.push_back(answer.What);
            return;
        case Answer::Kind::Other:
            return;
        }
    }

    Transport_Status Status_Of(uint8_t flags) const {
        Transport_Status status;
        status.State = flags & slcan::Error_Passive   ? Bus_State::Passive
                       : flags & slcan::Error_Warning ? Bus_State::Warning
                                                      : Bus_State::Active;
        const struct {
            uint8_t Flag;
            const char* Text;
        } errors[] = {{slcan::Bus_Error, "bus error"},
                      {slcan::Data_Overrun, "data overrun"},
                      {slcan::Receive_Full, "receive queue full"},
                      {slcan::Transmit_Full, "transmit queue full"}};
        for (const auto& error : errors)
            if (flags & error.Flag)
                status.Error += (status.Error.empty() ? "" : ", ") + std::string(error.Text);
        return status;
    }

    Serial_Port port_;
    Transport_Options options_;
    bool listening_ = false;
    bool has_status_ = true;
    size_t unanswered_sends_ = 0;
    slcan::Line_Reader reader_;
    std::vector<slcan::Line_Reader::Line> lines_;
    std::deque<Answer::Kind> answers_;
    std::deque<Timed_Frame> frames_;
    slcan::Stamp_Counter counter_;
    Stamp_Clock stamps_;
    Transport_Status status_;
    std::string failure_;
};

} // namespace

std::unique_ptr<Transport> Open_Slcan(const Transport_Address& address,
                                      const Transport_Options& options) {
    // DEVICE[:BAUD]: the serial line's speed after the port's name.
    std::string port = address.Interface;
    uint32_t baud = Default_Baud;
    if (const auto colon = port.rfind(':');
        colon != std::string::npos && colon + 1 < port.size() &&
        std::all_of(port.begin() + colon + 1, port.end(),
                    [](unsigned char c) { return std::isdigit(c); }) &&
        port.size() - colon <= 8) {
        baud = uint32_t(std::stoul(port.substr(colon + 1)));
        port.resize(colon);
    }
    return std::make_unique<Slcan_Transport>(port, baud, options);
}

std::vector<Built_In_Transport> Built_In_Transports() {
    return {
        {"socketcand", Open_Socketcand},
        {"slcan", Open_Slcan},
#ifdef _WIN32
        {"peakcan", Open_Pcan_Basic},
#endif
    };
}

} // namespace lumarsel::canbus
