/*
 * Makes each plugin of Qt SerialBus usable as a Transport. Qt_Can_Bus_Kinds pairs each plugin name
 * with an opener, Register_Qt_Can_Bus hands those pairs to Register_Transport, and an opener
 * builds a Qt_Can_Bus_Transport, whose constructor returns only once the device is connected. From
 * then on Send and Receive turn frames from one form into the other, and both wait by running an
 * event loop in slices of 20 ms, between which they look at the deadline and the stop check.
 * Receive also keeps the text of error frames in status_, which Status joins with what the device
 * itself reports.
 */
#include "QtCanBus.h"

#include "Transport.h"
#include "TransportKinds.h"
#include "common/Errors.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <deque>

namespace lumarsel::canbus {
namespace {

using Clock = std::chrono::steady_clock;
// Every wait looks at the stop check this often.
constexpr std::chrono::milliseconds Slice{20};
// At most this many frames wait in the device to be written.
constexpr qint64 Max_Unwritten = 256;

std::string Text(const QString& text) {
    return text.toStdString();
}

// A device of a Qt SerialBus plugin. Its events (a virtual bus's socket, a
// plugin's timers) run only while this thread waits in Receive or Send, in
// an event loop of the calling thread.
class Qt_Can_Bus_Transport : public Transport {
public:
    Qt_Can_Bus_Transport(const Transport_Address& address, const Transport_Options& options)
        : where_(address.Kind + ":" + address.Interface), options_(options) {
        // The waits below run a QEventLoop, which needs the application object, so its absence is
        // reported before a device is made.
        if (!QCoreApplication::instance())
            throw Error("The CAN interface " + where_ +
                        " needs Qt, which this program has not started");
        QString error;
        // The caller owns what createDevice returns; device_ takes it at once, so a later throw
        // here still deletes it.
        device_.reset(QCanBus::instance()->createDevice(QString::fromStdString(address.Kind),
                                                        QString::fromStdString(address.Interface),
                                                        &error));
        if (!device_)
            throw Error("No CAN interface " + where_ + ": " +
                        (error.isEmpty() ? "the plugin cannot make one" : Text(error)));
        // A virtual bus has no bit rate and refuses the key.
        if (options.Bit_Rate && address.Kind != "virtualcan")
            device_->setConfigurationParameter(QCanBusDevice::BitRateKey,
                                               QVariant::fromValue(options.Bit_Rate));
        // A plugin may return true while it is still connecting. The loop below then runs its
        // events until the state changes, and the check after it tells success from failure.
        if (!device_->connectDevice())
            throw Error("The CAN interface " + where_ +
                        " cannot be opened: " + Text(device_->errorString()));
        const Clock::time_point deadline = Clock::now() + options.Timeout;
        while (device_->state() == QCanBusDevice::ConnectingState) {
            if (Clock::now() >= deadline)
                throw Error("The CAN interface " + where_ + " did not open in time");
            if (options.Stop && options.Stop()) throw Error("The CAN bus connection was ended");
            Run_Events(Slice);
        }
        if (device_->state() != QCanBusDevice::ConnectedState)
            throw Error("The CAN interface " + where_ +
                        " cannot be opened: " + Text(device_->errorString()));
    }

    ~Qt_Can_Bus_Transport() override {
        if (device_ && device_->state() == QCanBusDevice::ConnectedState)
            device_->disconnectDevice();
    }

    void Send(const Can_Frame& frame) override {
        Throw_If_Lost();
        QCanBusFrame out(frame.Id,
                         frame.Remote ? QByteArray()
                                      : QByteArray(reinterpret_cast<const char*>(frame.Data.data()),
                                                   frame.Length));
        // Qt marks a frame extended by itself only when the identifier is above 0x7FF; an extended
        // frame with identifier 0x123 would go out as a standard one without this.
        out.setExtendedFrameFormat(frame.Extended);
        if (frame.Remote) out.setFrameType(QCanBusFrame::RemoteRequestFrame);
        const Clock::time_point deadline = Clock::now() + options_.Timeout;
        // Keeps the device's queue bounded: with 256 frames waiting, Send runs events, which let
        // the device write, until there is room or the time is up.
        while (device_->framesToWrite() >= Max_Unwritten) {
            if (Clock::now() >= deadline)
                throw Error("The CAN interface " + where_ + " takes no more frames");
            if (options_.Stop && options_.Stop()) throw Error("The CAN bus connection was ended");
            Run_Events(Slice);
            // The events just run may have closed the device, and its queue would then never
            // drain.
            Throw_If_Lost();
        }
        // Success means that the device took the frame; it may still wait in the queue when Send
        // returns.
        if (!device_->writeFrame(out))
            throw Error("The CAN interface " + where_ +
                        " did not send: " + Text(device_->errorString()));
    }

    std::vector<Timed_Frame> Receive(std::chrono::milliseconds timeout) override {
        const Clock::time_point deadline = Clock::now() + timeout;
        // Takes in what has already arrived, so that even a timeout of zero can return frames.
        Run_Events(std::chrono::milliseconds(0));
        while (device_->framesAvailable() == 0 &&
               device_->state() == QCanBusDevice::ConnectedState && Clock::now() < deadline &&
               !(options_.Stop && options_.Stop()))
            Run_Events(std::min(Slice, std::chrono::duration_cast<std::chrono::milliseconds>(
                                           deadline - Clock::now())));
        std::vector<Timed_Frame> frames;
        // Read once, so that the frames of one batch without a stamp of their own share one time.
        const std::chrono::microseconds now = Steady_Now();
        for (const QCanBusFrame& frame : device_->readAllFrames()) {
            // An error frame is no traffic: its text stays in status_ until the next one replaces
            // it, and the caller gets no frame for it.
            if (frame.frameType() == QCanBusFrame::ErrorFrame) {
                status_.Error = Text(device_->interpretErrorFrame(frame));
                continue;
            }
            if (frame.frameType() != QCanBusFrame::DataFrame &&
                frame.frameType() != QCanBusFrame::RemoteRequestFrame)
                continue;
            if (frame.hasFlexibleDataRateFormat()) continue;
            Timed_Frame got;
            got.Frame.Id = frame.frameId();
            got.Frame.Extended = frame.hasExtendedFrameFormat();
            got.Frame.Remote = frame.frameType() == QCanBusFrame::RemoteRequestFrame;
            const QByteArray payload = frame.payload();
            // At most 8 bytes are taken, and the copy below uses this length, so a payload of 3
            // bytes copies exactly 3.
            got.Frame.Length = uint8_t(std::min<qsizetype>(payload.size(), 8));
            std::copy(payload.begin(), payload.begin() + got.Frame.Length, got.Frame.Data.begin());
            const QCanBusFrame::TimeStamp stamp = frame.timeStamp();
            // A stamp of zero seconds and zero microseconds counts as none. Otherwise 2 s and 500
            // us become 2000500 us, which stamps_ converts with the present time beside it.
            got.Time = stamp.seconds() || stamp.microSeconds()
                           ? stamps_.Steady(std::chrono::seconds(stamp.seconds()) +
                                                std::chrono::microseconds(stamp.microSeconds()),
                                            now)
                           : now;
            frames.push_back(got);
        }
        // Frames read before a loss are still delivered; the loss is thrown by a call that has
        // none to return. An empty result thus means a timeout, a stop, or only skipped frames.
        if (frames.empty()) Throw_If_Lost();
        return frames;
    }

    Transport_Status Status() override {
        // Works on a copy, so that a bus state or device error seen now does not stick in status_.
        Transport_Status status = status_;
        if (device_->hasBusStatus()) {
            switch (device_->busStatus()) {
            case QCanBusDevice::CanBusStatus::Good:
                status.State = Bus_State::Active;
                break;
            case QCanBusDevice::CanBusStatus::Warning:
                status.State = Bus_State::Warning;
                break;
            case QCanBusDevice::CanBusStatus::Error:
                status.State = Bus_State::Passive;
                break;
            case QCanBusDevice::CanBusStatus::BusOff:
                status.State = Bus_State::Off;
                break;
            case QCanBusDevice::CanBusStatus::Unknown:
                break;
            }
        }
        // The device's own error takes the place of the last error frame's text.
        if (device_->error() != QCanBusDevice::NoError) status.Error = Text(device_->errorString());
        return status;
    }

private:
    static void Run_Events(std::chrono::milliseconds time) {
        QEventLoop loop;
        if (time.count() > 0) {
            // The loop is the timer's context object, so the timer cannot fire into a loop that is
            // gone. Nothing else here quits the loop: it runs for the whole time, even when a
            // frame arrives earlier.
            QTimer::singleShot(int(time.count()), &loop, &QEventLoop::quit);
            loop.exec();
        } else {
            loop.processEvents(QEventLoop::AllEvents);
        }
    }

    void Throw_If_Lost() const {
        if (device_->state() != QCanBusDevice::ConnectedState)
            throw Error("The CAN interface " + where_ + " was lost: " +
                        Text(device_->errorString().isEmpty() ? QString("closed")
                                                              : device_->errorString()));
    }

    std::string where_;
    Transport_Options options_;
    std::unique_ptr<QCanBusDevice> device_;
    Stamp_Clock stamps_;
    Transport_Status status_;
};

} // namespace

bool Qt_Can_Bus_Kind(const std::string& kind) {
    const std::vector<Built_In_Transport> built_in = Built_In_Transports();
    // Asks no plugin: a kind that is not built in counts as Qt's, a misspelt one too.
    return std::none_of(built_in.begin(), built_in.end(), [&](const Built_In_Transport& transport) {
        return transport.Kind == kind;
    });
}

Qt_Can_Bus_Openers Qt_Can_Bus_Kinds() {
    Qt_Can_Bus_Openers kinds;
    for (const QString& plugin : QCanBus::instance()->plugins())
        kinds.emplace_back(
            Text(plugin), [](const Transport_Address& address, const Transport_Options& options) {
                return std::unique_ptr<Transport>(new Qt_Can_Bus_Transport(address, options));
            });
    return kinds;
}

void Register_Qt_Can_Bus() {
    for (auto& [kind, opener] : Qt_Can_Bus_Kinds())
        Register_Transport(kind, std::move(opener));
}

std::vector<Qt_Can_Bus_Interface> Qt_Can_Bus_Interfaces() {
    std::vector<Qt_Can_Bus_Interface> interfaces;
    for (const QString& plugin : QCanBus::instance()->plugins()) {
        // A plugin that reports no devices adds nothing here, though Qt_Can_Bus_Kinds still offers
        // its kind.
        for (const QCanBusDeviceInfo& info : QCanBus::instance()->availableDevices(plugin))
            interfaces.push_back({Text(plugin + ":" + info.name()), Text(info.description())});
    }
    return interfaces;
}

} // namespace lumarsel::canbus
