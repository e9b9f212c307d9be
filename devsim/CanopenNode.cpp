/*
 * Plays a CANopen node in memory from two images: frames and times go in, and the frames the node
 * sends come out. Start, Receive and Tick set the current time, act on the Impl and run Process,
 * which does whatever has fallen due; nothing happens between calls, and before Start the other
 * two do nothing. The data array links the parts: receive PDOs, SDO downloads and the client's
 * reads write to it, while transmit PDOs, SDO uploads and the client's writes take their bytes
 * from it. The object dictionary is built once and reads and sets live state through its
 * callbacks.
 */
#include "CanopenNode.h"

#include "canopen/Sdo.h"
#include "canopen/SdoClient.h"
#include "description_files/Eds.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace lumarsel::devsim {

using namespace canopen;
using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {

// The converter's own settings, which no image holds.
constexpr uint32_t Device_Type = 0x000101A4;
constexpr uint32_t Vendor_Id = 0;
constexpr uint32_t Revision_Number = 0;
constexpr uint16_t Default_Heartbeat_Time = 1000; // ms
// Identifier 0x80 with bit 30 clear: after a reset the node produces no SYNC until the master sets
// that bit and a cycle period.
constexpr uint32_t Default_SYNC_COB_ID = 0x80000080;
// Set in the SYNC COB-ID when the node is to produce SYNC itself.
constexpr uint32_t SYNC_Generate = 1u << 30;
// Bits 0 to 30 of a PDO's COB-ID, and its inhibit time, stay while the PDO
// is valid: the master makes it invalid first.
constexpr uint32_t PDO_Fixed_While_Valid = 0x7FFFFFFF;
// The PDOs go on events of the device (0xFE, manufacturer's; 0xFF, the
// profile's): the node has no synchronous PDOs.
constexpr uint8_t Event_Driven_Types[] = {0xFE, 0xFF};

// Where a direction's PDO objects stand: the communication and mapping
// parameters, and the data object whose byte sub-indexes the mapping names.
struct PDO_Objects {
    uint16_t Communication;
    uint16_t Mapping;
    uint16_t Data;
};
// These are the indexes of a direction's first PDO; the others follow one by one. The third
// receive PDO stands at 0x1402, 0x1602 and 0x7002.
constexpr PDO_Objects Receive_Objects = {0x1400, 0x1600, 0x7000};
constexpr PDO_Objects Transmit_Objects = {0x1800, 0x1A00, 0x7050};

// Index 0x1018, sub-index 2 gives 0x101802. Keys therefore sort by index and then by sub-index,
// which Find and Add_Manufacturer_Objects depend on.
constexpr uint32_t Key(uint16_t index, uint8_t sub_index) {
    return uint32_t{index} << 8 | sub_index;
}

// Lowest byte first: 0x01A4 in two bytes gives A4 01. Bytes past the fourth stay zero, and the
// limit of 4 also keeps the shift below the 32 bits of the value.
std::vector<uint8_t> Little_Endian(uint32_t value, size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size && i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

// The reverse of Little_Endian: missing high bytes count as zero, and bytes past the fourth are
// ignored.
uint32_t From_Little_Endian(const std::vector<uint8_t>& bytes) {
    uint32_t value = 0;
    for (size_t i = 0; i < bytes.size() && i < 4; ++i)
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return value;
}

enum class Access { Const, Read_Only, Read_Write, Write_Only };

using Fault = std::optional<SDO_Abort>;

// One entry of the object dictionary. Read or Write is null where Kind rules it out, so a caller
// has to ask Readable or Writable before calling one.
struct Object_Entry {
    Access Kind;
    size_t Write_Size; // the bytes a download brings
    std::function<std::vector<uint8_t>()> Read;
    std::function<Fault(const std::vector<uint8_t>&)> Write;

    bool Readable() const { return Kind != Access::Write_Only; }
    bool Writable() const { return Kind == Access::Read_Write || Kind == Access::Write_Only; }
};

Fault Length_Fault(size_t got, size_t expected) {
    if (got == expected) return std::nullopt;
    return got > expected ? SDO_Abort::Length_Too_High : SDO_Abort::Length_Too_Low;
}

} // namespace

struct Canopen_Node::Impl {
    // The PDOs and the callbacks of the object dictionary keep pointers to records in here, so the
    // tables must not change after construction.
    Node_Images images;
    Node_Options options;
    // Initialised from images, so it has to be declared after it: members are initialised in the
    // order of their declaration.
    uint8_t node_id;

    // The process data that all transfers share. Reset node clears it, and reset communication
    // keeps it.
    std::array<uint8_t, Data_Size> data{};
    bool started = false;
    NMT_State state = NMT_State::Boot_Up;
    // The time of the call being handled. The node reads no clock, so its timing follows what the
    // caller passes in.
    Time now{};
    // Frames waiting to be sent, in order; each public call that can send hands them all to its
    // caller.
    std::vector<Can_Frame> out;

    // Communication objects, as reset communication leaves them.
    uint32_t sync_cob_id = Default_SYNC_COB_ID;
    uint32_t cycle_period = 0; // µs
    // Bits 0 to 15 hold the heartbeat time in ms, bits 16 to 23 the node watched: 0x000501F4
    // expects node 5 within 500 ms. A time of 0 switches the entry off.
    std::array<uint32_t, 2> consumers{};
    uint16_t producer_time = Default_Heartbeat_Time;
    uint8_t error_behaviour = 0;
    // The request COB-ID, the response COB-ID and the server node of the client SDO, as object
    // 0x1280 shows them.
    std::array<uint32_t, 3> client_parameter{};

    // Record and Number are fixed for the life of the node; the other fields are settings and
    // running state that a reset sets back through Fresh.
    struct PDO {
        const PDO_Record* Record = nullptr;
        uint8_t Number = 0; // 1-based, in its direction
        uint32_t COB_ID = 0;
        uint8_t Type = 0xFE;
        uint16_t Inhibit = 0; // 100 µs
        // Transmit: due to go, what went last and when, the next timer.
        bool Due = false;
        // Empty until the first send, and until then a change of data alone makes nothing due.
        std::optional<std::vector<uint8_t>> Last_Sent;
        std::optional<Time> Last_Send, Next_Timer;
        // Receive: when it came last, and whether it is overdue.
        std::optional<Time> Last_Received;
        bool Timed_Out = false;

        // As reset communication leaves it.
        static PDO Fresh(const PDO_Record* record, uint8_t number) {
            PDO pdo;
            pdo.Record = record;
            pdo.Number = number;
            pdo.COB_ID = record->COB_ID;
            return pdo;
        }
        // Capped at the eight data bytes a classic CAN frame holds.
        size_t Dimension() const { return std::min<size_t>(Record->Dimension, 8); }
        bool Extended() const { return (COB_ID & COB_Extended) != 0; }
        uint32_t Frame_Id() const {
            // Strips the flag bits, leaving the 29-bit or the 11-bit identifier.
            return COB_ID & (Extended() ? COB_Extended_Mask : COB_Base_Mask);
        }
        bool Valid() const { return (COB_ID & COB_Invalid) == 0; }
        // A PDO the node cannot use is neither sent nor taken.
        bool Usable() const { return Valid() && Dimension() > 0 && !Restricted_COB_Entry(COB_ID); }
    };
    // Filled by the constructor and never resized after it: the object dictionary's callbacks hold
    // references to the elements, which a reallocation would leave dangling.
    std::vector<PDO> receive, transmit;

    // Errors that last, by code and what they concern (a PDO, a node).
    std::set<std::pair<uint16_t, uint8_t>> errors;

    // An empty timer is switched off.
    std::optional<Time> next_heartbeat, next_sync, network_start;
    // Watching begins with the first heartbeat heard: as long as Last is empty, a silent node is
    // not reported as lost.
    struct Consumer_Watch {
        std::optional<Time> Last;
        bool Lost = false;
    };
    std::array<Consumer_Watch, 2> watches;

    // The SDO server's segmented transfer under way.
    struct Server_Transfer {
        bool Upload;
        uint16_t Index;
        uint8_t Sub_Index;
        // Points into objects, which does not change after the constructor, so it stays good
        // across calls.
        const Object_Entry* Entry;
        // For an upload the whole object, of which Sent bytes have gone; for a download what has
        // arrived so far.
        std::vector<uint8_t> Bytes;
        size_t Sent = 0;
        bool Toggle = false; // of the segment expected next
        Time Deadline;
    };
    std::optional<Server_Transfer> transfer;

    // The SDO client tables: each record's schedule, and per server node
    // one connection with the records waiting for it.
    struct Job {
        // Chooses the table, and with it the list of runs, that Record indexes.
        bool Write;
        size_t Record;
    };
    struct Request_Run {
        std::optional<Time> Next_Poll;
        std::optional<std::vector<uint8_t>> Last_Bytes; // a write's bytes when it went
        bool Queued = false;                            // waiting or under way
    };
    std::vector<Request_Run> read_runs, write_runs;
    // A server node gets one request at a time: Current is the one under way, and the others wait
    // in Queue in the order they fell due.
    struct Remote {
        SDO_Client Client;
        std::deque<Job> Queue;
        std::optional<Job> Current;
    };
    // Filled as nodes are first asked, and emptied by both kinds of reset.
    std::map<uint8_t, Remote> remotes;

    std::map<uint32_t, Object_Entry> objects;

    Impl(Node_Images read, Node_Options given)
        : images(std::move(read)), options(given), node_id(static_cast<uint8_t>(images.Node_Id)) {
        // The pointers are taken from the images member, not from the parameter it was moved from.
        const auto pdos = [](const std::vector<PDO_Record>& records, std::vector<PDO>& list) {
            for (size_t i = 0; i < records.size(); ++i)
                list.push_back(PDO::Fresh(&records[i], static_cast<uint8_t>(i + 1)));
        };
        pdos(images.Receive, receive);
        pdos(images.Transmit, transmit);
        read_runs.resize(images.Client_Read.size());
        write_runs.resize(images.Client_Write.size());
        // Comes last because it binds references to the PDOs filled in above.
        Build_Objects();
    }

    // --- the data array ---------------------------------------------------------

    std::vector<uint8_t> Gather(const Byte_Positions& positions, size_t count) const {
        // A byte with no position stays zero: positions 10, none and 12 with a count of 4 give
        // data[10], 0, data[12], 0.
        std::vector<uint8_t> bytes(count, 0);
        for (size_t k = 0; k < count && k < positions.size(); ++k)
            if (positions[k]) bytes[k] = data[*positions[k]];
        return bytes;
    }
    // The reverse of Gather: bytes with no position are dropped. The caller has to provide at
    // least count bytes.
    void Scatter(const Byte_Positions& positions, const uint8_t* bytes, size_t count) {
        for (size_t k = 0; k < count && k < positions.size(); ++k)
            if (positions[k]) data[*positions[k]] = bytes[k];
    }

    // --- the object dictionary ----------------------------------------------

    void Add(uint16_t index, uint8_t sub_index, Object_Entry entry) {
        // An entry already present stays, because emplace does not replace. The sub-index 0 that
        // Add_Manufacturer_Objects adds at its end relies on this, so that it does not displace a
        // row of the table.
        objects.emplace(Key(index, sub_index), std::move(entry));
    }
    void Add_Value(uint16_t index, uint8_t sub_index, Access access, size_t size,
                   std::function<uint32_t()> get, std::function<Fault(uint32_t)> set = nullptr) {
        // Without set, Write stays null, so such an object must not be given a writable access.
        Object_Entry entry{access, size, [get, size] { return Little_Endian(get(), size); },
                           nullptr};
        if (set)
            entry.Write = [set](const std::vector<uint8_t>& bytes) {
                return set(From_Little_Endian(bytes));
            };
        Add(index, sub_index, std::move(entry));
    }
    void Add_Constant(uint16_t index, uint8_t sub_index, size_t size, uint32_t value,
                      Access access = Access::Read_Only) {
        Add_Value(index, sub_index, access, size, [value] { return value; });
    }
    // A variable the master may set to any value of its size.
    template <typename T> void Add_Variable(uint16_t index, uint8_t sub_index, T& variable) {
        // The size of the object is the size of the variable's type. The callbacks keep a
        // reference, so this suits members of the Impl, which stay in place as long as the
        // dictionary.
        Add_Value(
            index, sub_index, Access::Read_Write, sizeof(T), [&variable] { return variable; },
            [&variable](uint32_t value) -> Fault {
                variable = static_cast<T>(value);
                return std::nullopt;
            });
    }

    // Runs once; a reset does not repeat it, since the callbacks read and set the current values.
    // The manufacturer's objects have to come last, because they leave alone every index that
    // exists by then.
    void Build_Objects() {
        Add_Constant(0x1000, 0, 4, Device_Type, Access::Const);
        Add_Value(0x1001, 0, Access::Read_Only, 1, [this] { return Error_Register(); });
        Add_Value(
            0x1005, 0, Access::Read_Write, 4, [this] { return sync_cob_id; },
            [this](uint32_t value) { return Set_SYNC_COB_ID(value); });
        Add_Value(
            0x1006, 0, Access::Read_Write, 4, [this] { return cycle_period; },
            [this](uint32_t value) -> Fault {
                // Stored before the restart, which computes the next SYNC from it. A period of 0
                // stops the production.
                cycle_period = value;
                Restart_SYNC();
                return std::nullopt;
            });
        const std::string name = Product_Name;
        // Added as raw bytes because Add_Value handles numbers of up to four bytes. A name longer
        // than Expedited_Max is uploaded in segments.
        Add(0x1008, 0,
            {Access::Const, 0, [name] { return std::vector<uint8_t>(name.begin(), name.end()); },
             nullptr});
        Add_Constant(0x1014, 0, 4, EMCY_Base + node_id);
        Add_Constant(0x1016, 0, 1, static_cast<uint32_t>(consumers.size()));
        for (size_t i = 0; i < consumers.size(); ++i)
            Add_Value(
                0x1016, static_cast<uint8_t>(i + 1), Access::Read_Write, 4,
                [this, i] { return consumers[i]; },
                [this, i](uint32_t value) { return Set_Consumer(i, value); });
        Add_Value(
            0x1017, 0, Access::Read_Write, 2, [this] { return producer_time; },
            [this](uint32_t value) -> Fault {
                // The next heartbeat then goes one full new period from now; a time of 0 stops the
                // heartbeat.
                producer_time = static_cast<uint16_t>(value);
                Restart_Heartbeat();
                return std::nullopt;
            });
        Add_Constant(0x1018, 0, 1, 4);
        Add_Constant(0x1018, 1, 4, Vendor_Id);
        Add_Constant(0x1018, 2, 4, static_cast<uint32_t>(Product_Number));
        Add_Constant(0x1018, 3, 4, Revision_Number);
        Add_Constant(0x1018, 4, 4, options.Serial_Number);
        Add_Constant(0x1029, 0, 1, 1);
        Add_Value(
            0x1029, 1, Access::Read_Write, 1, [this] { return error_behaviour; },
            [this](uint32_t value) -> Fault {
                // Watch_Consumers knows the three reactions 0, 1 and 2, so a greater value is
                // refused.
                if (value > 2) return SDO_Abort::Invalid_Value;
                error_behaviour = static_cast<uint8_t>(value);
                return std::nullopt;
            });
        Add_Constant(0x1280, 0, 1, 3);
        Add_Variable(0x1280, 1, client_parameter[0]);
        Add_Variable(0x1280, 2, client_parameter[1]);
        // Not an Add_Variable: the object is one byte long, while its variable has four.
        Add_Value(
            0x1280, 3, Access::Read_Write, 1, [this] { return client_parameter[2]; },
            [this](uint32_t value) -> Fault {
                client_parameter[2] = value;
                return std::nullopt;
            });
        Add_PDO_Objects(receive, Receive_Objects);
        Add_PDO_Objects(transmit, Transmit_Objects);
        Add_Manufacturer_Objects();
    }

    // The objects of the PDOs the EDS can describe; PDOs beyond run without.
    void Add_PDO_Objects(std::vector<PDO>& pdos, const PDO_Objects& at) {
        // The direction is told by the identity of the list, so the caller has to pass the member
        // itself and not a copy.
        const bool receiving = &pdos == &receive;
        for (size_t i = 0; i < pdos.size() && i < Max_PDOs; ++i) {
            PDO& pdo = pdos[i];
            const auto n = static_cast<uint16_t>(i);
            const auto communication = static_cast<uint16_t>(at.Communication + n);
            const auto mapping = static_cast<uint16_t>(at.Mapping + n);
            const auto data_object = static_cast<uint16_t>(at.Data + n);
            Add_Constant(communication, 0, 1, 3);
            Add_Value(
                communication, 1, Access::Read_Write, 4, [&pdo] { return pdo.COB_ID; },
                [this, &pdo, receiving](uint32_t value) {
                    return Set_PDO_COB_ID(pdo, value, receiving);
                });
            Add_Value(
                communication, 2, Access::Read_Write, 1, [&pdo] { return pdo.Type; },
                [&pdo](uint32_t value) -> Fault {
                    // Only the two event-driven types are taken; any other is refused and the old
                    // one stays.
                    if (std::find(std::begin(Event_Driven_Types), std::end(Event_Driven_Types),
                                  value) == std::end(Event_Driven_Types))
                        return SDO_Abort::Invalid_Value;
                    pdo.Type = static_cast<uint8_t>(value);
                    return std::nullopt;
                });
            Add_Value(
                communication, 3, Access::Read_Write, 2, [&pdo] { return pdo.Inhibit; },
                [&pdo](uint32_t value) -> Fault {
                    // Writing the value already in force passes even while the PDO is valid, so a
                    // master that repeats its settings gets no abort.
                    if (pdo.Valid() && value != pdo.Inhibit) return SDO_Abort::Invalid_Value;
                    pdo.Inhibit = static_cast<uint16_t>(value);
                    return std::nullopt;
                });
            const auto dimension = static_cast<uint8_t>(pdo.Dimension());
            Add_Constant(mapping, 0, 1, dimension);
            Add_Constant(data_object, 0, 1, dimension);
            for (uint8_t j = 1; j <= dimension; ++j) {
                // A mapping entry holds the index, the sub-index and the length in bits. The first
                // byte of the second transmit PDO gives 0x70510108: object 0x7051, sub-index 1, 8
                // bits.
                Add_Constant(mapping, j, 4, uint32_t{data_object} << 16 | uint32_t{j} << 8 | 8);
                // A byte the image maps to nothing still has its object: it reads as 0, and a
                // write to it succeeds without effect.
                const std::optional<uint16_t> position = pdo.Record->Positions[j - 1];
                Add(data_object, j,
                    {Access::Read_Write, 1,
                     [this, position] {
                         return std::vector<uint8_t>{position ? data[*position] : uint8_t{0}};
                     },
                     [this, position](const std::vector<uint8_t>& bytes) -> Fault {
                         // One byte is certain to be there, as Serve_SDO compares the length with
                         // the Write_Size of 1 beforehand.
                         if (position) data[*position] = bytes[0];
                         return std::nullopt;
                     }});
            }
        }
    }

    // The SDO server tables: an object on the read page reads from its read
    // row's positions, one on the write page writes to its write row's; the
    // first row of a page wins. The objects above stand where a row names
    // one of their indexes.
    void Add_Manufacturer_Objects() {
        // The indexes taken by the objects built so far, whatever their sub-indexes.
        std::set<uint16_t> fixed;
        for (const auto& [key, entry] : objects)
            fixed.insert(static_cast<uint16_t>(key >> 8));
        struct Rows {
            const SDO_Server_Record* Read = nullptr;
            const SDO_Server_Record* Write = nullptr;
        };
        // Brings the read row and the write row of one object together, so that it becomes a
        // single entry with both directions.
        std::map<uint32_t, Rows> rows;
        for (const SDO_Server_Record& record : images.Server_Read) {
            Rows& r = rows[Key(record.Index, record.Sub_Index)];
            if (!r.Read) r.Read = &record;
        }
        for (const SDO_Server_Record& record : images.Server_Write) {
            Rows& r = rows[Key(record.Index, record.Sub_Index)];
            if (!r.Write) r.Write = &record;
        }
        std::map<uint16_t, uint8_t> largest_sub;
        for (const auto& [key, r] : rows) {
            const auto index = static_cast<uint16_t>(key >> 8);
            if (fixed.count(index)) continue;
            largest_sub[index] = static_cast<uint8_t>(key); // the keys come in order
            // An element of rows exists only because a read or a write row made it, so the last
            // case does have a write row.
            Object_Entry entry{r.Read && r.Write ? Access::Read_Write
                               : r.Read          ? Access::Read_Only
                                                 : Access::Write_Only,
                               0, nullptr, nullptr};
            if (const SDO_Server_Record* read = r.Read)
                entry.Read = [this, read] {
                    return Gather(read->Positions, SDO_Entry_Length(read->Size));
                };
            if (const SDO_Server_Record* write = r.Write) {
                // The length a download must have; the server refuses others before Write is
                // called.
                entry.Write_Size = SDO_Entry_Length(write->Size);
                entry.Write = [this, write](const std::vector<uint8_t>& bytes) -> Fault {
                    Scatter(write->Positions, bytes.data(), bytes.size());
                    return std::nullopt;
                };
            }
            Add(index, static_cast<uint8_t>(key), std::move(entry));
        }
        // An object without a row for sub-index 0 tells its largest sub-index there.
        for (const auto& [index, largest] : largest_sub)
            Add_Constant(index, 0, 1, largest);
    }

    // Example: with 0x40000080 in force, 0x40000081 is refused, because both values have bit 30
    // set and the identifiers differ. The master first writes a value without bit 30 and then the
    // new identifier with it.
    Fault Set_SYNC_COB_ID(uint32_t value) {
        // Consumed or produced, SYNC goes on its identifier: bit 31 says nothing.
        if (Restricted_COB_Entry(value)) return SDO_Abort::Invalid_Value;
        // The identifier changes only while the node does not produce SYNC.
        if ((value & SYNC_Generate) && (sync_cob_id & SYNC_Generate) &&
            (value & COB_Extended_Mask) != (sync_cob_id & COB_Extended_Mask))
            return SDO_Abort::Invalid_Value;
        // Stored first, since Restart_SYNC decides from it whether the node produces SYNC.
        sync_cob_id = value;
        Restart_SYNC();
        return std::nullopt;
    }

    // Example: a valid PDO on 0x181 refuses 0x182, but takes 0x80000182, which makes it invalid,
    // and after that 0x182, provided that is no restricted identifier.
    Fault Set_PDO_COB_ID(PDO& pdo, uint32_t value, bool receiving) {
        const bool valid_next = (value & COB_Invalid) == 0;
        // A valid PDO keeps its identifier: the master makes it invalid first.
        if (pdo.Valid() && valid_next &&
            (value & PDO_Fixed_While_Valid) != (pdo.COB_ID & PDO_Fixed_While_Valid))
            return SDO_Abort::Invalid_Value;
        // An invalid PDO may carry a restricted identifier, as it is not in use.
        if (valid_next && Restricted_COB_Entry(value)) return SDO_Abort::Invalid_Value;
        // Writing the same value again is no change, so it leaves errors and the time-out as they
        // are.
        const bool changed = value != pdo.COB_ID;
        pdo.COB_ID = value;
        // A receive PDO's errors concern the frames of its old COB-ID: they
        // are over, and its time-out waits for its first frame again.
        if (receiving && changed) {
            pdo.Last_Received.reset();
            pdo.Timed_Out = false;
            Clear_Error(EMCY_Code::PDO_Too_Short, pdo.Number);
            Clear_Error(EMCY_Code::RPDO_Timed_Out, pdo.Number);
        }
        return std::nullopt;
    }

    Fault Set_Consumer(size_t i, uint32_t value) {
        // Compared only between entries that are switched on, and never with the entry being
        // written, so the time of an entry can be changed while its node stays.
        const uint32_t node = value >> 16 & 0xFF;
        // Two entries may not watch one node.
        for (size_t other = 0; other < consumers.size(); ++other) {
            if (other != i && (value & 0xFFFF) != 0 && (consumers[other] & 0xFFFF) != 0 &&
                (consumers[other] >> 16 & 0xFF) == node)
                return SDO_Abort::Parameter_Incompatible;
        }
        // A lost heartbeat is over once its entry changes: the error names
        // the node the entry watched until now.
        if (watches[i].Lost)
            Clear_Error(EMCY_Code::Heartbeat_Lost, static_cast<uint8_t>(consumers[i] >> 16));
        consumers[i] = value;
        // The new entry waits for a first heartbeat again before it can report a loss.
        watches[i] = {};
        return std::nullopt;
    }

    uint8_t Error_Register() const {
        // Both bits stand as long as any error lasts; the register does not tell which one.
        return errors.empty() ? 0 : Error_Register_Generic | Error_Register_Communication;
    }

    // --- timers, states, errors ---------------------------------------------------

    bool Talks() const {
        // The states in which the node serves SDO and sends emergencies and SYNC. Its heartbeat
        // does not depend on them.
        return state == NMT_State::Pre_Operational || state == NMT_State::Operational;
    }

    void Restart_Heartbeat() {
        next_heartbeat =
            producer_time ? std::optional<Time>(now + milliseconds(producer_time)) : std::nullopt;
    }
    void Restart_SYNC() {
        // Both the bit in the COB-ID and a period are needed, so the master may write the two
        // objects in either order.
        const bool produce = (sync_cob_id & SYNC_Generate) != 0 && cycle_period > 0;
        next_sync = produce ? std::optional<Time>(now + microseconds(cycle_period)) : std::nullopt;
    }

    // An error lasts until it is over: its emergency goes once, with the
    // error register that counts it; the error reset follows when no error
    // remains. 0x1001 tells the same register all along.
    void Raise_Error(uint16_t code, uint8_t which) {
        // An error already known sends nothing more. It is inserted before the frame is built, so
        // that the register in the frame already counts it.
        if (!errors.insert({code, which}).second) return;
        if (Talks()) out.push_back(EMCY_Frame(node_id, {code, Error_Register(), {which}}));
    }
    void Clear_Error(uint16_t code, uint8_t which) {
        // With two errors standing, the end of the first sends nothing; the end of the second
        // sends the error reset with a register of 0.
        if (errors.erase({code, which}) == 0 || !errors.empty()) return;
        if (Talks())
            out.push_back(EMCY_Frame(node_id, {EMCY_Code::Error_Reset, Error_Register(), {}}));
    }

    void Enter(NMT_State next) {
        // A start command for a node already operational therefore does not send its PDOs again.
        if (state == next) return;
        state = next;
        if (next != NMT_State::Operational) return;
        // Operational begins with every transmit PDO and every request of
        // the SDO client tables once.
        for (PDO& pdo : transmit) {
            // The timer is set again when the PDO goes out. An inhibit time still running from an
            // earlier send holds this one back as well.
            pdo.Due = true;
            pdo.Next_Timer.reset();
        }
        // Time-outs then count from the first frame received in this operational phase.
        for (PDO& pdo : receive)
            pdo.Last_Received.reset();
        for (Request_Run& run : read_runs)
            run.Next_Poll = now;
        for (Request_Run& run : write_runs) {
            run.Next_Poll = now;
            // With nothing to compare against, each write that goes on change is due once.
            run.Last_Bytes.reset();
        }
    }

    // Reset node (`application`, and power-on) and reset communication.
    void Reset(bool application) {
        // Only reset node and power-on clear the data; after reset communication the values are
        // still there.
        if (application) data.fill(0);
        sync_cob_id = Default_SYNC_COB_ID;
        cycle_period = 0;
        consumers = {};
        producer_time = Default_Heartbeat_Time;
        error_behaviour = 0;
        // No connection is in use yet, so both COB-IDs are marked invalid.
        client_parameter = {COB_Invalid, COB_Invalid, 0};
        for (auto* list : {&receive, &transmit}) {
            for (PDO& pdo : *list)
                pdo = PDO::Fresh(pdo.Record, pdo.Number);
        }
        // Cleared without an error reset frame; the boot-up message that follows tells the master
        // of the new start.
        errors.clear();
        watches = {};
        transfer.reset();
        // Requests waiting or under way are forgotten without an abort. The runs have to be
        // cleared with them: one left marked as Queued would never be scheduled again.
        remotes.clear();
        std::fill(read_runs.begin(), read_runs.end(), Request_Run{});
        std::fill(write_runs.begin(), write_runs.end(), Request_Run{});
        state = NMT_State::Boot_Up;
        // The boot-up message is a heartbeat frame with the state Boot_Up, and it goes before
        // anything the new state sends.
        out.push_back(Heartbeat_Frame(node_id, NMT_State::Boot_Up));
        state = NMT_State::Pre_Operational;
        Restart_Heartbeat();
        next_sync.reset();
        // Runs after the change to Pre_Operational and after the runs and PDOs are cleared, so
        // that what Enter makes due is not wiped again.
        if (images.Operational_At_Start) Enter(NMT_State::Operational);
        // Reset communication plans no new network start, but leaves one still pending in place.
        if (application && images.Network_Start)
            network_start = now + milliseconds(images.Network_Start_Delay);
    }

    void On_NMT(const NMT_Request& request) {
        // Node 0 addresses all nodes.
        if (request.Node != 0 && request.Node != node_id) return;
        switch (request.Command) {
        case NMT_Command::Start:
            Enter(NMT_State::Operational);
            break;
        case NMT_Command::Stop:
            Enter(NMT_State::Stopped);
            break;
        case NMT_Command::Enter_Pre_Operational:
            Enter(NMT_State::Pre_Operational);
            break;
        case NMT_Command::Reset_Node:
            Reset(true);
            break;
        case NMT_Command::Reset_Communication:
            Reset(false);
            break;
        }
    }

    void Heard(const Heartbeat& beat) {
        for (size_t i = 0; i < consumers.size(); ++i) {
            // An entry switched off, or one for another node, takes no notice of the heartbeat.
            if ((consumers[i] & 0xFFFF) == 0 || (consumers[i] >> 16 & 0xFF) != beat.Node) continue;
            // The first heartbeat also arms the watch.
            watches[i].Last = now;
            if (watches[i].Lost) {
                watches[i].Lost = false;
                Clear_Error(EMCY_Code::Heartbeat_Lost, beat.Node);
            }
        }
    }

    void Watch_Consumers() {
        for (size_t i = 0; i < consumers.size(); ++i) {
            const uint32_t time = consumers[i] & 0xFFFF;
            Consumer_Watch& watch = watches[i];
            // The limit itself is still in time: with 500 ms and a heartbeat at 1000 ms, the node
            // counts as lost in the first call after 1500 ms.
            if (time == 0 || !watch.Last || watch.Lost || now <= *watch.Last + milliseconds(time))
                continue;
            watch.Lost = true;
            // Raised before the state changes: once stopped, the node no longer talks and the
            // emergency would not go out.
            Raise_Error(EMCY_Code::Heartbeat_Lost, static_cast<uint8_t>(consumers[i] >> 16));
            // Object 0x1029: 0 pre-operational (from operational), 1 no change, 2 stopped.
            if (error_behaviour == 0 && state == NMT_State::Operational)
                Enter(NMT_State::Pre_Operational);
            else if (error_behaviour == 2)
                Enter(NMT_State::Stopped);
        }
    }

    // --- PDOs -------------------------------------------------------------------------

    void Take_RPDO(const Can_Frame& frame) {
        // The loop goes on after a match, so several PDOs with one COB-ID all take the frame. A
        // base and an extended identifier of the same number are different.
        for (PDO& pdo : receive) {
            if (!pdo.Usable() || pdo.Extended() != frame.Extended || pdo.Frame_Id() != frame.Id)
                continue;
            // Too short: not taken, an error until a frame of the right length.
            if (frame.Length < pdo.Dimension()) {
                // The short frame does not renew Last_Received either, so a sender that keeps
                // sending short frames also runs into the time-out.
                Raise_Error(EMCY_Code::PDO_Too_Short, pdo.Number);
                continue;
            }
            // Bytes beyond the PDO's dimension are ignored, so a longer frame is taken.
            Scatter(pdo.Record->Positions, frame.Data.data(), pdo.Dimension());
            pdo.Last_Received = now;
            pdo.Timed_Out = false;
            Clear_Error(EMCY_Code::PDO_Too_Short, pdo.Number);
            Clear_Error(EMCY_Code::RPDO_Timed_Out, pdo.Number);
        }
    }

    void Watch_RPDOs() {
        for (PDO& pdo : receive) {
            // For a receive PDO, the record's time is the longest gap in ms between two frames; 0
            // switches the watch off.
            const uint32_t time = pdo.Record->Time;
            if (time == 0 || !pdo.Usable() || !pdo.Last_Received || pdo.Timed_Out ||
                now <= *pdo.Last_Received + milliseconds(time))
                continue;
            // Reported once; the next frame taken clears the mark and the error.
            pdo.Timed_Out = true;
            Raise_Error(EMCY_Code::RPDO_Timed_Out, pdo.Number);
        }
    }

    void Run_TPDOs() {
        for (PDO& pdo : transmit) {
            if (!pdo.Usable()) continue;
            // Gathered anew in each pass, so a PDO that had to wait goes out with the data of the
            // moment it is sent.
            const std::vector<uint8_t> bytes = Gather(pdo.Record->Positions, pdo.Dimension());
            const uint32_t period = pdo.Record->Time;
            if (period > 0 && pdo.Next_Timer && now >= *pdo.Next_Timer) pdo.Due = true;
            // Compared with what went last on the bus, so several changes between two passes make
            // one send.
            if (pdo.Record->On_Change && pdo.Last_Sent && bytes != *pdo.Last_Sent) pdo.Due = true;
            if (!pdo.Due) continue;
            // Due stays set while the inhibit time holds the PDO back, so the send is only put
            // off. The inhibit time counts in units of 100 µs: 50 means 5 ms.
            if (pdo.Last_Send && now < *pdo.Last_Send + microseconds(100 * pdo.Inhibit)) continue;
            Can_Frame frame;
            frame.Id = pdo.Frame_Id();
            frame.Extended = pdo.Extended();
            frame.Length = static_cast<uint8_t>(bytes.size());
            std::copy(bytes.begin(), bytes.end(), frame.Data.begin());
            out.push_back(frame);
            pdo.Due = false;
            pdo.Last_Sent = bytes;
            pdo.Last_Send = now;
            // Counted from this send, so one caused by a change also puts off the next cyclic one.
            if (period > 0) pdo.Next_Timer = now + milliseconds(period);
        }
    }

    // --- the SDO server -----------------------------------------------------------

    const Object_Entry* Find(uint16_t index, uint8_t sub_index, SDO_Abort& fault) const {
        const auto found = objects.find(Key(index, sub_index));
        if (found != objects.end()) return &found->second;
        // The first entry at or after sub-index 0 of the index. If it belongs to the same index,
        // only the sub-index is missing; otherwise the whole object is. The fault is set only when
        // nullptr is returned.
        const auto near = objects.lower_bound(Key(index, 0));
        const bool index_known = near != objects.end() && near->first >> 8 == index;
        fault = index_known ? SDO_Abort::No_Sub_Index : SDO_Abort::No_Object;
        return nullptr;
    }

    Time Segment_Deadline() const { return now + options.SDO_Server_Timeout; }
    void Respond(const SDO_Message& message) {
        out.push_back(Encode_Response(SDO_Response_Base + node_id, message));
    }
    // Also ends the transfer under way. The index and sub-index come by value, so callers may pass
    // those of the very transfer that is dropped here.
    void Refuse(uint16_t index, uint8_t sub_index, SDO_Abort code) {
        transfer.reset();
        Respond(SDO_Abort_Message(index, sub_index, code));
    }
    // A segment carries no multiplexer: its abort names the transfer it
    // breaks off, the other way, or none.
    void Refuse_Stray_Segment() {
        if (transfer)
            return Refuse(transfer->Index, transfer->Sub_Index, SDO_Abort::Command_Unknown);
        Refuse(0, 0, SDO_Abort::Command_Unknown);
    }

    void Serve_SDO(const Can_Frame& frame) {
        // An SDO frame is always eight bytes long; another is no request.
        const std::optional<SDO_Message> request = Decode_Request(frame);
        if (!request) return;
        const SDO_Message& r = *request;
        SDO_Abort fault{};
        switch (r.Kind) {
        case SDO_Kind::Unknown:
            return Refuse(r.Index, r.Sub_Index, SDO_Abort::Command_Unknown);
        case SDO_Kind::Abort:
            // An abort gets no answer.
            transfer.reset();
            return;
        case SDO_Kind::Initiate_Download: {
            // A new request replaces a transfer left unfinished, without an abort for the old one.
            transfer.reset();
            const Object_Entry* entry = Find(r.Index, r.Sub_Index, fault);
            if (!entry) return Refuse(r.Index, r.Sub_Index, fault);
            if (!entry->Writable()) return Refuse(r.Index, r.Sub_Index, SDO_Abort::Read_Only);
            if (r.Expedited) {
                // An expedited download that names no size is taken to have the size of the
                // object: a two-byte object takes the first two data bytes.
                const size_t length = r.Size_Indicated ? r.Length : entry->Write_Size;
                if (const Fault wrong = Length_Fault(length, entry->Write_Size))
                    return Refuse(r.Index, r.Sub_Index, *wrong);
                if (const Fault refused = entry->Write({r.Data.begin(), r.Data.begin() + length}))
                    return Refuse(r.Index, r.Sub_Index, *refused);
            } else {
                // A wrong size is refused before any segment is sent. When none is announced, the
                // check waits for the last segment.
                if (r.Size_Indicated)
                    if (const Fault wrong = Length_Fault(r.Size, entry->Write_Size))
                        return Refuse(r.Index, r.Sub_Index, *wrong);
                transfer = Server_Transfer{false, r.Index, r.Sub_Index, entry,
                                           {},    0,       false,       Segment_Deadline()};
            }
            return Respond(SDO_Initiate(SDO_Kind::Initiate_Download, r.Index, r.Sub_Index));
        }
        case SDO_Kind::Download_Segment: {
            // A download segment also counts as stray while an upload is under way.
            if (!transfer || transfer->Upload) return Refuse_Stray_Segment();
            Server_Transfer& t = *transfer;
            // The first segment carries a clear toggle bit, and it alternates from there. A
            // segment that is repeated or lost shows as a mismatch and ends the transfer.
            if (r.Toggle != t.Toggle) return Refuse(t.Index, t.Sub_Index, SDO_Abort::Toggle_Bit);
            t.Bytes.insert(t.Bytes.end(), r.Data.begin(), r.Data.begin() + r.Length);
            // Checked on every segment, so a sender that never marks its last one cannot make the
            // buffer grow without end.
            if (t.Bytes.size() > t.Entry->Write_Size)
                return Refuse(t.Index, t.Sub_Index, SDO_Abort::Length_Too_High);
            // Built before the toggle turns, as the answer repeats the bit of the segment it
            // confirms.
            const SDO_Message answer = SDO_Segment(SDO_Kind::Download_Segment, t.Toggle);
            if (r.Last) {
                if (const Fault wrong = Length_Fault(t.Bytes.size(), t.Entry->Write_Size))
                    return Refuse(t.Index, t.Sub_Index, *wrong);
                // The object is written once, when all its bytes are there; a transfer broken off
                // earlier leaves it unchanged.
                if (const Fault refused = t.Entry->Write(t.Bytes))
                    return Refuse(t.Index, t.Sub_Index, *refused);
                transfer.reset();
            } else {
                t.Toggle = !t.Toggle;
                t.Deadline = Segment_Deadline();
            }
            return Respond(answer);
        }
        case SDO_Kind::Initiate_Upload: {
            transfer.reset();
            const Object_Entry* entry = Find(r.Index, r.Sub_Index, fault);
            if (!entry) return Refuse(r.Index, r.Sub_Index, fault);
            if (!entry->Readable()) return Refuse(r.Index, r.Sub_Index, SDO_Abort::Write_Only);
            // The bytes are taken once, at the start, so data that changes during a segmented
            // upload does not mix old and new values.
            std::vector<uint8_t> bytes = entry->Read();
            // An empty object also takes the segmented way: it is announced with size 0, and its
            // first segment is empty and the last.
            if (!bytes.empty() && bytes.size() <= Expedited_Max)
                return Respond(SDO_Expedited(SDO_Kind::Initiate_Upload, r.Index, r.Sub_Index,
                                             bytes.data(), bytes.size()));
            const auto size = static_cast<uint32_t>(bytes.size());
            transfer = Server_Transfer{true, r.Index, r.Sub_Index,       entry, std::move(bytes),
                                       0,    false,   Segment_Deadline()};
            return Respond(SDO_Segmented(SDO_Kind::Initiate_Upload, r.Index, r.Sub_Index, size));
        }
        case SDO_Kind::Upload_Segment: {
            if (!transfer || !transfer->Upload) return Refuse_Stray_Segment();
            Server_Transfer& t = *transfer;
            if (r.Toggle != t.Toggle) return Refuse(t.Index, t.Sub_Index, SDO_Abort::Toggle_Bit);
            // With seven data bytes in a segment, an object of ten goes as seven and then three,
            // the second marked as the last.
            const size_t length = std::min(Segment_Max, t.Bytes.size() - t.Sent);
            const bool last = t.Sent + length == t.Bytes.size();
            const SDO_Message answer = SDO_Segment(SDO_Kind::Upload_Segment, t.Toggle,
                                                   t.Bytes.data() + t.Sent, length, last);
            t.Sent += length;
            t.Toggle = !t.Toggle;
            t.Deadline = Segment_Deadline();
            if (last) transfer.reset();
            return Respond(answer);
        }
        }
    }

    // --- the SDO client tables ----------------------------------------------------

    const SDO_Client_Record& Record_Of(const Job& job) const {
        return job.Write ? images.Client_Write[job.Record] : images.Client_Read[job.Record];
    }
    Request_Run& Run_Of(const Job& job) {
        return job.Write ? write_runs[job.Record] : read_runs[job.Record];
    }

    Remote& Remote_Of(uint8_t node) {
        // bank1 counts the time-out in tenths of a millisecond.
        const microseconds timeout(100 * std::max<uint32_t>(images.SDO_Client_Timeout, 1));
        return remotes
            .try_emplace(node, Remote{SDO_Client(Default_SDO_Channel(node), timeout), {}, {}})
            .first->second;
    }

    void Schedule(const Job& job) {
        const SDO_Client_Record& record = Record_Of(job);
        Request_Run& run = Run_Of(job);
        // A record without a valid node ID is never sent.
        if (!Valid_Node_Id(record.Node)) return;
        bool due = false;
        if (record.Poll_Time > 0 && run.Next_Poll && now >= *run.Next_Poll) {
            due = true;
            // Moved on even while the last request still waits, so a slow server loses polls
            // rather than gathering a backlog.
            run.Next_Poll = now + milliseconds(record.Poll_Time);
        }
        // An empty Last_Bytes counts as a change, which brings the first write after the node
        // becomes operational.
        if (job.Write && record.On_Change &&
            (!run.Last_Bytes ||
             Gather(record.Positions, SDO_Entry_Length(record.Size)) != *run.Last_Bytes))
            due = true;
        // A change seen while the write is queued is not lost: Begin gathers the bytes when the
        // request goes, and a change after that shows again in the next comparison once the
        // request has ended.
        if (!due || run.Queued) return;
        run.Queued = true;
        Remote_Of(record.Node).Queue.push_back(job);
    }

    void Begin(uint8_t node, Remote& remote) {
        // The caller makes sure that the queue is not empty and that the client is free.
        const Job job = remote.Queue.front();
        remote.Queue.pop_front();
        const SDO_Client_Record& record = Record_Of(job);
        // The client SDO's parameter shows the connection in use.
        const SDO_Channel channel = remote.Client.Channel();
        // Stays after the request ends, so 0x1280 shows the connection used last.
        client_parameter = {channel.Request_Id, channel.Response_Id, node};
        if (job.Write) {
            std::vector<uint8_t> bytes = Gather(record.Positions, SDO_Entry_Length(record.Size));
            // Kept whether or not the write succeeds: an aborted write is not repeated for
            // On_Change until the bytes differ again, though its poll time still brings it back.
            // The copy has to be made before the bytes are moved.
            Run_Of(job).Last_Bytes = bytes;
            out.push_back(
                remote.Client.Download(record.Index, record.Sub_Index, std::move(bytes), now));
        } else {
            out.push_back(remote.Client.Upload(record.Index, record.Sub_Index, now));
        }
        remote.Current = job;
    }

    void Collect(Remote& remote) {
        const std::optional<SDO_Result> result = remote.Client.Take_Result();
        if (!result || !remote.Current) return;
        const Job job = *remote.Current;
        remote.Current.reset();
        // Freed before the look at the abort, so a request that failed can be scheduled again.
        Run_Of(job).Queued = false;
        if (job.Write || result->Abort) return;
        const SDO_Client_Record& record = Record_Of(job);
        // An answer longer than the record is cut to the record's size; a shorter one changes only
        // the positions it has bytes for.
        Scatter(record.Positions, result->Data.data(),
                std::min(result->Data.size(), SDO_Entry_Length(record.Size)));
    }

    void Run_Requests() {
        for (size_t r = 0; r < read_runs.size(); ++r)
            Schedule({false, r});
        for (size_t r = 0; r < write_runs.size(); ++r)
            Schedule({true, r});
        for (auto& [node, remote] : remotes) {
            // Requests to different nodes run side by side, those to one node one after another.
            if (!remote.Client.Busy() && !remote.Queue.empty()) Begin(node, remote);
        }
    }

    void Answer_From(const Can_Frame& frame) {
        // The node ID is what the identifier has above the base: 0x585 comes from node 5. The
        // caller has already classified the frame as an SDO response.
        const auto found = remotes.find(static_cast<uint8_t>(frame.Id - SDO_Response_Base));
        if (found == remotes.end()) return;
        if (const auto next = found->second.Client.Receive(frame, now)) out.push_back(*next);
        // Taken over at once, so the Process that follows in the same call can begin the next
        // request.
        Collect(found->second);
    }

    // --- the passing of time and the frames of the bus ---------------------------

    void Process() {
        // Goes in every state, stopped included. A late call sends one heartbeat, not one for each
        // period missed, and the next counts from now.
        if (next_heartbeat && now >= *next_heartbeat) {
            out.push_back(Heartbeat_Frame(node_id, state));
            next_heartbeat = now + milliseconds(producer_time);
        }
        if (network_start && now >= *network_start) {
            // Cleared first, so the start command goes out once for each reset that planned it.
            network_start.reset();
            out.push_back(NMT_Frame(NMT_Command::Start, 0));
            Enter(NMT_State::Operational); // a node does not hear its own frames
        }
        if (Talks() && next_sync && now >= *next_sync) {
            const bool extended = (sync_cob_id & COB_Extended) != 0;
            Can_Frame sync;
            sync.Id = sync_cob_id & (extended ? COB_Extended_Mask : COB_Base_Mask);
            sync.Extended = extended;
            out.push_back(sync);
            next_sync = now + microseconds(cycle_period);
        }
        Watch_Consumers();
        if (transfer && now >= transfer->Deadline) {
            if (Talks()) Refuse(transfer->Index, transfer->Sub_Index, SDO_Abort::Timed_Out);
            // Refuse has already dropped the transfer if the node talks; this covers a node
            // stopped in the middle of one, which drops it silently.
            transfer.reset();
        }
        for (auto& [node, remote] : remotes) {
            // The clients get their time in every state, so a request begun while operational
            // still times out after the node has left that state. Only the abort frame depends on
            // the state.
            if (const auto abort = remote.Client.Tick(now))
                if (Talks()) out.push_back(*abort);
            Collect(remote);
        }
        // Tested after Watch_Consumers, since a lost heartbeat may just have taken the node out of
        // operational.
        if (state == NMT_State::Operational) {
            Watch_RPDOs();
            Run_Requests();
            Run_TPDOs();
        }
    }

    void Receive(const Can_Frame& frame) {
        // A length beyond the data array would have later steps read past its end, so the frame is
        // dropped.
        if (frame.Length > frame.Data.size()) return;
        // NMT, heartbeats and SDO are recognised in base frames only; an extended frame can be
        // nothing but a PDO.
        if (!frame.Extended) {
            // Looked at first and in every state, as this is how a stopped node is started again.
            if (const auto request = Decode_NMT(frame)) return On_NMT(*request);
            // A frame on the NMT identifier that is no NMT request is dropped here, so it cannot
            // pass for a PDO.
            if (frame.Id == NMT_Id) return;
            if (const auto beat = Decode_Heartbeat(frame)) return Heard(*beat);
            if (Talks() && frame.Id == SDO_Request_Base + node_id) return Serve_SDO(frame);
            if (Talks() && Classify(frame.Id).Kind == Function::SDO_Response)
                return Answer_From(frame);
        }
        if (state == NMT_State::Operational) Take_RPDO(frame);
    }

    // Leaves an empty queue behind, so no frame is handed out twice.
    std::vector<Can_Frame> Take() { return std::exchange(out, {}); }
};

// Reads the images and builds the dictionary, but sends nothing: the boot-up message comes with
// Start.
Canopen_Node::Canopen_Node(const std::vector<uint8_t>& bank1, const std::vector<uint8_t>& bank2,
                           Node_Options options)
    : impl_(std::make_unique<Impl>(Read_Node_Images(bank1, bank2), options)) {}

// Defaulted here, where Impl is a complete type; destroying it through std::unique_ptr needs that.
Canopen_Node::~Canopen_Node() = default;

std::vector<Can_Frame> Canopen_Node::Start(Time now) {
    Impl& node = *impl_;
    // A second Start does nothing, so it does not restart a running node.
    if (node.started) return {};
    node.started = true;
    // Set before Reset, which counts its timers from it.
    node.now = now;
    node.Reset(true);
    node.Process();
    return node.Take();
}

std::vector<Can_Frame> Canopen_Node::Receive(const Can_Frame& frame, Time now) {
    Impl& node = *impl_;
    if (!node.started) return {};
    node.now = now;
    // The frame comes before Process, so a heartbeat or PDO that arrives in this call counts
    // before the time-outs are checked.
    node.Receive(frame);
    node.Process();
    return node.Take();
}

std::vector<Can_Frame> Canopen_Node::Tick(Time now) {
    Impl& node = *impl_;
    if (!node.started) return {};
    node.now = now;
    // Timers are as exact as the calls are frequent: what falls due between two ticks goes with
    // the later one.
    node.Process();
    return node.Take();
}

std::vector<uint8_t> Canopen_Node::Data(size_t position, size_t count) const {
    // Written as a subtraction because position + count could overflow. A count of 0 at the very
    // end is allowed and gives an empty vector.
    if (position > Data_Size || count > Data_Size - position)
        throw std::out_of_range("beyond the data array");
    const auto first = impl_->data.begin() + static_cast<std::ptrdiff_t>(position);
    return std::vector<uint8_t>(first, first + static_cast<std::ptrdiff_t>(count));
}

void Canopen_Node::Set_Data(size_t position, const std::vector<uint8_t>& bytes) {
    if (position > Data_Size || bytes.size() > Data_Size - position)
        throw std::out_of_range("beyond the data array");
    // Sends nothing itself: a transmit PDO that goes on change notices the new bytes in the next
    // Receive or Tick.
    std::copy(bytes.begin(), bytes.end(),
              impl_->data.begin() + static_cast<std::ptrdiff_t>(position));
}

NMT_State Canopen_Node::State() const {
    return impl_->state;
}

uint8_t Canopen_Node::Node_Id() const {
    return impl_->node_id;
}

const Node_Images& Canopen_Node::Images() const {
    // A reference into the node, valid as long as the node lives.
    return impl_->images;
}

std::vector<uint32_t> Canopen_Node::Objects() const {
    // The keys come in ascending order with the index above the low byte, which holds the
    // sub-index.
    std::vector<uint32_t> keys;
    for (const auto& [key, entry] : impl_->objects)
        keys.push_back(key);
    return keys;
}

} // namespace lumarsel::devsim
