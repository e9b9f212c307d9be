#include "LiveInterfaces.h"

#include "canbus/SerialPort.h"
#include "canbus/Socketcand.h"
#include "canbus/Transport.h"

#include <algorithm>

namespace lumarsel {

std::vector<Live_Interface> Live_Interfaces(const std::string& serial_root) {
    std::vector<Live_Interface> interfaces;
    for (const canbus::Serial_Port_Info& port : canbus::List_Serial_Ports(serial_root))
        interfaces.push_back({"slcan:" + port.Name, port.Description});
#ifdef _WIN32
    // PCAN-Basic lists nothing without its driver: its first channel, which
    // says what is missing when it is opened.
    const std::vector<std::string> kinds = canbus::Transport_Kinds();
    if (std::find(kinds.begin(), kinds.end(), "peakcan") != kinds.end())
        interfaces.push_back({"peakcan:usb0", "PCAN-Basic"});
#endif
    interfaces.push_back(
        {"127.0.0.1:" + std::to_string(canbus::socketcand::Default_Port), "socketcand"});
    return interfaces;
}

} // namespace lumarsel
