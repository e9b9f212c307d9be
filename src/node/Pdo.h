#pragma once

// The PDOs: receive PDOs write their bytes into the data array, transmit
// PDOs send theirs once on entering operational, on their timer and on
// change, not again within their inhibit time. Each has its communication
// parameters (0x1400 + n, 0x1800 + n) and its data object (0x7000 + n,
// 0x7050 + n) where the dictionary has them; PDOs beyond run without. A PDO
// whose COB-ID is invalid or restricted, or that maps nothing, is neither
// taken nor sent.

#include "Emergency.h"
#include "NodeContext.h"
#include "NodeDictionary.h"
#include "NodeImages.h"
#include "Schedule.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace lumarsel::node {

class Pdos : public Entry_Holder {
public:
    Pdos(Node_Context& node, Node_Dictionary& dictionary, Emergency& emergency,
         const Node_Images& images);

    void Reset(); // as reset communication leaves them
    // Every transmit PDO goes once; receive PDOs wait for their first frame.
    void Entered_Operational();
    // A frame on an identifier the node takes (operational).
    void Receive(const Can_Frame& frame);
    // Receive PDOs overdue, transmit PDOs due (operational).
    void Watch_Receive();
    void Transmit();

    uint32_t Value(uint32_t tag) const override;
    void Set(uint32_t tag, uint32_t value) override;

private:
    struct PDO {
        const PDO_Record* Record = nullptr;
        uint8_t Number = 0; // 1-based, in its direction
        uint32_t COB_ID = 0;
        uint8_t Type = 0;
        uint16_t Inhibit = 0; // 100 µs
        // Transmit: due to go, what went last and when, the next timer.
        bool Due = false;
        std::optional<std::array<uint8_t, 8>> Last_Sent;
        std::optional<Time> Last_Send, Next_Timer;
        // Receive: when it came last, and whether it is overdue.
        std::optional<Time> Last_Received;
        bool Timed_Out = false;

        size_t Dimension() const;
        bool Extended() const;
        uint32_t Frame_Id() const;
        bool Valid() const;
        bool Usable() const;
    };
    // An identifier with its kind: a 29-bit one above all 11-bit ones.
    static uint64_t Key_Of(uint32_t id, bool extended) { return uint64_t{extended} << 32 | id; }

    void Fresh(std::vector<PDO>& pdos);
    void Set_COB_ID(PDO& pdo, uint32_t value, bool receiving);
    void Take_Receivers(bool take);
    void Send_If_Due(size_t t);

    Node_Context& node_;
    Emergency& emergency_;
    std::vector<PDO> receive_, transmit_;
    // The usable receive PDOs by identifier, in PDO order for each.
    std::vector<std::pair<uint64_t, size_t>> receivers_;
    Deadlines receive_overdue_; // each receive PDO's time-out
    Deadlines transmit_due_;    // each transmit PDO's timer or the end of its inhibit time
    Marks transmit_changed_;    // bytes or COB-ID changed, or entering operational
    std::vector<size_t> items_;
};

} // namespace lumarsel::node
