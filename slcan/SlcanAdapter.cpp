/*
 * Answers the lines a host sends and words the bus frames handed to it, with the channel's mode
 * deciding what is allowed. Command parses one line, may change the mode, stamp setting or flags,
 * and ends its answer in the ok or refused byte. From_Bus reads that same mode and stamp setting.
 */
#include "SlcanAdapter.h"

#include "canbus/Slcan.h"

namespace lumarsel::slcan_adapter {

namespace slcan = canbus::slcan;

namespace {

std::string Hex(uint8_t value) {
    const char digits[] = "0123456789ABCDEF";
    return {digits[value >> 4], digits[value & 0xF]};
}

} // namespace

std::string Adapter::Command(const std::string& line, std::vector<canbus::Can_Frame>& to_bus) {
    using Kind = slcan::Command::Kind;
    const std::string ok(1, slcan::Ok), refused(1, slcan::Refused);
    const slcan::Command command = slcan::Parse_Command(line);
    const bool closed = mode_ == Mode::Closed;
    switch (command.What) {
    case Kind::Open:
        if (!closed) return refused;
        mode_ = Mode::Open;
        return ok;
    case Kind::Listen:
        if (!closed || !options_.Listen_Only) return refused;
        mode_ = Mode::Listening;
        return ok;
    case Kind::Close:
        if (closed) return refused;
        mode_ = Mode::Closed;
        return ok;
    case Kind::Bit_Rate:
        return closed ? ok : refused;
    case Kind::Time_Stamps:
        if (!closed) return refused;
        stamps_ = command.On;
        return ok;
    case Kind::Status: {
        if (closed) return refused;
        // Reading clears: the flags are copied first, so a second request answers F00 unless one
        // was raised in between.
        const uint8_t flags = flags_;
        flags_ = 0;
        return "F" + Hex(flags) + ok;
    }
    case Kind::Version:
        return "V1013" + ok;
    case Kind::Serial:
        return "NLS01" + ok;
    case Kind::Transmit:
        // A listening channel refuses too, so it puts nothing into to_bus.
        if (mode_ != Mode::Open) return refused;
        to_bus.push_back(command.Frame);
        return std::string(command.Frame.Extended ? "Z" : "z") + ok;
    case Kind::Unknown:
        break;
    }
    return refused;
}

std::optional<std::string> Adapter::From_Bus(const canbus::Can_Frame& frame, uint64_t ms) const {
    if (mode_ == Mode::Closed) return std::nullopt;
    std::optional<uint16_t> stamp;
    // With period 60000, start 59990 and ms 15 the stamp is 5; a period up to 65536 keeps it
    // within 16 bits.
    if (stamps_) stamp = uint16_t((options_.Stamp_Start + ms) % options_.Stamp_Period);
    return slcan::Frame_Line(frame, stamp);
}

} // namespace lumarsel::slcan_adapter
