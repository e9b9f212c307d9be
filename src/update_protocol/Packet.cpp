/*
 * Converts packets to and from datagrams made of a 10-byte header, a payload and a 4-byte CRC,
 * with multi-byte numbers little-endian. Encode and Decode mirror each other field by field, so a
 * change of layout must be made in both. Get_Le and Put_Le do the byte work for them, for the Put_
 * functions that build payloads and for Reader, which takes a payload apart from the front. Reader
 * holds only a view, so the bytes must outlive it.
 */
#include "Packet.h"

#include "common/Checksum.h"

#include <array>

namespace lumarsel::update_protocol {
namespace {

// Reads at most 4 bytes and checks no bounds, so callers test the size first. The cast to uint8_t
// keeps a char such as 0xFF from being sign-extended into the higher bytes.
uint32_t Get_Le(std::string_view bytes, size_t at, size_t size) {
    uint32_t value = 0;
    for (size_t n = 0; n < size; ++n)
        value |= uint32_t(uint8_t(bytes[at + n])) << (8 * n);
    return value;
}

void Put_Le(std::string& out, uint32_t value, size_t size) {
    for (size_t n = 0; n < size; ++n)
        out.push_back(char((value >> (8 * n)) & 0xFF));
}

} // namespace

std::string Status_Text(Status status) {
    switch (status) {
    case Status::Done:
        return "done";
    case Status::Unknown_Command:
        return "the device does not know the command";
    case Status::Bad_Length:
        return "the device refused the packet's length";
    case Status::Locked:
        return "the device is locked";
    case Status::Bad_Protection:
        return "the device refused the protection code";
    case Status::Out_Of_Range:
        return "the address is outside the device's memory";
    case Status::Bad_Version:
        return "the device does not support this protocol version";
    case Status::Too_Many_Regions:
        return "the device cannot hold one more separate written range";
    }
    return "unknown error code " + std::to_string(int(status));
}

std::string Command_Name(Command command) {
    switch (command) {
    case Command::Identify:
        return "IDENTIFY";
    case Command::Unlock:
        return "UNLOCK";
    case Command::Go_To_Boot:
        return "GO_TO_BOOT";
    case Command::Erase:
        return "ERASE";
    case Command::Write:
        return "WRITE";
    case Command::Read:
        return "READ";
    case Command::Write_CSS:
        return "WRITE_CSS";
    case Command::Write_WID:
        return "WRITE_WID";
    case Command::Go_To_App:
        return "GO_TO_APP";
    }
    return "command " + std::to_string(int(command));
}

std::string Encode(const Packet& packet) {
    std::string out;
    out.reserve(Header_Size + packet.Payload.size() + Crc_Size);
    Put_U8(out, packet.Version);
    Put_U8(out, packet.Command);
    Put_U8(out, uint8_t(packet.Code));
    Put_U8(out, packet.Flags);
    Put_U32(out, packet.Sequence);
    Put_U16(out, uint16_t(packet.Payload.size()));
    out += packet.Payload;
    // The CRC is worked out before Put_U32 appends it, so it covers header and payload but not
    // itself.
    Put_U32(out, Crc32(out));
    return out;
}

std::optional<Packet> Decode(std::string_view datagram) {
    // The lower limit of 14 bytes makes the length field at offset 8 readable below.
    if (datagram.size() < Header_Size + Crc_Size || datagram.size() > Max_Packet) return {};
    const size_t length = Get_Le(datagram, 8, 2);
    if (datagram.size() != Header_Size + length + Crc_Size) return {};
    const size_t body = Header_Size + length;
    if (Crc32(datagram.substr(0, body)) != Get_Le(datagram, body, 4)) return {};
    Packet packet;
    packet.Version = uint8_t(datagram[0]);
    packet.Command = uint8_t(datagram[1]);
    packet.Code = Status(uint8_t(datagram[2]));
    packet.Flags = uint8_t(datagram[3]);
    packet.Sequence = Get_Le(datagram, 4, 4);
    packet.Payload = std::string(datagram.substr(Header_Size, length));
    return packet;
}

void Put_U8(std::string& out, uint8_t value) {
    Put_Le(out, value, 1);
}
void Put_U16(std::string& out, uint16_t value) {
    Put_Le(out, value, 2);
}
void Put_U32(std::string& out, uint32_t value) {
    Put_Le(out, value, 4);
}
void Put_U64(std::string& out, uint64_t value) {
    Put_Le(out, uint32_t(value), 4);
    Put_Le(out, uint32_t(value >> 32), 4);
}

// at_ never passes the end, so the subtraction cannot wrap. A failed take leaves at_ where it was.
std::optional<uint32_t> Reader::Take(size_t size) {
    if (bytes_.size() - at_ < size) return {};
    const uint32_t value = Get_Le(bytes_, at_, size);
    at_ += size;
    return value;
}
std::optional<uint8_t> Reader::U8() {
    const auto value = Take(1);
    if (!value) return {};
    return uint8_t(*value);
}
std::optional<uint16_t> Reader::U16() {
    const auto value = Take(2);
    if (!value) return {};
    return uint16_t(*value);
}
std::optional<uint32_t> Reader::U32() {
    return Take(4);
}
// Testing high alone is enough: when low fails nothing is consumed, so the second take of 4 bytes
// fails too.
std::optional<uint64_t> Reader::U64() {
    const auto low = Take(4);
    const auto high = Take(4);
    if (!high) return {};
    return uint64_t(*high) << 32 | *low;
}

} // namespace lumarsel::update_protocol
