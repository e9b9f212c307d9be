/*
 * Translates CANopen SDO messages to 8-byte CAN frames and back, and builds the messages to send.
 * Encode and Decode hold the whole frame layout once for both directions; the public request and
 * response functions only pick the Side, which decides what a command specifier means and whether
 * the frame carries data. The builder functions fill an SDO_Message that Encode then packs. No
 * state is kept between calls, so toggle alternation and the sequence of a transfer are up to the
 * caller.
 */
#include "Sdo.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace lumarsel::canopen {
namespace {

// The direction of a frame: a request or its answer. The same specifier means different things in
// each, so it can't be worked out from the frame's bytes.
enum class Side { Request, Response };

// The command specifier of each kind, by side, in the order of SDO_Kind
// (Unknown has none).
constexpr uint8_t Request_Specifiers[] = {1, 0, 2, 3, 4};
constexpr uint8_t Response_Specifiers[] = {3, 1, 2, 0, 4};

// The kind's number is the index into the tables, so they must follow the order of SDO_Kind.
// Unknown must not get here: it would index past their end.
uint8_t Specifier(Side side, SDO_Kind kind) {
    const auto k = static_cast<size_t>(kind);
    return side == Side::Request ? Request_Specifiers[k] : Response_Specifiers[k];
}

// The inverse of Specifier. Specifier 3 gives Upload_Segment for a request but Initiate_Download
// for a response. 5 to 7 stand in neither table and give nullopt. The loop takes its bound from
// the request table for both sides, so the two must stay equally long.
std::optional<SDO_Kind> Kind_Of(Side side, uint8_t specifier) {
    const uint8_t* specifiers = side == Side::Request ? Request_Specifiers : Response_Specifiers;
    for (size_t k = 0; k < std::size(Request_Specifiers); ++k) {
        if (specifiers[k] == specifier) return static_cast<SDO_Kind>(k);
    }
    return std::nullopt;
}

// Which way the data goes: a download's requests and an upload's responses
// carry it; the other side only answers.
bool Carries_Data(Side side, SDO_Kind kind) {
    if (side == Side::Request)
        return kind == SDO_Kind::Initiate_Download || kind == SDO_Kind::Download_Segment;
    return kind == SDO_Kind::Initiate_Upload || kind == SDO_Kind::Upload_Segment;
}

bool Is_Initiate(SDO_Kind kind) {
    return kind == SDO_Kind::Initiate_Download || kind == SDO_Kind::Initiate_Upload;
}

// Least significant byte first, whatever the host's byte order: 0x06090030 goes out as 30 00 09
// 06.
void Put_U32(uint8_t* at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Get_U32(const uint8_t* at) {
    // The top byte is widened to unsigned before its shift, since 0x80 or more shifted by 24 does
    // not fit a signed int.
    return static_cast<uint32_t>(at[0] | at[1] << 8 | at[2] << 16) | static_cast<uint32_t>(at[3])
                                                                         << 24;
}

Can_Frame Encode(Side side, uint32_t id, const SDO_Message& m) {
    Can_Frame frame;
    frame.Id = id;
    frame.Length = 8;
    uint8_t* b = frame.Data.data();
    if (m.Kind == SDO_Kind::Unknown) return frame; // never sent: an empty frame
    // The specifier takes bits 5 to 7 of byte 0; the flags below are or-ed into the bits under it.
    const auto cs = static_cast<uint8_t>(Specifier(side, m.Kind) << 5);
    if (m.Kind == SDO_Kind::Abort || Is_Initiate(m.Kind)) {
        b[1] = static_cast<uint8_t>(m.Index);
        b[2] = static_cast<uint8_t>(m.Index >> 8);
        b[3] = m.Sub_Index;
    }
    if (m.Kind == SDO_Kind::Abort) {
        b[0] = cs;
        Put_U32(b + 4, static_cast<uint32_t>(m.Abort_Code));
    } else if (Is_Initiate(m.Kind) && Carries_Data(side, m.Kind)) {
        // Clamped so that the unused count below can't wrap and the copy stays within the frame.
        const size_t length = std::min<size_t>(m.Length, Expedited_Max);
        b[0] = static_cast<uint8_t>(cs | (m.Expedited ? 0x02 : 0) | (m.Size_Indicated ? 0x01 : 0));
        if (m.Expedited) {
            // Bits 2 and 3 count the unused data bytes, not the used ones: a download request of 2
            // bytes gives 0x20 | 0x03 | 2 << 2 = 0x2B.
            if (m.Size_Indicated) b[0] |= static_cast<uint8_t>((Expedited_Max - length) << 2);
            std::copy_n(m.Data.begin(), length, b + 4);
        } else if (m.Size_Indicated) {
            Put_U32(b + 4, m.Size);
        }
    } else if (Is_Initiate(m.Kind)) {
        // An upload's request or a download's response: the multiplexer written above is all it
        // says.
        b[0] = cs;
    } else if (Carries_Data(side, m.Kind)) {
        const size_t length = std::min<size_t>(m.Length, Segment_Max);
        // Bits 1 to 3 again count the unused bytes: a last download segment of 3 bytes with the
        // toggle set gives 0x10 | 4 << 1 | 0x01 = 0x19.
        b[0] = static_cast<uint8_t>(cs | (m.Toggle ? 0x10 : 0) | (Segment_Max - length) << 1 |
                                    (m.Last ? 0x01 : 0));
        std::copy_n(m.Data.begin(), length, b + 1);
    } else {
        b[0] = static_cast<uint8_t>(cs | (m.Toggle ? 0x10 : 0));
    }
    return frame;
}

std::optional<SDO_Message> Decode(Side side, const Can_Frame& frame) {
    // The identifier is not checked here, so the caller must already have matched the frame to its
    // SDO channel and side.
    if (frame.Length != 8 || frame.Extended) return std::nullopt;
    const uint8_t* b = frame.Data.data();
    SDO_Message m;
    m.Kind = Kind_Of(side, static_cast<uint8_t>(b[0] >> 5)).value_or(SDO_Kind::Unknown);
    // An unknown specifier's bytes 1 to 3 are read as a multiplexer, as the
    // block transfers' initiates carry one there, for the abort to name.
    if (m.Kind == SDO_Kind::Unknown || m.Kind == SDO_Kind::Abort || Is_Initiate(m.Kind)) {
        m.Index = static_cast<uint16_t>(b[1] | b[2] << 8);
        m.Sub_Index = b[3];
    }
    // Returns before the segment branch, which would otherwise take bit 4 of an unknown command
    // for a toggle.
    if (m.Kind == SDO_Kind::Unknown) return m;
    if (m.Kind == SDO_Kind::Abort) {
        m.Abort_Code = static_cast<SDO_Abort>(Get_U32(b + 4));
    } else if (Is_Initiate(m.Kind) && Carries_Data(side, m.Kind)) {
        m.Expedited = (b[0] & 0x02) != 0;
        m.Size_Indicated = (b[0] & 0x01) != 0;
        if (m.Expedited) {
            // Without an indicated size all four bytes are taken as data. With it, 0x2B has 2 in
            // bits 2 and 3, which leaves 4 - 2 = 2 bytes.
            m.Length = static_cast<uint8_t>(m.Size_Indicated ? Expedited_Max - ((b[0] >> 2) & 0x03)
                                                             : Expedited_Max);
            std::copy_n(b + 4, m.Length, m.Data.begin());
        } else if (m.Size_Indicated) {
            m.Size = Get_U32(b + 4);
        }
    } else if (!Is_Initiate(m.Kind)) {
        m.Toggle = (b[0] & 0x10) != 0;
        if (Carries_Data(side, m.Kind)) {
            m.Last = (b[0] & 0x01) != 0;
            m.Length = static_cast<uint8_t>(Segment_Max - ((b[0] >> 1) & 0x07));
            std::copy_n(b + 1, m.Length, m.Data.begin());
        }
    }
    return m;
}

// CiA 301's words for each abort code.
constexpr std::pair<SDO_Abort, const char*> Abort_Texts[] = {
    {SDO_Abort::Toggle_Bit, "toggle bit not alternated"},
    {SDO_Abort::Timed_Out, "SDO protocol timed out"},
    {SDO_Abort::Command_Unknown, "client/server command specifier not valid or unknown"},
    {SDO_Abort::Block_Size, "invalid block size"},
    {SDO_Abort::Sequence_Number, "invalid sequence number"},
    {SDO_Abort::CRC_Error, "CRC error"},
    {SDO_Abort::Out_Of_Memory, "out of memory"},
    {SDO_Abort::Unsupported_Access, "unsupported access to an object"},
    {SDO_Abort::Write_Only, "attempt to read a write only object"},
    {SDO_Abort::Read_Only, "attempt to write a read only object"},
    {SDO_Abort::No_Object, "object does not exist in the object dictionary"},
    {SDO_Abort::Not_Mappable, "object cannot be mapped to the PDO"},
    {SDO_Abort::PDO_Too_Long,
     "the number and length of the objects to be mapped would exceed the PDO length"},
    {SDO_Abort::Parameter_Incompatible, "general parameter incompatibility"},
    {SDO_Abort::Internal_Incompatible, "general internal incompatibility in the device"},
    {SDO_Abort::Hardware_Error, "access failed due to a hardware error"},
    {SDO_Abort::Length_Mismatch,
     "data type does not match, length of service parameter does not match"},
    {SDO_Abort::Length_Too_High, "data type does not match, length of service parameter too high"},
    {SDO_Abort::Length_Too_Low, "data type does not match, length of service parameter too low"},
    {SDO_Abort::No_Sub_Index, "sub-index does not exist"},
    {SDO_Abort::Invalid_Value, "invalid value for parameter"},
    {SDO_Abort::Value_Too_High, "value of parameter written too high"},
    {SDO_Abort::Value_Too_Low, "value of parameter written too low"},
    {SDO_Abort::Max_Below_Min, "maximum value is less than minimum value"},
    {SDO_Abort::No_Resource, "resource not available: SDO connection"},
    {SDO_Abort::General_Error, "general error"},
    {SDO_Abort::Cannot_Store, "data cannot be transferred or stored to the application"},
    {SDO_Abort::Local_Control,
     "data cannot be transferred or stored to the application because of local control"},
    {SDO_Abort::Device_State, "data cannot be transferred or stored to the application because "
                              "of the present device state"},
    {SDO_Abort::No_Dictionary,
     "object dictionary dynamic generation fails or no object dictionary is present"},
    {SDO_Abort::No_Data, "no data available"},
};

} // namespace

// A code without an entry in the table, such as a device's own, is still reported, by its number
// in hex.
std::string SDO_Abort_Text(SDO_Abort code) {
    for (const auto& [known, text] : Abort_Texts) {
        if (known == code) return text;
    }
    char text[32];
    std::snprintf(text, sizeof text, "abort code 0x%08X", static_cast<unsigned>(code));
    return text;
}

// Data is compared whole, so bytes past Length count too, as do fields the kind does not use.
bool SDO_Message::operator==(const SDO_Message& o) const {
    return Kind == o.Kind && Index == o.Index && Sub_Index == o.Sub_Index &&
           Expedited == o.Expedited && Size_Indicated == o.Size_Indicated && Size == o.Size &&
           Toggle == o.Toggle && Last == o.Last && Data == o.Data && Length == o.Length &&
           Abort_Code == o.Abort_Code;
}

Can_Frame Encode_Request(uint32_t id, const SDO_Message& message) {
    return Encode(Side::Request, id, message);
}

Can_Frame Encode_Response(uint32_t id, const SDO_Message& message) {
    return Encode(Side::Response, id, message);
}

std::optional<SDO_Message> Decode_Request(const Can_Frame& frame) {
    return Decode(Side::Request, frame);
}

std::optional<SDO_Message> Decode_Response(const Can_Frame& frame) {
    return Decode(Side::Response, frame);
}

// Index and sub-index name the object whose transfer is ended.
SDO_Message SDO_Abort_Message(uint16_t index, uint8_t sub_index, SDO_Abort code) {
    SDO_Message m = SDO_Initiate(SDO_Kind::Abort, index, sub_index);
    m.Abort_Code = code;
    return m;
}

// Complete as it stands for an upload request or a download response; the other builders with a
// multiplexer start from it.
SDO_Message SDO_Initiate(SDO_Kind kind, uint16_t index, uint8_t sub_index) {
    SDO_Message m;
    m.Kind = kind;
    m.Index = index;
    m.Sub_Index = sub_index;
    return m;
}

SDO_Message SDO_Expedited(SDO_Kind kind, uint16_t index, uint8_t sub_index, const uint8_t* data,
                          size_t length) {
    SDO_Message m = SDO_Initiate(kind, index, sub_index);
    m.Expedited = true;
    m.Size_Indicated = true;
    // Limited before the cast: a length of 256 would otherwise narrow to 0. Data beyond the limit
    // is dropped, so longer values need SDO_Segmented.
    m.Length = static_cast<uint8_t>(std::min(length, Expedited_Max));
    std::copy_n(data, m.Length, m.Data.begin());
    return m;
}

// Announces the total size only; the data itself follows in messages from SDO_Segment.
SDO_Message SDO_Segmented(SDO_Kind kind, uint16_t index, uint8_t sub_index, uint32_t size) {
    SDO_Message m = SDO_Initiate(kind, index, sub_index);
    m.Size_Indicated = true;
    m.Size = size;
    return m;
}

SDO_Message SDO_Segment(SDO_Kind kind, bool toggle, const uint8_t* data, size_t length, bool last) {
    SDO_Message m;
    m.Kind = kind;
    m.Toggle = toggle;
    m.Last = last;
    m.Length = static_cast<uint8_t>(std::min(length, Segment_Max));
    // Null data suits the segment messages that carry none, an upload's request and a download's
    // response, where only the toggle is sent.
    if (data != nullptr) std::copy_n(data, m.Length, m.Data.begin());
    return m;
}

} // namespace lumarsel::canopen
