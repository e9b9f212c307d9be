#pragma once

#include "LiveLink.h"
#include "LiveTables.h"

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lumarsel {

// What the Live window shows of one node, built from the link's events:
// the connection, the node's NMT state, the objects' values, the PDOs seen,
// and the last value at each position of the data array.
class Live_Session {
public:
    Live_Session(const Configuration_Maps& maps, uint8_t node);

    void Apply(const Live_Event& event);

    struct Object_State {
        std::optional<uint32_t> Value;
        std::string Failure; // of the last transfer, when it failed
        double At = 0;       // when the value or the failure came
        bool Pending = false;
    };
    struct PDO_Seen {
        uint32_t COB_ID = 0;
        Live_PDO PDO;
        uint8_t Length = 0;
        double At = 0;
        uint64_t Count = 0;
    };

    uint8_t Node() const { return node_; }
    const std::vector<Live_Object>& Objects() const { return objects_; }
    const std::vector<Object_State>& States() const { return states_; }
    // In the order first seen.
    const std::vector<PDO_Seen>& PDOs() const { return pdos_; }
    const Live_Array& Array() const { return array_; }
    bool Connected() const { return connected_; }
    // Why the connection was lost, while it is.
    const std::string& Lost_Reason() const { return lost_reason_; }
    // While the adapter listens only: it sends nothing until asked to.
    bool Listening_Only() const { return connected_ && listening_only_; }
    // The adapter's error state and last error, as its transport tells them
    // ("error active", "error passive: bus error"); empty before the first.
    const std::string& Bus_Status() const { return bus_status_; }
    std::optional<canopen::NMT_State> Node_State() const { return node_state_; }
    double Node_Heard_At() const { return node_heard_at_; }

    // A read of the object, marked pending.
    Live_Job Read_Job(size_t object);
    // The write of a typed value (decimal, or hexadecimal after 0x) to the
    // object, marked pending; nullopt when the text is no number that fits
    // the object's size.
    std::optional<Live_Job> Write_Job(size_t object, const std::string& text);
    // The largest value of the object's size.
    static uint32_t Max_Value(const Live_Object& object);

private:
    std::optional<size_t> Object_Of(const Live_Job& job) const;
    void Apply_Frame(const canbus::Can_Frame& frame, double seconds);
    void Apply_Transfer(const Live_Event& event);

    uint8_t node_;
    std::vector<Live_Object> objects_;
    std::vector<Object_State> states_;
    std::map<uint32_t, size_t> by_object_; // index << 8 | sub-index -> objects_
    PDO_Decoder decoder_;
    std::vector<PDO_Seen> pdos_;
    std::map<uint32_t, size_t> by_cob_id_;
    Live_Array array_;
    bool connected_ = false;
    bool listening_only_ = false;
    std::string lost_reason_;
    std::string bus_status_;
    std::optional<canopen::NMT_State> node_state_;
    double node_heard_at_ = 0;
};

} // namespace lumarsel
