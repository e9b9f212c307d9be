#pragma once

// The object dictionary as the node serves it: the entries of the
// converter's dictionary (canopen/ConverterDictionary.h) found by index and
// sub-index, each with where its value lives. A constant holds its default
// value, with the node id where the default says $NODEID; a service holds
// the others and binds them. Where an index stands twice, the first object
// with it is served.

#include "canopen/ObjectDictionary.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumarsel::node {

using canopen::SDO_Abort;
using Fault = std::optional<SDO_Abort>;

// A service that holds entries, each by a tag of its own. Values are
// numbers of at most four bytes, little-endian on the bus.
class Entry_Holder {
public:
    virtual uint32_t Value(uint32_t tag) const = 0;
    // A value the entry's rule took.
    virtual void Set(uint32_t tag, uint32_t value) = 0;

protected:
    ~Entry_Holder() = default;
};

struct Served_Entry {
    uint32_t Key = 0; // index << 8 | sub-index
    const canopen::Od_Object* Object = nullptr;
    const canopen::Od_Entry* Entry = nullptr;
    Entry_Holder* Holder = nullptr; // none: a constant
    uint32_t Tag = 0;
    uint32_t Constant = 0;
    size_t Read_Size = 0;  // the bytes of an upload
    size_t Write_Size = 0; // the bytes a download must bring
};

class Node_Dictionary {
public:
    Node_Dictionary(canopen::Object_Dictionary objects, uint8_t node_id);
    Node_Dictionary(const Node_Dictionary&) = delete;
    Node_Dictionary& operator=(const Node_Dictionary&) = delete;

    // The entry served at index and sub-index, or nullptr.
    const Served_Entry* Served(uint16_t index, uint8_t sub_index) const;
    // Nullptr with the abort for an entry it does not serve: 0x06090011 for
    // an unknown sub-index of a known object, 0x06020000 for an unknown one.
    const Served_Entry* Find(uint16_t index, uint8_t sub_index, SDO_Abort& fault) const;

    // A service takes an entry. Throws std::logic_error for one not served.
    void Bind(uint16_t index, uint8_t sub_index, Entry_Holder& holder, uint32_t tag);
    // An entry whose rows give an upload and a download sizes of their own.
    void Set_Sizes(uint16_t index, uint8_t sub_index, size_t read, size_t write);
    void Set_Constant(uint16_t index, uint8_t sub_index, uint32_t value);
    // Throws std::logic_error when a writable entry has no holder.
    void Check_Bound() const;

    // What reset communication leaves in an entry: its default value.
    uint32_t Default(uint16_t index, uint8_t sub_index) const;

    uint32_t Value(const Served_Entry& entry) const;
    std::vector<uint8_t> Read(const Served_Entry& entry) const;
    // A download of Write_Size bytes: refused by the entry's rule, or set.
    Fault Write(const Served_Entry& entry, const uint8_t* bytes, size_t length);

    // Every entry served, as index << 8 | sub-index, in order.
    std::vector<uint32_t> Keys() const;

private:
    Served_Entry& Entry_At(uint16_t index, uint8_t sub_index);

    canopen::Object_Dictionary objects_;
    uint8_t node_id_;
    std::vector<Served_Entry> entries_; // by key
};

} // namespace lumarsel::node
