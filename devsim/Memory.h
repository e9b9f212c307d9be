#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace lumarsel::devsim {

// A device memory that keeps only what was written, as contiguous regions.
// Bytes never written (or erased) read as 0xFF, like erased flash.
class Sparse_Memory {
public:
    void Write(uint32_t address, const std::string& bytes);
    std::string Read(uint32_t address, size_t length) const;
    void Erase(uint32_t address, size_t length);
    // Start address -> bytes of each contiguous written region; regions that
    // touch are one.
    const std::map<uint32_t, std::string>& Regions() const { return regions_; }

private:
    std::map<uint32_t, std::string> regions_;
};

} // namespace lumarsel::devsim
