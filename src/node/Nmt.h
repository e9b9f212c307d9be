#pragma once

// Network management: the NMT state machine with its commands (0x000), the
// boot-up message, bank1's start-up behaviour (operational by itself, the
// network started after a delay) and the heartbeat producer (0x1017).

#include "NodeContext.h"
#include "NodeDictionary.h"

#include <cstdint>
#include <optional>

namespace lumarsel::node {

class Nmt : public Entry_Holder {
public:
    // What the node's other services do when NMT resets or starts the node.
    class Services {
    public:
        // Reset node (`application`) and reset communication, before the
        // boot-up message: each service as the reset leaves it.
        virtual void Reset_Services(bool application) = 0;
        virtual void Entered_Operational() = 0;

    protected:
        ~Services() = default;
    };

    Nmt(Node_Context& node, Node_Dictionary& dictionary, const Node_Images& images,
        Services& services);

    // Power-on and reset node (`application`), reset communication: the
    // boot-up message, then pre-operational or what bank1 asks for.
    void Reset(bool application);
    void Enter(NMT_State next);
    // A command for this node or for all.
    void Command(const canopen::NMT_Request& request);
    // The heartbeat and the network start when due.
    void Process();

    uint32_t Value(uint32_t) const override { return producer_time_; }
    void Set(uint32_t, uint32_t value) override;

private:
    void Restart_Heartbeat();

    Node_Context& node_;
    const Node_Dictionary& dictionary_;
    const Node_Images& images_;
    Services& services_;
    uint16_t producer_time_ = 0; // ms; 0: no heartbeat
    std::optional<Time> next_heartbeat_, network_start_;
};

} // namespace lumarsel::node
