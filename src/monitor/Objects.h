#pragma once

// Every object of the converter's dictionary for a window's table and a
// command line: read and written by SDO through the Live link, by row, by
// name, or by an index and sub-index typed by hand; their values as the bus
// last showed them.

#include "Dictionary.h"
#include "FrameDecoder.h"
#include "live/LiveLink.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumarsel::monitor {

struct Object_Row {
    Od_Entry Entry;       // of an object the dictionary lacks: Data_Type as typed, rw
    std::string Mnemonic; // the SDO server table's, when it has the object
    bool In_Dictionary = true;
};

struct Object_State {
    std::optional<std::vector<uint8_t>> Value;
    std::string Failure; // of the last transfer, when it failed
    Micros At{0};
    bool Pending = false;
};

class Object_Table {
public:
    // The rows of the decoder's dictionary, for the decoder's node; the
    // decoder must outlive the table.
    explicit Object_Table(const Frame_Decoder& decoder);

    const std::vector<Object_Row>& Rows() const { return rows_; }
    const Object_State& State(size_t row) const { return states_[row]; }
    std::optional<size_t> Find(uint16_t index, uint8_t sub_index) const;
    // Rows by the dictionary's name (as Dictionary::Find_Name) or the mnemonic, in any case.
    std::vector<size_t> Find_Name(std::string_view name) const;
    // The row of an object typed by hand: the dictionary's, or a row of its
    // own with `data_type` that stays.
    size_t Row_For(uint16_t index, uint8_t sub_index, uint16_t data_type = Data_Type::Unsigned32);

    // The SDO read of a row, marked pending.
    Live_Job Read_Job(size_t row);
    // The write of a typed value (Parse_Value of the row's type), marked
    // pending; nullopt with `why` when the value does not read or the
    // object is not writable.
    std::optional<Live_Job> Write_Job(size_t row, std::string_view text,
                                      std::string* why = nullptr);

    // The end of a Live link's job (Done, Failed) at `at`; other events
    // change nothing.
    void Apply(const Live_Event& event, Micros at);
    // An SDO transfer of the node seen on the bus, by any master.
    void Transfer(const Sdo_Transfer& transfer);

    // Forgets every value and failure (a trace opened from a file).
    void Clear_Values();

    // The row's value as numbers and text; empty without a value.
    Value_Texts Texts(size_t row) const;

private:
    const Frame_Decoder& decoder_;
    std::vector<Object_Row> rows_;
    std::vector<Object_State> states_;
};

} // namespace lumarsel::monitor
