/*
 * Reads the configuration's SDO and PDO tables into lookups by object and by COB-ID, and keeps the
 * last byte seen at each data-array position. The builders drop rows whose numbers are absent or
 * out of range, so later code can cast and index without checking again. PDO_Decoder turns a frame
 * into position and value pairs, which Live_Array stores with their time; SDO values reach the
 * same array through the positions kept in each Live_Object.
 */
#include "LiveTables.h"

#include <algorithm>
#include <unordered_map>

namespace lumarsel {

namespace {

constexpr size_t SDO_Server_Read = 0, SDO_Server_Write = 1; // in Map_Sources
constexpr size_t PDO_Receive = 4, PDO_Transmit = 5;

// Keeps the order Carried_Bytes gives, on which Set_Value relies to put the lowest byte at the
// first position.
std::vector<int64_t> Positions(const Map_Source& source, const Table_Row& row) {
    std::vector<int64_t> positions;
    for (const Row_Byte& byte : Carried_Bytes(source, row))
        positions.push_back(byte.Position);
    return positions;
}

} // namespace

std::vector<Live_Object> Live_Objects(const Configuration_Maps& maps) {
    std::vector<Live_Object> objects;
    // Index and sub-index -> the object's place in `objects`, and which
    // pages gave it a row already.
    std::unordered_map<uint32_t, size_t> known;
    // The read page goes first, so its order, size and mnemonic win where both pages name an
    // object.
    for (size_t s : {SDO_Server_Read, SDO_Server_Write}) {
        const Map_Source& source = Map_Sources[s];
        const bool read = s == SDO_Server_Read;
        for (const auto& row : maps.Tables[source.Table_Index()][source.Page()]) {
            const auto index = Row_Value(row, Column::Index);
            const auto sub = Row_Value(row, Column::SubIndex);
            const auto size = Row_Value(row, Column::NByte);
            // These ranges make the casts below lossless and keep the sub-index from spilling into
            // the index part of the key.
            if (!index || !sub || !size || *index < 0 || *index > 0xFFFF || *sub < 0 ||
                *sub > 0xFF || (*size != 1 && *size != 2 && *size != 4))
                continue;
            const auto key = static_cast<uint32_t>(*index << 8 | *sub);
            // The size taken before the push is the place the new object will get.
            auto [it, added] = known.try_emplace(key, objects.size());
            if (added) {
                objects.push_back({static_cast<uint16_t>(*index),
                                   static_cast<uint8_t>(*sub),
                                   static_cast<uint8_t>(*size),
                                   std::string(row.Text(Column::Mnemonic)),
                                   {},
                                   {}});
            }
            Live_Object& object = objects[it->second];
            auto& positions = read ? object.Read_Positions : object.Write_Positions;
            // The first accepted row of a page stands. An object of 2 bytes on the read page and 4
            // on the write page stays readable alone.
            if (object.Size != *size || !positions.empty()) continue;
            positions = Positions(source, row);
            if (object.Mnemonic.empty()) object.Mnemonic = row.Text(Column::Mnemonic);
        }
    }
    // An object whose only row was refused has no way in or out.
    objects.erase(
        std::remove_if(objects.begin(), objects.end(),
                       [](const Live_Object& o) { return !o.Readable() && !o.Writable(); }),
        objects.end());
    // The erase has moved objects, so the places in known no longer hold from here on.
    return objects;
}

PDO_Decoder::PDO_Decoder(const Configuration_Maps& maps) {
    // try_emplace keeps the first row for a COB-ID, so a transmit PDO wins over a receive PDO with
    // the same one.
    for (size_t s : {PDO_Transmit, PDO_Receive}) {
        const Map_Source& source = Map_Sources[s];
        const Table_Page& rows = maps.Tables[source.Table_Index()][source.Page()];
        for (size_t r = 0; r < rows.size(); ++r) {
            const Table_Row row = rows[r];
            const auto cob_id = Row_Value(row, Column::COB_ID);
            if (!cob_id || *cob_id < 0) continue;
            rows_.try_emplace(static_cast<uint32_t>(*cob_id),
                              Row{s == PDO_Transmit, r, std::string(row.Text(Column::Mnemonic)),
                                  Carried_Bytes(source, row)});
        }
    }
}

std::optional<Live_PDO> PDO_Decoder::Decode(uint32_t cob_id, const uint8_t* data,
                                            size_t length) const {
    const auto it = rows_.find(cob_id);
    if (it == rows_.end()) return std::nullopt;
    const Row& row = it->second;
    Live_PDO pdo{row.From_Converter, row.Row, row.Mnemonic, {}};
    for (const Row_Byte& byte : row.Bytes) {
        // Bytes count from 1: with a length of 4, mapped byte 4 reads data[3] and byte 5 is left
        // out, so a short frame is not read past its end.
        if (byte.Byte <= length)
            pdo.Bytes.push_back({byte.Byte, byte.Position, data[byte.Byte - 1]});
    }
    return pdo;
}

std::vector<Live_Receive_PDO> Receive_PDOs(const Configuration_Maps& maps) {
    std::vector<Live_Receive_PDO> pdos;
    const Map_Source& source = Map_Sources[PDO_Receive];
    const Table_Page& rows = maps.Tables[source.Table_Index()][source.Page()];
    for (size_t r = 0; r < rows.size(); ++r) {
        const Table_Row row = rows[r];
        const auto cob_id = Row_Value(row, Column::COB_ID);
        const auto dimension = Row_Value(row, Column::Dimension);
        // 0x7FF is the largest 11-bit identifier, and a classic CAN frame carries at most 8 bytes.
        if (!cob_id || *cob_id < 0 || *cob_id > 0x7FF || !dimension || *dimension < 1 ||
            *dimension > 8)
            continue;
        // The row number counts skipped rows too, so it still points into the table page and can
        // differ from the place in pdos.
        pdos.push_back({r, static_cast<uint32_t>(*cob_id), static_cast<uint8_t>(*dimension),
                        std::string(row.Text(Column::Mnemonic))});
    }
    return pdos;
}

void Live_Array::Set(int64_t position, uint8_t value, double seconds) {
    // Positions come from table rows, so one outside the array is ignored here for all the
    // setters.
    if (position < 0 || position >= static_cast<int64_t>(Array_Size)) return;
    values_[static_cast<size_t>(position)] = value;
    seen_[static_cast<size_t>(position)] = seconds;
}

void Live_Array::Set_Value(const std::vector<int64_t>& positions, uint32_t value, double seconds) {
    // 0x1234 at positions 10 and 11 stores 0x34 at 10 and 0x12 at 11. The limit of 4 keeps the
    // shift below the value's 32 bits.
    for (size_t k = 0; k < positions.size() && k < 4; ++k)
        Set(positions[k], static_cast<uint8_t>(value >> (8 * k)), seconds);
}

void Live_Array::Set_PDO(const Live_PDO& pdo, double seconds) {
    for (const Live_PDO_Byte& byte : pdo.Bytes)
        Set(byte.Position, byte.Value, seconds);
}

std::optional<uint8_t> Live_Array::Value(size_t position) const {
    return position < Array_Size ? values_[position] : std::nullopt;
}

std::optional<double> Live_Array::Seen_At(size_t position) const {
    // seen_ starts at 0, which would pass for a time; the value's presence tells whether the
    // position was ever set.
    if (!Value(position)) return std::nullopt;
    return seen_[position];
}

} // namespace lumarsel
