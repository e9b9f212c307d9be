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
    // The largest value accepted; the casts to uint16_t and uint8_t further down lose nothing
    // because of it.
    int Max;
};
// The order is relied on: the values are unpacked by position as index, sub-index and quantity.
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
        bool Writeonly;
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
                                    static_cast<uint8_t>(quantity), page == 0, page == 1});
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
        objects[row.Object].Sub_Indexs.push_back(
            {row.Sub, row.Quantity, row.Readonly, row.Writeonly});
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
    // Digits are written backwards from `end`, so the caller's buffer must hold the larger of
    // `width` and 8 characters. The do loop gives zero one digit even with width 0; 0x1A4 with
    // width 8 becomes 000001A4.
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
    // Fills backwards like Hex_Digits, and the do loop again makes zero come out as one digit.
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
        // The free space is computed by subtraction, which cannot wrap since size_ never exceeds
        // the buffer. A name that does not fit throws instead of being cut, as a shortened name
        // would be wrong without notice.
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
    // `width` may be 8 at most, the size of the buffer below.
    Short_Text& Hex(uint32_t value, int width) {
        char digits[8];
        char* end = digits + sizeof digits;
        const char* begin = Hex_Digits(end, value, width);
        return *this << "0x" << std::string_view(begin, static_cast<size_t>(end - begin));
    }
    // The view points into this object. A temporary passed as an argument lasts until the call is
    // over, but a view that is kept needs a named Short_Text behind it.
    operator std::string_view() const { return {text_, size_}; }

private:
    // Holds no terminating zero; size_ alone says where the text ends.
    char text_[64];
    size_t size_ = 0;
};

Short_Text Hex(uint32_t value, int width) {
    return Short_Text().Hex(value, width);
}

std::string Two_Digits(int value) {
    // Keeps the last two digits and pads with zero: 7 gives "07" and 123 gives "23".
    return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
           static_cast<char>('0' + value % 10);
}

// The file's text: tens of thousands of short pieces, written straight into
// the text's room, which grows when a piece does not fit. Pieces that are
// string literals are copied by size known at compile time.
class Eds_Text {
public:
    explicit Eds_Text(size_t reserve) { Grow(reserve); }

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
    void Put(std::string_view piece) {
        Room(piece.size());
        std::memcpy(&text_[used_], piece.data(), piece.size());
        used_ += piece.size();
    }
    template <size_t N> void Put(const char (&literal)[N]) {
        Room(N - 1);
        std::memcpy(&text_[used_], literal, N - 1);
        used_ += N - 1;
    }

    // Upper-case hexadecimal digits, at least `width` of them, and with
    // "0x" before them; decimal digits. Written where they go.
    void Put_Hex(uint32_t value, int width) {
        char digits[8];
        char* end = digits + sizeof digits;
        const char* begin = Hex_Digits(end, value, width);
        Put_Digits(begin, end);
    }
    void Put_0x(uint32_t value, int width) {
        Put("0x");
        Put_Hex(value, width);
    }
    void Put_Decimal(uint32_t value) {
        char digits[10];
        char* end = digits + sizeof digits;
        const char* begin = Decimal_Digits(end, static_cast<int>(value));
        Put_Digits(begin, end);
    }

    std::string Take() {
        text_.resize(used_);
        return std::move(text_);
    }

private:
    void Room(size_t count) {
        if (count > text_.size() - used_) Grow(2 * text_.size() + count);
    }
    void Grow(size_t size) { text_.resize(std::max(size, size_t{64})); }
    void Put_Digits(const char* begin, const char* end) {
        Room(static_cast<size_t>(end - begin));
        for (const char* p = begin; p != end; ++p)
            text_[used_++] = *p;
    }

    std::string text_; // its first used_ bytes written
    size_t used_ = 0;
};

// ---- the object dictionary's sections ----------------------------------

using canopen::Od_Entry;
using canopen::Od_List;
using canopen::Od_Name;
using canopen::Od_Object;
using canopen::Od_Value;

void Put_Name(Eds_Text& out, const Od_Name& name) {
    out.Put(std::string_view(name.Text));
    if (name.Number >= 0) out.Put_Decimal(static_cast<uint32_t>(name.Number));
}

void Put_Value(Eds_Text& out, const Od_Value& value) {
    using Form = Od_Value::Form;
    switch (value.Kind) {
    case Form::Hex:
        return out.Put_0x(value.Number, value.Digits);
    case Form::Decimal:
        return out.Put_Decimal(value.Number);
    case Form::Node_Id_Plus:
        out.Put("$NODEID+");
        return out.Put_0x(value.Number, value.Digits);
    case Form::Text:
        return out.Put(std::string_view(value.Text));
    case Form::None:
        break;
    }
}

// The converter's EDS writes the object types of the SDO server table's
// objects in one digit ("0x7", "0x9"), all others in two ("0x07").
int Object_Type_Digits(const Od_Object& object) {
    return object.List == Od_List::Manufacturer ? 1 : 2;
}

// The lines of a variable around its name and its default value, which
// depend only on the rest of its attributes: composed once for every
// combination, as thousands of entries follow. An entry with limits (the SDO
// server table's) gives them and its default value before its access.
struct Variable_Form {
    std::string Before_Value; // after the name: up to "DefaultValue=", or the whole
    std::string After_Value;  // to the section's empty line
};

constexpr size_t Data_Types = 4;   // in Data_Type_Forms' order
constexpr size_t Access_Types = 6; // in canopen::Access's order
constexpr canopen::Data_Type Data_Type_Forms[Data_Types] = {
    canopen::Data_Type::Unsigned8, canopen::Data_Type::Unsigned16, canopen::Data_Type::Unsigned32,
    canopen::Data_Type::Visible_String};

size_t Form_Index(size_t type, size_t access, bool limits, bool mapped, bool short_type,
                  bool has_value) {
    return ((((type * Access_Types + access) * 2 + limits) * 2 + mapped) * 2 + short_type) * 2 +
           has_value;
}

Variable_Form Compose_Form(canopen::Data_Type type, canopen::Access access, bool limits,
                           bool mapped, bool short_type, bool has_value) {
    Eds_Text before(256);
    Eds_Text after(128);
    before.Put(short_type ? std::string_view("\r\nObjectType=0x7")
                          : std::string_view("\r\nObjectType=0x07"));
    before.Put("\r\nDataType=");
    before.Put_0x(static_cast<uint32_t>(type), 4);
    if (limits) {
        const size_t size = canopen::Type_Size(type);
        const int digits = static_cast<int>(2 * size);
        before.Put("\r\nLowLimit=");
        before.Put_0x(0, digits);
        before.Put("\r\nHighLimit=");
        before.Put_0x(static_cast<uint32_t>((uint64_t{1} << (8 * size)) - 1), digits);
    }
    Eds_Text& access_line = limits ? after : before;
    access_line.Put("\r\nAccessType=");
    access_line.Put(std::string_view(canopen::Access_Text(access)));
    if (has_value) before.Put("\r\nDefaultValue=");
    after.Put(mapped ? std::string_view("\r\nPDOMapping=1\r\n\r\n")
                     : std::string_view("\r\nPDOMapping=0\r\n\r\n"));
    return {before.Take(), after.Take()};
}

const Variable_Form& Form_Of(const Od_Entry& entry, int type_digits, bool has_value) {
    static const auto forms = [] {
        std::vector<Variable_Form> all(Form_Index(Data_Types, 0, false, false, false, false));
        for (size_t type = 0; type < Data_Types; ++type)
            for (size_t access = 0; access < Access_Types; ++access)
                for (const bool limits : {false, true})
                    for (const bool mapped : {false, true})
                        for (const bool short_type : {false, true})
                            for (const bool value : {false, true})
                                all[Form_Index(type, access, limits, mapped, short_type, value)] =
                                    Compose_Form(Data_Type_Forms[type],
                                                 static_cast<canopen::Access>(access), limits,
                                                 mapped, short_type, value);
        return all;
    }();
    const size_t type = static_cast<size_t>(
        std::find(std::begin(Data_Type_Forms), std::end(Data_Type_Forms), entry.Type) -
        std::begin(Data_Type_Forms));
    return forms[Form_Index(type, static_cast<size_t>(entry.Eds_Access()), entry.Limits,
                            entry.PDO_Mapping, type_digits == 1, has_value)];
}

// A variable's lines after its section name.
void Variable(Eds_Text& out, const Od_Entry& entry, int type_digits) {
    const Od_Value value = entry.Eds_Default();
    const bool has_value = value.Kind != Od_Value::Form::None;
    const Variable_Form& form = Form_Of(entry, type_digits, has_value);
    out.Put("ParameterName=");
    Put_Name(out, entry.Name);
    out.Put(form.Before_Value);
    if (has_value) Put_Value(out, value);
    out.Put(form.After_Value);
}

// A VAR is one section; an ARRAY or RECORD a header and a section for each
// entry.
void Object_Sections(Eds_Text& out, const Od_Object& object) {
    const int digits = Object_Type_Digits(object);
    out.Object_Section(object.Index);
    if (object.Type == canopen::Object_Type::Var)
        return Variable(out, object.Entries.front(), digits);
    out.Key("SubNumber", static_cast<int>(object.Entries.size()));
    out.Put("ParameterName=");
    Put_Name(out, object.Name);
    out.Put("\r\nObjectType=");
    out.Put_0x(static_cast<uint32_t>(object.Type), digits);
    out.Put("\r\n\r\n");
    for (const Od_Entry& entry : object.Entries) {
        out.Sub_Section(object.Index, entry.Sub);
        Variable(out, entry, digits);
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
    out.Key("Description", canopen::Product_Name);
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
    out.Key("VendorNumber", Hex(canopen::Vendor_Id, 2));
    out.Key("ProductName", canopen::Product_Name);
    out.Key("ProductNumber", static_cast<int>(canopen::Product_Number));
    out.Key("RevisionNumber", Hex(canopen::Revision_Number, 1));
    out.Key("OrderCode", Order_Code);
    for (const auto& [key, value] : Device_Info_Flags)
        out.Key(key, value);
    out.Key("NrOfRXPDO", static_cast<int>(std::min(data.Receive.size(), canopen::Max_PDOs)));
    out.Key("NrOfTXPDO", static_cast<int>(std::min(data.Transmit.size(), canopen::Max_PDOs)));
    out.End_Section();
}

void Comments_And_Dummies(Eds_Text& out) {
    out.Section("Comments");
    out.Key("Lines", "0");
    out.End_Section();
    out.Section("DummyUsage");
    // Writes Dummy0001 to Dummy0007, each with the value 0.
    for (int dummy = 1; dummy <= 7; ++dummy)
        out.Key(Short_Text("Dummy000") << dummy, "0");
    out.End_Section();
}

// One list of the objects: its count, then each index numbered from 1.
void Object_List(Eds_Text& out, const char* section, const canopen::Object_Dictionary& objects,
                 Od_List list) {
    out.Section(section);
    const auto count = std::count_if(objects.begin(), objects.end(),
                                     [list](const Od_Object& o) { return o.List == list; });
    out.Key("SupportedObjects", static_cast<int>(count));
    int k = 0;
    for (const Od_Object& object : objects) {
        if (object.List != list) continue;
        out.Put_Decimal(static_cast<uint32_t>(++k));
        out.Put("=");
        out.Put_0x(object.Index, 4);
        out.Put("\r\n");
    }
    out.End_Section();
}

} // namespace

EDS_Time Local_Time_Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    // Takes its arguments in the opposite order to localtime_r. Both fill the caller's own
    // structure and not one shared between threads.
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    // The C structure counts years from 1900 and months from 0.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

std::string EDS_Date_Text(const EDS_Time& time) {
    // The month comes first: month 3 and day 9 begin the text with 03-09.
    return Two_Digits(time.Month) + "-" + Two_Digits(time.Day) + "-" + std::to_string(time.Year);
}

std::string EDS_Time_Text(const EDS_Time& time) {
    // Hours 0 and 12 both show as 12 on a twelve-hour clock: 0:05 becomes 12:05AM, 12:05 becomes
    // 12:05PM and 13:05 becomes 01:05PM.
    const int hour = time.Hour % 12 == 0 ? 12 : time.Hour % 12;
    return Two_Digits(hour) + ":" + Two_Digits(time.Minute) + (time.Hour < 12 ? "AM" : "PM");
}

EDS_Data Gather_EDS_Data(const ConfigurationFiles& files) {
    // Held across both reads, so that a writer needing the exclusive lock cannot change one table
    // between them and leave the sheet with halves of two configurations.
    const Configuration_Lock lock(files.Folder, Lock_Kind::Shared);
    EDS_Data data;
    Read_PDOs(files.PDO_CANopen, data);
    Read_Manufacturer_Objects(files.SDO_Server_CANopen, data);
    return data;
}

std::string Build_EDS_Text(const EDS_Data& data, const EDS_Time& time) {
    const canopen::Object_Dictionary objects = canopen::Converter_Dictionary(data);
    size_t entries = 0;
    for (const Od_Object& object : objects)
        entries += object.Entries.size() + 1;
    // Room for the lists and every section, so that the text grows without
    // copying.
    Eds_Text out(4000 + 180 * entries);
    File_Info(out, time);
    Device_Info(out, data);
    Comments_And_Dummies(out);
    Object_List(out, "MandatoryObjects", objects, Od_List::Mandatory);
    Object_List(out, "OptionalObjects", objects, Od_List::Optional);
    Object_List(out, "ManufacturerObjects", objects, Od_List::Manufacturer);
    for (const Od_Object& object : objects)
        Object_Sections(out, object);
    out.End_Section();
    return out.Take();
}

void Write_EDS_File(const ConfigurationFiles& files, const std::filesystem::path& target,
                    const EDS_Time& time) {
    // The arguments are complete before the write begins, so a fault in the tables leaves the old
    // target in place. The shared lock is released when gathering returns, before the target is
    // written.
    Write_File_Whole(target, Build_EDS_Text(Gather_EDS_Data(files), time));
}

void Write_EDS_File(const ConfigurationFiles& files, const std::filesystem::path& target) {
    // Takes the clock here so that the other overload depends only on its arguments and gives the
    // same text for the same time and tables.
    Write_EDS_File(files, target, Local_Time_Now());
}

} // namespace lumarsel
