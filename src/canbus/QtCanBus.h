#pragma once

// The plugins of Qt SerialBus (socketcan, peakcan, virtualcan, passthrucan,
// tinycan, and vectorcan or systeccan where Qt has them) as transports, in a
// library of their own so that programs without Qt link none. Opening one
// needs a QCoreApplication; each transport runs its device's events on the
// thread that uses it.

#include "Transport.h"

#include <string>
#include <utility>
#include <vector>

namespace lumarsel::canbus {

// Makes every plugin that Qt finds now a transport kind of Open_Transport.
void Register_Qt_Can_Bus();

// Every plugin that Qt finds now, as a kind and the opener of its transports.
using Qt_Can_Bus_Openers = std::vector<std::pair<std::string, Transport_Opener>>;
Qt_Can_Bus_Openers Qt_Can_Bus_Kinds();

// The name of the function that the loadable module of these transports
// (lumarsel-qt-can-bus, for a program that must not load Qt SerialBus before
// it needs it) gives them by: it fills the openers it is given a pointer to.
constexpr const char* Qt_Can_Bus_Module_Entry = "lumarsel_qt_can_bus_kinds";
using Qt_Can_Bus_Module_Function = void (*)(Qt_Can_Bus_Openers*);

// Whether a kind of a parsed address is one that only Qt SerialBus opens:
// a program starts a QCoreApplication for it.
bool Qt_Can_Bus_Kind(const std::string& kind);

struct Qt_Can_Bus_Interface {
    std::string Address;     // "socketcan:can0"
    std::string Description; // the plugin's words for it
};
// The interfaces the plugins see now.
std::vector<Qt_Can_Bus_Interface> Qt_Can_Bus_Interfaces();

// The module's function that lists them: it fills the list it is given a
// pointer to.
constexpr const char* Qt_Can_Bus_Interfaces_Entry = "lumarsel_qt_can_bus_interfaces";
using Qt_Can_Bus_Interfaces_Function = void (*)(std::vector<Qt_Can_Bus_Interface>*);

} // namespace lumarsel::canbus
