/*
 * Finds the nodes on a bus and prints a line for each. The monitor holds the scan's state and
 * decides what to send; Scan only moves frames between it and the link, in slices, until the scan
 * is done. The results are then joined with the node states the monitor gathered meanwhile, and
 * Scan_Line words them.
 */
#include "Commands.h"

#include "cli/CanMaster.h"
#include "common/Processes.h"
#include "monitor/Monitor.h"

#include <cstdio>

namespace lumarsel::cli {
namespace {

using namespace can;
using monitor::Trace_Frame;

// "node 5: device type 0x000101A4, producer heartbeat time 1000 ms, vendor id
// 0x00000000, ..., state operational"
std::string Scan_Line(const monitor::Scan_Result& found, const monitor::Node_Status& status) {
    std::string line = "node " + std::to_string(found.Node);
    // Values and Aborts run parallel to Scan_Reads: entry k of each belongs to read k. With
    // neither a value nor an abort, the read got no answer.
    for (size_t k = 0; k < monitor::Scan_Reads.size(); ++k) {
        const monitor::Scan_Read& read = monitor::Scan_Reads[k];
        line += (k == 0 ? ": " : ", ") + std::string(read.Name) + " ";
        if (found.Values[k])
            line += read.Index == 0x1017 ? std::to_string(*found.Values[k]) + " ms"
                                         : Hex(*found.Values[k], 8);
        else if (found.Aborts[k])
            line += "refused (" + Abort_Words(*found.Aborts[k]) + ")";
        else
            line += "not answered";
    }
    if (status.State) line += std::string(", state ") + canopen::NMT_State_Name(*status.State);
    return line;
}

int Scan(const Invocation& call) {
    const canbus::Transport_Address address = Bus_Operand(call.Operands[0]);
    Knowledge known = Know(call, 0);
    monitor::Scan_Options options;
    // The default of Scan_Options goes in as the fallback for a call without the option.
    options.Timeout = Timeout(call, options.Timeout);
    monitor::Monitor& monitor = *known.Monitor;
    Bus_Link bus(address, known.Bit_Rate, false, monitor);
    // Must come before the loop, which dereferences the monitor's scan at once.
    bus.Send(monitor.Start_Scan(options, monitor::Wall_Now()));
    while (!monitor.Scan()->Done()) {
        // Leaves before the printing below, so an interrupted scan shows none of the nodes it had
        // found.
        if (Stop_Requested()) throw Interrupted();
        for (const Trace_Frame& frame : bus.Receive(Slice))
            bus.Send(monitor.Frame(frame));
        // Runs after every slice, even one that brought no frames, so that time also passes for
        // nodes that stay silent.
        bus.Send(monitor.Tick(monitor::Wall_Now()));
    }
    const std::vector<monitor::Scan_Result> found = monitor.Scan()->Found();
    for (const monitor::Scan_Result& result : found)
        std::printf("%s\n", Scan_Line(result, monitor.Nodes().Node(result.Node)).c_str());
    // A bus without answers counts as a failure, not as an empty list.
    if (found.empty())
        throw Error("no node answered on " + address.Where() + " (nodes 1 to 127, " +
                    std::to_string(options.Timeout.count()) + " ms each)");
    return Exit_Ok;
}

} // namespace

Command Can_Scan_Command() {
    return {
        "scan",
        "BUS",
        {Config_Option, Bit_Rate_Option, Timeout_Option},
        false,
        "ask nodes 1 to 127 of the bus for their device type (0x1000), 100 ms each (or MS), and "
        "print a line for each node that answers with its identity (0x1018) and heartbeat "
        "period (0x1017)",
        Guarded<Scan>};
}

} // namespace lumarsel::cli
