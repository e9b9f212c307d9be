#pragma once

// A CAN monitor over one bus, for the Live window and the command line:
// every frame goes in once, in order, and feeds the trace, the network's
// nodes, the plot series and the object table; the clock goes in as it
// passes, and what the monitor must send (a scan's requests) comes out.

#include "FrameDecoder.h"
#include "Network.h"
#include "Objects.h"
#include "Series.h"
#include "Trace.h"
#include "TraceFiles.h"
#include "live/LiveLink.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace lumarsel::monitor {

struct Monitor_Options {
    size_t Trace_Capacity = Trace::Default_Capacity;
    size_t Points_Per_Series = Series_Store::Default_Points;
    Network_Options Network;
};

class Monitor {
public:
    // Without a configuration: the predefined connection set and the
    // communication objects of the EDS writer.
    explicit Monitor(Monitor_Options options = {});
    // With the configuration of the converter at `node`: its PDO table and
    // SDO server table, and its dictionary.
    Monitor(const Configuration_Maps& maps, uint8_t node, Dictionary objects,
            Monitor_Options options = {});
    // The open configuration's: its saved tables, its node id (as the image
    // gives it) and the EDS the writer makes of it. Throws lumarsel::Error
    // for files that do not read; a configuration no EDS describes gets the
    // communication objects alone, and `eds_problem` says why.
    static std::unique_ptr<Monitor> For_Configuration(const ConfigurationFiles& files,
                                                      Monitor_Options options = {},
                                                      std::string* eds_problem = nullptr);
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // A frame of the bus, received or sent by this program, in the order
    // they went; returns the frames to send now (a scan's).
    std::vector<Can_Frame> Frame(const Trace_Frame& frame);
    // A Live link's event: its frames (received, or sent by it) are
    // Frame()d at their time on this clock; its jobs' ends go to the object
    // table.
    std::vector<Can_Frame> Apply(const Live_Event& event);
    // Takes the offset from the Live link's clock (the steady clock) to this
    // one again: once per connection, so that a clock set meanwhile moves
    // the frames of the next connection, never those of one under way.
    void Take_Clock_Offset();
    // The clock: nodes late with their heartbeat are lost, the scan's
    // time-outs run; returns the frames to send now.
    std::vector<Can_Frame> Tick(Micros now);
    // When Tick is due next, for a window's timer; nullopt: not before the next frame.
    std::optional<Micros> Next_Deadline() const;

    // Starts a scan of the nodes (ending one under way): the frames to send.
    std::vector<Can_Frame> Start_Scan(const Scan_Options& options, Micros now);
    void Stop_Scan() { scan_.reset(); }
    const Node_Scan* Scan() const { return scan_ ? &*scan_ : nullptr; }

    // Replaces the trace, the nodes, the plot points and the objects' values
    // with a file's frames, decoded by the configuration. Throws lumarsel::Error as
    // Read_Trace_File.
    Trace_Read_Result Open_Trace(const std::filesystem::path& path,
                                 std::optional<Trace_Format> format = std::nullopt);
    // Every frame held, or those of `view`. Throws lumarsel::Error.
    void Save_Trace(const std::filesystem::path& path, Trace_Format format,
                    const Trace_View* view = nullptr) const;

    Trace& Frames() { return trace_; }
    const Trace& Frames() const { return trace_; }
    const Frame_Decoder& Decoder() const { return decoder_; }
    Frame_Decoding Decode(uint64_t number) const { return decoder_.Decode(trace_, number); }
    Network& Nodes() { return network_; }
    const Network& Nodes() const { return network_; }
    Series_Store& Series() { return series_; }
    const Series_Store& Series() const { return series_; }
    Object_Table& Objects() { return objects_; }
    const Object_Table& Objects() const { return objects_; }

private:
    void Transfer_Ended(const Sdo_Transfer& transfer);

    Trace trace_;
    Frame_Decoder decoder_; // before objects_, which names by it
    Network network_;
    Series_Store series_;
    Object_Table objects_;
    std::optional<Node_Scan> scan_;
    // The Live link's clock (steady seconds) to this one's.
    Micros steady_to_wall_;
};

} // namespace lumarsel::monitor
