#pragma once

#include "Sdo.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumarsel::canopen {

// The two identifiers of an SDO connection.
struct SDO_Channel {
    uint32_t Request_Id;  // client to server
    uint32_t Response_Id; // server to client
    bool operator==(const SDO_Channel& other) const {
        return Request_Id == other.Request_Id && Response_Id == other.Response_Id;
    }
};
// A node's default SDO: 0x600 + node and 0x580 + node.
constexpr SDO_Channel Default_SDO_Channel(uint8_t server_node) {
    return {SDO_Request_Base + server_node, SDO_Response_Base + server_node};
}

// How a transfer ended.
struct SDO_Result {
    std::optional<SDO_Abort> Abort; // none: done
    bool Aborted_By_Server = false;
    std::vector<uint8_t> Data; // an upload's bytes
};

// The client side of one SDO connection: one transfer at a time, expedited
// up to four bytes and segmented above, both ways. It owns no socket: the
// caller sends the frames it returns and hands it the frames of the bus and
// the passing of time, so that a master's window, a simulated node and the
// tests drive it alike.
class SDO_Client {
public:
    // `timeout`: how long it waits for each answer of the server.
    SDO_Client(SDO_Channel channel, std::chrono::microseconds timeout);

    const SDO_Channel& Channel() const { return channel_; }
    bool Busy() const { return step_ != Step::Idle; }
    // When the transfer times out unless an answer comes.
    std::optional<Time> Deadline() const;

    // Starts a transfer and gives its first frame. Throws std::logic_error
    // while a transfer is under way.
    Can_Frame Upload(uint16_t index, uint8_t sub_index, Time now);
    Can_Frame Download(uint16_t index, uint8_t sub_index, std::vector<uint8_t> data, Time now);

    // A frame from the bus: the frame to send next, if any. Frames on other
    // identifiers, and any frame while no transfer runs, change nothing.
    std::optional<Can_Frame> Receive(const Can_Frame& frame, Time now);
    // The abort that ends a transfer whose server has not answered in time.
    std::optional<Can_Frame> Tick(Time now);
    // Ends the transfer with the client's own abort: the frame to send.
    std::optional<Can_Frame> Abort(SDO_Abort code);

    // How the last transfer ended, once.
    std::optional<SDO_Result> Take_Result();

    // An upload that grows beyond this is aborted (Out_Of_Memory).
    static constexpr size_t Max_Upload = 65536;

private:
    enum class Step {
        Idle,
        Initiate_Download,
        Download_Segments,
        Initiate_Upload,
        Upload_Segments
    };

    Can_Frame Send(const SDO_Message& message, Time now);
    Can_Frame Next_Segment(Time now);
    std::optional<Can_Frame> Fail(SDO_Abort code);
    void Finish(SDO_Result result);

    SDO_Channel channel_;
    std::chrono::microseconds timeout_;
    Step step_ = Step::Idle;
    uint16_t index_ = 0;
    uint8_t sub_index_ = 0;
    std::vector<uint8_t> data_;    // what goes down, or what came up
    size_t sent_ = 0;              // bytes of data_ sent in segments
    bool toggle_ = false;          // of the last segment (request) sent
    std::optional<uint32_t> size_; // the upload's size the server gave
    Time deadline_{};
    std::optional<SDO_Result> result_;
};

} // namespace lumarsel::canopen
