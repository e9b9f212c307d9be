/*
 * Feeds each frame to the trace first, then to the nodes, the plot series and a scan under way,
 * whose requests are the return value. The trace also tells which SDO transfer a frame ended, and
 * that transfer goes on to the nodes, the object table and the plots. Frames of a Live link and of
 * a trace file take the same path through Frame. Times are wall-clock microseconds, so Live events
 * are moved by one stored offset first.
 */
#include "Monitor.h"

#include "analysis/DataArrayMap.h"
#include "common/Errors.h"
#include "description_files/Dcf.h"

#include <cmath>

namespace lumarsel::monitor {
namespace {

// With the wall clock at 1700000000 s and the Live clock at 250.5 s the offset is 1699999749.5 s;
// an event at 251 s then falls at 1700000000.5 s.
Micros Steady_To_Wall() {
    return Wall_Now() - Micros(std::llround(Live_Clock() * 1e6));
}

} // namespace

Monitor::Monitor(Monitor_Options options)
    : Monitor(Configuration_Maps{}, 0, Communication_Dictionary(0), options) {}

Monitor::Monitor(const Configuration_Maps& maps, uint8_t node, Dictionary objects,
                 Monitor_Options options)
    : trace_(options.Trace_Capacity), decoder_(maps, node, std::move(objects)),
      network_(options.Network), series_(options.Points_Per_Series), objects_(decoder_),
      steady_to_wall_(Steady_To_Wall()) {}

std::unique_ptr<Monitor> Monitor::For_Configuration(const ConfigurationFiles& files,
                                                    Monitor_Options options,
                                                    std::string* eds_problem) {
    const Configuration_Maps maps = Read_Configuration_Maps(files);
    const uint32_t node_id = Read_Commissioning(files).Node_ID;
    const auto node = static_cast<uint8_t>(canopen::Valid_Node_Id(node_id) ? node_id : 0);
    Dictionary objects;
    // Only the dictionary has a fallback: an Error from the two reads above goes to the caller.
    try {
        objects = Configuration_Dictionary(files, node);
    } catch (const Error& error) {
        if (eds_problem != nullptr) *eds_problem = error.what();
        objects = Communication_Dictionary(node);
    }
    return std::make_unique<Monitor>(maps, node, std::move(objects), options);
}

void Monitor::Transfer_Ended(const Sdo_Transfer& transfer) {
    network_.Transfer(transfer);
    objects_.Transfer(transfer);
    // Aborted transfers still reach the nodes and the object table above, but a plot point needs
    // the complete data.
    if (transfer.End != Sdo_Transfer::State::Done || !transfer.Data_Seen || transfer.Cut) return;
    const Od_Entry* entry = decoder_.Entry(transfer.Node, transfer.Index, transfer.Sub_Index);
    series_.Object_Value(transfer.Node, transfer.Index, transfer.Sub_Index,
                         entry != nullptr ? entry->Data_Type : 0, transfer.Data, transfer.Ended);
    // The converter's own objects move their bytes from and to the data array.
    if (transfer.Node != decoder_.Node()) return;
    // No break at the first match: several configured objects may share an index and sub-index,
    // each with positions of its own.
    for (const Live_Object& object : decoder_.Configured_Objects()) {
        if (object.Index == transfer.Index && object.Sub_Index == transfer.Sub_Index)
            series_.Positions(transfer.Upload ? object.Read_Positions : object.Write_Positions,
                              transfer.Data, transfer.Ended);
    }
}

std::vector<Can_Frame> Monitor::Frame(const Trace_Frame& frame) {
    const Trace::Appended appended = trace_.Append(frame);
    network_.Frame(frame);
    if (appended.Ended != nullptr) Transfer_Ended(*appended.Ended);
    if (const auto pdo = decoder_.PDO(frame.Frame)) series_.PDO(*pdo, frame.Time);
    // A scan waits for the nodes' answers, so frames this program sent are not given to it.
    if (!scan_ || frame.Way != Direction::Received) return {};
    return scan_->Frame(frame.Frame, frame.Time);
}

std::vector<Can_Frame> Monitor::Apply(const Live_Event& event) {
    const Micros at = steady_to_wall_ + Micros(std::llround(event.Seconds * 1e6));
    if (event.What == Live_Event::Kind::Frame)
        return Frame({at, event.Sent ? Direction::Sent : Direction::Received, event.Frame});
    objects_.Apply(event, at);
    return {};
}

void Monitor::Take_Clock_Offset() {
    steady_to_wall_ = Steady_To_Wall();
}

std::vector<Can_Frame> Monitor::Tick(Micros now) {
    // The list of nodes just lost is not passed on; their status in the network keeps the loss.
    network_.Tick(now);
    if (!scan_) return {};
    return scan_->Tick(now);
}

std::optional<Micros> Monitor::Next_Deadline() const {
    std::optional<Micros> next = network_.Next_Deadline();
    if (const auto scan = scan_ ? scan_->Next_Deadline() : std::nullopt)
        next = next ? std::min(*next, *scan) : *scan;
    return next;
}

std::vector<Can_Frame> Monitor::Start_Scan(const Scan_Options& options, Micros now) {
    scan_.emplace(options);
    return scan_->Start(now);
}

Trace_Read_Result Monitor::Open_Trace(const std::filesystem::path& path,
                                      std::optional<Trace_Format> format) {
    // Everything is cleared before the file is read, so a file that fails to read still costs the
    // old contents. The scan ends too, which leaves Frame nothing to return for the file's frames.
    trace_.Clear();
    network_.Clear();
    series_.Clear_Points();
    objects_.Clear_Values();
    scan_.reset();
    // The pause is lifted for the reading and put back on both ways out, return and throw.
    const bool paused = trace_.Paused();
    trace_.Set_Paused(false);
    try {
        const Trace_Read_Result result =
            Read_Trace_File(path, format, [this](const Trace_Frame& frame) { Frame(frame); });
        trace_.Set_Paused(paused);
        return result;
    } catch (...) {
        trace_.Set_Paused(paused);
        throw;
    }
}

void Monitor::Save_Trace(const std::filesystem::path& path, Trace_Format format,
                         const Trace_View* view) const {
    monitor::Save_Trace(path, format, trace_, view);
}

} // namespace lumarsel::monitor
