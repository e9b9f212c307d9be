#pragma once

#include "canopen/ConverterDictionary.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace lumarsel::node {

// What a converter takes from its two images to run on CANopen, read through
// the images' layout (images/ImageLayout.h) as the device reads them: the
// parameter block's CANopen fields and the used records of the six mapping
// tables, counted by bank1.

// Where each data byte of a record goes in the data array; none where the
// record's size leaves the byte out or its slot holds no array position.
using Byte_Positions = std::vector<std::optional<uint16_t>>;

// A row of the SDO server's read or write table.
struct SDO_Server_Record {
    uint16_t Index = 0;
    uint8_t Sub_Index = 0;
    uint8_t Size = 0; // N Byte as the record holds it
    Byte_Positions Positions;
};

// A row of the SDO client's read or write table: a request to another node.
struct SDO_Client_Record {
    uint8_t Node = 0;
    uint16_t Index = 0;
    uint8_t Sub_Index = 0;
    uint32_t Poll_Time = 0; // ms
    uint8_t Size = 0;
    bool On_Change = false;
    Byte_Positions Positions;
};

// A receive or transmit PDO.
struct PDO_Record {
    uint32_t COB_ID = 0;
    uint32_t Time = 0;      // ms: a receive PDO's time-out, a transmit PDO's send time
    uint8_t Dimension = 0;  // as the record holds it
    bool On_Change = false; // transmit PDOs
    Byte_Positions Positions;
};

struct Node_Images {
    uint32_t Node_Id = 0;
    uint32_t Bit_Rate = 0; // bit/s
    bool Operational_At_Start = false;
    bool Network_Start = false;
    uint32_t Network_Start_Delay = 0; // ms
    uint32_t SDO_Client_Timeout = 0;  // 1/10 ms
    std::vector<SDO_Server_Record> Server_Read, Server_Write;
    std::vector<SDO_Client_Record> Client_Read, Client_Write;
    std::vector<PDO_Record> Receive, Transmit;
};

// Reads the images. Throws lumarsel::Error saying what a device could not
// start from: an image of the wrong length, a parameter block whose checksum
// does not match, a node id outside 1..127, a count of used records larger
// than its table.
Node_Images Read_Node_Images(const std::vector<uint8_t>& bank1, const std::vector<uint8_t>& bank2);

// The bytes of an SDO entry of N Byte `size`: 1 and 2 stand for themselves,
// any other size for four, as the EDS types the entry.
size_t SDO_Entry_Length(uint8_t size);

// An entry of the SDO server tables' objects: the first row of each page
// that names it (the first row wins).
struct Server_Entry {
    uint16_t Index = 0;
    uint8_t Sub_Index = 0;
    const SDO_Server_Record* Read = nullptr;
    const SDO_Server_Record* Write = nullptr;
};
// In the order of index and sub-index.
std::vector<Server_Entry> Server_Entries(const Node_Images& images);

// The tables the node's object dictionary is built from: its PDOs, and the
// objects of these entries, each typed by the size of its read row, else of
// its write row.
canopen::Dictionary_Tables Dictionary_Tables_Of(const Node_Images& images,
                                                const std::vector<Server_Entry>& entries);

} // namespace lumarsel::node
