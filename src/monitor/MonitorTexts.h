#pragma once

// The words a CAN monitor shows for the codes CiA 301 defines: services,
// emergency error codes and classes, the error register's bits, NMT commands.
// English, as the SDO abort texts of src/canopen are.

#include "canopen/Canopen.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumarsel::monitor {

// What a frame carries, as the trace filters and shows it.
enum class Service : uint8_t {
    NMT,
    SYNC,
    TIME,
    EMCY,
    PDO,
    SDO,
    Heartbeat,
    Boot_Up,
    LSS,
    Other,
};
constexpr size_t Service_Count = static_cast<size_t>(Service::Other) + 1;
// "NMT", "SYNC", ..., "heartbeat", "boot-up", "other".
const char* Service_Name(Service service);
// The service of a name as Service_Name gives it, in any case.
std::optional<Service> Service_Of_Name(std::string_view name);

// The words of an emergency error code: those of the code itself where
// CiA 301 names it (0x8130 "life guard or heartbeat error"), else those of
// the most precise class it belongs to (0x2310 "current, device output
// side", 0x5123 "device hardware"), or "no error code of CiA 301".
std::string EMCY_Code_Text(uint16_t code);

// The error register's bits set in `value` by name, "generic, communication";
// "none" for 0.
std::string Error_Register_Text(uint8_t value);

// "start", "stop", "enter pre-operational", "reset node", "reset communication".
const char* NMT_Command_Name(canopen::NMT_Command command);

} // namespace lumarsel::monitor
