// Ours: Qt SerialPort is not built for Windows here, and the core stays Qt-free.
#ifndef _WIN32

#include "SerialPort.h"
#include "common/Errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace lumarsel::canbus {
namespace {

namespace fs = std::filesystem;

// Every wait looks at the stop check this often.
constexpr std::chrono::milliseconds Slice{20};

// The speeds the constructor accepts. termios takes B constants, which need not equal the number
// of bauds, so a rate without a row, such as 250000, is refused.
const struct {
    uint32_t Baud;
    speed_t Speed;
} Speeds[] = {{9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
              {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
              {921600, B921600},   {1000000, B1000000}, {1500000, B1500000}, {2000000, B2000000},
              {3000000, B3000000}, {4000000, B4000000}};

std::string System_Text(int error) {
    return std::strerror(error);
}

// A file that is missing or cannot be read gives an empty string, which Usb_Description takes as
// "not given".
std::string First_Line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The USB device above a tty's device: the first folder up that names a
// product.
std::string Usb_Description(const fs::path& device) {
    std::error_code error;
    // The sysfs entry is a link; only its resolved path has the USB device's folders as parents.
    fs::path at = fs::canonical(device, error);
    // Looks at the folder itself and at most three above it. A USB tty's own folder belongs to an
    // interface, while the descriptors lie in a folder higher up.
    for (int up = 0; up < 4 && !error && !at.empty(); ++up, at = at.parent_path()) {
        if (!fs::exists(at / "product", error) && !fs::exists(at / "idVendor", error)) continue;
        std::string text = First_Line(at / "manufacturer");
        const std::string product = First_Line(at / "product");
        if (!product.empty()) text += (text.empty() ? "" : " ") + product;
        const std::string vendor = First_Line(at / "idVendor"), id = First_Line(at / "idProduct");
        // With all files there the text reads "maker product (1a2b:3c4d)"; a missing part is left
        // out together with its space.
        if (!vendor.empty()) text += (text.empty() ? "" : " ") + ("(" + vendor + ":" + id + ")");
        return text;
    }
    return "";
}

} // namespace

std::vector<Serial_Port_Info> List_Serial_Ports(const std::string& root) {
    std::error_code error;
    // /dev/serial/by-id: names that describe the device, pointing to it.
    std::map<std::string, std::string> by_id;
    // With the error argument, a folder that does not exist gives an empty loop instead of an
    // exception, as on a machine with no such links.
    for (const auto& link : fs::directory_iterator(root + "/dev/serial/by-id", error)) {
        std::error_code link_error;
        const fs::path target = fs::read_symlink(link.path(), link_error);
        // Keyed by the last part of the target: a link to ../../ttyACM0 is stored under ttyACM0,
        // the name the loop below looks up.
        if (!link_error) by_id[target.filename().string()] = link.path().string();
    }
    std::vector<Serial_Port_Info> ports;
    for (const auto& tty : fs::directory_iterator(root + "/sys/class/tty", error)) {
        std::error_code tty_error;
        const fs::path device = tty.path() / "device";
        if (!fs::exists(device, tty_error)) continue;
        // The placeholder ports of the platform (ttyS0 to ttyS31 without a UART).
        const fs::path subsystem = fs::read_symlink(device / "subsystem", tty_error);
        // If the subsystem link cannot be read, the port stays in the list.
        if (!tty_error && subsystem.filename() == "platform") continue;
        const std::string name = tty.path().filename().string();
        Serial_Port_Info port{root + "/dev/" + name, Usb_Description(device)};
        if (const auto link = by_id.find(name); link != by_id.end())
            port.Description += (port.Description.empty() ? "" : ", ") + link->second;
        ports.push_back(port);
    }
    // Orders by text, so ttyUSB10 comes before ttyUSB2.
    std::sort(ports.begin(), ports.end(),
              [](const Serial_Port_Info& a, const Serial_Port_Info& b) { return a.Name < b.Name; });
    return ports;
}

struct Serial_Port::State {
    int Fd = -1;
};

Serial_Port::Serial_Port(const std::string& name, uint32_t baud)
    : name_(name), state_(std::make_unique<State>()) {
    // Looked up before the port is opened, so a refused speed leaves the device untouched.
    const auto speed = std::find_if(std::begin(Speeds), std::end(Speeds),
                                    [&](const auto& entry) { return entry.Baud == baud; });
    if (speed == std::end(Speeds))
        throw Error("The serial port " + name + " takes no speed of " + std::to_string(baud) +
                    " baud");
    // O_NOCTTY keeps the port from becoming the program's controlling terminal, O_NONBLOCK keeps
    // open from waiting for a carrier and lets Read and Write do their own waiting, and O_CLOEXEC
    // keeps the descriptor from programs started later.
    const int fd = open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved first, since building the messages may change errno.
        const int error = errno;
        if (error == ENOENT || error == ENODEV || error == ENXIO)
            throw Error("No serial port " + name + " (is the adapter plugged in?)");
        // This comes from a program that has claimed the tty exclusively; one that only holds a
        // lock is found by flock below, which with LOCK_NB fails at once instead of waiting.
        if (error == EBUSY)
            throw Error("The serial port " + name + " is in use by another program");
        if (error == EACCES)
            throw Error("No permission to open the serial port " + name +
                        " (on Debian, the user needs to be in the group dialout)");
        throw Error("Cannot open the serial port " + name + ": " + System_Text(error));
    }
    state_->Fd = fd;
    // Programs that share a port take a lock on it, as minicom and
    // python-serial do.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        throw Error("The serial port " + name + " is in use by another program");
    termios settings{};
    if (!isatty(fd) || tcgetattr(fd, &settings) != 0) throw Error(name + " is not a serial port");
    // Raw mode passes each byte unchanged: no echo, no line editing, no translation of line ends,
    // 8 data bits and no parity.
    cfmakeraw(&settings);
    // CLOCAL ignores the modem's carrier line, which many adapters do not drive; CREAD turns the
    // receiver on.
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~tcflag_t(CRTSCTS);
    // With both at zero a read returns at once, whatever has arrived. Having nothing may then show
    // as 0 instead of EAGAIN, so Read treats the two alike.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, speed->Speed);
    cfsetospeed(&settings, speed->Speed);
    if (tcsetattr(fd, TCSANOW, &settings) != 0)
        throw Error("The serial port " + name + " refuses its settings: " + System_Text(errno));
    // Drops bytes that came or were queued before these settings held, so that the first Read
    // starts with fresh input.
    tcflush(fd, TCIOFLUSH);
}

Serial_Port::~Serial_Port() {
    // Closing also gives up the flock, so no separate unlock is needed.
    if (state_->Fd >= 0) close(state_->Fd);
}

intptr_t Serial_Port::Handle() const {
    return state_->Fd;
}

std::string Serial_Port::Read(std::chrono::milliseconds wait, const Stop_Check& stop) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Each round reads first and waits afterwards, so bytes already there are returned even with a
    // wait of zero. hung_up carries the result of one poll into the next round's read.
    for (bool hung_up = false;;) {
        char buffer[4096];
        const ssize_t got = read(state_->Fd, buffer, sizeof buffer);
        if (got > 0) return std::string(buffer, size_t(got));
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            throw Error("The serial port " + name_ +
                        " was lost (unplugged?): " + System_Text(errno));
        // Nothing to read after a hang-up: the other end (the device, a
        // pseudo-terminal's master) is gone.
        if (hung_up) throw Error("The serial port " + name_ + " was lost (unplugged?)");
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left is cut to whole milliseconds, so less than 1 ms counts as over. A stop
        // ends the wait with an empty result here, while Write throws.
        if (left.count() <= 0 || (stop && stop())) return {};
        pollfd p{state_->Fd, POLLIN, 0};
        // A hang-up is not thrown at once: the last bytes may still be in the buffer, and the next
        // read fetches them first.
        hung_up = poll(&p, 1, int(std::min(left, Slice).count())) > 0 &&
                  (p.revents & (POLLHUP | POLLERR | POLLNVAL));
    }
}

void Serial_Port::Write(std::string_view bytes, std::chrono::steady_clock::time_point deadline,
                        const Stop_Check& stop) {
    // An empty input returns without touching the port. Otherwise at least one write is tried,
    // even when the deadline has already passed.
    while (!bytes.empty()) {
        const ssize_t sent = write(state_->Fd, bytes.data(), bytes.size());
        if (sent > 0) {
            // The port may take only part: of 100 bytes with 60 sent, the next round offers the
            // last 40.
            bytes.remove_prefix(size_t(sent));
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            throw Error("The serial port " + name_ +
                        " was lost (unplugged?): " + System_Text(errno));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Asked before the deadline, so that a connection ended on purpose is not reported as a
        // port that takes no more.
        if (stop && stop()) throw Error("The CAN bus connection was ended");
        if (left.count() <= 0) throw Error("The serial port " + name_ + " takes no more bytes");
        pollfd p{state_->Fd, POLLOUT, 0};
        // The result is not needed: whether there is room, a timeout or a hang-up, the next write
        // tells which.
        poll(&p, 1, int(std::min(left, Slice).count()));
    }
}

} // namespace lumarsel::canbus

#endif
