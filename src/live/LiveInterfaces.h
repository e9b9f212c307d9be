#pragma once

// The CAN adapters a connect dialog offers, as bus addresses the Live link
// opens: what this computer shows now, without opening anything.

#include <string>
#include <vector>

namespace lumarsel {

struct Live_Interface {
    std::string Address;     // "slcan:/dev/ttyACM0", "peakcan:usb0"
    std::string Description; // the system's words for it; may be empty
};

// Every serial port as an SLCAN adapter (List_Serial_Ports, `serial_root`
// before every path as there), PEAK's first USB channel where this program
// opens PCAN-Basic itself (Windows), and the virtual bus on this computer.
// The plugins of Qt SerialBus list theirs beside these (Qt_Can_Bus_Interfaces).
std::vector<Live_Interface> Live_Interfaces(const std::string& serial_root = "");

} // namespace lumarsel
