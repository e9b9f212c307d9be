/*
 * Turns the two binary images into plain records and settings. bank1 gives the single parameters
 * and the number of records used in each table, bank2 the records themselves. Read_Node_Images
 * checks sizes and checksum before it reads a field; Server_Entries then joins the read and write
 * records of one object entry, and Dictionary_Tables_Of turns the result into the tables that
 * describe the dictionary. Errors in the images throw Error, while a name or key the layouts do
 * not know throws std::logic_error.
 */
#include "NodeImages.h"

#include "canopen_maps/MapTables.h"
#include "common/Errors.h"
#include "images/ImageLayout.h"

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

namespace lumarsel::node {
namespace {

// Lowest byte first, at most four bytes: 0x10, 0x27 with width 2 gives 0x2710, which is 10000.
uint32_t Load(const uint8_t* bytes, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width && i < 4; ++i)
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return value;
}

// The parameter block's field that a ParGen.xml key fills.
const Bank1_Field& Field_Of(ParGenKey key) {
    // Only a field's first key is compared, so a field is not found by its further keys.
    for (const Bank1_Field& field : Bank1_Fields()) {
        if (!field.Keys.empty() && field.Keys.front().Key == key) return field;
    }
    throw std::logic_error("the parameter block has no field for a key");
}

uint32_t Value_Of(const std::vector<uint8_t>& bank1, ParGenKey key) {
    const Bank1_Field& field = Field_Of(key);
    const uint32_t value = Load(bank1.data() + field.Offset, field.Width);
    // A flag shares its field with other bits, so it is cut down to 0 or 1: with bit 0x04, a field
    // of 0x0C gives 1. Other fields are returned whole.
    return field.Rule == Fill::Flag ? (value & field.Bit) != 0 : value;
}

// One record of a table, read field by field by the attribute each field
// is filled from.
class Record_Reader {
public:
    // The reader copies nothing: the table layout and the image bytes must outlive it.
    Record_Reader(const Map_Table_Layout& table, const uint8_t* record)
        : table_(table), record_(record) {}

    // Finds the field by the exact text of its attribute, so the names passed by the functions
    // below must match the layout's.
    uint32_t Field(const char* attribute) const {
        for (const Record_Field& field : table_.Fields) {
            if (std::strcmp(field.Attribute, attribute) == 0)
                return Load(record_ + field.Offset, field.Width);
        }
        throw std::logic_error(std::string("no record field ") + attribute);
    }
    uint8_t Size() const { return record_[table_.Size().Offset]; }
    bool On_Change() const { return record_[Mode_Offset] == Mode_Byte(Mode_Rule::On_Change, true); }
    // A slot the size does not take, and a slot beyond the array, give no
    // position.
    Byte_Positions Positions() const {
        Byte_Positions positions;
        // An unused slot still adds an empty position. Leaving it out would move the later bytes
        // forward: slots 12, unused, 14 must stay byte 0, none, byte 2.
        for (const Slot_Take& take : table_.Slots) {
            const auto slot =
                static_cast<uint16_t>(Load(record_ + Slot_Offset(take.Slot), Slot_Width));
            const bool used = Carried(take, Size()) && slot < Byte_Position_Limit;
            positions.push_back(used ? std::optional<uint16_t>(slot) : std::nullopt);
        }
        return positions;
    }

private:
    const Map_Table_Layout& table_;
    const uint8_t* record_;
};

// Calls `read` with a reader of each used record of the table that a page of
// a configuration table fills.
template <typename Read>
void Each_Record(const std::vector<uint8_t>& bank1, const std::vector<uint8_t>& bank2,
                 const TableDesc& source, size_t page, Read read) {
    const size_t t = Map_Table_Of(Table_Index_Of(source), page);
    const Map_Table_Layout& table = Map_Table_Layouts[t];
    const uint32_t used = Load(bank1.data() + table.Count_Field, 4);
    // The count is checked before any record is read, which keeps the reads inside the table. A
    // count equal to the table's records is allowed.
    if (used > table.Records) {
        throw Error("bank1.bin counts " + std::to_string(used) + " records in the " + table.Name() +
                    " table, which has " + std::to_string(table.Records));
    }
    // Records in use stand at the front of the table, Map_Record_Size apart, and are passed on in
    // that order. The order matters to callers: the first record for an entry wins in
    // Server_Entries.
    for (size_t r = 0; r < used; ++r)
        read(Record_Reader(table, bank2.data() + Map_Table_Offset(t) + r * Map_Record_Size));
}

SDO_Server_Record Server_Record(const Record_Reader& r) {
    return {static_cast<uint16_t>(r.Field("Index")), static_cast<uint8_t>(r.Field("SubIndex")),
            r.Size(), r.Positions()};
}

SDO_Client_Record Client_Record(const Record_Reader& r) {
    return {static_cast<uint8_t>(r.Field("Device_ID")),
            static_cast<uint16_t>(r.Field("Index")),
            static_cast<uint8_t>(r.Field("SubIndex")),
            r.Field("Poll_Time"),
            r.Size(),
            r.On_Change(),
            r.Positions()};
}

// The two directions name their time field differently, so the caller passes the attribute.
PDO_Record PDO(const Record_Reader& r, const char* time) {
    return {r.Field("COB-ID"), r.Field(time), r.Size(), r.On_Change(), r.Positions()};
}

} // namespace

size_t SDO_Entry_Length(uint8_t size) {
    return canopen::Type_Size(canopen::Unsigned_Type(size));
}

std::vector<Server_Entry> Server_Entries(const Node_Images& images) {
    // The map joins records with the same index and sub-index and hands them back sorted by key,
    // the order Dictionary_Tables_Of relies on.
    std::map<uint32_t, Server_Entry> by_key;
    const auto take = [&by_key](const std::vector<SDO_Server_Record>& records,
                                const SDO_Server_Record* Server_Entry::*row) {
        // `row` selects the pointer to fill, so one loop serves both directions. A read and a
        // write record for 0x2000 sub-index 1 end up in one entry with both pointers set.
        for (const SDO_Server_Record& record : records) {
            Server_Entry& entry = by_key[uint32_t{record.Index} << 8 | record.Sub_Index];
            entry.Index = record.Index;
            entry.Sub_Index = record.Sub_Index;
            // The first record for a key stays; later ones in the same direction are passed over.
            // The pointer leads into `images`, whose record lists must stay alive and unchanged
            // while the entries are used.
            if (!(entry.*row)) entry.*row = &record;
        }
    };
    take(images.Server_Read, &Server_Entry::Read);
    take(images.Server_Write, &Server_Entry::Write);
    std::vector<Server_Entry> entries;
    entries.reserve(by_key.size());
    for (const auto& [key, entry] : by_key)
        entries.push_back(entry);
    return entries;
}

canopen::Dictionary_Tables Dictionary_Tables_Of(const Node_Images& images,
                                                const std::vector<Server_Entry>& entries) {
    canopen::Dictionary_Tables tables;
    for (const auto& [records, pdos] : {std::pair{&images.Receive, &tables.Receive},
                                        std::pair{&images.Transmit, &tables.Transmit}}) {
        for (const PDO_Record& record : *records)
            pdos->push_back({record.COB_ID, record.Dimension});
    }
    for (const Server_Entry& entry : entries) {
        // A new object begins when the index differs from the last one. This works only because
        // the entries come sorted; otherwise one index could give several objects.
        if (tables.Objects.empty() || tables.Objects.back().Index != entry.Index)
            tables.Objects.push_back({entry.Index, {}});
        // Where both directions exist, the read record's size types the entry. At least one
        // pointer must be set, as Server_Entries ensures.
        const SDO_Server_Record& typed = entry.Read ? *entry.Read : *entry.Write;
        // The two flags mark an entry that has only a read record or only a write record; with
        // both records, both flags are false.
        tables.Objects.back().Sub_Indexs.push_back(
            {entry.Sub_Index, typed.Size, entry.Read && !entry.Write, entry.Write && !entry.Read});
    }
    return tables;
}

Node_Images Read_Node_Images(const std::vector<uint8_t>& bank1, const std::vector<uint8_t>& bank2) {
    // The exact sizes come first, since everything after reads at fixed offsets without further
    // checks.
    if (bank1.size() != Parameter_Block_Size)
        throw Error("bank1.bin holds " + std::to_string(bank1.size()) + " bytes, not " +
                    std::to_string(Parameter_Block_Size));
    if (bank2.size() != Bank2_Size)
        throw Error("bank2.bin holds " + std::to_string(bank2.size()) + " bytes, not " +
                    std::to_string(Bank2_Size));
    // The checksum is the plain sum of the bytes before it, wrapping at 32 bits, and is stored
    // lowest byte first: bytes 1, 2 and 3 would sum to 6.
    uint32_t sum = 0;
    for (size_t at = 0; at < Checksum_Offset; ++at)
        sum += bank1[at];
    if (sum != Load(bank1.data() + Checksum_Offset, 4))
        throw Error("the checksum of bank1.bin does not match its bytes");

    Node_Images images;
    using K = ParGenKey;
    images.Node_Id = Value_Of(bank1, K::CANopen_IDDev);
    // 0 is refused because NMT commands use it to address all nodes.
    if (images.Node_Id < 1 || images.Node_Id > 127)
        throw Error("bank1.bin gives the node id " + std::to_string(images.Node_Id) +
                    ", not one of 1 to 127");
    images.Bit_Rate = Value_Of(bank1, K::CANopen_BAUDRATE);
    images.Operational_At_Start = Value_Of(bank1, K::CANopen_Set_Operational) != 0;
    images.Network_Start = Value_Of(bank1, K::CANopen_Network_Start) != 0;
    images.Network_Start_Delay = Value_Of(bank1, K::CANopen_Delay);
    images.SDO_Client_Timeout = Value_Of(bank1, K::CANopen_SDO_TimeOut);

    const auto server = [&](size_t page, std::vector<SDO_Server_Record>& records) {
        Each_Record(bank1, bank2, SDO_Server_Table, page,
                    [&](const Record_Reader& r) { records.push_back(Server_Record(r)); });
    };
    // Page 0 holds the read records and page 1 the write records, here and for the client; for
    // PDOs they are receive and transmit.
    server(0, images.Server_Read);
    server(1, images.Server_Write);
    const auto client = [&](size_t page, std::vector<SDO_Client_Record>& records) {
        Each_Record(bank1, bank2, SDO_Client_Table, page,
                    [&](const Record_Reader& r) { records.push_back(Client_Record(r)); });
    };
    client(0, images.Client_Read);
    client(1, images.Client_Write);
    Each_Record(bank1, bank2, PDO_Table, 0,
                [&](const Record_Reader& r) { images.Receive.push_back(PDO(r, "TimeOut")); });
    Each_Record(bank1, bank2, PDO_Table, 1,
                [&](const Record_Reader& r) { images.Transmit.push_back(PDO(r, "Send_Time")); });
    return images;
}

} // namespace lumarsel::node
