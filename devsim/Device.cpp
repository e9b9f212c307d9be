#include "Device.h"

#include "common/FileIo.h"
#include "update_protocol/Packet.h"

#include <cstdio>

namespace lumarsel::devsim {

namespace up = update_protocol;
using up::Command;
using up::Status;

struct Device::Outcome {
    Status Code = Status::Done;
    std::string Payload;
};

namespace {

bool Is_Control(uint8_t command) {
    switch (Command(command)) {
    case Command::Unlock:
    case Command::Go_To_Boot:
    case Command::Erase:
    case Command::Go_To_App:
        return true;
    default:
        return false;
    }
}

bool Needs_Unlock(Command command) {
    switch (command) {
    case Command::Erase:
    case Command::Write:
    case Command::Read:
    case Command::Write_CSS:
    case Command::Write_WID:
        return true;
    default:
        return false;
    }
}

} // namespace

bool Device::In_Range(uint64_t address, uint64_t length) const {
    return address + length <= options_.Memory_Size;
}

Device::Outcome Device::Carry_Out(uint8_t code, std::string_view payload) {
    const Command command = Command(code);
    if (code < uint8_t(Command::Identify) || code > uint8_t(Command::Go_To_App))
        return {Status::Unknown_Command, {}};
    if (Needs_Unlock(command) && !unlocked_) return {Status::Locked, {}};
    up::Reader in(payload);
    const auto bad_length = [] { return Outcome{Status::Bad_Length, {}}; };
    switch (command) {
    case Command::Identify: {
        if (!payload.empty()) return bad_length();
        std::string out;
        up::Put_U16(out, uint16_t(up::Max_Block));
        up::Put_U16(out, options_.Window);
        return {Status::Done, out + options_.Name};
    }
    case Command::Unlock: {
        const auto protection = in.U16();
        const auto address = in.U32();
        if (!address || !in.Rest().empty()) return bad_length();
        unlocked_ = *protection == options_.Protection && *address == options_.Protection_Address;
        return {unlocked_ ? Status::Done : Status::Bad_Protection, {}};
    }
    case Command::Go_To_Boot:
        return {payload.empty() ? Status::Done : Status::Bad_Length, {}};
    case Command::Erase: {
        const auto address = in.U32();
        const auto length = in.U32();
        if (!length || !in.Rest().empty()) return bad_length();
        if (!In_Range(*address, *length)) return {Status::Out_Of_Range, {}};
        memory_.Erase(*address, *length);
        return {};
    }
    case Command::Write: {
        const auto address = in.U32();
        const std::string_view data = in.Rest();
        if (!address || data.empty() || data.size() > up::Max_Block) return bad_length();
        if (!In_Range(*address, data.size())) return {Status::Out_Of_Range, {}};
        memory_.Write(*address, std::string(data));
        std::string out;
        up::Put_U32(out, *address);
        up::Put_U16(out, uint16_t(data.size()));
        return {Status::Done, out};
    }
    case Command::Read: {
        const auto address = in.U32();
        const auto length = in.U16();
        if (!length || *length == 0 || *length > up::Max_Block || !in.Rest().empty())
            return bad_length();
        if (!In_Range(*address, *length)) return {Status::Out_Of_Range, {}};
        std::string out;
        up::Put_U32(out, *address);
        return {Status::Done, out + memory_.Read(*address, *length)};
    }
    case Command::Write_CSS: {
        const auto address = in.U32();
        const auto css = in.U8();
        if (!css || !in.Rest().empty()) return bad_length();
        if (!In_Range(*address, 1)) return {Status::Out_Of_Range, {}};
        memory_.Write(*address, std::string(1, char(*css)));
        return {};
    }
    case Command::Write_WID: {
        const auto address = in.U32();
        const auto wid = in.U8();
        const std::string_view data = in.Rest();
        if (!wid || data.empty() || data.size() > up::Max_WID_Data) return bad_length();
        if (!In_Range(*address, 1 + data.size())) return {Status::Out_Of_Range, {}};
        memory_.Write(*address, char(*wid) + std::string(data));
        return {};
    }
    case Command::Go_To_App:
        if (!payload.empty()) return bad_length();
        unlocked_ = false;
        app_started_ = true;
        return {};
    }
    return {Status::Unknown_Command, {}};
}

std::optional<std::string> Device::Receive(std::string_view datagram) {
    const std::optional<up::Packet> request = up::Decode(datagram);
    if (!request || (request->Command & up::Reply_Bit)) return {};
    up::Packet reply;
    reply.Command = request->Command | up::Reply_Bit;
    reply.Sequence = request->Sequence;
    if (request->Version != up::Version) {
        reply.Code = Status::Bad_Version;
        return up::Encode(reply);
    }
    const bool control = Is_Control(request->Command);
    if (control && last_control_sequence_ == request->Sequence) return last_control_reply_;
    Outcome outcome = Carry_Out(request->Command, request->Payload);
    reply.Code = outcome.Code;
    reply.Payload = std::move(outcome.Payload);
    std::string bytes = up::Encode(reply);
    if (control) {
        last_control_sequence_ = request->Sequence;
        last_control_reply_ = bytes;
    }
    return bytes;
}

bool Device::Take_App_Started() {
    const bool started = app_started_;
    app_started_ = false;
    return started;
}

void Write_Regions(const Sparse_Memory& memory, const std::filesystem::path& folder) {
    for (const auto& [start, bytes] : memory.Regions()) {
        char name[16];
        std::snprintf(name, sizeof name, "%X.bin", unsigned(start));
        Write_File_Whole(folder / name, bytes);
    }
}

} // namespace lumarsel::devsim
