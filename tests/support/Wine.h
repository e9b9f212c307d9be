#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN // no winsock.h, which would clash with a later winsock2.h
#endif
#include <windows.h>
#endif

namespace lumarsel::test {

// A Windows build of the tests running under wine rather than on Windows.
inline bool Under_Wine() {
#ifdef _WIN32
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

// Why a test of several simulated devices, each on its own loopback address
// with the update's fixed ports, cannot run under wine: wine binds a UDP
// socket of one loopback address to every address, so the second device
// finds port 2008 taken.
inline const char* const Wine_Shares_Udp_Ports =
    "under wine a UDP socket of one loopback address takes its port on all of them, so "
    "simulated devices on several loopback addresses cannot each take the update's port 2008";

} // namespace lumarsel::test
