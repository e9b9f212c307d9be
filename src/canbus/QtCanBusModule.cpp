// The Qt SerialBus transports as a module loaded at run time: a program that
// links Qt SerialBus loads it and Qt Network with a dozen libraries behind
// them at its start, before its first window can show.
#include "QtCanBus.h"

extern "C" __attribute__((visibility("default"))) void
lumarsel_qt_can_bus_kinds(lumarsel::canbus::Qt_Can_Bus_Openers* kinds) {
    *kinds = lumarsel::canbus::Qt_Can_Bus_Kinds();
}

extern "C" __attribute__((visibility("default"))) void
lumarsel_qt_can_bus_interfaces(std::vector<lumarsel::canbus::Qt_Can_Bus_Interface>* interfaces) {
    *interfaces = lumarsel::canbus::Qt_Can_Bus_Interfaces();
}
