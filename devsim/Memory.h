#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace lumarsel::devsim {

// A device memory that keeps only what was written, as contiguous regions.
// Bytes never written (or erased) read as 0xFF, like erased flash. The bytes
// live in fixed pages and the regions only as start and end, so that a write
// costs its own bytes whatever the size of the region it joins.
class Sparse_Memory {
public:
    // A memory that holds at most `max_regions` separate regions.
    explicit Sparse_Memory(size_t max_regions = SIZE_MAX) : max_regions_(max_regions) {}

    // False, changing nothing, when the bytes would make one region more
    // than allowed; writes that touch or overlap a region join it.
    bool Write(uint32_t address, std::string_view bytes);
    std::string Read(uint32_t address, size_t length) const;
    // Sets the range to 0xFF and takes it out of its regions; false, changing
    // nothing, when cutting a region in two would make one region more than
    // allowed. An empty range changes nothing.
    bool Erase(uint32_t address, size_t length);

    // Start address -> bytes of each contiguous written region; regions that
    // touch are one.
    std::map<uint32_t, std::string> Regions() const;
    size_t Region_Count() const { return ranges_.size(); }
    // Counts the calls that changed something, so that a copy of the memory
    // kept elsewhere knows when it is out of date.
    uint64_t Changes() const { return changes_; }

private:
    static constexpr uint32_t Page_Size = 4096;
    void Put(uint64_t address, std::string_view bytes);
    void Clear(uint64_t address, uint64_t end);

    size_t max_regions_;
    std::map<uint32_t, uint64_t> ranges_;   // start -> end (exclusive) of each region
    std::map<uint32_t, std::string> pages_; // page number -> its Page_Size bytes
    uint64_t changes_ = 0;
};

} // namespace lumarsel::devsim
