#pragma once

#include "Job.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace lumarsel::updater {

// What the transfer tells its window (or the console) while it runs.
class Transfer_Events {
public:
    virtual ~Transfer_Events() = default;
    virtual void Log(const std::string& line) = 0;
    // Operation `index` has `done` of its `total` bytes written (and read
    // back), at `bytes_per_second` since the operation began.
    virtual void Progress(size_t index, uint64_t done, uint64_t total, double bytes_per_second) = 0;
};

// A request's time-out is the smoothed round trip plus four times its
// variation, measured on the replies to requests sent once, within
// [Min_Timeout, Max_Timeout]; First_Timeout until a round trip is known. It
// doubles with each time-out that follows another without any reply
// between them, up to Max_Timeout, and is back at the round trip's with the
// next reply. A request that has had no reply fails once nothing at all
// was answered for Silence: while other requests are answered, the device is
// there and working, and the batch is bounded.
struct Transfer_Limits {
    std::chrono::milliseconds First_Timeout{5};
    std::chrono::milliseconds Min_Timeout{2};
    std::chrono::milliseconds Max_Timeout{500};
    std::chrono::milliseconds Silence{5000};
    size_t Window = 64; // outstanding data requests
};

// The longest file an operation sends: far beyond the device's images.
inline constexpr size_t Max_File_Size = size_t(Max_Job_File_Size);

// Runs the whole job against the device at the job's address, and returns
// only when every operation succeeded. Every file is read, and where it goes
// checked, before anything is sent. Throws lumarsel::Error naming the
// operation, the addresses and the reason on the first failure (a file that
// cannot be read, is empty or longer than Max_File_Size, a range past the
// last address, no answer, an error reply, bytes the device holds that differ
// from the file, `cancel` set).
void Run_Job(const Job& job, Transfer_Events& events, const std::atomic<bool>& cancel,
             const Transfer_Limits& limits = {});

// Reads what the device at the job's address holds, instead of writing:
// for each operation, Length bytes from its start address, block by block
// as Read Back does, into its file, which is replaced whole once every block
// has come. The job's GO_TO_BOOT and GO_TO_APP requests are made as in an
// update; nothing is erased or written on the device. Throws lumarsel::Error
// as Run_Job does, and for an operation without a Length.
void Run_Read_Job(const Job& job, Transfer_Events& events, const std::atomic<bool>& cancel,
                  const Transfer_Limits& limits = {});

} // namespace lumarsel::updater
