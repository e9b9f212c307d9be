// Ours: no library offers a socketcand client for C++ (Qt SerialBus has none).
#include "BusAddress.h"
#include "BusClient.h"
#include "Socketcand.h"
#include "TransportKinds.h"
#include "common/Errors.h"

namespace lumarsel::canbus {
namespace {

// The socketcand protocol in raw mode. The daemon owns its interface's bit
// rate and mode, so neither is set from here; the server's time stamps are
// kept.
class Socketcand_Transport : public Transport {
public:
    Socketcand_Transport(const Bus_Address& at, const Transport_Options& options)
        : client_(at.Host, at.Port, at.Bus, options.Timeout, options.Stop) {}

    void Send(const Can_Frame& frame) override {
        if (frame.Remote) throw Error("The socketcand protocol's raw mode sends no remote frames");
        client_.Send(frame);
    }
    std::vector<Timed_Frame> Receive(std::chrono::milliseconds timeout) override {
        std::vector<Timed_Frame> frames = client_.Receive_Stamped(timeout);
        std::vector<std::chrono::microseconds> stamps;
        for (const Timed_Frame& frame : frames)
            stamps.push_back(frame.Time);
        const std::vector<std::chrono::microseconds> times = stamps_.Steady(stamps, Steady_Now());
        for (size_t n = 0; n < frames.size(); ++n)
            frames[n].Time = times[n];
        return frames;
    }
    Transport_Status Status() override { return {}; }
    intptr_t Wait_Handle() const override { return client_.Socket(); }
    bool Frames_Waiting() const override { return client_.Frames_Waiting(); }

private:
    Bus_Client client_;
    Stamp_Clock stamps_;
};

} // namespace

std::unique_ptr<Transport> Open_Socketcand(const Transport_Address& address,
                                           const Transport_Options& options) {
    const std::optional<Bus_Address> at =
        Parse_Bus_Address(address.Interface, socketcand::Default_Port);
    if (!at) throw Error("Not a socketcand address: \"" + address.Interface + "\"");
    return std::make_unique<Socketcand_Transport>(*at, options);
}

} // namespace lumarsel::canbus
