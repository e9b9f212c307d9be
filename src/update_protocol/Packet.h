#pragma once

// The packets of the update protocol (docs/update-protocol.md), shared by the
// updater and the device simulator. Nothing else is shared between them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumarsel::update_protocol {

inline constexpr uint8_t Version = 2;
inline constexpr size_t Header_Size = 10;
inline constexpr size_t Crc_Size = 4;
inline constexpr size_t Max_Block = 1024;
inline constexpr size_t Max_Payload = 4 + Max_Block;
inline constexpr size_t Max_Packet = Header_Size + Max_Payload + Crc_Size;
inline constexpr size_t Max_WID_Data = 16;
inline constexpr uint8_t Reply_Bit = 0x80;
// A request's flag: a WRITE that wants no reply unless it fails.
inline constexpr uint8_t Quiet = 0x01;

enum class Command : uint8_t {
    Identify = 0x01,
    Unlock = 0x02,
    Go_To_Boot = 0x03,
    Erase = 0x04,
    Write = 0x05,
    Read = 0x06,
    Write_CSS = 0x07,
    Write_WID = 0x08,
    Go_To_App = 0x09,
};

enum class Status : uint8_t {
    Done = 0,
    Unknown_Command = 1,
    Bad_Length = 2,
    Locked = 3,
    Bad_Protection = 4,
    Out_Of_Range = 5,
    Bad_Version = 6,
    Too_Many_Regions = 7,
};

// The reason an error code stands for, as the updater reports it.
std::string Status_Text(Status status);

// The command's name as the protocol document writes it.
std::string Command_Name(Command command);

struct Packet {
    uint8_t Version = update_protocol::Version;
    uint8_t Command = 0; // a Command, with Reply_Bit set in replies
    Status Code = Status::Done;
    uint8_t Flags = 0; // Quiet, in requests
    uint32_t Sequence = 0;
    std::string Payload;
};

std::string Encode(const Packet& packet);

// The packet in `datagram`, or nullopt when its size, length field or CRC is
// wrong (the packet is then dropped). The version is not checked here.
std::optional<Packet> Decode(std::string_view datagram);

// Little-endian fields of a payload.
void Put_U8(std::string& out, uint8_t value);
void Put_U16(std::string& out, uint16_t value);
void Put_U32(std::string& out, uint32_t value);
void Put_U64(std::string& out, uint64_t value);

// Reads fields from the front of a payload; each getter returns nullopt once
// the payload is too short.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    std::optional<uint8_t> U8();
    std::optional<uint16_t> U16();
    std::optional<uint32_t> U32();
    std::optional<uint64_t> U64();
    std::string_view Rest() const { return bytes_.substr(at_); }

private:
    std::optional<uint32_t> Take(size_t size);
    std::string_view bytes_;
    size_t at_ = 0;
};

} // namespace lumarsel::update_protocol
