#pragma once

// The few socket calls that differ between Winsock and POSIX, for the socket
// layer's own files (TcpConnection.cpp, Sockets.cpp) alone: everything above
// them sees sockets as intptr_t, -1 for none.

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace lumarsel::tcp::platform {

#if defined(_WIN32)

#ifndef WSA_FLAG_NO_HANDLE_INHERIT // missing from older mingw headers
#define WSA_FLAG_NO_HANDLE_INHERIT 0x80
#endif

using Native = SOCKET;
using Poll_Fd = WSAPOLLFD;

inline SOCKET Handle(intptr_t s) {
    return static_cast<SOCKET>(s);
}

inline int Last_Error() {
    return WSAGetLastError();
}

// Non-blocking, and not inherited by the programs this one starts.
inline intptr_t Open_Socket(int family, int type, int protocol) {
    const SOCKET s = WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    u_long non_blocking = 1;
    if (s != INVALID_SOCKET && ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
        closesocket(s);
        return -1;
    }
    return s == INVALID_SOCKET ? -1 : static_cast<intptr_t>(s);
}

inline void Close_Socket(intptr_t s) {
    closesocket(Handle(s));
}

inline bool Connect_Pending(int error) {
    return error == WSAEWOULDBLOCK;
}

inline bool Try_Again(int error) {
    return error == WSAEWOULDBLOCK || error == WSAEINTR;
}

inline long Send_Some(intptr_t s, const char* data, size_t size) {
    return send(Handle(s), data, static_cast<int>(std::min<size_t>(size, 1 << 20)), 0);
}

inline long Receive_Some(intptr_t s, char* buffer, size_t size) {
    return recv(Handle(s), buffer, static_cast<int>(std::min<size_t>(size, 1 << 20)), 0);
}

inline void Shut_Writing(intptr_t s) {
    shutdown(Handle(s), SD_SEND);
}

inline int Poll(Poll_Fd* fds, size_t count, int ms) {
    return WSAPoll(fds, static_cast<ULONG>(count), ms);
}

#else

using Native = int;
using Poll_Fd = pollfd;

inline int Handle(intptr_t s) {
    return static_cast<int>(s);
}

inline int Last_Error() {
    return errno;
}

inline intptr_t Open_Socket(int family, int type, int protocol) {
    return ::socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
}

inline void Close_Socket(intptr_t s) {
    ::close(Handle(s));
}

inline bool Connect_Pending(int error) {
    return error == EINPROGRESS;
}

inline bool Try_Again(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// A peer that has gone away must not end the program with SIGPIPE.
inline long Send_Some(intptr_t s, const char* data, size_t size) {
    return ::send(Handle(s), data, size, MSG_NOSIGNAL);
}

inline long Receive_Some(intptr_t s, char* buffer, size_t size) {
    return ::recv(Handle(s), buffer, size, 0);
}

inline void Shut_Writing(intptr_t s) {
    ::shutdown(Handle(s), SHUT_WR);
}

inline int Poll(Poll_Fd* fds, size_t count, int ms) {
    return ::poll(fds, count, ms);
}

#endif

inline bool Interrupted(int error) {
#if defined(_WIN32)
    return error == WSAEINTR;
#else
    return error == EINTR;
#endif
}

} // namespace lumarsel::tcp::platform
