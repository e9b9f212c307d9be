#pragma once

// Ours: Qt SerialPort is not built for Windows here, and the core stays
// Qt-free. A serial port (a USB adapter's tty, a pseudo-terminal, a COM port)
// opened raw, 8N1 without flow control, every wait bounded.

#include "Transport.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumarsel::canbus {

struct Serial_Port_Info {
    std::string Name;        // what Serial_Port opens: /dev/ttyACM0, COM3
    std::string Description; // the maker's and product's names, where the system has them
};

// The serial ports of this machine, by name. Linux: the ttys of
// /sys/class/tty that have a device (not the platform's placeholder ports),
// described from their USB descriptors and their /dev/serial/by-id links;
// `root` stands before every path, for tests. Windows: the registry's
// HARDWARE\DEVICEMAP\SERIALCOMM, and the COM devices QueryDosDevice knows.
std::vector<Serial_Port_Info> List_Serial_Ports(const std::string& root = "");

class Serial_Port {
public:
    // Opens the port at `baud` (bit/s of the serial line; a USB adapter's
    // own port ignores it). Throws lumarsel::Error naming the port: there is
    // none of that name, another program holds it, it is not a serial port,
    // it takes no such speed.
    Serial_Port(const std::string& name, uint32_t baud);
    ~Serial_Port();
    Serial_Port(const Serial_Port&) = delete;
    Serial_Port& operator=(const Serial_Port&) = delete;

    // What arrives within `wait`, at once when bytes are there already;
    // empty when none came or the stop check said so. Throws when the port
    // is lost (unplugged, closed at the other end).
    std::string Read(std::chrono::milliseconds wait, const Stop_Check& stop);
    // Writes every byte by the deadline; throws when the port is lost or
    // takes no more in time.
    void Write(std::string_view bytes, std::chrono::steady_clock::time_point deadline,
               const Stop_Check& stop);
    // The descriptor to poll (POSIX), or -1.
    intptr_t Handle() const;
    const std::string& Name() const { return name_; }

private:
    struct State;
    std::string name_;
    std::unique_ptr<State> state_;
};

} // namespace lumarsel::canbus
