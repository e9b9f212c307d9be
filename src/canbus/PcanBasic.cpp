// Ours: Qt SerialBus, whose peakcan plugin serves Linux, is not built for
// Windows here; this loads PEAK's own PCAN-Basic driver by its documented API.
#ifdef _WIN32

#include "TransportKinds.h"
#include "common/Errors.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace lumarsel::canbus {
namespace {

// The PCAN-Basic API's types and values, as its documentation gives them.
using TPCANHandle = WORD;
using TPCANStatus = DWORD;
using TPCANBaudrate = WORD;
// Passed by pointer straight to the DLL, so field order and widths are part of the binary
// interface and must not change.
struct TPCANMsg {
    DWORD ID;
    BYTE MSGTYPE;
    BYTE LEN;
    BYTE DATA[8];
};
// One time stamp in three parts: millis wraps at 32 bits, millis_overflow counts the wraps and
// micros is the remainder below a millisecond. Receive joins them.
struct TPCANTimestamp {
    DWORD millis;
    WORD millis_overflow;
    WORD micros;
};
constexpr TPCANStatus PCAN_ERROR_OK = 0x00000;
constexpr TPCANStatus PCAN_ERROR_BUSLIGHT = 0x00004;
constexpr TPCANStatus PCAN_ERROR_BUSHEAVY = 0x00008;
constexpr TPCANStatus PCAN_ERROR_BUSOFF = 0x00010;
constexpr TPCANStatus PCAN_ERROR_QRCVEMPTY = 0x00020;
constexpr TPCANStatus PCAN_ERROR_QXMTFULL = 0x00080;
constexpr TPCANStatus PCAN_ERROR_BUSPASSIVE = 0x40000;
// The statuses are bits that can be set together, so they are tested with masks; only
// PCAN_ERROR_OK, being zero, is compared for equality. This mask comes to 0x4001C.
constexpr TPCANStatus PCAN_ERROR_ANYBUSERR =
    PCAN_ERROR_BUSLIGHT | PCAN_ERROR_BUSHEAVY | PCAN_ERROR_BUSOFF | PCAN_ERROR_BUSPASSIVE;
constexpr BYTE PCAN_MESSAGE_RTR = 0x01;
constexpr BYTE PCAN_MESSAGE_EXTENDED = 0x02;
constexpr BYTE PCAN_MESSAGE_STATUS = 0x80;
// A parameter number for Set_Value, not a MSGTYPE bit like the three constants above it.
constexpr BYTE PCAN_LISTEN_ONLY = 0x08;
constexpr DWORD PCAN_PARAMETER_OFF = 0x00, PCAN_PARAMETER_ON = 0x01;

using Initialize_Call = TPCANStatus(__stdcall*)(TPCANHandle, TPCANBaudrate, BYTE, DWORD, WORD);
using Uninitialize_Call = TPCANStatus(__stdcall*)(TPCANHandle);
using Read_Call = TPCANStatus(__stdcall*)(TPCANHandle, TPCANMsg*, TPCANTimestamp*);
using Write_Call = TPCANStatus(__stdcall*)(TPCANHandle, TPCANMsg*);
using Status_Call = TPCANStatus(__stdcall*)(TPCANHandle);
using Error_Text_Call = TPCANStatus(__stdcall*)(TPCANStatus, WORD, LPSTR);
using Set_Value_Call = TPCANStatus(__stdcall*)(TPCANHandle, BYTE, void*, DWORD);

// The bit rates the API names.
const struct {
    uint32_t Bit_Rate;
    TPCANBaudrate Code;
} Bit_Rates[] = {{1000000, 0x0014}, {800000, 0x0016}, {500000, 0x001C}, {250000, 0x011C},
                 {125000, 0x031C},  {100000, 0x432F}, {50000, 0x472F},  {20000, 0x532F},
                 {10000, 0x672F},   {5000, 0x7F7F}};

// The channels by the names Qt's peakcan plugin gives them: usb0 is the
// first PCAN-USB channel. Channels 9 to 16 have other codes.
const struct {
    const char* Prefix;
    TPCANHandle First, Ninth;
} Channels[] = {{"usb", 0x51, 0x509}, {"pci", 0x41, 0x409}, {"lan", 0x801, 0x809}};

// Turns a name into the driver's channel code, or nullopt. The codes are not contiguous, so the
// number picks one of two bases: usb3 gives 0x51 + 3 = 0x54, while usb10 gives 0x509 + (10 - 8) =
// 0x50B.
std::optional<TPCANHandle> Channel(const std::string& name) {
    for (const auto& kind : Channels) {
        const size_t length = std::strlen(kind.Prefix);
        // One or two characters must follow the prefix: "usb" alone and "usb123" both fall through
        // to nullopt. This bound also keeps the std::stoul below from overflowing.
        if (name.compare(0, length, kind.Prefix) != 0 || name.size() == length ||
            name.size() > length + 2)
            continue;
        const std::string number = name.substr(length);
        // Checked before the conversion because std::stoul throws on a text without digits and
        // would accept a sign or trailing letters.
        if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        const unsigned n = unsigned(std::stoul(number));
        if (n > 15) return std::nullopt;
        return TPCANHandle(n < 8 ? kind.First + n : kind.Ninth + (n - 8));
    }
    return std::nullopt;
}

// PCANBasic.dll, loaded when a channel is opened: the program starts
// without PEAK's driver installed.
class Pcan_Library {
public:
    // Either every entry point is found or the constructor throws, so the function pointers of a
    // finished object are never null and callers need not check them.
    Pcan_Library() {
        module_ = LoadLibraryA("PCANBasic.dll");
        if (!module_)
            throw Error("PEAK's driver PCANBasic.dll is not installed (install PCAN-Basic from "
                        "PEAK-System, or give an slcan: or socketcand: address)");
        Initialize = Call<Initialize_Call>("CAN_Initialize");
        Uninitialize = Call<Uninitialize_Call>("CAN_Uninitialize");
        Read = Call<Read_Call>("CAN_Read");
        Write = Call<Write_Call>("CAN_Write");
        Get_Status = Call<Status_Call>("CAN_GetStatus");
        Get_Error_Text = Call<Error_Text_Call>("CAN_GetErrorText");
        Set_Value = Call<Set_Value_Call>("CAN_SetValue");
    }
    ~Pcan_Library() { FreeLibrary(module_); }
    // A copy would free the same module a second time.
    Pcan_Library(const Pcan_Library&) = delete;
    Pcan_Library& operator=(const Pcan_Library&) = delete;

    // The driver's own wording for a status; if it has none to give, the number in decimal, so an
    // error message is never left without a cause.
    std::string Text(TPCANStatus status) const {
        char buffer[256] = {};
        if (Get_Error_Text(status, 0x09, buffer) != PCAN_ERROR_OK)
            return "PCAN-Basic error " + std::to_string(status);
        return buffer;
    }

    // These point into the loaded DLL and are valid only as long as this object lives.
    Initialize_Call Initialize;
    Uninitialize_Call Uninitialize;
    Read_Call Read;
    Write_Call Write;
    Status_Call Get_Status;
    Error_Text_Call Get_Error_Text;
    Set_Value_Call Set_Value;

private:
    // Nothing checks T against the exported function: a signature that differs from the DLL's
    // compiles and then fails at the call.
    template <typename T> T Call(const char* name) {
        const FARPROC found = GetProcAddress(module_, name);
        if (!found) {
            // Call runs inside the constructor, and a constructor that throws never gets its
            // destructor run, so the module has to be released here.
            FreeLibrary(module_);
            throw Error("PCANBasic.dll has no " + std::string(name) + ": it is too old");
        }
        return reinterpret_cast<T>(reinterpret_cast<void*>(found));
    }
    HMODULE module_ = nullptr;
};

// A PEAK channel through PCAN-Basic, which queues what it receives: reading
// polls that queue, a millisecond apart while it is empty.
class Pcan_Transport : public Transport {
public:
    Pcan_Transport(const std::string& name, TPCANHandle channel, const Transport_Options& options)
        : name_(name), channel_(channel), options_(options) {
        // A bit rate of 0 means none was given and selects 250 kbit/s. Other rates must match a
        // table entry exactly; there is no rounding to the nearest.
        const uint32_t rate = options.Bit_Rate ? options.Bit_Rate : 250000;
        const auto code = std::find_if(std::begin(Bit_Rates), std::end(Bit_Rates),
                                       [&](const auto& entry) { return entry.Bit_Rate == rate; });
        if (code == std::end(Bit_Rates))
            throw Error("PCAN-Basic has no bit rate of " + std::to_string(rate) + " bit/s");
        // Set before the channel starts, so that it never acknowledges a frame.
        if (options.Listen_Only) {
            DWORD on = PCAN_PARAMETER_ON;
            listening_ =
                pcan_.Set_Value(channel_, PCAN_LISTEN_ONLY, &on, sizeof on) == PCAN_ERROR_OK;
        }
        const TPCANStatus status = pcan_.Initialize(channel_, code->Code, 0, 0, 0);
        // Throwing here skips ~Pcan_Transport, so a channel that never opened is not
        // uninitialized, while the finished member pcan_ still unloads the DLL.
        if (status != PCAN_ERROR_OK)
            throw Error("The PEAK channel " + name_ + " cannot be opened: " + pcan_.Text(status));
    }
    ~Pcan_Transport() override { pcan_.Uninitialize(channel_); }

    // Tries at least once, then retries each millisecond while the transmit queue is full, until
    // the time limit or a stop. Any other status throws at once. Returning means that the driver
    // queued the frame, not that it has been on the bus.
    void Send(const Can_Frame& frame) override {
        if (listening_) throw Error("The PEAK channel " + name_ + " listens only");
        TPCANMsg message{};
        message.ID = frame.Id;
        message.MSGTYPE = BYTE((frame.Extended ? PCAN_MESSAGE_EXTENDED : 0) |
                               (frame.Remote ? PCAN_MESSAGE_RTR : 0));
        message.LEN = frame.Length;
        std::copy(frame.Data.begin(), frame.Data.end(), message.DATA);
        const auto deadline = std::chrono::steady_clock::now() + options_.Timeout;
        for (;;) {
            const TPCANStatus status = pcan_.Write(channel_, &message);
            if (status == PCAN_ERROR_OK) return;
            if (status != PCAN_ERROR_QXMTFULL || std::chrono::steady_clock::now() > deadline ||
                (options_.Stop && options_.Stop()))
                throw Error("The PEAK channel " + name_ + " did not send: " + pcan_.Text(status));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Drains the driver's queue and returns as soon as it is empty and something was read; it
    // sleeps only while it has nothing. A timeout of 0 still reads what is already queued. A stop
    // gives an empty result, not an error.
    std::vector<Timed_Frame> Receive(std::chrono::milliseconds timeout) override {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::vector<Timed_Frame> frames;
        for (;;) {
            TPCANMsg message{};
            TPCANTimestamp stamp{};
            const TPCANStatus status = pcan_.Read(channel_, &message, &stamp);
            if (status == PCAN_ERROR_OK) {
                // The driver's own status messages arrive in the same queue and are not bus
                // frames.
                if (message.MSGTYPE & PCAN_MESSAGE_STATUS) continue;
                Timed_Frame frame;
                frame.Frame.Id = message.ID;
                frame.Frame.Extended = message.MSGTYPE & PCAN_MESSAGE_EXTENDED;
                frame.Frame.Remote = message.MSGTYPE & PCAN_MESSAGE_RTR;
                // Keeps the limit of eight data bytes that Can_Frame promises, whatever length the
                // driver reports.
                frame.Frame.Length = std::min<BYTE>(message.LEN, 8);
                std::copy(message.DATA, message.DATA + 8, frame.Frame.Data.begin());
                // The cast comes before the shift because a WORD would be promoted to a 32-bit
                // int, too narrow to shift by 32. With millis_overflow 1, millis 5 and micros 250
                // this gives 4294967301 * 1000 + 250 = 4294967301250 microseconds.
                const std::chrono::microseconds adapter(
                    (uint64_t(stamp.millis_overflow) << 32 | stamp.millis) * 1000 + stamp.micros);
                frame.Time = stamps_.Steady(adapter, Steady_Now());
                frames.push_back(frame);
                // Bounds one call, so that a bus that fills the queue as fast as it is read cannot
                // keep the caller here; the rest waits for the next call.
                if (frames.size() < 4096) continue;
                return frames;
            }
            // An empty queue and a bus error, even bus-off, both count as "nothing now": the
            // channel stays open and polling goes on. Only other statuses end it.
            if (!(status & PCAN_ERROR_QRCVEMPTY) && !(status & PCAN_ERROR_ANYBUSERR))
                throw Error("The PEAK channel " + name_ + " was lost: " + pcan_.Text(status));
            if (!frames.empty() || std::chrono::steady_clock::now() >= deadline ||
                (options_.Stop && options_.Stop()))
                return frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Several bits can be set at once, so the worst state is tested first. PCAN_ERROR_BUSLIGHT
    // alone leaves the state Active but still fills in Error.
    Transport_Status Status() override {
        const TPCANStatus status = pcan_.Get_Status(channel_);
        Transport_Status result;
        result.State = status & PCAN_ERROR_BUSOFF       ? Bus_State::Off
                       : status & PCAN_ERROR_BUSPASSIVE ? Bus_State::Passive
                       : status & PCAN_ERROR_BUSHEAVY   ? Bus_State::Warning
                                                        : Bus_State::Active;
        if (status != PCAN_ERROR_OK) result.Error = pcan_.Text(status);
        return result;
    }

    bool Listening_Only() const override { return listening_; }
    // The flag is cleared only once the driver has agreed, so after a failure Send keeps refusing.
    // Does nothing on a channel that is not listening only.
    void Leave_Listen_Only() override {
        if (!listening_) return;
        DWORD off = PCAN_PARAMETER_OFF;
        const TPCANStatus status = pcan_.Set_Value(channel_, PCAN_LISTEN_ONLY, &off, sizeof off);
        if (status != PCAN_ERROR_OK)
            throw Error("The PEAK channel " + name_ +
                        " stays listening only: " + pcan_.Text(status));
        listening_ = false;
    }

private:
    // Declared first, so it is destroyed last: the destructor's Uninitialize call needs the DLL
    // still loaded.
    Pcan_Library pcan_;
    std::string name_;
    TPCANHandle channel_;
    Transport_Options options_;
    bool listening_ = false;
    // Kept for the life of the channel and shared by all Receive calls, as each frame's time is
    // worked out through it.
    Stamp_Clock stamps_;
};

} // namespace

std::unique_ptr<Transport> Open_Pcan_Basic(const Transport_Address& address,
                                           const Transport_Options& options) {
    // The name is resolved before the DLL is loaded, so a wrong name is reported as such even
    // where the driver is not installed.
    const std::optional<TPCANHandle> channel = Channel(address.Interface);
    if (!channel)
        throw Error("No PEAK channel \"" + address.Interface +
                    "\" (usb0 to usb15, pci0 to "
                    "pci15, lan0 to lan15)");
    return std::make_unique<Pcan_Transport>(address.Interface, *channel, options);
}

} // namespace lumarsel::canbus

#endif
