#include "Memory.h"

#include <algorithm>

namespace lumarsel::devsim {
namespace {

uint64_t End_Of(const std::pair<const uint32_t, std::string>& region) {
    return uint64_t(region.first) + region.second.size();
}

} // namespace

void Sparse_Memory::Write(uint32_t address, const std::string& bytes) {
    if (bytes.empty()) return;
    const uint64_t end = uint64_t(address) + bytes.size();
    // The first region that overlaps or touches the new bytes.
    auto first = regions_.upper_bound(address);
    if (first != regions_.begin() && End_Of(*std::prev(first)) >= address) --first;
    // Mostly the next block of the region being written: grow it in place.
    if (first != regions_.end() && first->first <= address &&
        (std::next(first) == regions_.end() || std::next(first)->first > end)) {
        std::string& region = first->second;
        const size_t offset = address - first->first;
        if (offset + bytes.size() > region.size()) region.resize(offset + bytes.size());
        region.replace(offset, bytes.size(), bytes);
        return;
    }
    auto last = first;
    uint64_t start = address, merged_end = end;
    for (; last != regions_.end() && last->first <= end; ++last) {
        start = std::min<uint64_t>(start, last->first);
        merged_end = std::max(merged_end, End_Of(*last));
    }
    std::string merged(size_t(merged_end - start), '\xFF');
    for (auto it = first; it != last; ++it)
        merged.replace(size_t(it->first - start), it->second.size(), it->second);
    merged.replace(size_t(address - start), bytes.size(), bytes);
    regions_.erase(first, last);
    regions_.emplace(uint32_t(start), std::move(merged));
}

std::string Sparse_Memory::Read(uint32_t address, size_t length) const {
    std::string out(length, '\xFF');
    const uint64_t end = uint64_t(address) + length;
    auto it = regions_.upper_bound(address);
    if (it != regions_.begin()) --it;
    for (; it != regions_.end() && it->first < end; ++it) {
        const uint64_t from = std::max<uint64_t>(address, it->first);
        const uint64_t to = std::min(end, End_Of(*it));
        if (from < to)
            out.replace(size_t(from - address), size_t(to - from),
                        it->second.substr(size_t(from - it->first), size_t(to - from)));
    }
    return out;
}

void Sparse_Memory::Erase(uint32_t address, size_t length) {
    const uint64_t end = uint64_t(address) + length;
    auto it = regions_.upper_bound(address);
    if (it != regions_.begin()) --it;
    while (it != regions_.end() && it->first < end) {
        const uint32_t start = it->first;
        const std::string bytes = it->second;
        const uint64_t region_end = start + uint64_t(bytes.size());
        if (region_end <= address) {
            ++it;
            continue;
        }
        it = regions_.erase(it);
        if (start < address) regions_.emplace(start, bytes.substr(0, size_t(address - start)));
        if (region_end > end)
            it = regions_.emplace(uint32_t(end), bytes.substr(size_t(end - start))).first;
    }
}

} // namespace lumarsel::devsim
