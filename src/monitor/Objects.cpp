/*
 * Keeps one row per object and, at the same index in a second vector, what is known of its value.
 * Read_Job and Write_Job turn a row into a job for the Live link and mark it pending; Apply takes
 * in the job's end, and Transfer what the bus shows of the node's transfers. Rows are added but
 * not removed, so a row number stays good for the table's life.
 */
#include "Objects.h"

#include "canopen/Sdo.h"

#include <algorithm>
#include <cctype>

namespace lumarsel::monitor {
namespace {

// The sizes are compared first, since std::equal walks b for the length of a. The casts keep
// negative chars out of std::tolower, where they would be undefined.
bool Same_Words(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

Object_Table::Object_Table(const Frame_Decoder& decoder) : decoder_(decoder) {
    for (const Od_Entry& entry : decoder.Objects().Entries()) {
        Object_Row row{entry, {}, true};
        const std::string name = decoder.Name(decoder.Node(), entry.Index, entry.Sub_Index);
        // Stays empty when the decoder has no other name than the dictionary's, so a filled
        // mnemonic is a second name to search by.
        if (name != entry.Name) row.Mnemonic = name;
        rows_.push_back(std::move(row));
    }
    states_.resize(rows_.size());
}

std::optional<size_t> Object_Table::Find(uint16_t index, uint8_t sub_index) const {
    for (size_t r = 0; r < rows_.size(); ++r) {
        if (rows_[r].Entry.Index == index && rows_[r].Entry.Sub_Index == sub_index) return r;
    }
    return std::nullopt;
}

std::vector<size_t> Object_Table::Find_Name(std::string_view name) const {
    std::vector<size_t> found;
    for (const Od_Entry* entry : decoder_.Objects().Find_Name(name)) {
        if (const auto row = Find(entry->Index, entry->Sub_Index)) found.push_back(*row);
    }
    // Dictionary matches come first; a row already found by them is not listed again for its
    // mnemonic.
    for (size_t r = 0; r < rows_.size(); ++r) {
        if (!rows_[r].Mnemonic.empty() && Same_Words(rows_[r].Mnemonic, name) &&
            std::find(found.begin(), found.end(), r) == found.end())
            found.push_back(r);
    }
    return found;
}

// An existing row wins, and `data_type` is then ignored. A new one grows both vectors, which may
// move their elements: keep row numbers, not references, across this call.
size_t Object_Table::Row_For(uint16_t index, uint8_t sub_index, uint16_t data_type) {
    if (const auto row = Find(index, sub_index)) return *row;
    Od_Entry entry;
    entry.Index = index;
    entry.Sub_Index = sub_index;
    entry.Data_Type = data_type;
    entry.Access_Type = Access::Read_Write; // the node will say
    rows_.push_back({entry, decoder_.Name(decoder_.Node(), index, sub_index), false});
    states_.emplace_back();
    return rows_.size() - 1;
}

Live_Job Object_Table::Read_Job(size_t row) {
    states_[row].Pending = true;
    return {Live_Job::Kind::Read, rows_[row].Entry.Index, rows_[row].Entry.Sub_Index, {}};
}

std::optional<Live_Job> Object_Table::Write_Job(size_t row, std::string_view text,
                                                std::string* why) {
    const Od_Entry& entry = rows_[row].Entry;
    // Both refusals return before Pending is set, as no job goes out whose end could clear it.
    if (!entry.Writable()) {
        if (why != nullptr) *why = std::string("the object is ") + Access_Name(entry.Access_Type);
        return std::nullopt;
    }
    auto bytes = Parse_Value(entry.Data_Type, text, why);
    if (!bytes) return std::nullopt;
    states_[row].Pending = true;
    return Live_Job{Live_Job::Kind::Write, entry.Index, entry.Sub_Index, std::move(*bytes)};
}

void Object_Table::Apply(const Live_Event& event, Micros at) {
    if (event.What != Live_Event::Kind::Done && event.What != Live_Event::Kind::Failed) return;
    const auto row = Find(event.Job.Index, event.Job.Sub_Index);
    if (!row) return;
    Object_State& state = states_[*row];
    state.Pending = false;
    state.At = at;
    if (event.What == Live_Event::Kind::Failed) {
        // The value last seen stays beside the failure, while At is now the time of the failure.
        state.Failure = event.Text;
        return;
    }
    state.Failure.clear();
    // A finished write takes its value from the bytes the job sent, a read from the data that came
    // back.
    state.Value = event.Job.What == Live_Job::Kind::Read ? event.Data : event.Job.Data;
}

void Object_Table::Transfer(const Sdo_Transfer& transfer) {
    // Pending is left alone here: it belongs to the table's own jobs, which Apply ends.
    if (transfer.Node != decoder_.Node() || transfer.End == Sdo_Transfer::State::Under_Way) return;
    const auto row = Find(transfer.Index, transfer.Sub_Index);
    if (!row) return;
    Object_State& state = states_[*row];
    state.At = transfer.Ended;
    if (transfer.End == Sdo_Transfer::State::Aborted) {
        state.Failure =
            canopen::SDO_Abort_Text(static_cast<canopen::SDO_Abort>(transfer.Abort_Code));
    } else if (transfer.Data_Seen && !transfer.Cut) {
        // A transfer that ended with its data unseen or cut moves only At; the earlier value and
        // failure stay.
        state.Failure.clear();
        state.Value = transfer.Data;
    }
}

void Object_Table::Clear_Values() {
    // Rows typed by hand stay, so the new states are counted by rows_; pending marks go too.
    states_.assign(rows_.size(), Object_State());
}

Value_Texts Object_Table::Texts(size_t row) const {
    if (!states_[row].Value) return {};
    return Format_Value(rows_[row].Entry.Data_Type, *states_[row].Value);
}

} // namespace lumarsel::monitor
