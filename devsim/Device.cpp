/*
 * Answers update requests, one reply at most per datagram, on top of a sparse memory, and saves
 * that memory's regions as files. Receive decodes the request, Carry_Out checks and performs it,
 * and Receive wraps the outcome in a reply carrying the request's sequence number. Erase, reads
 * and writes need a successful Unlock first, and Go_To_App locks the device again. Region_Files
 * works apart from the requests and relies on the memory's change count to tell whether a save is
 * needed.
 */
#include "Device.h"

#include "common/Errors.h"
#include "common/FileIo.h"
#include "update_protocol/Packet.h"

#include <cstdio>
#include <fstream>

namespace lumarsel::devsim {

namespace up = update_protocol;
using up::Command;
using up::Status;

struct Device::Outcome {
    Status Code = Status::Done;
    std::string Payload;
};

namespace {

// Receive answers a repeat of the latest of these from its stored reply instead of carrying it out
// twice.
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
    // The sum is taken in 64 bits, so address 0xFFFFFFFF with length 1 gives 0x100000000 and not
    // 0, which would pass the check.
    return address + length <= options_.Memory_Size;
}

Status Device::Stored(uint32_t address, std::string_view bytes) {
    return memory_.Write(address, bytes) ? Status::Done : Status::Too_Many_Regions;
}

Device::Outcome Device::Carry_Out(uint8_t code, std::string_view payload) {
    const Command command = Command(code);
    // This relies on Identify and Go_To_App having the lowest and highest command codes. Unknown
    // codes are refused before the lock is looked at, and a locked device answers Locked even when
    // the payload is malformed.
    if (code < uint8_t(Command::Identify) || code > uint8_t(Command::Go_To_App))
        return {Status::Unknown_Command, {}};
    if (Needs_Unlock(command) && !unlocked_) return {Status::Locked, {}};
    up::Reader in(payload);
    const auto bad_length = [] { return Outcome{Status::Bad_Length, {}}; };
    switch (command) {
    case Command::Identify: {
        if (!payload.empty()) return bad_length();
        std::string out;
        // The name follows the two 16-bit numbers without a length of its own and runs to the end
        // of the payload.
        up::Put_U16(out, uint16_t(up::Max_Block));
        up::Put_U16(out, options_.Window);
        return {Status::Done, out + options_.Name};
    }
    case Command::Unlock: {
        const auto protection = in.U16();
        const auto address = in.U32();
        if (!address || !in.Rest().empty()) return bad_length();
        // A wrong protection value or address also locks a device that was unlocked before. The
        // write history starts afresh either way.
        unlocked_ = *protection == options_.Protection && *address == options_.Protection_Address;
        writes_.Clear();
        return {unlocked_ ? Status::Done : Status::Bad_Protection, {}};
    }
    case Command::Go_To_Boot:
        return {payload.empty() ? Status::Done : Status::Bad_Length, {}};
    case Command::Erase: {
        const auto address = in.U32();
        const auto length = in.U32();
        if (!length || *length == 0 || !in.Rest().empty()) return bad_length();
        if (!In_Range(*address, *length)) return {Status::Out_Of_Range, {}};
        return {memory_.Erase(*address, *length) ? Status::Done : Status::Too_Many_Regions, {}};
    }
    case Command::Write: {
        const auto address = in.U32();
        const std::string_view data = in.Rest();
        if (!address || data.empty() || data.size() > up::Max_Block) return bad_length();
        if (!In_Range(*address, data.size())) return {Status::Out_Of_Range, {}};
        if (!memory_.Write(*address, data)) return {Status::Too_Many_Regions, {}};
        std::string out;
        // Receive appends the 64-bit write history to this payload before it is sent.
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
        return {Stored(*address, std::string(1, char(*css))), {}};
    }
    case Command::Write_WID: {
        const auto address = in.U32();
        const auto wid = in.U8();
        const std::string_view data = in.Rest();
        if (!wid || data.empty() || data.size() > up::Max_WID_Data) return bad_length();
        // The extra 1 is the leading byte stored at the address itself, with the data right behind
        // it.
        if (!In_Range(*address, 1 + data.size())) return {Status::Out_Of_Range, {}};
        return {Stored(*address, char(*wid) + std::string(data)), {}};
    }
    case Command::Go_To_App:
        if (!payload.empty()) return bad_length();
        unlocked_ = false;
        app_started_ = true;
        // An empty Outcome means Done with no payload.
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
    // A version mismatch is answered before the command is looked at, so it changes no state and
    // leaves the stored control reply alone.
    if (request->Version != up::Version) {
        reply.Code = Status::Bad_Version;
        return up::Encode(reply);
    }
    const bool control = Is_Control(request->Command);
    // Carrying out a repeated Erase could wipe blocks written since the first one. Only the
    // sequence number is compared, so a new control command needs a number different from the
    // last.
    if (control && last_control_sequence_ == request->Sequence) return last_control_reply_;
    Outcome outcome = Carry_Out(request->Command, request->Payload);
    if (Command(request->Command) == Command::Write && outcome.Code == Status::Done) {
        // The write is recorded before the Quiet test, so a later write that is answered reports
        // the silent ones too. A failed write is answered even when Quiet is set.
        writes_.Add(request->Sequence);
        if (request->Flags & up::Quiet) return {};
        up::Put_U64(outcome.Payload, writes_.Before(request->Sequence));
    }
    reply.Code = outcome.Code;
    reply.Payload = std::move(outcome.Payload);
    std::string bytes = up::Encode(reply);
    if (control) {
        last_control_sequence_ = request->Sequence;
        last_control_reply_ = bytes;
    }
    return bytes;
}

// Bit 0 of seen_ stands for newest_ and bit n for newest_ - n. After 10 and then 12 it is binary
// 101; a late 11 makes it 111. Writes 64 or more behind the newest are dropped.
void Device::Write_History::Add(uint32_t sequence) {
    if (!newest_) {
        newest_ = sequence;
        seen_ = 1;
        return;
    }
    // Differences of sequence numbers count modulo 2^32, as they wrap.
    const auto ahead = int32_t(sequence - *newest_);
    if (ahead > 0) {
        seen_ = ahead < 64 ? seen_ << ahead | 1 : 1;
        newest_ = sequence;
    } else if (ahead > -64) {
        seen_ |= uint64_t(1) << -ahead;
    }
}

uint64_t Device::Write_History::Before(uint32_t sequence) const {
    if (!newest_) return 0;
    const auto behind = int32_t(*newest_ - sequence);
    // Here behind + 1 stays at 63 or less, as shifting a 64-bit value by 64 is undefined. With
    // newest_ 10 and seen_ 1011, Before(9) shifts by 2 and gives 10: 8 is missing, 7 arrived.
    if (behind < 0 || behind >= 63) return 0;
    return seen_ >> (behind + 1);
}

// Reading clears the flag, so a start is reported once.
bool Device::Take_App_Started() {
    const bool started = app_started_;
    app_started_ = false;
    return started;
}

namespace {

// Not flushed to the disk: the files are there to be looked at, and a flush
// per file would make a save cost far more than the update it follows.
void Write_Region_File(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary file sits in the target's own folder, so the rename stays within one file
    // system and a half-written file never bears the final name.
    const std::filesystem::path temporary =
        path.parent_path() / ("." + Path_Text(path.filename()) + ".tmp");
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing writes out what is still buffered, so a late write error shows in the stream state
    // tested next.
    out.close();
    std::error_code error;
    if (out) std::filesystem::rename(temporary, path, error);
    if (!out || error) {
        std::filesystem::remove(temporary, error);
        throw Error("Cannot write file " + Path_Text(path));
    }
}

} // namespace

size_t Region_Files::Save(const Sparse_Memory& memory) {
    if (saved_changes_ == memory.Changes()) return 0;
    std::set<std::string> names;
    for (const auto& [start, bytes] : memory.Regions()) {
        // Eight hex digits, the extension and the terminator take 13 bytes. A region at 0x8000
        // becomes 8000.bin.
        char name[16];
        std::snprintf(name, sizeof name, "%X.bin", unsigned(start));
        Write_Region_File(folder_ / name, bytes);
        names.insert(name);
    }
    // Removes files of regions that are gone or now start elsewhere, but only names from the
    // previous save; other files in the folder stay.
    for (const std::string& name : saved_names_) {
        std::error_code ignored;
        if (!names.count(name)) std::filesystem::remove(folder_ / name, ignored);
    }
    // Reached only when every region was written. If a write throws, the old count stays and the
    // next call tries again.
    saved_names_ = std::move(names);
    saved_changes_ = memory.Changes();
    return saved_names_.size();
}

} // namespace lumarsel::devsim
