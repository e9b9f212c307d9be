#pragma once

// The SDO client tables: each row a request to the default SDO of another
// node (0x600 + node, answered on 0x580 + node), in operational state. A
// read row uploads its object every Poll Time and places the answer's bytes;
// a write row downloads its bytes every Poll Time and, with On Change,
// whenever they differ from what it sent last. One transfer at a time per
// node; a request waiting or under way is not queued twice. 0x1280 shows
// the connection used last.

#include "NodeContext.h"
#include "NodeDictionary.h"
#include "NodeImages.h"
#include "Schedule.h"
#include "canopen/SdoClient.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace lumarsel::node {

class Sdo_Client_Tables : public Entry_Holder {
public:
    Sdo_Client_Tables(Node_Context& node, Node_Dictionary& dictionary, const Node_Images& images);
    ~Sdo_Client_Tables();

    void Reset(); // no transfer, no request, 0x1280 invalid
    // Every request once.
    void Entered_Operational();
    // A frame on 0x580 + the node of a transfer under way.
    void Answer(const Can_Frame& frame);
    // Transfers whose server did not answer in time end with an abort.
    void Process_Transfers();
    // Operational: requests due are queued, idle connections begin the next.
    void Run_Requests();

    uint32_t Value(uint32_t tag) const override { return parameter_[tag]; }
    void Set(uint32_t tag, uint32_t value) override { parameter_[tag] = value; }

private:
    struct Request_Run {
        std::optional<Time> Next_Poll;
        std::optional<std::array<uint8_t, 4>> Last_Bytes; // a write's bytes when it went
        bool Queued = false;                              // waiting or under way
    };
    struct Remote;

    // Read row r is item r, write row w item reads + w.
    const SDO_Client_Record& Record_Of(size_t item) const;
    bool Is_Write(size_t item) const { return item >= reads_; }
    bool Goes(size_t item) const;
    std::array<uint8_t, 4> Bytes_Of(const SDO_Client_Record& record) const;
    Remote& Remote_Of(uint8_t node);
    void Schedule(size_t item);
    void Begin(uint8_t node);
    void Ended_Or_Went_On(uint8_t node);
    void Collect(uint8_t node);
    void Ready(uint8_t node);

    Node_Context& node_;
    const Node_Dictionary& dictionary_;
    const Node_Images& images_;
    const size_t reads_;
    std::vector<Request_Run> runs_;
    std::array<std::unique_ptr<Remote>, 128> remotes_; // by server node
    Deadlines polls_;                                  // each request's next poll
    Marks changed_;                                    // on-change writes to look at again
    Deadlines transfers_;                              // by server node: the answer's deadline
    std::vector<uint8_t> ready_; // idle server nodes with requests waiting, ascending
    std::array<uint32_t, 3> parameter_{};
    std::vector<size_t> items_;
};

} // namespace lumarsel::node
