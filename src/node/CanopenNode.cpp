/*
 * Runs one CANopen node as a set of services around a shared context, which holds the time, the
 * state, the data array and the frames waiting to go out. Start, Receive and Tick each set the
 * time, let the services work and return the frames these queued. Start must come first: until
 * then Receive and Tick return nothing. The node has no clock or thread of its own, so timeouts
 * advance only when the caller calls in.
 */
#include "CanopenNode.h"

#include "ApplicationObjects.h"
#include "Emergency.h"
#include "HeartbeatConsumer.h"
#include "Nmt.h"
#include "NodeContext.h"
#include "NodeDictionary.h"
#include "Pdo.h"
#include "SdoClientTables.h"
#include "SdoServer.h"
#include "Sync.h"
#include "canopen/ConverterDictionary.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace lumarsel::node {

using namespace canopen;

// Members are built in the order declared, and later ones take references to earlier ones, so
// moving a declaration can hand out an object not yet built. Nmt gets *this before the services
// below it exist; calls back through it are valid only once construction is over.
struct Canopen_Node::Impl final : Nmt::Services {
    Node_Images images;
    std::vector<Server_Entry> entries;
    Node_Context node;
    Node_Dictionary dictionary;
    Emergency emergency;
    Nmt nmt;
    Heartbeat_Consumer consumer;
    Sync sync;
    Sdo_Server server;
    Application_Objects application;
    Pdos pdos;
    Sdo_Client_Tables clients;
    bool started = false;

    Impl(Node_Images read, Node_Options options)
        : images(std::move(read)), entries(Server_Entries(images)),
          node(static_cast<uint8_t>(images.Node_Id)),
          dictionary(Converter_Dictionary(Dictionary_Tables_Of(images, entries)), node.Node_Id),
          emergency(node, dictionary), nmt(node, dictionary, images, *this),
          consumer(node, dictionary, emergency, nmt), sync(node, dictionary),
          server(node, dictionary, options.SDO_Server_Timeout),
          application(node, dictionary, entries), pdos(node, dictionary, emergency, images),
          clients(node, dictionary, images) {
        // Comes after all the services are built, since constructors such as that of
        // Application_Objects bind their entries in the dictionary.
        dictionary.Set_Constant(0x1018, 4, options.Serial_Number);
        dictionary.Check_Bound();
    }

    void Reset_Services(bool node_reset) override {
        // The application starts again too: its data array is cleared.
        if (node_reset) node.Data.Clear();
        // These run for either kind of reset; without node_reset the data array keeps its bytes.
        sync.Reset();
        consumer.Reset();
        pdos.Reset();
        emergency.Reset();
        server.Reset();
        clients.Reset();
    }
    void Entered_Operational() override {
        pdos.Entered_Operational();
        clients.Entered_Operational();
    }

    // The passing of time, after every frame and tick: each service looks
    // only at what has fallen due or changed.
    void Process() {
        // NMT goes first, so a state it changes here already counts in the Operational test below.
        // Transfers under way are processed in any state, while new requests and PDOs wait for
        // operational.
        nmt.Process();
        sync.Process();
        consumer.Process();
        server.Process();
        clients.Process_Transfers();
        if (node.Operational()) {
            pdos.Watch_Receive();
            clients.Run_Requests();
            pdos.Transmit();
        }
    }

    void Receive(const Can_Frame& frame) {
        // Dropped before any decoder could read past the data bytes.
        if (frame.Length > frame.Data.size()) return;
        if (!frame.Extended) {
            if (const auto request = Decode_NMT(frame)) return nmt.Command(*request);
            // An NMT frame that did not decode ends here instead of reaching the PDOs.
            if (frame.Id == NMT_Id) return;
            if (const auto beat = Decode_Heartbeat(frame)) return consumer.Heard(*beat);
            // Node 5, for example, serves requests on 0x605.
            if (node.Talks() && frame.Id == SDO_Request_Base + node.Node_Id)
                return server.Serve(frame);
            if (node.Talks() && Classify(frame.Id).Kind == Function::SDO_Response)
                return clients.Answer(frame);
        }
        // Whatever no service above took, extended frames included, is offered to the PDOs.
        if (node.Operational()) pdos.Receive(frame);
    }

    // Leaves the queue empty, so each frame is handed out once.
    std::vector<Can_Frame> Take() { return std::exchange(node.Out, {}); }
};

Canopen_Node::Canopen_Node(const std::vector<uint8_t>& bank1, const std::vector<uint8_t>& bank2,
                           Node_Options options)
    : impl_(std::make_unique<Impl>(Read_Node_Images(bank1, bank2), options)) {}

Canopen_Node::~Canopen_Node() = default;

std::vector<Can_Frame> Canopen_Node::Start(Time now) {
    Impl& impl = *impl_;
    // A second Start neither resets the node nor moves its time.
    if (impl.started) return {};
    impl.started = true;
    impl.node.Now = now;
    impl.nmt.Reset(true);
    impl.Process();
    return impl.Take();
}

std::vector<Can_Frame> Canopen_Node::Receive(const Can_Frame& frame, Time now) {
    Impl& impl = *impl_;
    // Most frames on a bus are for other nodes: one look-up drops them.
    if (!impl.started || !impl.node.Taken.Takes(frame)) return {};
    // Set before the frame is handled, so that services answering it work with its arrival time.
    impl.node.Now = now;
    impl.Receive(frame);
    impl.Process();
    return impl.Take();
}

std::vector<Can_Frame> Canopen_Node::Tick(Time now) {
    Impl& impl = *impl_;
    if (!impl.started) return {};
    impl.node.Now = now;
    impl.Process();
    return impl.Take();
}

std::vector<uint8_t> Canopen_Node::Data(size_t position, size_t count) const {
    // Subtracting avoids the sum position + count, which could wrap round and pass. A position
    // equal to Data_Size is accepted with a count of zero.
    if (position > Data_Size || count > Data_Size - position)
        throw std::out_of_range("beyond the data array");
    std::vector<uint8_t> bytes(count);
    for (size_t k = 0; k < count; ++k)
        bytes[k] = impl_->node.Data[position + k];
    return bytes;
}

void Canopen_Node::Set_Data(size_t position, const std::vector<uint8_t>& bytes) {
    // Checked before the first write, so a range that does not fit changes no byte.
    if (position > Data_Size || bytes.size() > Data_Size - position)
        throw std::out_of_range("beyond the data array");
    for (size_t k = 0; k < bytes.size(); ++k)
        impl_->node.Data.Set(position + k, bytes[k]);
}

NMT_State Canopen_Node::State() const {
    return impl_->node.State;
}

uint8_t Canopen_Node::Node_Id() const {
    return impl_->node.Node_Id;
}

const Node_Images& Canopen_Node::Images() const {
    return impl_->images;
}

std::vector<uint32_t> Canopen_Node::Objects() const {
    return impl_->dictionary.Keys();
}

} // namespace lumarsel::node
