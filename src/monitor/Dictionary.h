#pragma once

// The object dictionary a monitor reads and writes by SDO: every entry of an
// EDS (CiA 306), the communication objects included, with its name, type and
// access; and the values of CiA 301's data types as text and back.

#include "configuration/ConfigurationFiles.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumarsel::monitor {

// --- data types -----------------------------------------------------------------

// The codes of CiA 301's data types, as an EDS's DataType gives them.
namespace Data_Type {
constexpr uint16_t Boolean = 0x0001;
constexpr uint16_t Integer8 = 0x0002;
constexpr uint16_t Integer16 = 0x0003;
constexpr uint16_t Integer32 = 0x0004;
constexpr uint16_t Unsigned8 = 0x0005;
constexpr uint16_t Unsigned16 = 0x0006;
constexpr uint16_t Unsigned32 = 0x0007;
constexpr uint16_t Real32 = 0x0008;
constexpr uint16_t Visible_String = 0x0009;
constexpr uint16_t Octet_String = 0x000A;
constexpr uint16_t Domain = 0x000F;
constexpr uint16_t Real64 = 0x0011;
constexpr uint16_t Integer64 = 0x0015;
constexpr uint16_t Unsigned64 = 0x001B;
} // namespace Data_Type

enum class Value_Kind : uint8_t { Unsigned, Signed, Real, Visible_String, Octets };

struct Data_Type_Info {
    uint16_t Code;
    const char* Name; // "UNSIGNED16"
    uint8_t Size;     // bytes; 0: any length
    Value_Kind Kind;
};
// nullptr for a code CiA 301 gives no basic type.
const Data_Type_Info* Data_Type_Of(uint16_t code);
// The type of a name as Data_Type_Info gives it, in any case.
const Data_Type_Info* Data_Type_Named(std::string_view name);

// The longest text or byte string Parse_Value makes: a value for one SDO
// transfer typed by hand, far beyond any name or setting of a device.
constexpr size_t Max_Typed_Bytes = 1024;

// A value three ways: as a number in decimal and in hexadecimal (the bytes as
// one little-endian number, empty for strings), and as text (VISIBLE_STRING,
// control and other bytes as \xNN) or bytes ("01 A2 ...", OCTET_STRING,
// DOMAIN and the text's own bytes).
struct Value_Texts {
    std::string Decimal;
    std::string Hexadecimal;
    std::string Text;
};
// `data_type` 0 or a code without a basic type: a number of up to eight
// bytes, longer values as bytes. A number of another length than its type's
// is read from the bytes that came.
Value_Texts Format_Value(uint16_t data_type, const std::vector<uint8_t>& bytes);
// One line of it for a trace: "1000 (0x03E8)", "\"text\"", "01 02 03".
std::string Value_Summary(uint16_t data_type, const std::vector<uint8_t>& bytes);
// The value as a number to plot; nullopt for strings and bytes.
std::optional<double> Value_Number(uint16_t data_type, const std::vector<uint8_t>& bytes);

// The bytes of a typed value: integers in decimal, or hexadecimal after "0x"
// (or "$", "x", as every number of this program), within the type's range (a
// signed type takes its hexadecimal bits too: 0xFB is -5 for INTEGER8);
// BOOLEAN 0 or 1; REAL32 and REAL64 as decimal fractions; VISIBLE_STRING as
// printable ASCII; OCTET_STRING and DOMAIN as hexadecimal byte pairs, blanks
// between them allowed. nullopt with `why` for a text the type does not take.
std::optional<std::vector<uint8_t>> Parse_Value(uint16_t data_type, std::string_view text,
                                                std::string* why = nullptr);

// --- the dictionary ---------------------------------------------------------------

enum class Access : uint8_t {
    Const,
    Read_Only,
    Write_Only,
    Read_Write,
    Read_Write_Read,
    Read_Write_Write
};
// "const", "ro", "wo", "rw", "rwr", "rww".
const char* Access_Name(Access access);
bool Readable(Access access);
bool Writable(Access access);

struct Od_Entry {
    uint16_t Index = 0;
    uint8_t Sub_Index = 0;
    std::string Object_Name;   // the object's ParameterName
    std::string Name;          // the entry's own; the object's for a variable
    uint8_t Object_Type = 0x7; // of the object: 0x7 VAR, 0x8 ARRAY, 0x9 RECORD
    uint16_t Data_Type = 0;
    Access Access_Type = Access::Read_Write;
    std::string Default; // DefaultValue, $NODEID worked out; empty when none

    bool Readable() const { return monitor::Readable(Access_Type); }
    bool Writable() const { return monitor::Writable(Access_Type); }
};

class Dictionary {
public:
    Dictionary() = default;
    // The first entry of an index and sub-index wins.
    explicit Dictionary(std::vector<Od_Entry> entries);

    // By index, then sub-index.
    const std::vector<Od_Entry>& Entries() const { return entries_; }
    const Od_Entry* Find(uint16_t index, uint8_t sub_index) const;
    // The entries whose name, or whose object's name and name joined by a
    // dot ("Identity Object.Vendor Id"), is `name`, in any case.
    std::vector<const Od_Entry*> Find_Name(std::string_view name) const;

private:
    std::vector<Od_Entry> entries_;
};

// Bounds on an EDS text, which may come from anywhere.
struct Eds_Limits {
    size_t Max_Bytes = 16u << 20; // Read_EDS_File refuses a longer file
    size_t Max_Entries = 100000;  // the dictionary's entries, at most
    size_t Max_Line = 4096;       // a longer line is passed over
    size_t Max_Name = 241;        // CiA 306's longest ParameterName; longer ones are cut
};

// The dictionary of an EDS or DCF text: its object sections ([1018],
// [1018sub1]; an index of one to four hexadecimal digits, a sub-index of one
// or two) with ParameterName, ObjectType, DataType, AccessType, DefaultValue
// and SubNumber; an object without ObjectType is a variable. $NODEID in a
// DefaultValue is `node` (CiA 306: "$NODEID+0x80"). The first of two sections
// of one name wins, as the first of two keys of a section; keys and "sub" in
// any case; comments after ';'; other sections and keys are passed over.
// Numbers are decimal, hexadecimal after 0x, or octal after a leading 0.
// Throws lumarsel::Error for more entries than `limits` allow.
Dictionary Read_EDS_Dictionary(std::string_view text, uint8_t node, const Eds_Limits& limits = {});
// The same from a file; throws lumarsel::Error when it cannot be read or is
// longer than Max_Bytes.
Dictionary Read_EDS_File(const std::filesystem::path& path, uint8_t node,
                         const Eds_Limits& limits = {});
// The dictionary of a configuration: the EDS text the EDS writer makes of
// its saved tables, read back. Throws lumarsel::Error as the writer does
// (a table no EDS describes).
Dictionary Configuration_Dictionary(const ConfigurationFiles& files, uint8_t node);
// The communication objects alone: the EDS of a configuration without
// tables, for a configuration whose tables no EDS describes.
Dictionary Communication_Dictionary(uint8_t node);

} // namespace lumarsel::monitor
