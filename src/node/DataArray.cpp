/*
 * Moves bytes between the array and packed records through lists of optional positions, and
 * registers whose item is marked on a change. Clear and Scatter write through Set, so they mark
 * watchers only for bytes whose value differs.
 */
#include "DataArray.h"

namespace lumarsel::node {

void Data_Array::Clear() {
    for (size_t position = 0; position < Size; ++position)
        Set(position, 0);
}

void Data_Array::Gather(const Byte_Positions& positions, size_t count, uint8_t* bytes) const {
    for (size_t k = 0; k < count; ++k)
        bytes[k] = k < positions.size() && positions[k] ? bytes_[*positions[k]] : 0;
}

std::vector<uint8_t> Data_Array::Gather(const Byte_Positions& positions, size_t count) const {
    std::vector<uint8_t> bytes(count);
    Gather(positions, count, bytes.data());
    return bytes;
}

void Data_Array::Scatter(const Byte_Positions& positions, const uint8_t* bytes, size_t count) {
    for (size_t k = 0; k < count && k < positions.size(); ++k)
        if (positions[k]) Set(*positions[k], bytes[k]);
}

// The address of `marks` is kept, so it must stay valid while bytes can still change.
void Data_Array::Watch(const Byte_Positions& positions, size_t count, Marks& marks, size_t item) {
    for (size_t k = 0; k < count && k < positions.size(); ++k)
        if (positions[k]) watchers_[*positions[k]].push_back({&marks, item});
}

} // namespace lumarsel::node
