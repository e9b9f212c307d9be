#pragma once

#include "Memory.h"
#include "update_protocol/Packet.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace lumarsel::devsim {

struct Device_Options {
    uint16_t Protection = 0x718;          // the family's protection code
    uint32_t Protection_Address = 0x7800; // where the protection word lives
    uint32_t Memory_Size = 0x1000000;     // 16 MiB of address space
    uint16_t Window = 64;                 // data requests it can queue
    // Separate written ranges it holds: a job makes a handful (one per
    // image, the code start sign, the internal data), and the bound keeps
    // what the simulator stores and saves small whatever a peer sends.
    size_t Max_Regions = 64;
    std::string Name = "lumarsel-devsim"; // as IDENTIFY reports it
};

// The boot loader of a simulated converter: answers each datagram of the
// update protocol as docs/update-protocol.md describes, without sockets.
class Device {
public:
    explicit Device(Device_Options options)
        : options_(std::move(options)), memory_(options_.Max_Regions) {}

    // The reply to `datagram`, or nullopt when it is dropped or is a quiet
    // WRITE carried out.
    std::optional<std::string> Receive(std::string_view datagram);

    // True once after each GO_TO_APP carried out.
    bool Take_App_Started();
    bool Unlocked() const { return unlocked_; }
    const Sparse_Memory& Memory() const { return memory_; }

private:
    struct Outcome;
    Outcome Carry_Out(uint8_t command, std::string_view payload);
    bool In_Range(uint64_t address, uint64_t length) const;
    update_protocol::Status Stored(uint32_t address, std::string_view bytes);

    // The WRITEs carried out since the last UNLOCK, by sequence number, for
    // the acknowledgements that WRITE replies carry.
    class Write_History {
    public:
        void Clear() { newest_.reset(); }
        void Add(uint32_t sequence);
        // Bit k: the WRITE numbered `sequence` - 1 - k was carried out.
        uint64_t Before(uint32_t sequence) const;

    private:
        std::optional<uint32_t> newest_;
        uint64_t seen_ = 0; // bit k: the number newest_ - k
    };

    Device_Options options_;
    Sparse_Memory memory_;
    bool unlocked_ = false;
    bool app_started_ = false;
    // The last control command carried out and its reply, for repeats.
    std::optional<uint32_t> last_control_sequence_;
    std::string last_control_reply_;
    Write_History writes_;
};

// The regions of a memory as files `folder`/<start in upper-case hex>.bin,
// for looking at what an update left.
class Region_Files {
public:
    explicit Region_Files(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // Writes every region, each file replaced whole by a rename, and removes
    // the files of the last save whose region is gone; nothing when the
    // memory has not changed since. One pass over at most the device's
    // number of regions. Returns the number of files written; throws
    // lumarsel::Error naming a file that cannot be written.
    size_t Save(const Sparse_Memory& memory);

private:
    std::filesystem::path folder_;
    std::optional<uint64_t> saved_changes_;
    std::set<std::string> saved_names_;
};

} // namespace lumarsel::devsim
