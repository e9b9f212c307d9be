/*
 * Flattens the object dictionary into one list sorted by key, so that an entry is found by binary
 * search. Services bind themselves to entries after construction; from then on Value and Write go
 * to the holder, while an entry without one answers with its constant. Check_Bound belongs after
 * the binding and before the first download.
 */
#include "NodeDictionary.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace lumarsel::node {
namespace {

// The index stands above the sub-index, so keys sort by object first: 0x1018 sub-index 4 is
// 0x101804.
constexpr uint32_t Key(uint16_t index, uint8_t sub_index) {
    return uint32_t{index} << 8 | sub_index;
}

std::string Entry_Name(uint32_t key) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%04X sub %u", unsigned(key >> 8), unsigned(key & 0xFF));
    return text;
}

} // namespace

Node_Dictionary::Node_Dictionary(canopen::Object_Dictionary objects, uint8_t node_id)
    : objects_(std::move(objects)), node_id_(node_id) {
    // The served entries point into objects_, which must therefore stay unchanged for as long as
    // they are used.
    std::set<uint16_t> served;
    size_t count = 0;
    for (const canopen::Od_Object& object : objects_)
        count += object.Entries.size();
    entries_.reserve(count);
    for (const canopen::Od_Object& object : objects_) {
        if (!served.insert(object.Index).second) continue;
        for (const canopen::Od_Entry& entry : object.Entries) {
            const size_t size = canopen::Type_Size(entry.Type);
            // Both sizes start as the size of the type, and the constant as the default for this
            // node id; Set_Sizes and Set_Constant replace them later.
            entries_.push_back({Key(object.Index, entry.Sub), &object, &entry, nullptr, 0,
                                entry.Default.Number_For(node_id_), size, size});
        }
    }
    // The look-ups below are binary searches and rely on this order.
    std::sort(entries_.begin(), entries_.end(),
              [](const Served_Entry& a, const Served_Entry& b) { return a.Key < b.Key; });
}

const Served_Entry* Node_Dictionary::Served(uint16_t index, uint8_t sub_index) const {
    const uint32_t key = Key(index, sub_index);
    const auto found =
        std::lower_bound(entries_.begin(), entries_.end(), key,
                         [](const Served_Entry& e, uint32_t k) { return e.Key < k; });
    return found != entries_.end() && found->Key == key ? &*found : nullptr;
}

const Served_Entry* Node_Dictionary::Find(uint16_t index, uint8_t sub_index,
                                          SDO_Abort& fault) const {
    if (const Served_Entry* entry = Served(index, sub_index)) return entry;
    // The first key at or after sub-index 0 tells whether the object exists. For 0x1018 sub-index
    // 9, a hit on 0x101800 means a known object without that sub-index; a hit on 0x101900 means no
    // such object.
    const auto near = std::lower_bound(entries_.begin(), entries_.end(), Key(index, 0),
                                       [](const Served_Entry& e, uint32_t k) { return e.Key < k; });
    const bool index_known = near != entries_.end() && near->Key >> 8 == index;
    fault = index_known ? SDO_Abort::No_Sub_Index : SDO_Abort::No_Object;
    return nullptr;
}

Served_Entry& Node_Dictionary::Entry_At(uint16_t index, uint8_t sub_index) {
    const Served_Entry* entry = Served(index, sub_index);
    if (!entry)
        throw std::logic_error("the dictionary serves no " + Entry_Name(Key(index, sub_index)));
    // The constness comes only from Served; the entry itself lies in this object's own list, which
    // this method may change.
    return const_cast<Served_Entry&>(*entry);
}

void Node_Dictionary::Bind(uint16_t index, uint8_t sub_index, Entry_Holder& holder, uint32_t tag) {
    Served_Entry& entry = Entry_At(index, sub_index);
    entry.Holder = &holder;
    entry.Tag = tag;
}

void Node_Dictionary::Set_Sizes(uint16_t index, uint8_t sub_index, size_t read, size_t write) {
    Served_Entry& entry = Entry_At(index, sub_index);
    entry.Read_Size = read;
    entry.Write_Size = write;
}

// The value is seen only while the entry has no holder.
void Node_Dictionary::Set_Constant(uint16_t index, uint8_t sub_index, uint32_t value) {
    Entry_At(index, sub_index).Constant = value;
}

void Node_Dictionary::Check_Bound() const {
    // Write calls the holder without testing for one, so a writable entry left unbound has to be
    // found here.
    for (const Served_Entry& entry : entries_) {
        if (canopen::Writable(entry.Entry->Access_Type) && !entry.Holder)
            throw std::logic_error("no service holds the writable " + Entry_Name(entry.Key));
    }
}

uint32_t Node_Dictionary::Default(uint16_t index, uint8_t sub_index) const {
    const Served_Entry* entry = Served(index, sub_index);
    if (!entry)
        throw std::logic_error("the dictionary serves no " + Entry_Name(Key(index, sub_index)));
    // Taken from the object dictionary itself, so neither a holder's present value nor
    // Set_Constant alters it.
    return entry->Entry->Default.Number_For(node_id_);
}

uint32_t Node_Dictionary::Value(const Served_Entry& entry) const {
    return entry.Holder ? entry.Holder->Value(entry.Tag) : entry.Constant;
}

std::vector<uint8_t> Node_Dictionary::Read(const Served_Entry& entry) const {
    // A string is read from its default text without the closing zero, whatever the holder or
    // sizes say; a null text gives no bytes.
    if (entry.Entry->Type == canopen::Data_Type::Visible_String) {
        const char* text = entry.Entry->Default.Text ? entry.Entry->Default.Text : "";
        return std::vector<uint8_t>(text, text + std::char_traits<char>::length(text));
    }
    const uint32_t value = Value(entry);
    // Lowest byte first: 0x1234 with a read size of 2 gives 0x34, 0x12. Bytes past the fourth stay
    // 0.
    std::vector<uint8_t> bytes(entry.Read_Size);
    for (size_t i = 0; i < bytes.size() && i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

Fault Node_Dictionary::Write(const Served_Entry& entry, const uint8_t* bytes, size_t length) {
    uint32_t value = 0;
    for (size_t i = 0; i < length && i < 4; ++i)
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    const uint16_t index = static_cast<uint16_t>(entry.Key >> 8);
    // Lets the rule see the present values of the same object's other sub-indexes; one that is not
    // served counts as 0.
    const auto held = [this, index](uint8_t sub) {
        const Served_Entry* other = Served(index, sub);
        return other ? Value(*other) : 0;
    };
    // The holder is told only after the rule has accepted the value, so a refused download changes
    // nothing.
    if (const Fault refused = canopen::Write_Refusal(*entry.Object, *entry.Entry, value, held))
        return refused;
    entry.Holder->Set(entry.Tag, value);
    return std::nullopt;
}

std::vector<uint32_t> Node_Dictionary::Keys() const {
    std::vector<uint32_t> keys;
    keys.reserve(entries_.size());
    for (const Served_Entry& entry : entries_)
        keys.push_back(entry.Key);
    return keys;
}

} // namespace lumarsel::node
