#pragma once

// The converter's object dictionary, described once: its fixed communication
// objects, the objects of its PDOs and the objects of its SDO server table,
// built from the configuration's tables. The EDS and DCF writers write it,
// the simulated node serves it (docs/simulated-node.md).

#include "ObjectDictionary.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumarsel::canopen {

// The device's identity: object 0x1018 and the EDS's [DeviceInfo].
constexpr uint32_t Vendor_Id = 0;
constexpr uint32_t Product_Number = 718;
constexpr uint32_t Revision_Number = 0;
constexpr const char* Product_Name = "Converter DALI / CANopen";

// The most PDOs of each direction that have objects: the PDO table's rows a
// page, which the data objects' entry names are given for. A node's images
// may hold more, which run without objects.
constexpr size_t Max_PDOs = 30;

// Where a direction's PDO objects stand: PDO n (from 1) at base + n - 1.
struct PDO_Objects {
    uint16_t Communication;
    uint16_t Mapping;
    uint16_t Data; // sub-index j: the PDO's byte j, mapped by mapping entry j
};
constexpr PDO_Objects Receive_PDO_Objects = {0x1400, 0x1600, 0x7000};
constexpr PDO_Objects Transmit_PDO_Objects = {0x1800, 0x1A00, 0x7050};

// What a PDO's communication parameters hold beside its COB-ID after reset
// communication, whether it has objects or not.
constexpr uint8_t PDO_Transmission_Type = 0xFE;
constexpr uint16_t PDO_Inhibit_Time = 0; // 100 µs

// The tables the dictionary is built from: those of the configuration's
// files for an EDS, those of the images for a node.
struct PDO_Entry {
    uint32_t COB_ID = 0;
    int Dimension = 8; // mapped bytes; more than 8 count as 8
};

// An entry of the SDO server table's objects.
struct SDO_Sub_Type {
    uint8_t Sub = 0;
    uint8_t Quantity = 0;   // the row's N Byte: 1 and 2 bytes for themselves, any other four
    bool Readonly = false;  // on the read page alone
    bool Writeonly = false; // on the write page alone
};

struct SDO_Index {
    uint16_t Index = 0;
    std::vector<SDO_Sub_Type> Sub_Indexs; // ascending Sub
};

struct Dictionary_Tables {
    std::vector<PDO_Entry> Receive;  // receive PDO n is entry n - 1
    std::vector<PDO_Entry> Transmit; // transmit PDO n is entry n - 1
    std::vector<SDO_Index> Objects;  // the SDO server table's objects
};

// The dictionary: the fixed objects, then each direction's PDO objects (for
// the first Max_PDOs), then the SDO server table's objects in their order.
// An object whose one entry is sub-index 0 is a VAR; any other a RECORD with
// "Largest Sub-Index supported" at sub-index 0 unless a row gives it.
Object_Dictionary Converter_Dictionary(const Dictionary_Tables& tables);

} // namespace lumarsel::canopen
