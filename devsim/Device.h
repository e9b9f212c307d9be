#pragma once

#include "Memory.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumarsel::devsim {

struct Device_Options {
    uint16_t Protection = 0x718;          // the family's protection code
    uint32_t Protection_Address = 0x7800; // where the protection word lives
    uint32_t Memory_Size = 0x1000000;     // 16 MiB of address space
    uint16_t Window = 64;                 // data requests it can queue
    std::string Name = "lumarsel-devsim"; // as IDENTIFY reports it
};

// The boot loader of a simulated converter: answers each datagram of the
// update protocol as docs/update-protocol.md describes, without sockets.
class Device {
public:
    explicit Device(Device_Options options) : options_(std::move(options)) {}

    // The reply to `datagram`, or nullopt when it is dropped.
    std::optional<std::string> Receive(std::string_view datagram);

    // True once after each GO_TO_APP carried out.
    bool Take_App_Started();
    bool Unlocked() const { return unlocked_; }
    const Sparse_Memory& Memory() const { return memory_; }

private:
    struct Outcome;
    Outcome Carry_Out(uint8_t command, std::string_view payload);
    bool In_Range(uint64_t address, uint64_t length) const;

    Device_Options options_;
    Sparse_Memory memory_;
    bool unlocked_ = false;
    bool app_started_ = false;
    // The last control command carried out and its reply, for repeats.
    std::optional<uint32_t> last_control_sequence_;
    std::string last_control_reply_;
};

// Writes each region of `memory` to `folder`/<start in upper-case hex>.bin.
void Write_Regions(const Sparse_Memory& memory, const std::filesystem::path& folder);

} // namespace lumarsel::devsim
