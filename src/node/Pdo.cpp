#include "Pdo.h"

#include <algorithm>

namespace lumarsel::node {

using namespace canopen;
using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {

// An entry's tag: the direction, the object (communication parameter or
// data), the PDO's place in its direction and the sub-index.
enum Object_Kind : uint32_t { Communication, Data };
constexpr uint32_t Tag(bool transmit, Object_Kind kind, size_t pdo, uint8_t sub) {
    return uint32_t{transmit} << 24 | uint32_t{kind} << 16 | static_cast<uint32_t>(pdo) << 8 | sub;
}
struct Tag_Parts {
    bool Transmit;
    Object_Kind Kind;
    size_t PDO;
    uint8_t Sub;
};
Tag_Parts Parts_Of(uint32_t tag) {
    return {(tag >> 24 & 1) != 0, static_cast<Object_Kind>(tag >> 16 & 0xFF), tag >> 8 & 0xFF,
            static_cast<uint8_t>(tag)};
}

std::optional<uint16_t> Position_Of(const PDO_Record& record, uint8_t byte) {
    return byte >= 1 && byte <= record.Positions.size() ? record.Positions[byte - 1] : std::nullopt;
}

} // namespace

size_t Pdos::PDO::Dimension() const {
    return std::min<size_t>(Record->Dimension, 8);
}
bool Pdos::PDO::Extended() const {
    return (COB_ID & COB_Extended) != 0;
}
uint32_t Pdos::PDO::Frame_Id() const {
    return COB_ID & (Extended() ? COB_Extended_Mask : COB_Base_Mask);
}
bool Pdos::PDO::Valid() const {
    return (COB_ID & COB_Invalid) == 0;
}
bool Pdos::PDO::Usable() const {
    return Valid() && Dimension() > 0 && !Restricted_COB_Entry(COB_ID);
}

Pdos::Pdos(Node_Context& node, Node_Dictionary& dictionary, Emergency& emergency,
           const Node_Images& images)
    : node_(node), emergency_(emergency), receive_(images.Receive.size()),
      transmit_(images.Transmit.size()), receive_overdue_(receive_.size()),
      transmit_due_(transmit_.size()), transmit_changed_(transmit_.size()) {
    const auto place = [](const std::vector<PDO_Record>& records, std::vector<PDO>& pdos) {
        for (size_t i = 0; i < records.size(); ++i) {
            pdos[i].Record = &records[i];
            pdos[i].Number = static_cast<uint8_t>(i + 1);
        }
    };
    place(images.Receive, receive_);
    place(images.Transmit, transmit_);
    // The objects of the PDOs the dictionary has.
    for (const bool transmit : {false, true}) {
        const std::vector<PDO>& pdos = transmit ? transmit_ : receive_;
        const PDO_Objects& at = transmit ? Transmit_PDO_Objects : Receive_PDO_Objects;
        for (size_t i = 0; i < pdos.size() && i < Max_PDOs; ++i) {
            const auto n = static_cast<uint16_t>(i);
            for (uint8_t sub = 1; sub <= 3; ++sub)
                dictionary.Bind(static_cast<uint16_t>(at.Communication + n), sub, *this,
                                Tag(transmit, Communication, i, sub));
            for (uint8_t j = 1; j <= pdos[i].Dimension(); ++j)
                dictionary.Bind(static_cast<uint16_t>(at.Data + n), j, *this,
                                Tag(transmit, Data, i, j));
        }
    }
    // A transmit PDO that goes on change looks again whenever one of its bytes changes.
    for (size_t t = 0; t < transmit_.size(); ++t) {
        const PDO& pdo = transmit_[t];
        if (pdo.Record->On_Change)
            node.Data.Watch(pdo.Record->Positions, pdo.Dimension(), transmit_changed_, t);
    }
}

void Pdos::Take_Receivers(bool take) {
    if (!take) {
        for (const auto& [key, r] : receivers_)
            node_.Taken.Release(static_cast<uint32_t>(key), key >> 32 != 0);
        receivers_.clear();
        return;
    }
    for (size_t r = 0; r < receive_.size(); ++r) {
        const PDO& pdo = receive_[r];
        if (!pdo.Usable()) continue;
        receivers_.push_back({Key_Of(pdo.Frame_Id(), pdo.Extended()), r});
        node_.Taken.Take(pdo.Frame_Id(), pdo.Extended());
    }
    std::sort(receivers_.begin(), receivers_.end());
}

void Pdos::Fresh(std::vector<PDO>& pdos) {
    for (PDO& pdo : pdos) {
        PDO fresh;
        fresh.Record = pdo.Record;
        fresh.Number = pdo.Number;
        fresh.COB_ID = pdo.Record->COB_ID;
        fresh.Type = PDO_Transmission_Type;
        fresh.Inhibit = PDO_Inhibit_Time;
        pdo = fresh;
    }
}

void Pdos::Reset() {
    Take_Receivers(false);
    Fresh(receive_);
    Fresh(transmit_);
    Take_Receivers(true);
    receive_overdue_.Clear();
    transmit_due_.Clear();
    transmit_changed_.Clear();
}

void Pdos::Entered_Operational() {
    for (PDO& pdo : transmit_) {
        pdo.Due = true;
        pdo.Next_Timer.reset();
    }
    transmit_changed_.Mark_All();
    for (PDO& pdo : receive_)
        pdo.Last_Received.reset();
    receive_overdue_.Clear();
}

void Pdos::Receive(const Can_Frame& frame) {
    const uint64_t key = Key_Of(frame.Id, frame.Extended);
    auto it = std::lower_bound(receivers_.begin(), receivers_.end(), std::pair{key, size_t{0}});
    for (; it != receivers_.end() && it->first == key; ++it) {
        const size_t r = it->second;
        PDO& pdo = receive_[r];
        // Too short: not taken, an error until a frame of the right length.
        if (frame.Length < pdo.Dimension()) {
            emergency_.Raise(EMCY_Code::PDO_Too_Short, pdo.Number);
            continue;
        }
        node_.Data.Scatter(pdo.Record->Positions, frame.Data.data(), pdo.Dimension());
        pdo.Last_Received = node_.Now;
        pdo.Timed_Out = false;
        // Overdue once the time-out has passed, not at its moment.
        if (const uint32_t time = pdo.Record->Time)
            receive_overdue_.Set(r, node_.Now + milliseconds(time) + Time::duration(1));
        emergency_.Clear(EMCY_Code::PDO_Too_Short, pdo.Number);
        emergency_.Clear(EMCY_Code::RPDO_Timed_Out, pdo.Number);
    }
}

void Pdos::Watch_Receive() {
    if (!receive_overdue_.Any_Due(node_.Now)) return;
    items_.clear();
    receive_overdue_.Take_Due(node_.Now, items_);
    std::sort(items_.begin(), items_.end());
    for (size_t r : items_) {
        PDO& pdo = receive_[r];
        if (!pdo.Usable() || !pdo.Last_Received || pdo.Timed_Out) continue;
        pdo.Timed_Out = true;
        emergency_.Raise(EMCY_Code::RPDO_Timed_Out, pdo.Number);
    }
}

// A transmit PDO looked at: due by its timer or a change of its bytes, and
// sent unless its inhibit time keeps it back; then when to look again.
void Pdos::Send_If_Due(size_t t) {
    PDO& pdo = transmit_[t];
    if (!pdo.Usable()) return transmit_due_.Cancel(t);
    std::array<uint8_t, 8> bytes{};
    const size_t length = pdo.Dimension();
    node_.Data.Gather(pdo.Record->Positions, length, bytes.data());
    const uint32_t period = pdo.Record->Time;
    const microseconds inhibit(100 * pdo.Inhibit);
    if (period > 0 && pdo.Next_Timer && node_.Now >= *pdo.Next_Timer) pdo.Due = true;
    if (pdo.Record->On_Change && pdo.Last_Sent && bytes != *pdo.Last_Sent) pdo.Due = true;
    if (pdo.Due && !(pdo.Last_Send && node_.Now < *pdo.Last_Send + inhibit)) {
        Can_Frame frame;
        frame.Id = pdo.Frame_Id();
        frame.Extended = pdo.Extended();
        frame.Length = static_cast<uint8_t>(length);
        std::copy(bytes.begin(), bytes.begin() + length, frame.Data.begin());
        node_.Send(frame);
        pdo.Due = false;
        pdo.Last_Sent = bytes;
        pdo.Last_Send = node_.Now;
        if (period > 0) pdo.Next_Timer = node_.Now + milliseconds(period);
    }
    // Due, it waits for the end of its inhibit time; else for its timer.
    if (pdo.Due)
        transmit_due_.Set(t, *pdo.Last_Send + inhibit);
    else if (period > 0 && pdo.Next_Timer)
        transmit_due_.Set(t, *pdo.Next_Timer);
    else
        transmit_due_.Cancel(t);
}

void Pdos::Transmit() {
    if (!transmit_due_.Any_Due(node_.Now) && transmit_changed_.Empty()) return;
    Take_In_Order(node_.Now, transmit_due_, transmit_changed_, items_);
    for (size_t t : items_)
        Send_If_Due(t);
}

uint32_t Pdos::Value(uint32_t tag) const {
    const Tag_Parts parts = Parts_Of(tag);
    const PDO& pdo = (parts.Transmit ? transmit_ : receive_)[parts.PDO];
    if (parts.Kind == Data) {
        const std::optional<uint16_t> position = Position_Of(*pdo.Record, parts.Sub);
        return position ? node_.Data[*position] : 0;
    }
    switch (parts.Sub) {
    case 1:
        return pdo.COB_ID;
    case 2:
        return pdo.Type;
    default:
        return pdo.Inhibit;
    }
}

void Pdos::Set(uint32_t tag, uint32_t value) {
    const Tag_Parts parts = Parts_Of(tag);
    PDO& pdo = (parts.Transmit ? transmit_ : receive_)[parts.PDO];
    if (parts.Kind == Data) {
        if (const std::optional<uint16_t> position = Position_Of(*pdo.Record, parts.Sub))
            node_.Data.Set(*position, static_cast<uint8_t>(value));
        return;
    }
    switch (parts.Sub) {
    case 1:
        return Set_COB_ID(pdo, value, !parts.Transmit);
    case 2:
        pdo.Type = static_cast<uint8_t>(value);
        return;
    default:
        pdo.Inhibit = static_cast<uint16_t>(value);
        return;
    }
}

void Pdos::Set_COB_ID(PDO& pdo, uint32_t value, bool receiving) {
    const bool changed = value != pdo.COB_ID;
    if (!receiving) {
        pdo.COB_ID = value;
        transmit_changed_.Mark(static_cast<size_t>(pdo.Number - 1));
        return;
    }
    Take_Receivers(false);
    pdo.COB_ID = value;
    Take_Receivers(true);
    // A receive PDO's errors concern the frames of its old COB-ID: they are
    // over, and its time-out waits for its first frame again.
    if (changed) {
        pdo.Last_Received.reset();
        pdo.Timed_Out = false;
        receive_overdue_.Cancel(static_cast<size_t>(pdo.Number - 1));
        emergency_.Clear(EMCY_Code::PDO_Too_Short, pdo.Number);
        emergency_.Clear(EMCY_Code::RPDO_Timed_Out, pdo.Number);
    }
}

} // namespace lumarsel::node
