/*
 * Turns a bus address text into an open transport and puts the transports' time stamps on the
 * steady clock. A text is parsed into a Transport_Address, whose kind then selects an opener from
 * one table shared by the whole process. The table fills itself with the built-in kinds at its
 * first use and is read and changed under its mutex. Stamp_Clock takes no lock and carries its
 * anchor from call to call, so each stream of stamps needs its own.
 */
#include "Transport.h"

#include "BusAddress.h"
#include "Socketcand.h"
#include "TransportKinds.h"
#include "common/Errors.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace lumarsel::canbus {
namespace {

// Every kind an address text may name, whether this build opens it or not:
// ours, then the plugins of Qt SerialBus.
const char* const Named_Kinds[] = {"socketcand", "slcan",       "socketcan",
                                   "peakcan",    "passthrucan", "tinycan",
                                   "virtualcan", "vectorcan",   "systeccan"};

struct Registry {
    std::mutex Lock;
    std::map<std::string, Transport_Opener> Openers;
};

// The table is made once, at the first call, and never deleted, so that code running at program
// exit can still use it. Filling it takes no lock, because no other thread gets the reference
// before the static is initialised.
Registry& Transports() {
    static Registry* registry = [] {
        auto* made = new Registry;
        for (const Built_In_Transport& built_in : Built_In_Transports())
            made->Openers[built_in.Kind] = built_in.Open;
        return made;
    }();
    return *registry;
}

// A kind in the fixed list passes even when no opener is registered for it, so that Open_Transport
// can name it in its error and it is not mistaken for a host name.
bool Named_Kind(const std::string& kind) {
    if (std::find(std::begin(Named_Kinds), std::end(Named_Kinds), kind) != std::end(Named_Kinds))
        return true;
    Registry& registry = Transports();
    std::lock_guard<std::mutex> lock(registry.Lock);
    return registry.Openers.count(kind) != 0;
}

// "250000", "250k", "1M": bit/s from 1 to 10 M; nullopt for anything else.
std::optional<uint32_t> Bit_Rate_Text(const std::string& text) {
    uint32_t scale = 1;
    std::string digits = text;
    if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'K')) scale = 1000;
    if (!digits.empty() && digits.back() == 'M') scale = 1000000;
    if (scale != 1) digits.pop_back();
    // At most eight digits remain after the suffix, so stoull cannot overflow and the product fits
    // 64 bits. "250k" gives 250 * 1000 = 250000; "11M" gets past this test and fails the upper
    // bound below.
    if (digits.empty() || digits.size() > 8 ||
        !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    const uint64_t rate = std::stoull(digits) * scale;
    if (rate == 0 || rate > 10000000) return std::nullopt;
    return static_cast<uint32_t>(rate);
}

} // namespace

std::chrono::microseconds Steady_Now() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

const char* Bus_State_Name(Bus_State state) {
    switch (state) {
    case Bus_State::Active:
        return "error active";
    case Bus_State::Warning:
        return "error warning";
    case Bus_State::Passive:
        return "error passive";
    case Bus_State::Off:
        return "bus off";
    case Bus_State::Unknown:
        break;
    }
    return "unknown";
}

std::string Transport_Address::Text() const {
    return Kind + ":" + Interface + (Bit_Rate ? "@" + std::to_string(Bit_Rate) : "");
}

std::string Transport_Address::Where() const {
    if (Kind == "socketcand")
        if (const std::optional<Bus_Address> at =
                Parse_Bus_Address(Interface, socketcand::Default_Port))
            return at->Bus + " at " + at->Host + " port " + std::to_string(at->Port);
    return Text();
}

std::optional<Transport_Address> Parse_Transport_Address(const std::string& text,
                                                         std::optional<uint16_t> default_port) {
    Transport_Address address;
    std::string rest = text;
    if (const auto at = rest.rfind('@'); at != std::string::npos) {
        const std::optional<uint32_t> rate = Bit_Rate_Text(rest.substr(at + 1));
        if (!rate) return std::nullopt;
        address.Bit_Rate = *rate;
        rest.resize(at);
    }
    const auto colon = rest.find(':');
    // The part before the first colon is a kind only when it is a known one. "slcan:COM3" splits
    // there, while "localhost:29536" names no kind and stays whole as a socketcand interface.
    if (colon != std::string::npos && Named_Kind(rest.substr(0, colon))) {
        address.Kind = rest.substr(0, colon);
        address.Interface = rest.substr(colon + 1);
    } else {
        address.Kind = "socketcand";
        address.Interface = rest;
    }
    if (address.Interface.empty() ||
        std::any_of(address.Interface.begin(), address.Interface.end(),
                    [](unsigned char c) { return c < 0x20 || c == 0x7F; }))
        return std::nullopt;
    if (address.Kind == "socketcand" && !Parse_Bus_Address(address.Interface, default_port))
        return std::nullopt;
    return address;
}

std::optional<uint32_t> Parse_Bit_Rate(const std::string& text) {
    return Bit_Rate_Text(text);
}

bool Sets_Bit_Rate(const std::string& kind) {
    return kind != "socketcand" && kind != "socketcan" && kind != "virtualcan";
}

void Register_Transport(const std::string& kind, Transport_Opener opener) {
    Registry& registry = Transports();
    std::lock_guard<std::mutex> lock(registry.Lock);
    registry.Openers[kind] = std::move(opener);
}

std::vector<std::string> Transport_Kinds() {
    Registry& registry = Transports();
    std::lock_guard<std::mutex> lock(registry.Lock);
    std::vector<std::string> kinds;
    for (const auto& entry : registry.Openers)
        kinds.push_back(entry.first);
    return kinds;
}

std::unique_ptr<Transport> Open_Transport(const Transport_Address& address,
                                          Transport_Options options) {
    // The opener is copied out and the lock released before it runs, since opening can take up to
    // the time limit. Transport_Kinds below locks the same mutex, which is not recursive, so
    // calling it inside this block would deadlock.
    Transport_Opener opener;
    {
        Registry& registry = Transports();
        std::lock_guard<std::mutex> lock(registry.Lock);
        const auto found = registry.Openers.find(address.Kind);
        if (found != registry.Openers.end()) opener = found->second;
    }
    if (!opener) {
        std::string kinds;
        for (const std::string& kind : Transport_Kinds())
            kinds += (kinds.empty() ? "" : ", ") + kind;
        throw Error("This program has no CAN transport \"" + address.Kind + "\" (it has " + kinds +
                    ")");
    }
    // With options of 500000, "slcan:X@250k" opens at 250000, "slcan:X" at 500000 and
    // "socketcan:can0" at 0.
    if (address.Bit_Rate)
        options.Bit_Rate = address.Bit_Rate;
    else if (!Sets_Bit_Rate(address.Kind))
        options.Bit_Rate = 0;
    return opener(address, options);
}

std::chrono::microseconds Stamp_Clock::Steady(std::chrono::microseconds stamp,
                                              std::chrono::microseconds read_at) {
    const std::chrono::microseconds steady = stamp + offset_;
    // In microseconds: a first stamp of 1000 read at 5000 sets the offset to 4000, so stamp 1500
    // read at 5600 becomes 5500. Read at 5400 instead, it would lie in the future, so the offset
    // becomes 3900 and the result 5400.
    if (!anchored_ || steady > read_at || steady < read_at - std::chrono::seconds(1)) {
        anchored_ = true;
        offset_ = read_at - stamp;
        return read_at;
    }
    return steady;
}

std::vector<std::chrono::microseconds>
Stamp_Clock::Steady(const std::vector<std::chrono::microseconds>& stamps,
                    std::chrono::microseconds read_at) {
    std::vector<std::chrono::microseconds> times;
    if (stamps.empty()) return times;
    // The latest stamp goes first only to set the anchor; its result is dropped. On a new clock,
    // stamps 100 and 300 read at 1000 give offset 700 and times 800 and 1000. Without this call,
    // 100 would anchor at 1000, 300 would anchor again, and both would become 1000.
    Steady(*std::max_element(stamps.begin(), stamps.end()), read_at);
    for (const std::chrono::microseconds stamp : stamps)
        times.push_back(Steady(stamp, read_at));
    return times;
}

} // namespace lumarsel::canbus
