#pragma once

#include "NodeImages.h"
#include "canopen/Canopen.h"
#include "canopen_maps/MapTables.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace lumarsel::node {

using canbus::Can_Frame;
using canopen::Time;

struct Node_Options {
    // How long the SDO server waits for the next segment of a transfer.
    std::chrono::milliseconds SDO_Server_Timeout{1000};
    uint32_t Serial_Number = 0; // object 0x1018 sub-index 4
};

// The simulated converter on CANopen (docs/simulated-node.md): pure logic,
// no sockets. It runs from the two images alone, holds the data array that
// the DALI side would fill, and answers frames and the passing of time with
// the frames it sends. Bad frames are answered as CANopen says or ignored.
// It wires the services (NMT and heartbeat, SDO server and client, PDOs,
// emergency, SYNC) over its object dictionary.
class Canopen_Node {
public:
    // Throws lumarsel::Error as Read_Node_Images does.
    Canopen_Node(const std::vector<uint8_t>& bank1, const std::vector<uint8_t>& bank2,
                 Node_Options options = {});
    ~Canopen_Node();
    Canopen_Node(const Canopen_Node&) = delete;
    Canopen_Node& operator=(const Canopen_Node&) = delete;

    // Powers the node on: the boot-up message and what bank1 asks for at
    // start-up. Before it the node sends nothing and takes no frame.
    std::vector<Can_Frame> Start(Time now);
    // A frame from the bus, and what the node sends upon it. A frame on an
    // identifier no service takes is dropped at once: what falls due by
    // `now` then goes with the next Tick.
    std::vector<Can_Frame> Receive(const Can_Frame& frame, Time now);
    // The frames due by `now`: timers, time-outs, changed data.
    std::vector<Can_Frame> Tick(Time now);

    // The data array, standing in for the DALI side. Both throw
    // std::out_of_range for bytes beyond the array; a change goes out with
    // the next Tick or Receive.
    static constexpr size_t Data_Size = Byte_Position_Limit;
    std::vector<uint8_t> Data(size_t position, size_t count) const;
    void Set_Data(size_t position, const std::vector<uint8_t>& bytes);

    canopen::NMT_State State() const;
    uint8_t Node_Id() const;
    const Node_Images& Images() const;
    // Every object its SDO server holds, as index << 8 | sub-index, in order.
    std::vector<uint32_t> Objects() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace lumarsel::node
