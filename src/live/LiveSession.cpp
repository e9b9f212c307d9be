/*
 * Turns the stream of link events into the state shown for one node, and builds the jobs that ask
 * the link for more. Apply is the way in for events: it keeps the connection state itself and
 * hands frames to Apply_Frame and finished transfers to Apply_Transfer. Both of these also write
 * the bytes they learn into the one shared data array. A job marks its object pending, and the
 * Done or Failed event that carries the same index and sub-index clears that mark.
 */
#include "LiveSession.h"

#include "common/IntegerText.h"

namespace lumarsel {

namespace {

uint32_t Key(uint16_t index, uint8_t sub_index) {
    // Index 0x6040 with sub-index 1 gives 0x604001; the low 8 bits hold the sub-index, so no two
    // objects share a key.
    return static_cast<uint32_t>(index) << 8 | sub_index;
}

uint32_t Little_Endian(const std::vector<uint8_t>& bytes) {
    uint32_t value = 0;
    // Bytes 34 12 give 0x1234. Bytes after the fourth are ignored and an empty vector gives 0.
    for (size_t k = 0; k < bytes.size() && k < 4; ++k)
        value |= static_cast<uint32_t>(bytes[k]) << (8 * k);
    return value;
}

} // namespace

Live_Session::Live_Session(const Configuration_Maps& maps, uint8_t node)
    : node_(node), objects_(Live_Objects(maps)), states_(objects_.size()), decoder_(maps) {
    for (size_t o = 0; o < objects_.size(); ++o)
        by_object_.emplace(Key(objects_[o].Index, objects_[o].Sub_Index), o);
}

uint32_t Live_Session::Max_Value(const Live_Object& object) {
    // Size 1 gives 255 and size 2 gives 65535; size 4 is answered apart because shifting a 32-bit
    // value by 32 is undefined.
    return object.Size >= 4 ? 0xFFFFFFFFu : (1u << (8 * object.Size)) - 1;
}

Live_Job Live_Session::Read_Job(size_t object) {
    states_[object].Pending = true;
    return {Live_Job::Kind::Read, objects_[object].Index, objects_[object].Sub_Index, {}};
}

std::optional<Live_Job> Live_Session::Write_Job(size_t object, const std::string& text) {
    const Live_Object& target = objects_[object];
    const std::optional<int64_t> value = Parse_Int64(text);
    // 300 for a one-byte object is refused here, before Pending is touched.
    if (!value || *value < 0 || *value > static_cast<int64_t>(Max_Value(target)))
        return std::nullopt;
    Live_Job job{Live_Job::Kind::Write, target.Index, target.Sub_Index, {}};
    for (size_t k = 0; k < target.Size; ++k)
        job.Data.push_back(static_cast<uint8_t>(static_cast<uint64_t>(*value) >> (8 * k)));
    states_[object].Pending = true;
    return job;
}

std::optional<size_t> Live_Session::Object_Of(const Live_Job& job) const {
    const auto it = by_object_.find(Key(job.Index, job.Sub_Index));
    return it == by_object_.end() ? std::nullopt : std::optional<size_t>(it->second);
}

void Live_Session::Apply(const Live_Event& event) {
    switch (event.What) {
    case Live_Event::Kind::Connected:
        connected_ = true;
        listening_only_ = !event.Text.empty();
        lost_reason_.clear();
        break;
    case Live_Event::Kind::Lost:
        connected_ = false;
        lost_reason_ = event.Text;
        bus_status_.clear();
        break;
    case Live_Event::Kind::Status:
        bus_status_ = event.Text;
        break;
    case Live_Event::Kind::Frame:
        Apply_Frame(event.Frame, event.Seconds);
        break;
    case Live_Event::Kind::Done:
    case Live_Event::Kind::Failed:
        Apply_Transfer(event);
        break;
    }
}

void Live_Session::Apply_Frame(const canbus::Can_Frame& frame, double seconds) {
    // The lookups below go by the bare identifier, so an extended frame with the same number would
    // be mistaken for a PDO.
    if (frame.Extended || frame.Remote) return;
    if (const auto heartbeat = canopen::Decode_Heartbeat(frame);
        heartbeat && heartbeat->Node == node_) {
        node_state_ = heartbeat->State;
        node_heard_at_ = seconds;
        return;
    }
    const auto pdo = decoder_.Decode(frame.Id, frame.Data.data(), frame.Length);
    if (!pdo) return;
    array_.Set_PDO(*pdo, seconds);
    // The map holds a place in pdos_, not a pointer, so it stays good when the vector grows.
    auto [it, added] = by_cob_id_.try_emplace(frame.Id, pdos_.size());
    if (added) pdos_.push_back({frame.Id, {}, 0, 0, 0});
    PDO_Seen& seen = pdos_[it->second];
    seen.PDO = *pdo;
    seen.Length = frame.Length;
    seen.At = seconds;
    ++seen.Count;
}

void Live_Session::Apply_Transfer(const Live_Event& event) {
    const auto object = Object_Of(event.Job);
    if (!object) return;
    Object_State& state = states_[*object];
    state.Pending = false;
    state.At = event.Seconds;
    if (event.What == Live_Event::Kind::Failed) {
        // Value keeps what the last good transfer gave.
        state.Failure = event.Text;
        return;
    }
    state.Failure.clear();
    const bool read = event.Job.What == Live_Job::Kind::Read;
    // A write's answer brings no value back, so the bytes that were sent become the known value.
    state.Value = Little_Endian(read ? event.Data : event.Job.Data);
    const Live_Object& target = objects_[*object];
    array_.Set_Value(read ? target.Read_Positions : target.Write_Positions, *state.Value,
                     event.Seconds);
}

} // namespace lumarsel
