#pragma once

// The plugins of Qt SerialBus (socketcan, peakcan, virtualcan, passthrucan,
// tinycan, and vectorcan or systeccan where Qt has them) as transports, in a
// library of their own so that programs without Qt link none. Opening one
// needs a QCoreApplication; each transport runs its device's events on the
// thread that uses it.

#include <string>
#include <vector>

namespace lumarsel::canbus {

// Makes every plugin that Qt finds now a transport kind of Open_Transport.
void Register_Qt_Can_Bus();

// Whether a kind of a parsed address is one that only Qt SerialBus opens:
// a program starts a QCoreApplication for it.
bool Qt_Can_Bus_Kind(const std::string& kind);

struct Qt_Can_Bus_Interface {
    std::string Address;     // "socketcan:can0"
    std::string Description; // the plugin's words for it
};
// The interfaces the plugins see now.
std::vector<Qt_Can_Bus_Interface> Qt_Can_Bus_Interfaces();

} // namespace lumarsel::canbus
