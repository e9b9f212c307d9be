#pragma once

// SDO messages (CiA 301): the frames of expedited and segmented upload and
// download, in both directions, and the abort codes. Block transfers are not
// spoken: a server answers them with Command_Unknown.

#include "Canopen.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace lumarsel::canopen {

// The abort codes of CiA 301.
enum class SDO_Abort : uint32_t {
    Toggle_Bit = 0x05030000,             // toggle bit not alternated
    Timed_Out = 0x05040000,              // SDO protocol timed out
    Command_Unknown = 0x05040001,        // client/server command specifier not valid or unknown
    Block_Size = 0x05040002,             // invalid block size (block mode only)
    Sequence_Number = 0x05040003,        // invalid sequence number (block mode only)
    CRC_Error = 0x05040004,              // CRC error (block mode only)
    Out_Of_Memory = 0x05040005,          // out of memory
    Unsupported_Access = 0x06010000,     // unsupported access to an object
    Write_Only = 0x06010001,             // attempt to read a write-only object
    Read_Only = 0x06010002,              // attempt to write a read-only object
    No_Object = 0x06020000,              // object does not exist in the object dictionary
    Not_Mappable = 0x06040041,           // object cannot be mapped to the PDO
    PDO_Too_Long = 0x06040042,           // the objects to be mapped would exceed the PDO length
    Parameter_Incompatible = 0x06040043, // general parameter incompatibility
    Internal_Incompatible = 0x06040047,  // general internal incompatibility in the device
    Hardware_Error = 0x06060000,         // access failed due to a hardware error
    Length_Mismatch = 0x06070010, // data type does not match, length of service parameter does not
    Length_Too_High = 0x06070012, // ... length of service parameter too high
    Length_Too_Low = 0x06070013,  // ... length of service parameter too low
    No_Sub_Index = 0x06090011,    // sub-index does not exist
    Invalid_Value = 0x06090030,   // invalid value for parameter (download only)
    Value_Too_High = 0x06090031,  // value of parameter written too high
    Value_Too_Low = 0x06090032,   // value of parameter written too low
    Max_Below_Min = 0x06090036,   // maximum value is less than minimum value
    No_Resource = 0x060A0023,     // resource not available: SDO connection
    General_Error = 0x08000000,   // general error
    Cannot_Store = 0x08000020,    // data cannot be transferred or stored to the application
    Local_Control = 0x08000021,   // ... because of local control
    Device_State = 0x08000022,    // ... because of the present device state
    No_Dictionary = 0x08000023,   // object dictionary dynamic generation fails or no dictionary
    No_Data = 0x08000024,         // no data available
};
// CiA 301's words for a code; "abort code 0x........" for one it does not name.
std::string SDO_Abort_Text(SDO_Abort code);

// What an SDO frame asks or answers. A client's request and the server's
// response of one step have the same kind.
enum class SDO_Kind : uint8_t {
    Initiate_Download,
    Download_Segment,
    Initiate_Upload,
    Upload_Segment,
    Abort,
    Unknown, // a command specifier this side does not speak (block transfer, ...)
};

// One SDO frame, decoded. The fields a kind does not use stay as they are;
// Unknown keeps the multiplexer of bytes 1 to 3, which an abort names.
struct SDO_Message {
    SDO_Kind Kind = SDO_Kind::Unknown;
    uint16_t Index = 0;    // initiate, abort and unknown
    uint8_t Sub_Index = 0; // initiate, abort and unknown
    // Initiate with data (a download request, an upload response): the data
    // is in the frame (expedited), and its size is given.
    bool Expedited = false;
    bool Size_Indicated = false;
    uint32_t Size = 0;   // not expedited, size indicated: the bytes of the whole transfer
    bool Toggle = false; // segments and their answers
    bool Last = false;   // a segment: no more follow
    std::array<uint8_t, 7> Data{};
    uint8_t Length = 0; // of Data: expedited 1 to 4 (4 when not indicated), a segment 0 to 7
    SDO_Abort Abort_Code{};

    bool operator==(const SDO_Message& other) const;
};

// The frames go on the identifiers the caller gives (0x600 + server node
// for requests and 0x580 + server node for responses in the default SDO).
// Encoding takes Length bytes of Data, at most 4 expedited and 7 in a
// segment.
Can_Frame Encode_Request(uint32_t id, const SDO_Message& message);
Can_Frame Encode_Response(uint32_t id, const SDO_Message& message);
// nullopt for a frame that is not eight bytes long (an SDO frame always is)
// or is extended; Kind Unknown for a command specifier outside the kinds.
std::optional<SDO_Message> Decode_Request(const Can_Frame& frame);
std::optional<SDO_Message> Decode_Response(const Can_Frame& frame);

// Messages by kind, for both sides.
SDO_Message SDO_Abort_Message(uint16_t index, uint8_t sub_index, SDO_Abort code);
SDO_Message SDO_Initiate(SDO_Kind kind, uint16_t index, uint8_t sub_index);
// Expedited data (1 to 4 bytes, size indicated).
SDO_Message SDO_Expedited(SDO_Kind kind, uint16_t index, uint8_t sub_index, const uint8_t* data,
                          size_t length);
// The initiation of a segmented transfer of `size` bytes.
SDO_Message SDO_Segmented(SDO_Kind kind, uint16_t index, uint8_t sub_index, uint32_t size);
SDO_Message SDO_Segment(SDO_Kind kind, bool toggle, const uint8_t* data = nullptr,
                        size_t length = 0, bool last = false);

// The most bytes an expedited transfer and a segment carry.
constexpr size_t Expedited_Max = 4;
constexpr size_t Segment_Max = 7;

} // namespace lumarsel::canopen
