#include "SdoClientTables.h"

#include <algorithm>

namespace lumarsel::node {

using namespace canopen;
using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {

constexpr uint16_t Client_Parameter = 0x1280;

} // namespace

// One connection to a server node, with the requests waiting for it.
struct Sdo_Client_Tables::Remote {
    SDO_Client Client;
    std::deque<size_t> Queue;
    std::optional<size_t> Current;
    bool Listening = false; // its answers' identifier taken
};

Sdo_Client_Tables::Sdo_Client_Tables(Node_Context& node, Node_Dictionary& dictionary,
                                     const Node_Images& images)
    : node_(node), dictionary_(dictionary), images_(images), reads_(images.Client_Read.size()),
      runs_(reads_ + images.Client_Write.size()), polls_(runs_.size()), changed_(runs_.size()),
      transfers_(remotes_.size()) {
    for (uint8_t sub = 1; sub <= parameter_.size(); ++sub)
        dictionary.Bind(Client_Parameter, sub, *this, sub - 1u);
    // A write on change looks again whenever one of its bytes changes.
    for (size_t item = reads_; item < runs_.size(); ++item) {
        const SDO_Client_Record& record = Record_Of(item);
        if (Goes(item) && record.On_Change)
            node.Data.Watch(record.Positions, SDO_Entry_Length(record.Size), changed_, item);
    }
}

Sdo_Client_Tables::~Sdo_Client_Tables() = default;

const SDO_Client_Record& Sdo_Client_Tables::Record_Of(size_t item) const {
    return Is_Write(item) ? images_.Client_Write[item - reads_] : images_.Client_Read[item];
}

// Rows for a node id outside 1..127 never go.
bool Sdo_Client_Tables::Goes(size_t item) const {
    return Valid_Node_Id(Record_Of(item).Node);
}

std::array<uint8_t, 4> Sdo_Client_Tables::Bytes_Of(const SDO_Client_Record& record) const {
    std::array<uint8_t, 4> bytes{};
    node_.Data.Gather(record.Positions, SDO_Entry_Length(record.Size), bytes.data());
    return bytes;
}

Sdo_Client_Tables::Remote& Sdo_Client_Tables::Remote_Of(uint8_t node) {
    std::unique_ptr<Remote>& remote = remotes_[node];
    if (!remote) {
        // bank1 counts the time-out in tenths of a millisecond.
        const microseconds timeout(100 * std::max<uint32_t>(images_.SDO_Client_Timeout, 1));
        remote.reset(new Remote{SDO_Client(Default_SDO_Channel(node), timeout), {}, {}, false});
    }
    return *remote;
}

void Sdo_Client_Tables::Reset() {
    for (size_t node = 0; node < remotes_.size(); ++node) {
        if (remotes_[node] && remotes_[node]->Listening)
            node_.Taken.Release(SDO_Response_Base + static_cast<uint32_t>(node), false);
        remotes_[node].reset();
    }
    std::fill(runs_.begin(), runs_.end(), Request_Run{});
    polls_.Clear();
    changed_.Clear();
    transfers_.Clear();
    ready_.clear();
    for (uint8_t sub = 1; sub <= parameter_.size(); ++sub)
        parameter_[sub - 1u] = dictionary_.Default(Client_Parameter, sub);
}

void Sdo_Client_Tables::Entered_Operational() {
    for (size_t item = 0; item < runs_.size(); ++item) {
        Request_Run& run = runs_[item];
        run.Next_Poll = node_.Now;
        if (!Goes(item)) continue;
        if (Record_Of(item).Poll_Time > 0) polls_.Set(item, node_.Now);
        if (Is_Write(item)) {
            run.Last_Bytes.reset();
            if (Record_Of(item).On_Change) changed_.Mark(item);
        }
    }
}

void Sdo_Client_Tables::Ready(uint8_t node) {
    const auto at = std::lower_bound(ready_.begin(), ready_.end(), node);
    if (at == ready_.end() || *at != node) ready_.insert(at, node);
}

// A request is due by its poll time or, a write on change, by bytes other
// than it sent last.
void Sdo_Client_Tables::Schedule(size_t item) {
    const SDO_Client_Record& record = Record_Of(item);
    Request_Run& run = runs_[item];
    if (!Goes(item)) return;
    bool due = false;
    if (record.Poll_Time > 0 && run.Next_Poll && node_.Now >= *run.Next_Poll) {
        due = true;
        run.Next_Poll = node_.Now + milliseconds(record.Poll_Time);
        polls_.Set(item, *run.Next_Poll);
    }
    if (Is_Write(item) && record.On_Change &&
        (!run.Last_Bytes || Bytes_Of(record) != *run.Last_Bytes))
        due = true;
    if (!due || run.Queued) return;
    run.Queued = true;
    Remote& remote = Remote_Of(record.Node);
    remote.Queue.push_back(item);
    if (!remote.Client.Busy()) Ready(record.Node);
}

void Sdo_Client_Tables::Begin(uint8_t node) {
    Remote& remote = *remotes_[node];
    const size_t item = remote.Queue.front();
    remote.Queue.pop_front();
    const SDO_Client_Record& record = Record_Of(item);
    // The client SDO's parameter shows the connection in use.
    const SDO_Channel channel = remote.Client.Channel();
    parameter_ = {channel.Request_Id, channel.Response_Id, node};
    if (Is_Write(item)) {
        const std::array<uint8_t, 4> bytes = Bytes_Of(record);
        runs_[item].Last_Bytes = bytes;
        std::vector<uint8_t> data(bytes.begin(), bytes.begin() + SDO_Entry_Length(record.Size));
        node_.Send(
            remote.Client.Download(record.Index, record.Sub_Index, std::move(data), node_.Now));
    } else {
        node_.Send(remote.Client.Upload(record.Index, record.Sub_Index, node_.Now));
    }
    remote.Current = item;
    remote.Listening = true;
    node_.Taken.Take(SDO_Response_Base + node, false);
    transfers_.Set(node, *remote.Client.Deadline());
}

// After a frame or a time-out: the transfer goes on to a new deadline, or
// it has ended.
void Sdo_Client_Tables::Ended_Or_Went_On(uint8_t node) {
    Remote& remote = *remotes_[node];
    if (const std::optional<Time> deadline = remote.Client.Deadline())
        transfers_.Set(node, *deadline);
    else
        Collect(node);
}

void Sdo_Client_Tables::Collect(uint8_t node) {
    Remote& remote = *remotes_[node];
    transfers_.Cancel(node);
    if (remote.Listening) {
        remote.Listening = false;
        node_.Taken.Release(SDO_Response_Base + node, false);
    }
    const std::optional<SDO_Result> result = remote.Client.Take_Result();
    if (!result || !remote.Current) return;
    const size_t item = *remote.Current;
    remote.Current.reset();
    runs_[item].Queued = false;
    if (!remote.Queue.empty()) Ready(node);
    const SDO_Client_Record& record = Record_Of(item);
    // A write's bytes may have changed while it went.
    if (Is_Write(item)) {
        if (record.On_Change) changed_.Mark(item);
        return;
    }
    // An abort changes nothing.
    if (result->Abort) return;
    node_.Data.Scatter(record.Positions, result->Data.data(),
                       std::min(result->Data.size(), SDO_Entry_Length(record.Size)));
}

void Sdo_Client_Tables::Answer(const Can_Frame& frame) {
    const uint32_t node = frame.Id - SDO_Response_Base;
    if (node >= remotes_.size() || !remotes_[node] || !remotes_[node]->Client.Busy()) return;
    if (const auto next = remotes_[node]->Client.Receive(frame, node_.Now)) node_.Send(*next);
    Ended_Or_Went_On(static_cast<uint8_t>(node));
}

void Sdo_Client_Tables::Process_Transfers() {
    if (!transfers_.Any_Due(node_.Now)) return;
    items_.clear();
    transfers_.Take_Due(node_.Now, items_);
    std::sort(items_.begin(), items_.end());
    for (size_t node : items_) {
        if (const auto abort = remotes_[node]->Client.Tick(node_.Now))
            if (node_.Talks()) node_.Send(*abort);
        Ended_Or_Went_On(static_cast<uint8_t>(node));
    }
}

void Sdo_Client_Tables::Run_Requests() {
    if (polls_.Any_Due(node_.Now) || !changed_.Empty()) {
        Take_In_Order(node_.Now, polls_, changed_, items_);
        for (size_t item : items_)
            Schedule(item);
    }
    if (ready_.empty()) return;
    const std::vector<uint8_t> ready = std::move(ready_);
    ready_.clear();
    for (uint8_t node : ready) {
        Remote& remote = *remotes_[node];
        if (!remote.Client.Busy() && !remote.Queue.empty()) Begin(node);
    }
}

} // namespace lumarsel::node
