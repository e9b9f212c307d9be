#pragma once

// The transports built into lumarsel_canbus, for the factory.

#include "Transport.h"

#include <vector>

namespace lumarsel::canbus {

struct Built_In_Transport {
    const char* Kind;
    Transport_Opener Open;
};

// socketcand and slcan everywhere; PEAK's PCAN-Basic as "peakcan" on
// Windows, where no Qt SerialBus is built.
std::vector<Built_In_Transport> Built_In_Transports();

std::unique_ptr<Transport> Open_Socketcand(const Transport_Address& address,
                                           const Transport_Options& options);
std::unique_ptr<Transport> Open_Slcan(const Transport_Address& address,
                                      const Transport_Options& options);
#ifdef _WIN32
std::unique_ptr<Transport> Open_Pcan_Basic(const Transport_Address& address,
                                           const Transport_Options& options);
#endif

} // namespace lumarsel::canbus
