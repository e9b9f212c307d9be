/*
 * Builds the complete object dictionary of a converter from its configuration tables.
 * Converter_Dictionary appends the fixed communication objects, then the objects of the PDOs, then
 * the manufacturer's objects, and the order of appending is the order of the result. Every entry
 * starts in Entry with the value and access the device uses; where the EDS shows something else,
 * the Listed_ fields are set afterwards. The mapping and data objects of a PDO are built apart but
 * must agree in index and number of entries, which they do by sharing the same base and
 * Dimension_Of.
 */
#include "ConverterDictionary.h"

#include "Canopen.h"

#include <algorithm>
#include <array>

namespace lumarsel::canopen {
namespace {

using V = Od_Value;
constexpr Data_Type U8 = Data_Type::Unsigned8;
constexpr Data_Type U16 = Data_Type::Unsigned16;
constexpr Data_Type U32 = Data_Type::Unsigned32;

// Sets only what every entry needs. Listed_Default, Listed_Access, Limits, PDO_Mapping and Highest
// keep their initial values unless the caller sets them on the result.
Od_Entry Entry(uint8_t sub, Od_Name name, Data_Type type, Access access, Od_Value value,
               Write_Rule rule = Write_Rule::Any) {
    Od_Entry entry;
    entry.Sub = sub;
    entry.Name = name;
    entry.Type = type;
    entry.Access_Type = access;
    entry.Default = value;
    entry.Rule = rule;
    return entry;
}

// A value the device holds that the EDS gives no default for.
Od_Entry Unlisted(Od_Entry entry) {
    entry.Listed_Default = V{};
    return entry;
}

Od_Entry Number_Of_Entries(uint8_t count, uint8_t digits = 2,
                           const char* name = "Number of Entries") {
    return Entry(0, {name}, U8, Access::Read_Only, V::Hex(count, digits));
}

// The object's own name stays empty, since a Var has a single entry and that entry carries the
// name. Callers pass an entry with sub-index 0.
Od_Object Var(uint16_t index, Od_List list, Od_Entry entry) {
    return {index, {}, Object_Type::Var, list, {entry}};
}

// The communication objects, which every converter has, in the order of
// the EDS's object lists and sections.
void Add_Fixed_Objects(Object_Dictionary& objects) {
    constexpr Od_List Mandatory = Od_List::Mandatory;
    constexpr Od_List Optional = Od_List::Optional;
    constexpr Access Const = Access::Const;
    constexpr Access RO = Access::Read_Only;
    constexpr Access RW = Access::Read_Write;
    objects.push_back(
        Var(0x1000, Mandatory, Entry(0, {"Device Type"}, U32, Const, V::Hex(0x000101A4, 8))));
    objects.push_back(Var(0x1001, Mandatory, Entry(0, {"Error Register"}, U8, RO, V::Hex(0, 2))));
    objects.push_back(
        Var(0x1005, Optional,
            Entry(0, {"COB-ID SYNC"}, U32, RW, V::Hex(0x80000080, 8), Write_Rule::SYNC_COB_ID)));
    objects.push_back(
        Var(0x1006, Optional, Entry(0, {"Communication Cycle Period"}, U32, RW, V::Hex(0, 8))));
    // The EDS gives a placeholder, the device its product name.
    Od_Entry name = Entry(0, {"Manufacturer Device Name"}, Data_Type::Visible_String, Const,
                          V::String(Product_Name));
    name.Listed_Default = V::String("s1");
    objects.push_back(Var(0x1008, Optional, name));
    // The value follows the node id, so it is no fixed number: node 5 has 0x085, the identifier
    // EMCY_Frame uses.
    objects.push_back(
        Var(0x1014, Optional, Entry(0, {"COB-ID EMCY"}, U32, RO, V::Node_Id_Plus(EMCY_Base))));
    // The count given to Number_Of_Entries is not derived from the list; adding a consumer entry
    // means raising the 2 as well.
    objects.push_back(
        {0x1016,
         {"Heartbeat Consumer Entries"},
         Object_Type::Array,
         Optional,
         {Number_Of_Entries(2),
          Entry(1, {"Consumer Heartbeat Time 1"}, U32, RW, V::Hex(0, 8), Write_Rule::One_Node_Each),
          Entry(2, {"Consumer Heartbeat Time 2"}, U32, RW, V::Hex(0, 8),
                Write_Rule::One_Node_Each)}});
    objects.push_back(
        Var(0x1017, Optional, Entry(0, {"Producer Heartbeat Time"}, U16, RW, V::Hex(1000, 8))));
    objects.push_back(
        {0x1018,
         {"Identity Object"},
         Object_Type::Record,
         Mandatory,
         {Number_Of_Entries(4, 1, "number of entries"),
          Unlisted(Entry(1, {"Vendor Id"}, U32, RO, V::Hex(Vendor_Id, 8))),
          Unlisted(Entry(2, {"Product Code"}, U32, RO, V::Hex(Product_Number, 8))),
          Unlisted(Entry(3, {"Revision number"}, U32, RO, V::Hex(Revision_Number, 8))),
          Unlisted(Entry(4, {"Serial number"}, U32, RO, V::Hex(0, 8)))}});
    // Communication error (a lost heartbeat): 0 pre-operational, 1 no change,
    // 2 stopped; the values above are reserved.
    Od_Entry behaviour =
        Entry(1, {"Communication Error"}, U8, RW, V::Hex(0, 1), Write_Rule::At_Most);
    // Entry takes no bound, so the limit for Write_Rule::At_Most is set here, before the entry is
    // copied into the object below.
    behaviour.Highest = 2;
    objects.push_back({0x1029,
                       {"Error Behaviour"},
                       Object_Type::Array,
                       Optional,
                       {Entry(0, {"Number of Entries"}, U8, RO, V::Decimal(1)), behaviour}});
    // The connection the SDO client tables used last; invalid before the first.
    objects.push_back(
        {0x1280,
         {"Client SDO Parameter 1"},
         Object_Type::Record,
         Optional,
         {Number_Of_Entries(3),
          Unlisted(Entry(1, {"COB-ID Client -> Server"}, U32, RW, V::Hex(COB_Invalid, 8))),
          Unlisted(Entry(2, {"COB-ID Server -> Client"}, U32, RW, V::Hex(COB_Invalid, 8))),
          Unlisted(Entry(3, {"Node ID of the SDO Server"}, U8, RW, V::Hex(0, 2)))}});
}

using Entry_Names = std::array<const char*, Max_PDOs>;

// Indexed by PDO number less one, so the order matters and is not alphabetical: receive PDO 10 is
// "i", after "k". An initialiser shorter than Max_PDOs would still compile and leave null pointers
// at the end.
const Entry_Names RPDO_Entry_Names = {"b",  "c",  "d",  "e",  "f",  "g",  "h",  "j",  "k",  "i",
                                      "aa", "ab", "ac", "ad", "ae", "af", "ag", "ah", "ai", "al",
                                      "am", "an", "ao", "ap", "aq", "ar", "as", "at", "au", "av"};
const Entry_Names TPDO_Entry_Names = {"l",  "m",  "n",  "o",  "p",  "q",  "r",  "s",  "t",  "u",
                                      "ca", "cb", "cc", "cd", "ce", "cf", "cg", "ch", "ci", "cl",
                                      "cm", "cn", "co", "cp", "cq", "cr", "cs", "ct", "cu", "cv"};

// What tells the receive PDOs' objects from the transmit PDOs'.
struct PDO_Kind {
    // A pointer to member, so that one loop can read either list from whatever tables it is given.
    std::vector<PDO_Entry> Dictionary_Tables::*List;
    PDO_Objects At;
    const char* Communication_Name; // followed by the PDO's number
    const char* Mapping_Name;
    bool Mapping_Name_Numbered;
    const char* Data_Name; // followed by the PDO's number
    Access Entry_Access;
    // The EDS lists a transmit PDO's number of entries rw; it cannot change.
    std::optional<Access> Listed_Count_Access;
    const Entry_Names* Names;
};

// The values are matched to the fields by position alone. The names are all const char*, so two of
// them exchanged would go unnoticed by the compiler.
const PDO_Kind Receive_Kind = {&Dictionary_Tables::Receive,
                               Receive_PDO_Objects,
                               "Receive PDO Communication Parameter ",
                               "Receive PDO Mapping Parameter",
                               false,
                               "RPDO",
                               Access::Read_Write_Input,
                               std::nullopt,
                               &RPDO_Entry_Names};
const PDO_Kind Transmit_Kind = {&Dictionary_Tables::Transmit,
                                Transmit_PDO_Objects,
                                "Transmit PDO Communication Parameter ",
                                "Transmit PDO Mapping Parameter ",
                                true,
                                "TPDO",
                                Access::Read_Write_Output,
                                Access::Read_Write,
                                &TPDO_Entry_Names};

enum class PDO_Object { Communication, Mapping, Data };

struct PDO_Group {
    const PDO_Kind* Kind;
    PDO_Object Object;
};

// The PDO objects, in the order of both the object list and the sections.
const PDO_Group PDO_Groups[] = {
    {&Receive_Kind, PDO_Object::Communication},  {&Receive_Kind, PDO_Object::Mapping},
    {&Transmit_Kind, PDO_Object::Communication}, {&Transmit_Kind, PDO_Object::Mapping},
    {&Receive_Kind, PDO_Object::Data},           {&Transmit_Kind, PDO_Object::Data},
};

// Keeps the count within the eight data bytes of a classic CAN frame: 12 becomes 8 and -1 becomes
// 0. Clamping before the cast matters, since -1 as uint8_t would be 255.
uint8_t Dimension_Of(const PDO_Entry& pdo) {
    return static_cast<uint8_t>(std::clamp(pdo.Dimension, 0, 8));
}

// PDO numbers start at 1, so n = 1 lands on the base index and n = 3 two above it. The dimension
// plays no part here: even a PDO without data has all three parameters.
Od_Object Communication_Object(const PDO_Kind& kind, int n, const PDO_Entry& pdo) {
    const auto index = static_cast<uint16_t>(kind.At.Communication + n - 1);
    return {index,
            {kind.Communication_Name, n},
            Object_Type::Record,
            Od_List::Optional,
            {Number_Of_Entries(3),
             Entry(1, {"COB-ID"}, U32, Access::Read_Write, V::Hex(pdo.COB_ID, 8),
                   Write_Rule::PDO_COB_ID),
             Entry(2, {"Transmission Type"}, U8, Access::Read_Write,
                   V::Hex(PDO_Transmission_Type, 2), Write_Rule::Event_Driven),
             Entry(3, {"Inhibit Time"}, U16, Access::Read_Write, V::Hex(PDO_Inhibit_Time, 1),
                   Write_Rule::Kept_While_Valid)}};
}

Od_Object Mapping_Object(const PDO_Kind& kind, int n, const PDO_Entry& pdo) {
    const uint8_t dimension = Dimension_Of(pdo);
    // Held in 32 bits because it is shifted into the upper half of each mapping value. With a data
    // object at 0x2000, entry 3 becomes 0x20000000 | 0x300 | 8 = 0x20000308: index, sub-index,
    // length in bits.
    const auto data = static_cast<uint32_t>(kind.At.Data + n - 1);
    Od_Object object{static_cast<uint16_t>(kind.At.Mapping + n - 1),
                     {kind.Mapping_Name, kind.Mapping_Name_Numbered ? n : -1},
                     Object_Type::Record,
                     Od_List::Optional,
                     {}};
    object.Entries.reserve(dimension + 1u);
    object.Entries.push_back(Number_Of_Entries(dimension));
    // Entry j maps the 8-bit sub-index j of the PDO's data object.
    for (uint8_t j = 1; j <= dimension; ++j)
        object.Entries.push_back(Entry(j, {"Mapping Entry ", j}, U32, Access::Read_Only,
                                       V::Hex(data << 16 | uint32_t{j} << 8 | 8, 8)));
    return object;
}

Od_Object Data_Object(const PDO_Kind& kind, int n, const PDO_Entry& pdo) {
    const uint8_t dimension = Dimension_Of(pdo);
    Od_Entry count = Number_Of_Entries(dimension);
    count.Listed_Access = kind.Listed_Count_Access;
    Od_Object object{static_cast<uint16_t>(kind.At.Data + n - 1),
                     {kind.Data_Name, n},
                     Object_Type::Array,
                     Od_List::Optional,
                     {}};
    object.Entries.reserve(dimension + 1u);
    object.Entries.push_back(count);
    // n must lie in 1 to Max_PDOs, as operator[] does not check; the loop in Add_PDO_Objects keeps
    // to that.
    const char* name = (*kind.Names)[static_cast<size_t>(n - 1)];
    for (uint8_t j = 1; j <= dimension; ++j) {
        Od_Entry entry = Entry(j, {name, j}, U8, kind.Entry_Access, V::Hex(0, 2));
        // Marks the bytes that Mapping_Object points at: its entry j names sub-index j of this
        // object.
        entry.PDO_Mapping = true;
        object.Entries.push_back(entry);
    }
    return object;
}

void Add_PDO_Objects(const Dictionary_Tables& tables, Object_Dictionary& objects) {
    // Each group runs through its whole list before the next begins. Two receive PDOs and one
    // transmit PDO give communication R1 R2, mapping R1 R2, communication T1, mapping T1, data R1
    // R2, data T1: nine objects.
    for (const PDO_Group& group : PDO_Groups) {
        const std::vector<PDO_Entry>& pdos = tables.*(group.Kind->List);
        // PDOs beyond Max_PDOs are passed over silently; the name lists have no entry for them.
        for (size_t i = 0; i < pdos.size() && i < Max_PDOs; ++i) {
            const int n = static_cast<int>(i + 1);
            switch (group.Object) {
            case PDO_Object::Communication:
                objects.push_back(Communication_Object(*group.Kind, n, pdos[i]));
                break;
            case PDO_Object::Mapping:
                objects.push_back(Mapping_Object(*group.Kind, n, pdos[i]));
                break;
            case PDO_Object::Data:
                objects.push_back(Data_Object(*group.Kind, n, pdos[i]));
                break;
            }
        }
    }
}

// An application variable, typed by its N Byte; the EDS gives its type's
// range. An entry of the write page alone cannot be read, though the EDS
// lists it rw.
Od_Entry Application_Variable(const SDO_Sub_Type& sub) {
    const Data_Type type = Unsigned_Type(sub.Quantity);
    const Access access = sub.Readonly    ? Access::Read_Only
                          : sub.Writeonly ? Access::Write_Only
                                          : Access::Read_Write;
    Od_Entry entry = Entry(sub.Sub, {"Application Variable"}, type, access,
                           V::Hex(0, static_cast<uint8_t>(2 * Type_Size(type))));
    entry.Limits = true;
    if (sub.Writeonly) entry.Listed_Access = Access::Read_Write;
    return entry;
}

Od_Object Manufacturer_Object(const SDO_Index& object) {
    const auto& subs = object.Sub_Indexs;
    // A lone sub-index 0 is a plain variable; a lone sub-index of another number still needs a
    // record with its count.
    if (subs.size() == 1 && subs.front().Sub == 0)
        return Var(object.Index, Od_List::Manufacturer, Application_Variable(subs.front()));
    Od_Object record{object.Index, {"App Vars"}, Object_Type::Record, Od_List::Manufacturer, {}};
    record.Entries.reserve(subs.size() + 1);
    // Relies on Sub_Indexs being in ascending order: the front tells whether sub-index 0 is given,
    // and the back is the largest. Sub-indexes 1, 2 and 5 get a count entry of 5, not 3. The empty
    // tests come before front() and back(), which are undefined on an empty vector.
    if (subs.empty() || subs.front().Sub != 0)
        record.Entries.push_back(Number_Of_Entries(subs.empty() ? 0 : subs.back().Sub, 2,
                                                   "Largest Sub-Index supported"));
    for (const SDO_Sub_Type& sub : subs)
        record.Entries.push_back(Application_Variable(sub));
    return record;
}

} // namespace

Object_Dictionary Converter_Dictionary(const Dictionary_Tables& tables) {
    // Three objects for each PDO: communication, mapping and data, under the same cap as in
    // Add_PDO_Objects.
    const auto pdo_objects = [](const std::vector<PDO_Entry>& pdos) {
        return 3 * std::min(pdos.size(), Max_PDOs);
    };
    Object_Dictionary objects;
    // The 11 is the number of objects Add_Fixed_Objects appends. The sum only spares
    // reallocations; a wrong figure would not change the result.
    objects.reserve(11 + pdo_objects(tables.Receive) + pdo_objects(tables.Transmit) +
                    tables.Objects.size());
    Add_Fixed_Objects(objects);
    Add_PDO_Objects(tables, objects);
    // Objects are appended in table order, and their indexes are not compared with those already
    // present.
    for (const SDO_Index& object : tables.Objects)
        objects.push_back(Manufacturer_Object(object));
    return objects;
}

} // namespace lumarsel::canopen
