// ICMP echo over IPv4 with the Windows ICMP helper, which needs no privilege;
// the socket kind therefore makes no difference here.
#if defined(_WIN32)

#include "EchoClient.h"

#include "common/Errors.h"

// The order matters: winsock2 before windows, and the ICMP API after both.
#include <winsock2.h>

#include <windows.h>

#include <iphlpapi.h>

#include <icmpapi.h>

#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace lumarsel {
namespace {

[[noreturn]] void Fail(const char* what, DWORD code) {
    throw Error(std::string("Echo request: ") + what + ": " +
                std::system_category().message(static_cast<int>(code)));
}

class Icmp_Handle {
public:
    Icmp_Handle() : handle_(IcmpCreateFile()) {
        if (handle_ == INVALID_HANDLE_VALUE) Fail("cannot open the ICMP handle", GetLastError());
    }
    ~Icmp_Handle() { IcmpCloseHandle(handle_); }
    Icmp_Handle(const Icmp_Handle&) = delete;
    Icmp_Handle& operator=(const Icmp_Handle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// Failures that only mean "no reply in time": the host, its network or the
// time-out, as the ICMP helper reports them.
bool No_Reply(DWORD code) {
    return code == IP_REQ_TIMED_OUT || code == IP_DEST_HOST_UNREACHABLE ||
           code == IP_DEST_NET_UNREACHABLE || code == IP_DEST_PORT_UNREACHABLE ||
           code == IP_TTL_EXPIRED_TRANSIT || code == ERROR_TIMEOUT;
}

} // namespace

size_t Platform_Echo_Client::Echo(const IPv4_Address& host, std::string_view data,
                                  std::chrono::milliseconds timeout) {
    const Icmp_Handle icmp;
    IPAddr to;
    std::memcpy(&to, host.data(), host.size());
    std::vector<char> request(data.begin(), data.end());
    // Room for one reply with its data and the error information the helper
    // may add.
    std::vector<unsigned char> reply(sizeof(ICMP_ECHO_REPLY) + data.size() + 8 + 64);
    const auto wait = static_cast<DWORD>(timeout.count() > 0 ? timeout.count() : 1);
    ++sequence_;
    const DWORD replies =
        IcmpSendEcho(icmp.get(), to, request.data(), static_cast<WORD>(request.size()), nullptr,
                     reply.data(), static_cast<DWORD>(reply.size()), wait);
    if (replies == 0) {
        const DWORD code = GetLastError();
        if (No_Reply(code)) return 0;
        Fail("cannot send", code);
    }
    ICMP_ECHO_REPLY echo;
    std::memcpy(&echo, reply.data(), sizeof(echo));
    if (echo.Status != IP_SUCCESS || std::memcmp(&echo.Address, host.data(), host.size()) != 0)
        return 0;
    return echo.DataSize;
}

} // namespace lumarsel

#endif
