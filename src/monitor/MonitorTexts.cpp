/*
 * Puts CiA 301 codes into fixed English words by constant tables, with a fallback text for
 * emergency codes and NMT commands that no entry holds. Service names go both ways through one
 * table, so a name that is shown can also be read back. Emergency codes are matched by their high
 * bits, and the narrowest match wins.
 */
#include "MonitorTexts.h"

#include <cctype>
#include <iterator>
#include <utility>

namespace lumarsel::monitor {
namespace {

// Indexed by the value of Service, so the order must be that of the enum. A name too many does not
// compile, but one too few leaves a null pointer at the end.
constexpr const char* Service_Names[Service_Count] = {
    "NMT", "SYNC", "TIME", "EMCY", "PDO", "SDO", "heartbeat", "boot-up", "LSS", "other",
};

// CiA 301's emergency error codes: a code and how many of its low bits a
// class leaves open (0 for the code itself). The most precise entry that
// holds a code names it.
struct EMCY_Entry {
    // The open low bits must be 0 here, or the masked comparison in EMCY_Code_Text can never
    // match.
    uint16_t Code;
    // With 8 open bits 0x2100 holds 0x2100 to 0x21FF; with 12, 0x2000 holds 0x2000 to 0x2FFF.
    uint8_t Open_Bits;
    const char* Text;
};
// The order of the entries does not matter to the search, since the fewest open bits decide.
constexpr EMCY_Entry EMCY_Entries[] = {
    {0x0000, 0, "error reset or no error"},
    {0x1000, 12, "generic error"},
    {0x2000, 12, "current"},
    {0x2100, 8, "current, device input side"},
    {0x2200, 8, "current inside the device"},
    {0x2300, 8, "current, device output side"},
    {0x3000, 12, "voltage"},
    {0x3100, 8, "mains voltage"},
    {0x3200, 8, "voltage inside the device"},
    {0x3300, 8, "output voltage"},
    {0x4000, 12, "temperature"},
    {0x4100, 8, "ambient temperature"},
    {0x4200, 8, "device temperature"},
    {0x5000, 12, "device hardware"},
    {0x6000, 12, "device software"},
    {0x6100, 8, "internal software"},
    {0x6200, 8, "user software"},
    {0x6300, 8, "data set"},
    {0x7000, 12, "additional modules"},
    {0x8000, 12, "monitoring"},
    {0x8100, 8, "communication"},
    {0x8110, 0, "CAN overrun (objects lost)"},
    {0x8120, 0, "CAN in error passive mode"},
    {0x8130, 0, "life guard or heartbeat error"},
    {0x8140, 0, "recovered from bus off"},
    {0x8150, 0, "CAN-ID collision"},
    {0x8200, 8, "protocol error"},
    {0x8210, 0, "PDO not processed due to length error"},
    {0x8220, 0, "PDO length exceeded"},
    {0x8230, 0, "DAM MPDO not processed, destination object not available"},
    {0x8240, 0, "unexpected SYNC data length"},
    {0x8250, 0, "RPDO time-out"},
    {0x9000, 12, "external error"},
    {0xF000, 12, "additional functions"},
    {0xFF00, 8, "device specific"},
};

// The error register's bits (object 0x1001), bit 0 first.
constexpr const char* Error_Register_Bits[8] = {
    "generic",       "current",
    "voltage",       "temperature",
    "communication", "device profile specific",
    "reserved",      "manufacturer specific",
};

constexpr std::pair<canopen::NMT_Command, const char*> NMT_Command_Names[] = {
    {canopen::NMT_Command::Start, "start"},
    {canopen::NMT_Command::Stop, "stop"},
    {canopen::NMT_Command::Enter_Pre_Operational, "enter pre-operational"},
    {canopen::NMT_Command::Reset_Node, "reset node"},
    {canopen::NMT_Command::Reset_Communication, "reset communication"},
};

// The casts matter: std::tolower is undefined for a negative char other than EOF, which a byte
// above 0x7F can be.
bool Same_Words(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

const char* Service_Name(Service service) {
    return Service_Names[static_cast<size_t>(service)];
}

// The whole name must match, without blanks around it; a caller that splits a list has to trim its
// parts.
std::optional<Service> Service_Of_Name(std::string_view name) {
    for (size_t s = 0; s < Service_Count; ++s) {
        if (Same_Words(name, Service_Names[s])) return static_cast<Service>(s);
    }
    return std::nullopt;
}

// For 0x8130 the entries 0x8000 (12 open bits), 0x8100 (8) and 0x8130 (0) match in turn, and the
// last is kept. 0x0001 matches none, as 0x0000 stands for itself alone.
std::string EMCY_Code_Text(uint16_t code) {
    const EMCY_Entry* best = nullptr;
    for (const EMCY_Entry& entry : EMCY_Entries) {
        // The cast drops what the shift moves above bit 15: 8 open bits give 0xFFFF00, then
        // 0xFF00.
        const uint16_t mask = static_cast<uint16_t>(0xFFFFu << entry.Open_Bits);
        if ((code & mask) == entry.Code && (best == nullptr || entry.Open_Bits < best->Open_Bits))
            best = &entry;
    }
    return best != nullptr ? best->Text : "no error code of CiA 301";
}

std::string Error_Register_Text(uint8_t value) {
    std::string text;
    for (size_t bit = 0; bit < std::size(Error_Register_Bits); ++bit) {
        // 0x11 has bits 0 and 4 set and gives "generic, communication".
        if ((value >> bit & 1) == 0) continue;
        if (!text.empty()) text += ", ";
        text += Error_Register_Bits[bit];
    }
    return text.empty() ? "none" : text;
}

const char* NMT_Command_Name(canopen::NMT_Command command) {
    for (const auto& [known, name] : NMT_Command_Names) {
        if (known == command) return name;
    }
    return "unknown command";
}

} // namespace lumarsel::monitor
