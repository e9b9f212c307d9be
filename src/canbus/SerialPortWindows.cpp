// Ours: Qt SerialPort is not built for Windows here, and the core stays Qt-free.
#ifdef _WIN32

#include "SerialPort.h"
#include "common/Errors.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <thread>

namespace lumarsel::canbus {
namespace {

// Every wait looks at the stop check this often.
constexpr DWORD Slice_Ms = 20;

std::wstring Wide(const std::string& text) {
    std::wstring wide;
    for (const char c : text)
        wide += wchar_t(static_cast<unsigned char>(c));
    return wide;
}

std::string Narrow(const wchar_t* text) {
    std::string narrow;
    for (; *text; ++text)
        narrow += *text < 0x80 ? char(*text) : '?';
    return narrow;
}

std::string System_Text(DWORD error) {
    char buffer[512] = {};
    // Without IGNORE_INSERTS, messages with placeholders such as %1 would ask for arguments that
    // are not given here.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, buffer, sizeof buffer, nullptr);
    std::string text(buffer, length);
    // System messages end in a full stop and a line break, which would break up the longer
    // sentence the text is put into.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(error) : text;
}

// COM10 and above open only by their device path; \\.\COM3 serves every one.
std::wstring Device_Path(const std::string& name) {
    if (name.rfind("\\\\.\\", 0) == 0) return Wide(name);
    return L"\\\\.\\" + Wide(name);
}

unsigned Com_Number(const std::string& name) {
    // Reads the digits after the first three characters: COM12 gives 12, while a name without
    // digits there gives 0.
    return name.size() > 3 ? unsigned(std::strtoul(name.c_str() + 3, nullptr, 10)) : 0;
}

// Whether the port's device is gone: opening it once more, for nothing
// but its attributes, finds no such device.
bool Vanished(const std::string& name) {
    // Asks for no read or write access, so the probe takes nothing from the port.
    const HANDLE probe =
        CreateFileW(Device_Path(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return false;
    }
    const DWORD error = GetLastError();
    // Any other error counts as still there, above all the refused access that comes from this
    // program holding the port itself.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_DEVICE_NOT_CONNECTED;
}

} // namespace

std::vector<Serial_Port_Info> List_Serial_Ports(const std::string&) {
    std::vector<Serial_Port_Info> ports;
    const auto add = [&](const std::string& name, const std::string& description) {
        // The first entry of a name wins, whatever its case. The registry is read first, so its
        // description is kept when QueryDosDevice names the same port.
        for (const Serial_Port_Info& port : ports)
            if (_stricmp(port.Name.c_str(), name.c_str()) == 0) return;
        ports.push_back({name, description});
    };
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        for (DWORD n = 0;; ++n) {
            wchar_t value_name[256], data[256];
            // Set anew in each round, because the call overwrites both sizes with what it
            // returned.
            DWORD name_size = 256, data_size = sizeof data, type = 0;
            if (RegEnumValueW(key, n, value_name, &name_size, nullptr, &type,
                              reinterpret_cast<BYTE*>(data), &data_size) != ERROR_SUCCESS)
                break;
            if (type != REG_SZ) continue;
            // The registry need not end a string with a zero. The size is in bytes: COM3 with its
            // zero is 10 bytes, so index 5 is set; a full buffer of 512 bytes would give 256 and
            // is held to 255.
            data[std::min<DWORD>(data_size / sizeof(wchar_t), 255)] = 0;
            add(Narrow(data), Narrow(value_name));
        }
        RegCloseKey(key);
    }
    // The answer is a run of strings, each ending in a zero, with an empty one at the end. If the
    // call fails, length is 0 and the loop is skipped, leaving the registry's ports.
    std::vector<wchar_t> devices(65536);
    const DWORD length = QueryDosDeviceW(nullptr, devices.data(), DWORD(devices.size()));
    for (const wchar_t* at = devices.data(); length && *at; at += wcslen(at) + 1) {
        const std::string name = Narrow(at);
        // The number must be above zero, which leaves out devices that merely begin with COM.
        if (name.size() > 3 && _strnicmp(name.c_str(), "COM", 3) == 0 && Com_Number(name) > 0) {
            wchar_t target[512] = {};
            QueryDosDeviceW(at, target, 512);
            add(name, Narrow(target));
        }
    }
    std::sort(ports.begin(), ports.end(), [](const Serial_Port_Info& a, const Serial_Port_Info& b) {
        // Compares numbers and not text, so COM3 comes before COM10.
        return Com_Number(a.Name) < Com_Number(b.Name);
    });
    return ports;
}

struct Serial_Port::State {
    HANDLE Port = INVALID_HANDLE_VALUE;
    // Kept from call to call, so that many short Reads share one probe every 250 ms. It starts at
    // the clock's epoch, so the first empty read normally probes.
    std::chrono::steady_clock::time_point Next_Look{}; // for the device, still there
};

Serial_Port::Serial_Port(const std::string& name, uint32_t baud)
    : name_(name), state_(std::make_unique<State>()) {
    // The share mode 0 makes the opening exclusive, so a second program is refused. Without the
    // overlapped flag each read and write blocks, and only the timeouts set below bound it.
    state_->Port = CreateFileW(Device_Path(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (state_->Port == INVALID_HANDLE_VALUE) {
        // Taken before any other call can replace it.
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            throw Error("No serial port " + name + " (is the adapter plugged in?)");
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
            throw Error("The serial port " + name + " is in use by another program");
        throw Error("Cannot open the serial port " + name + ": " + System_Text(error));
    }
    DCB settings{};
    settings.DCBlength = sizeof settings;
    // Fills in the driver's present settings, so the fields not set below keep their values. A
    // device that is no serial port fails here.
    if (!GetCommState(state_->Port, &settings))
        throw Error(name + " is not a serial port: " + System_Text(GetLastError()));
    settings.BaudRate = baud;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.fBinary = TRUE;
    settings.fParity = FALSE;
    settings.fOutxCtsFlow = FALSE;
    settings.fOutxDsrFlow = FALSE;
    settings.fDsrSensitivity = FALSE;
    // Both lines are held on while the port is open; some devices send nothing until they see DTR.
    settings.fDtrControl = DTR_CONTROL_ENABLE;
    settings.fRtsControl = RTS_CONTROL_ENABLE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    // If set, received zero bytes would be thrown away, which would damage binary data.
    settings.fNull = FALSE;
    // If set, one line error would stop all reading and writing until ClearCommError is called,
    // and nothing here calls it.
    settings.fAbortOnError = FALSE;
    if (!SetCommState(state_->Port, &settings))
        throw Error("The serial port " + name + " takes no speed of " + std::to_string(baud) +
                    " baud: " + System_Text(GetLastError()));
    // A read returns what is there at once, or waits a slice for the first byte.
    COMMTIMEOUTS timeouts{};
    // Only this combination, both fields at MAXDWORD and a constant between zero and MAXDWORD,
    // gives the behaviour above; other values would make ReadFile wait for more bytes or not wait
    // at all.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = Slice_Ms;
    // A write comes back after 100 ms (20 * 5) even if unfinished, so Write can look at the stop
    // check and may pass its deadline by about that much.
    timeouts.WriteTotalTimeoutConstant = Slice_Ms * 5;
    SetCommTimeouts(state_->Port, &timeouts);
    PurgeComm(state_->Port, PURGE_RXCLEAR | PURGE_TXCLEAR);
}

Serial_Port::~Serial_Port() {
    if (state_->Port != INVALID_HANDLE_VALUE) CloseHandle(state_->Port);
}

intptr_t Serial_Port::Handle() const {
    // A Windows port has no descriptor to poll, so callers have to wait through Read.
    return -1;
}

std::string Serial_Port::Read(std::chrono::milliseconds wait, const Stop_Check& stop) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        char buffer[4096];
        DWORD got = 0;
        // This call is also the wait: with nothing there it blocks for up to 20 ms, so the loop
        // needs no sleep, and a wait of zero can still take one slice.
        if (!ReadFile(state_->Port, buffer, sizeof buffer, &got, nullptr))
            throw Error("The serial port " + name_ +
                        " was lost (unplugged?): " + System_Text(GetLastError()));
        if (got > 0) return std::string(buffer, got);
        // An unplugged USB port leaves the system's devices while some
        // drivers go on answering reads with nothing.
        const auto now = std::chrono::steady_clock::now();
        if (now >= state_->Next_Look) {
            state_->Next_Look = now + std::chrono::milliseconds(250);
            if (Vanished(name_)) throw Error("The serial port " + name_ + " was lost (unplugged?)");
        }
        // Tested after the read, so each call reads at least once. A timeout and a stop both give
        // an empty string.
        if (now >= deadline || (stop && stop())) return {};
    }
}

void Serial_Port::Write(std::string_view bytes, std::chrono::steady_clock::time_point deadline,
                        const Stop_Check& stop) {
    while (!bytes.empty()) {
        DWORD sent = 0;
        if (!WriteFile(state_->Port, bytes.data(), DWORD(bytes.size()), &sent, nullptr))
            throw Error("The serial port " + name_ +
                        " was lost (unplugged?): " + System_Text(GetLastError()));
        // After a timeout sent may be less than asked, even 0; the next round offers what is left.
        bytes.remove_prefix(sent);
        // Finished bytes count as success even when the deadline has passed meanwhile; only a
        // remainder leads to the checks below.
        if (bytes.empty()) return;
        if (stop && stop()) throw Error("The CAN bus connection was ended");
        if (std::chrono::steady_clock::now() >= deadline)
            throw Error("The serial port " + name_ + " takes no more bytes");
    }
}

} // namespace lumarsel::canbus

#endif
