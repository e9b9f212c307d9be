#pragma once

#include "analysis/DataArrayMap.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumarsel {

// The open configuration as a master on the bus sees it: the objects of the
// SDO server table and the PDOs of the PDO table, by their mnemonics and
// data-array positions.

// One object (index and sub-index) of the SDO server table. A row on the
// read page makes it readable, a row on the write page writable; the
// device's description holds it once either way.
struct Live_Object {
    uint16_t Index = 0;
    uint8_t Sub_Index = 0;
    uint8_t Size = 0;     // bytes, 1 to 4
    std::string Mnemonic; // of the read row, else of the write row
    // Where a read takes its bytes from and a write puts them, byte 1
    // first; empty when the object is not read or not written that way.
    std::vector<int64_t> Read_Positions;
    std::vector<int64_t> Write_Positions;

    bool Readable() const { return !Read_Positions.empty(); }
    bool Writable() const { return !Write_Positions.empty(); }
};

// The objects in the order the table first names them (read page first).
// Rows whose numbers do not read, or that repeat an object on one page or
// with another size (which the description files refuse), are left out.
std::vector<Live_Object> Live_Objects(const Configuration_Maps& maps);

// A PDO frame decoded by the PDO table.
struct Live_PDO_Byte {
    size_t Byte;      // 1-based
    int64_t Position; // in the data array
    uint8_t Value;
};
struct Live_PDO {
    bool From_Converter = false; // a transmit PDO of the converter; else one it receives
    size_t Row = 0;              // 0-based, on its page
    std::string Mnemonic;
    std::vector<Live_PDO_Byte> Bytes; // the mapped bytes the frame carries
};

class PDO_Decoder {
public:
    explicit PDO_Decoder(const Configuration_Maps& maps);
    // The PDO with this COB-ID (the first row that has it), or nullopt for a
    // frame no row maps.
    std::optional<Live_PDO> Decode(uint32_t cob_id, const uint8_t* data, size_t length) const;

private:
    struct Row {
        bool From_Converter;
        size_t Row;
        std::string Mnemonic;
        std::vector<Row_Byte> Bytes;
    };
    std::map<uint32_t, Row> rows_;
};

// A receive PDO of the converter: what a master sends it.
struct Live_Receive_PDO {
    size_t Row = 0; // 0-based, on the receive page
    uint32_t COB_ID = 0;
    uint8_t Dimension = 8; // bytes
    std::string Mnemonic;
};
// The rows of the receive page whose COB-ID and dimension read, in order.
std::vector<Live_Receive_PDO> Receive_PDOs(const Configuration_Maps& maps);

// The last value seen at each position of the data array, and when.
class Live_Array {
public:
    void Set(int64_t position, uint8_t value, double seconds);
    // The bytes of a value (little-endian, as CANopen sends them) at its positions.
    void Set_Value(const std::vector<int64_t>& positions, uint32_t value, double seconds);
    void Set_PDO(const Live_PDO& pdo, double seconds);
    std::optional<uint8_t> Value(size_t position) const;
    std::optional<double> Seen_At(size_t position) const;

private:
    std::array<std::optional<uint8_t>, Array_Size> values_{};
    std::array<double, Array_Size> seen_{};
};

} // namespace lumarsel
