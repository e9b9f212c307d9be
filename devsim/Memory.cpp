/*
 * Keeps two maps in step: the ranges say which addresses count as written and decide joining,
 * splitting and the region limit, while the pages hold the bytes themselves. Write and Erase
 * settle the ranges first, so a refusal leaves both maps as they were, and then call Put or Clear
 * for the bytes. Read looks at the pages alone, and Regions walks the ranges and reads the bytes
 * of each.
 */
#include "Memory.h"

#include <algorithm>

namespace lumarsel::devsim {

bool Sparse_Memory::Write(uint32_t address, std::string_view bytes) {
    if (bytes.empty()) return true;
    const uint64_t end = uint64_t(address) + bytes.size();
    // The regions that the bytes overlap or touch become one.
    auto first = ranges_.upper_bound(address);
    // Ends are exclusive, so >= also takes in a region that stops exactly at the address. With
    // 0x100-0x200 and 0x300-0x400 held, a write of 0x200-0x300 starts from the first, takes in the
    // second and leaves 0x100-0x400.
    if (first != ranges_.begin() && std::prev(first)->second >= address) --first;
    uint64_t start = address, joined_end = end;
    auto last = first;
    for (; last != ranges_.end() && last->first <= end; ++last) {
        start = std::min<uint64_t>(start, last->first);
        joined_end = std::max(joined_end, last->second);
    }
    // Joining cannot raise the number of regions, so the limit matters only when nothing is
    // joined.
    if (first == last && ranges_.size() >= max_regions_) return false;
    // The old entries go first because emplace leaves an existing key alone: a joined region with
    // the same start would keep its old end.
    ranges_.erase(first, last);
    ranges_.emplace(uint32_t(start), joined_end);
    Put(address, bytes);
    ++changes_;
    return true;
}

std::string Sparse_Memory::Read(uint32_t address, size_t length) const {
    std::string out(length, '\xFF');
    const uint64_t end = uint64_t(address) + length;
    for (auto page = pages_.lower_bound(address / Page_Size);
         page != pages_.end() && uint64_t(page->first) * Page_Size < end; ++page) {
        const uint64_t page_start = uint64_t(page->first) * Page_Size;
        const uint64_t from = std::max<uint64_t>(address, page_start);
        const uint64_t to = std::min(end, page_start + Page_Size);
        out.replace(size_t(from - address), size_t(to - from), page->second,
                    size_t(from - page_start), size_t(to - from));
    }
    return out;
}

bool Sparse_Memory::Erase(uint32_t address, size_t length) {
    if (length == 0) return true;
    const uint64_t end = uint64_t(address) + length;
    auto it = ranges_.upper_bound(address);
    // The region before may end short of the range; the loop below steps over it.
    if (it != ranges_.begin()) --it;
    // Only a region reaching past both ends of the range is cut in two.
    if (it != ranges_.end() && it->first < address && it->second > end &&
        ranges_.size() >= max_regions_)
        return false;
    bool changed = false;
    while (it != ranges_.end() && it->first < end) {
        const uint32_t start = it->first;
        const uint64_t stop = it->second;
        if (stop <= address) {
            ++it;
            continue;
        }
        it = ranges_.erase(it);
        if (start < address) ranges_.emplace(start, address);
        // The right-hand rest starts at the end of the range, so the loop stops on it. Erasing
        // 0x1800-0x2000 from 0x1000-0x3000 leaves 0x1000-0x1800 and 0x2000-0x3000.
        if (stop > end) it = ranges_.emplace(uint32_t(end), stop).first;
        changed = true;
    }
    if (changed) {
        // Read does not consult the ranges, so erased bytes left in a page would still be
        // returned.
        Clear(address, end);
        ++changes_;
    }
    return true;
}

std::map<uint32_t, std::string> Sparse_Memory::Regions() const {
    std::map<uint32_t, std::string> regions;
    for (const auto& [start, end] : ranges_)
        regions.emplace(start, Read(start, size_t(end - start)));
    return regions;
}

void Sparse_Memory::Put(uint64_t address, std::string_view bytes) {
    while (!bytes.empty()) {
        const size_t offset = size_t(address % Page_Size);
        const size_t size = std::min(bytes.size(), Page_Size - offset);
        std::string& page = pages_[uint32_t(address / Page_Size)];
        // An empty string is a page that the lookup has just created.
        if (page.empty()) page.assign(Page_Size, '\xFF');
        page.replace(offset, size, bytes.substr(0, size));
        address += size;
        bytes.remove_prefix(size);
    }
}

void Sparse_Memory::Clear(uint64_t address, uint64_t end) {
    auto page = pages_.lower_bound(uint32_t(address / Page_Size));
    while (page != pages_.end() && uint64_t(page->first) * Page_Size < end) {
        const uint64_t page_start = uint64_t(page->first) * Page_Size;
        const uint64_t from = std::max(address, page_start);
        const uint64_t to = std::min(end, page_start + Page_Size);
        // A missing page reads as 0xFF, so a page covered whole is dropped instead of filled.
        if (to - from == Page_Size) {
            page = pages_.erase(page);
            continue;
        }
        page->second.replace(size_t(from - page_start), size_t(to - from), size_t(to - from),
                             '\xFF');
        ++page;
    }
}

} // namespace lumarsel::devsim
