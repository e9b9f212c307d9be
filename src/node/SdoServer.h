#pragma once

// The SDO server on the node's default SDO (0x600 + id, answered on 0x580 +
// id): expedited and segmented upload and download of the dictionary's
// entries, with the standard aborts. Block transfers are not spoken.

#include "NodeContext.h"
#include "NodeDictionary.h"
#include "canopen/Sdo.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumarsel::node {

class Sdo_Server {
public:
    // `segment_timeout`: how long a segmented transfer waits for its next segment.
    Sdo_Server(Node_Context& node, Node_Dictionary& dictionary,
               std::chrono::milliseconds segment_timeout);

    // A frame on 0x600 + id; one that is not eight bytes long is no request.
    void Serve(const Can_Frame& frame);
    // Aborts a transfer whose segment is overdue.
    void Process();
    void Reset() { transfer_.reset(); }

private:
    struct Transfer {
        bool Upload;
        uint16_t Index;
        uint8_t Sub_Index;
        const Served_Entry* Entry;
        std::vector<uint8_t> Bytes;
        size_t Sent = 0;
        bool Toggle = false; // of the segment expected next
        Time Deadline;
    };

    void Respond(const canopen::SDO_Message& message);
    void Refuse(uint16_t index, uint8_t sub_index, SDO_Abort code);
    void Refuse_Stray_Segment();
    void Initiate_Download(const canopen::SDO_Message& request);
    void Download_Segment(const canopen::SDO_Message& request);
    void Initiate_Upload(const canopen::SDO_Message& request);
    void Upload_Segment(const canopen::SDO_Message& request);
    Time Segment_Deadline() const { return node_.Now + segment_timeout_; }

    Node_Context& node_;
    Node_Dictionary& dictionary_;
    std::chrono::milliseconds segment_timeout_;
    std::optional<Transfer> transfer_;
};

} // namespace lumarsel::node
