#pragma once

// What a Lawicel/SLCAN adapter does with the lines its host sends, and what
// it sends its host from the bus, without the pseudo-terminal or the bus.

#include "canbus/CanFrame.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumarsel::slcan_adapter {

struct Adapter_Options {
    bool Listen_Only = true;  // whether it takes "L"
    uint32_t Stamp_Start = 0; // its millisecond counter at start, to see the wrap soon
    uint32_t Stamp_Period = 60000;
};

class Adapter {
public:
    explicit Adapter(Adapter_Options options) : options_(options) {}

    // The answer to one command line (without its CR); a frame to send goes
    // into `to_bus`.
    std::string Command(const std::string& line, std::vector<canbus::Can_Frame>& to_bus);
    // The line that hands a frame from the bus to the host, or nothing while
    // the channel is closed. `ms` is milliseconds since the adapter started.
    std::optional<std::string> From_Bus(const canbus::Can_Frame& frame, uint64_t ms) const;
    // Raises a status flag of "F" (slcan::Status_Flag) until the host reads it.
    void Flag(uint8_t flag) { flags_ |= flag; }

private:
    enum class Mode { Closed, Open, Listening };
    Adapter_Options options_;
    Mode mode_ = Mode::Closed;
    bool stamps_ = false;
    uint8_t flags_ = 0;
};

} // namespace lumarsel::slcan_adapter
