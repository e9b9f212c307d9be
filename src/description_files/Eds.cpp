#include "Eds.h"

#include "canopen_maps/MapRowView.h"
#include "canopen_maps/MapTables.h"
#include "canopen_maps/TableRules.h"
#include "common/ConfigurationLock.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/IntegerText.h"
#include "localisation/MessageCatalogue.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace lumarsel {
namespace {

constexpr const char* Maker = "Kestro";
constexpr const char* Order_Code = "HD40718";
constexpr const char* Eds_File_Name = "DALI_CANopen.eds";

// CiA 301 data types.
constexpr const char* UNSIGNED8 = "0x0005";
constexpr const char* UNSIGNED16 = "0x0006";
constexpr const char* UNSIGNED32 = "0x0007";
constexpr const char* VISIBLE_STRING = "0x0009";

// ---- gathering ----------------------------------------------------------

std::string File_Name(const std::filesystem::path& path) {
    return Path_Text(path.filename());
}

[[noreturn]] void Fail_Row(const std::filesystem::path& path, const TableDesc& table, size_t page,
                           size_t row, const char* attribute, std::string_view text,
                           std::string_view expected) {
    throw Error(Number_Cell_Error(path, table.Pages[page].List_Element, row + 1, attribute, text,
                                  expected));
}

// Visits every row of both lists, reading `attributes`; a list with more
// rows than a page holds is refused before any row.
void Visit_Lists(const std::filesystem::path& path, const TableDesc& table,
                 const std::vector<const char*>& attributes, const Row_Visitor& read) {
    Visit_Table_File(table, path, Row_Selection{{attributes, attributes}}, read);
}

// COB-ID and Dimension of each PDO row.
void Read_PDOs(const std::filesystem::path& path, EDS_Data& data) {
    std::array<std::vector<PDO_Entry>*, 2> lists = {&data.Receive, &data.Transmit};
    Visit_Lists(path, PDO_Table, {"COB-ID", "Dimension"},
                [&](size_t page, size_t row, const Row_View& cells) {
                    PDO_Entry pdo;
                    pdo.COB_ID = static_cast<uint32_t>(Parse_Int32(cells[0]).value_or(0));
                    pdo.Dimension = Parse_Int32(cells[1]).value_or(8);
                    // The mapping of more than 8 bytes cannot be described.
                    if (pdo.Dimension < 1 || pdo.Dimension > 8)
                        Fail_Row(path, PDO_Table, page, row, "Dimension", cells[1], "1 to 8");
                    lists[page]->push_back(pdo);
                });
}

// The number fields of an SDO server row, which must fit their record fields.
struct SDO_Field {
    const char* Attribute;
    int Max;
};
const SDO_Field SDO_Fields[] = {{"Index", 0xFFFF}, {"SubIndex", 0xFF}, {"NByte", 0xFF}};

// Read rows, then write rows; one object per index in order of first
// appearance, read and write rows of an index sharing it. A sub-index on
// both pages with one size is one read-write entry: the EDS holds a section
// once. Throws naming the rows of the first object rule broken: every one
// keeps the EDS from describing the table.
void Read_Manufacturer_Objects(const std::filesystem::path& path, EDS_Data& data) {
    std::vector<SDO_Index>& objects = data.Objects;
    std::unordered_map<int, size_t> position;
    // Each row's object, gathered first so that every object's list is
    // allocated once.
    struct Row_Sub {
        size_t Object;
        uint8_t Sub;
        uint8_t Quantity;
        bool Readonly;
    };
    // Read row r is rows[r]: every read row adds one.
    std::vector<Row_Sub> rows;
    rows.reserve(2 * static_cast<size_t>(SDO_Server_Table.Data_Rows));
    SDO_Object_Register seen(rows.capacity());
    std::vector<const char*> attributes;
    for (const SDO_Field& field : SDO_Fields)
        attributes.push_back(field.Attribute);
    Visit_Lists(path, SDO_Server_Table, attributes,
                [&](size_t page, size_t row, const Row_View& cells) {
                    std::array<int, std::size(SDO_Fields)> values{};
                    for (size_t f = 0; f < values.size(); ++f) {
                        const std::optional<int32_t> value = Parse_Int32(cells[f]);
                        if (!value || *value < 0 || *value > SDO_Fields[f].Max) {
                            Fail_Row(path, SDO_Server_Table, page, row, SDO_Fields[f].Attribute,
                                     cells[f], "0 to " + std::to_string(SDO_Fields[f].Max));
                        }
                        values[f] = *value;
                    }
                    const auto [index, sub, quantity] = values;
                    seen.Add(index, sub, quantity, {page, row});
                    // Read and written with one size: one read-write entry.
                    const auto read_row = page == 1 ? seen.Row_On(index, sub, 0) : std::nullopt;
                    if (read_row && rows[read_row->Row].Quantity == quantity) {
                        rows[read_row->Row].Readonly = false;
                        return;
                    }
                    auto [it, added] = position.try_emplace(index, objects.size());
                    if (added) objects.push_back({static_cast<uint16_t>(index), {}});
                    rows.push_back({it->second, static_cast<uint8_t>(sub),
                                    static_cast<uint8_t>(quantity), page == 0});
                });
    if (!seen.Findings().empty()) {
        throw Error(File_Name(path) + ": " +
                    Finding_Text(seen.Findings().front(), Built_In_Catalogue()));
    }
    std::vector<size_t> counts(objects.size());
    for (const Row_Sub& row : rows)
        ++counts[row.Object];
    for (size_t object = 0; object < objects.size(); ++object)
        objects[object].Sub_Indexs.reserve(counts[object]);
    for (const Row_Sub& row : rows)
        objects[row.Object].Sub_Indexs.push_back({row.Sub, row.Quantity, row.Readonly, {}});
    const auto by_sub = [](const SDO_Sub_Type& a, const SDO_Sub_Type& b) { return a.Sub < b.Sub; };
    // Rows are usually typed in order; a stable sort would still take a buffer.
    for (SDO_Index& object : objects) {
        auto& subs = object.Sub_Indexs;
        if (!std::is_sorted(subs.begin(), subs.end(), by_sub))
            std::stable_sort(subs.begin(), subs.end(), by_sub);
    }
}

// ---- text ---------------------------------------------------------------

// Upper-case hexadecimal digits, at least `width` of them, ending at `end`;
// returns where they begin.
char* Hex_Digits(char* end, uint32_t value, int width) {
    char* p = end;
    do {
        *--p = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (end - p < width)
        *--p = '0';
    return p;
}

// Decimal digits of a value >= 0, ending at `end`; returns where they begin.
char* Decimal_Digits(char* end, int value) {
    char* p = end;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return p;
}

// A name or number of a line, composed on the stack: the file has thousands
// of them, and none is longer than a parameter name.
class Short_Text {
public:
    Short_Text() = default;
    explicit Short_Text(std::string_view text) { *this << text; }

    Short_Text& operator<<(std::string_view piece) {
        if (piece.size() > sizeof text_ - size_) throw std::length_error("EDS name too long");
        std::memcpy(text_ + size_, piece.data(), piece.size());
        size_ += piece.size();
        return *this;
    }
    Short_Text& operator<<(int value) {
        char digits[12];
        char* end = digits + sizeof digits;
        const char* begin = Decimal_Digits(end, value);
        return *this << std::string_view(begin, static_cast<size_t>(end - begin));
    }
    Short_Text& Hex(uint32_t value, int width) {
        char digits[8];
        char* end = digits + sizeof digits;
        const char* begin = Hex_Digits(end, value, width);
        return *this << "0x" << std::string_view(begin, static_cast<size_t>(end - begin));
    }
    operator std::string_view() const { return {text_, size_}; }

private:
    char text_[64];
    size_t size_ = 0;
};

Short_Text Hex(uint32_t value, int width) {
    return Short_Text().Hex(value, width);
}

std::string Two_Digits(int value) {
    return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
           static_cast<char>('0' + value % 10);
}

// The file's text: tens of thousands of short pieces, gathered in a small
// buffer on the stack and appended to the text a few kilobytes at a time.
// Pieces that are string literals are copied by size known at compile time.
class Eds_Text {
public:
    explicit Eds_Text(size_t reserve) { text_.reserve(reserve); }

    template <typename Name> void Section(const Name& name) {
        Put("[");
        Put(name);
        Put("]\r\n");
    }
    // Object sections name the index in four digits; sub-entries add the
    // sub-index in hexadecimal without leading zeros, as CiA 306 reads it.
    void Object_Section(uint32_t index) {
        Put("[");
        Put_Hex(index, 4);
        Put("]\r\n");
    }
    void Sub_Section(uint32_t index, uint32_t sub) {
        Put("[");
        Put_Hex(index, 4);
        Put("sub");
        Put_Hex(sub, 0);
        Put("]\r\n");
    }
    template <typename Key_Name> void Key(const Key_Name& key, std::string_view value) {
        Put(key);
        Put("=");
        Put(value);
        Put("\r\n");
    }
    template <typename Key_Name> void Key(const Key_Name& key, int value) {
        Put(key);
        Put("=");
        Put(Short_Text() << value);
        Put("\r\n");
    }
    void End_Section() { Put("\r\n"); }
    // Whole lines composed beforehand, or pieces of lines.
    void Lines(std::string_view lines) { Put(lines); }
    void Put(std::string_view piece) {
        if (piece.size() > sizeof stage_ - used_) {
            Flush();
            if (piece.size() > sizeof stage_) {
                text_.append(piece);
                return;
            }
        }
        std::memcpy(stage_ + used_, piece.data(), piece.size());
        used_ += piece.size();
    }
    template <size_t N> void Put(const char (&literal)[N]) {
        if (N - 1 > sizeof stage_ - used_) Flush();
        std::memcpy(stage_ + used_, literal, N - 1);
        used_ += N - 1;
    }

    std::string Take() {
        Flush();
        return std::move(text_);
    }

private:
    void Flush() {
        text_.append(stage_, used_);
        used_ = 0;
    }
    void Put_Hex(uint32_t value, int width) {
        char digits[8];
        char* end = digits + sizeof digits;
        const char* begin = Hex_Digits(end, value, width);
        Put(std::string_view(begin, static_cast<size_t>(end - begin)));
    }

    std::string text_;
    char stage_[4096];
    size_t used_ = 0;
};

// The lines of an object header, after its section name.
void Header(Eds_Text& out, int sub_number, std::string_view name, std::string_view object_type) {
    out.Key("SubNumber", sub_number);
    out.Key("ParameterName", name);
    out.Key("ObjectType", object_type);
    out.End_Section();
}

struct Variable {
    std::string_view Name;
    const char* Data_Type;
    const char* Access;
    std::string_view Default; // empty: no DefaultValue line
    bool Mapped = false;
};

// The lines of a variable, after its section name.
// Each line's end joins the next line's key: there are thousands of them.
void Write_Variable(Eds_Text& out, const Variable& v, std::string_view object_type = "0x07") {
    out.Put("ParameterName=");
    out.Put(v.Name);
    out.Put("\r\nObjectType=");
    out.Put(object_type);
    out.Put("\r\nDataType=");
    out.Put(v.Data_Type);
    out.Put("\r\nAccessType=");
    out.Put(v.Access);
    if (!v.Default.empty()) {
        out.Put("\r\nDefaultValue=");
        out.Put(v.Default);
    }
    if (v.Mapped)
        out.Put("\r\nPDOMapping=1\r\n\r\n");
    else
        out.Put("\r\nPDOMapping=0\r\n\r\n");
}

// A variable's lines split around its name and default value, composed once
// by Write_Variable: the PDOs' hundreds of entries differ only in those.
class Variable_Form {
public:
    Variable_Form(const char* data_type, const char* access, bool mapped) {
        constexpr std::string_view Mark = "\x01";
        Eds_Text out(256);
        Write_Variable(out, {Mark, data_type, access, Mark, mapped});
        const std::string text = out.Take();
        const size_t name = text.find(Mark);
        const size_t value = text.find(Mark, name + 1);
        before_name_ = text.substr(0, name);
        between_ = text.substr(name + 1, value - name - 1);
        after_value_ = text.substr(value + 1);
    }
    void Write(Eds_Text& out, std::string_view name, std::string_view value) const {
        out.Put(before_name_);
        out.Put(name);
        out.Put(between_);
        out.Put(value);
        out.Put(after_value_);
    }

private:
    std::string before_name_;
    std::string between_;
    std::string after_value_;
};

// The fixed objects: headers have a SubNumber and no data type; a null
// default means none.
struct Fixed_Object {
    const char* Section;
    int Sub_Number;
    const char* Name;
    const char* Object_Type;
    const char* Data_Type;
    const char* Access;
    const char* Default;
};

const Fixed_Object Fixed_Objects[] = {
    {"1000", 0, "Device Type", "0x07", UNSIGNED32, "const", "0x000101A4"},
    {"1001", 0, "Error Register", "0x07", UNSIGNED8, "ro", "0x00"},
    {"1005", 0, "COB-ID SYNC", "0x07", UNSIGNED32, "rw", "0x80000080"},
    {"1006", 0, "Communication Cycle Period", "0x07", UNSIGNED32, "rw", "0x00000000"},
    {"1008", 0, "Manufacturer Device Name", "0x07", VISIBLE_STRING, "const", "s1"},
    {"1014", 0, "COB-ID EMCY", "0x07", UNSIGNED32, "ro", "$NODEID+0x80"},
    {"1016", 3, "Heartbeat Consumer Entries", "0x08", nullptr, nullptr, nullptr},
    {"1016sub0", 0, "Number of Entries", "0x07", UNSIGNED8, "ro", "0x02"},
    {"1016sub1", 0, "Consumer Heartbeat Time 1", "0x07", UNSIGNED32, "rw", "0x00000000"},
    {"1016sub2", 0, "Consumer Heartbeat Time 2", "0x07", UNSIGNED32, "rw", "0x00000000"},
    {"1017", 0, "Producer Heartbeat Time", "0x07", UNSIGNED16, "rw", "0x000003E8"},
    {"1018", 5, "Identity Object", "0x09", nullptr, nullptr, nullptr},
    {"1018sub0", 0, "number of entries", "0x07", UNSIGNED8, "ro", "0x4"},
    {"1018sub1", 0, "Vendor Id", "0x07", UNSIGNED32, "ro", nullptr},
    {"1018sub2", 0, "Product Code", "0x07", UNSIGNED32, "ro", nullptr},
    {"1018sub3", 0, "Revision number", "0x07", UNSIGNED32, "ro", nullptr},
    {"1018sub4", 0, "Serial number", "0x07", UNSIGNED32, "ro", nullptr},
    {"1029", 2, "Error Behaviour", "0x08", nullptr, nullptr, nullptr},
    {"1029sub0", 0, "Number of Entries", "0x07", UNSIGNED8, "ro", "1"},
    {"1029sub1", 0, "Communication Error", "0x07", UNSIGNED8, "rw", "0x0"},
    {"1280", 4, "Client SDO Parameter 1", "0x09", nullptr, nullptr, nullptr},
    {"1280sub0", 0, "Number of Entries", "0x07", UNSIGNED8, "ro", "0x03"},
    {"1280sub1", 0, "COB-ID Client -> Server", "0x07", UNSIGNED32, "rw", nullptr},
    {"1280sub2", 0, "COB-ID Server -> Client", "0x07", UNSIGNED32, "rw", nullptr},
    {"1280sub3", 0, "Node ID of the SDO Server", "0x07", UNSIGNED8, "rw", nullptr},
};

// The objects listed under [OptionalObjects] before the PDOs'.
const char* const Optional_Fixed_Objects[] = {"0x1005", "0x1006", "0x1008", "0x1014",
                                              "0x1016", "0x1017", "0x1029", "0x1280"};

using Entry_Names = std::array<const char*, Max_PDOs>;

const Entry_Names RPDO_Entry_Names = {"b",  "c",  "d",  "e",  "f",  "g",  "h",  "j",  "k",  "i",
                                      "aa", "ab", "ac", "ad", "ae", "af", "ag", "ah", "ai", "al",
                                      "am", "an", "ao", "ap", "aq", "ar", "as", "at", "au", "av"};
const Entry_Names TPDO_Entry_Names = {"l",  "m",  "n",  "o",  "p",  "q",  "r",  "s",  "t",  "u",
                                      "ca", "cb", "cc", "cd", "ce", "cf", "cg", "ch", "ci", "cl",
                                      "cm", "cn", "co", "cp", "cq", "cr", "cs", "ct", "cu", "cv"};

// What tells the receive PDOs' sections from the transmit PDOs'.
struct PDO_Kind {
    std::vector<PDO_Entry> EDS_Data::*List;
    uint16_t Communication_Base;
    uint16_t Mapping_Base;
    uint16_t Data_Base;
    const char* Communication_Name; // followed by the PDO's number
    const char* Mapping_Name;
    bool Mapping_Name_Numbered;
    const char* Data_Name;    // followed by the PDO's number
    const char* Count_Access; // of the data object's sub-index 0
    const char* Entry_Access;
    const Entry_Names* Names;
};

const PDO_Kind Receive_Kind = {&EDS_Data::Receive,
                               0x1400,
                               0x1600,
                               0x7000,
                               "Receive PDO Communication Parameter ",
                               "Receive PDO Mapping Parameter",
                               false,
                               "RPDO",
                               "ro",
                               "rww",
                               &RPDO_Entry_Names};
const PDO_Kind Transmit_Kind = {&EDS_Data::Transmit,
                                0x1800,
                                0x1A00,
                                0x7050,
                                "Transmit PDO Communication Parameter ",
                                "Transmit PDO Mapping Parameter ",
                                true,
                                "TPDO",
                                "rw",
                                "rwr",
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

uint32_t Base_Of(const PDO_Group& group) {
    switch (group.Object) {
    case PDO_Object::Communication:
        return group.Kind->Communication_Base;
    case PDO_Object::Mapping:
        return group.Kind->Mapping_Base;
    case PDO_Object::Data:
        break;
    }
    return group.Kind->Data_Base;
}

void Communication_Object(Eds_Text& out, const PDO_Kind& kind, int n, const PDO_Entry& pdo) {
    const uint32_t index = kind.Communication_Base + static_cast<uint32_t>(n - 1);
    out.Object_Section(index);
    Header(out, 4, Short_Text(kind.Communication_Name) << n, "0x09");
    const Short_Text cob_id = Hex(pdo.COB_ID, 8);
    const Variable subs[] = {
        {"Number of Entries", UNSIGNED8, "ro", "0x03"},
        {"COB-ID", UNSIGNED32, "rw", cob_id},
        {"Transmission Type", UNSIGNED8, "rw", "0xFE"},
        {"Inhibit Time", UNSIGNED16, "rw", "0x0"},
    };
    for (uint32_t sub = 0; sub < std::size(subs); ++sub) {
        out.Sub_Section(index, sub);
        Write_Variable(out, subs[sub]);
    }
}

void Mapping_Object(Eds_Text& out, const PDO_Kind& kind, int n, const PDO_Entry& pdo) {
    static const Variable_Form Entry(UNSIGNED32, "ro", false);
    const uint32_t index = kind.Mapping_Base + static_cast<uint32_t>(n - 1);
    const uint32_t data = kind.Data_Base + static_cast<uint32_t>(n - 1);
    out.Object_Section(index);
    Header(out, pdo.Dimension + 1,
           kind.Mapping_Name_Numbered ? Short_Text(kind.Mapping_Name) << n
                                      : Short_Text(kind.Mapping_Name),
           "0x09");
    out.Sub_Section(index, 0);
    Write_Variable(out, {"Number of Entries", UNSIGNED8, "ro", Hex(pdo.Dimension, 2)});
    for (int j = 1; j <= pdo.Dimension; ++j) {
        // Entry j maps the 8-bit sub-index j of the PDO's data object.
        const uint32_t mapped = data << 16 | static_cast<uint32_t>(j) << 8 | 8;
        out.Sub_Section(index, static_cast<uint32_t>(j));
        Entry.Write(out, Short_Text("Mapping Entry ") << j, Hex(mapped, 8));
    }
}

const Variable_Form& Entry_Form(const PDO_Kind& kind) {
    static const Variable_Form receive(UNSIGNED8, Receive_Kind.Entry_Access, true);
    static const Variable_Form transmit(UNSIGNED8, Transmit_Kind.Entry_Access, true);
    return &kind == &Receive_Kind ? receive : transmit;
}

void Data_Object(Eds_Text& out, const PDO_Kind& kind, int n, const PDO_Entry& pdo) {
    const uint32_t index = kind.Data_Base + static_cast<uint32_t>(n - 1);
    out.Object_Section(index);
    Header(out, pdo.Dimension + 1, Short_Text(kind.Data_Name) << n, "0x08");
    out.Sub_Section(index, 0);
    Write_Variable(out, {"Number of Entries", UNSIGNED8, kind.Count_Access, Hex(pdo.Dimension, 2)});
    const char* name = (*kind.Names)[static_cast<size_t>(n - 1)];
    for (int j = 1; j <= pdo.Dimension; ++j) {
        out.Sub_Section(index, static_cast<uint32_t>(j));
        Entry_Form(kind).Write(out, Short_Text(name) << j, "0x00");
    }
}

void PDO_Objects(Eds_Text& out, const EDS_Data& data, const PDO_Group& group) {
    const std::vector<PDO_Entry>& pdos = data.*(group.Kind->List);
    for (size_t i = 0; i < pdos.size(); ++i) {
        const int n = static_cast<int>(i + 1);
        switch (group.Object) {
        case PDO_Object::Communication:
            Communication_Object(out, *group.Kind, n, pdos[i]);
            break;
        case PDO_Object::Mapping:
            Mapping_Object(out, *group.Kind, n, pdos[i]);
            break;
        case PDO_Object::Data:
            Data_Object(out, *group.Kind, n, pdos[i]);
            break;
        }
    }
}

// Application variables by N Byte: 1, 2, and any other count.
struct App_Type {
    const char* Data_Type;
    const char* Low;
    const char* High;
    const char* Default;
};

const App_Type App_Types[] = {
    {UNSIGNED8, "0x00", "0xFF", "0x00"},
    {UNSIGNED16, "0x0000", "0xFFFF", "0x0000"},
    {UNSIGNED32, "0x00000000", "0xFFFFFFFF", "0x00000000"},
};

std::string App_Variable_Lines(const App_Type& type, bool readonly) {
    Eds_Text out(256);
    out.Key("ParameterName", "Application Variable");
    out.Key("ObjectType", "0x7");
    out.Key("DataType", type.Data_Type);
    out.Key("LowLimit", type.Low);
    out.Key("HighLimit", type.High);
    out.Key("DefaultValue", type.Default);
    out.Key("AccessType", readonly ? "ro" : "rw");
    out.Key("PDOMapping", "0");
    out.End_Section();
    return out.Take();
}

// The lines of an application variable after its section name, for its N
// Byte and access; composed once, as a thousand of them may follow.
const std::string& App_Variable(uint8_t quantity, bool readonly) {
    static const auto lines = [] {
        std::array<std::string, 2 * std::size(App_Types)> all;
        for (size_t type = 0; type < std::size(App_Types); ++type) {
            all[2 * type] = App_Variable_Lines(App_Types[type], false);
            all[2 * type + 1] = App_Variable_Lines(App_Types[type], true);
        }
        return all;
    }();
    const size_t type = quantity == 1 ? 0 : quantity == 2 ? 1 : 2;
    return lines[2 * type + (readonly ? 1 : 0)];
}

// An object whose one entry is sub-index 0 is a variable, its section the
// entry's; any other is a record whose sub-index 0 tells its largest one.
void Manufacturer_Object(Eds_Text& out, const SDO_Index& object) {
    const auto& subs = object.Sub_Indexs;
    out.Object_Section(object.Index);
    if (subs.size() == 1 && subs.front().Sub == 0) {
        out.Lines(App_Variable(subs.front().Quantity, subs.front().Readonly));
        return;
    }
    Header(out, static_cast<int>(subs.size()) + 1, "App Vars", "0x9");
    const uint8_t largest = subs.empty() ? 0 : subs.back().Sub;
    out.Sub_Section(object.Index, 0);
    Write_Variable(out, {"Largest Sub-Index supported", UNSIGNED8, "ro", Hex(largest, 2)}, "0x7");
    for (const SDO_Sub_Type& sub : subs) {
        out.Sub_Section(object.Index, sub.Sub);
        out.Lines(App_Variable(sub.Quantity, sub.Readonly));
    }
}

void File_Info(Eds_Text& out, const EDS_Time& time) {
    const std::string clock = EDS_Time_Text(time);
    const std::string date = EDS_Date_Text(time);
    out.Section("FileInfo");
    out.Key("FileName", Eds_File_Name);
    out.Key("FileVersion", "1");
    out.Key("FileRevision", "0");
    out.Key("EDSVersion", "4.0");
    out.Key("Description", Product_Name);
    out.Key("CreationTime", clock);
    out.Key("CreationDate", date);
    out.Key("CreatedBy", Maker);
    out.Key("ModificationTime", clock);
    out.Key("ModificationDate", date);
    out.Key("ModifiedBy", Maker);
    out.End_Section();
}

// The baud rates are those of the device, not of the configuration.
const std::pair<const char*, const char*> Device_Info_Flags[] = {
    {"BaudRate_10", "1"},       {"BaudRate_20", "1"},        {"BaudRate_50", "1"},
    {"BaudRate_125", "1"},      {"BaudRate_250", "1"},       {"BaudRate_500", "1"},
    {"BaudRate_800", "0"},      {"BaudRate_1000", "1"},      {"DynamicChannelsSupported", "0"},
    {"GroupMessaging", "0"},    {"LSS_Supported", "0"},      {"Granularity", "0"},
    {"SimpleBootUpSlave", "1"}, {"SimpleBootUpMaster", "0"},
};

void Device_Info(Eds_Text& out, const EDS_Data& data) {
    out.Section("DeviceInfo");
    out.Key("VendorName", Maker);
    out.Key("VendorNumber", "0x00");
    out.Key("ProductName", Product_Name);
    out.Key("ProductNumber", Product_Number);
    out.Key("RevisionNumber", "0x0");
    out.Key("OrderCode", Order_Code);
    for (const auto& [key, value] : Device_Info_Flags)
        out.Key(key, value);
    out.Key("NrOfRXPDO", static_cast<int>(data.Receive.size()));
    out.Key("NrOfTXPDO", static_cast<int>(data.Transmit.size()));
    out.End_Section();
}

void Comments_And_Dummies(Eds_Text& out) {
    out.Section("Comments");
    out.Key("Lines", "0");
    out.End_Section();
    out.Section("DummyUsage");
    for (int dummy = 1; dummy <= 7; ++dummy)
        out.Key(Short_Text("Dummy000") << dummy, "0");
    out.End_Section();
}

void Object_Lists(Eds_Text& out, const EDS_Data& data) {
    out.Section("MandatoryObjects");
    out.Key("SupportedObjects", "3");
    out.Key("1", "0x1000");
    out.Key("2", "0x1001");
    out.Key("3", "0x1018");
    out.End_Section();

    const int pdos = static_cast<int>(data.Receive.size() + data.Transmit.size());
    out.Section("OptionalObjects");
    out.Key("SupportedObjects", static_cast<int>(std::size(Optional_Fixed_Objects)) + 3 * pdos);
    int k = 0;
    for (const char* index : Optional_Fixed_Objects)
        out.Key(Short_Text() << ++k, index);
    for (const PDO_Group& group : PDO_Groups) {
        const uint32_t base = Base_Of(group);
        const size_t count = (data.*(group.Kind->List)).size();
        for (uint32_t i = 0; i < count; ++i)
            out.Key(Short_Text() << ++k, Hex(base + i, 4));
    }
    out.End_Section();

    out.Section("ManufacturerObjects");
    out.Key("SupportedObjects", static_cast<int>(data.Objects.size()));
    k = 0;
    for (const SDO_Index& object : data.Objects)
        out.Key(Short_Text() << ++k, Hex(object.Index, 4));
    out.End_Section();
}

void Fixed_Object_Sections(Eds_Text& out) {
    for (const Fixed_Object& o : Fixed_Objects) {
        out.Section(o.Section);
        if (o.Data_Type == nullptr) {
            Header(out, o.Sub_Number, o.Name, o.Object_Type);
        } else {
            Write_Variable(out, {o.Name, o.Data_Type, o.Access, o.Default ? o.Default : ""},
                           o.Object_Type);
        }
    }
}

} // namespace

EDS_Time Local_Time_Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

std::string EDS_Date_Text(const EDS_Time& time) {
    return Two_Digits(time.Month) + "-" + Two_Digits(time.Day) + "-" + std::to_string(time.Year);
}

std::string EDS_Time_Text(const EDS_Time& time) {
    const int hour = time.Hour % 12 == 0 ? 12 : time.Hour % 12;
    return Two_Digits(hour) + ":" + Two_Digits(time.Minute) + (time.Hour < 12 ? "AM" : "PM");
}

EDS_Data Gather_EDS_Data(const ConfigurationFiles& files) {
    const Configuration_Lock lock(files.Folder, Lock_Kind::Shared);
    EDS_Data data;
    Read_PDOs(files.PDO_CANopen, data);
    Read_Manufacturer_Objects(files.SDO_Server_CANopen, data);
    return data;
}

std::string Build_EDS_Text(const EDS_Data& data, const EDS_Time& time) {
    size_t subs = 0;
    for (const SDO_Index& object : data.Objects)
        subs += object.Sub_Indexs.size() + 2;
    // Room for the fixed part, every PDO's 24 sections at most and every
    // application variable, so that the text grows without copying.
    Eds_Text out(6000 + 24 * 120 * (data.Receive.size() + data.Transmit.size()) + 200 * subs);
    File_Info(out, time);
    Device_Info(out, data);
    Comments_And_Dummies(out);
    Object_Lists(out, data);
    Fixed_Object_Sections(out);
    for (const PDO_Group& group : PDO_Groups)
        PDO_Objects(out, data, group);
    for (const SDO_Index& object : data.Objects)
        Manufacturer_Object(out, object);
    out.End_Section();
    return out.Take();
}

void Write_EDS_File(const ConfigurationFiles& files, const std::filesystem::path& target,
                    const EDS_Time& time) {
    Write_File_Whole(target, Build_EDS_Text(Gather_EDS_Data(files), time));
}

void Write_EDS_File(const ConfigurationFiles& files, const std::filesystem::path& target) {
    Write_EDS_File(files, target, Local_Time_Now());
}

} // namespace lumarsel
