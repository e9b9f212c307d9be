#pragma once

#include "canopen_maps/MapTables.h"
#include "configuration/Configuration.h"
#include "grid/Grid.h"
#include "images/ImageLayout.h"
#include "localisation/MessageCatalogue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumarsel {

// Which way a map row moves data: into the data array or out of it.
enum class Map_Direction { Writes, Reads };

// One page of one map table, seen from the data array: the six sources in
// the order of the bank2 tables, whose layout tells which bytes a row
// carries.
struct Map_Source {
    const Map_Table_Layout& Layout;
    Map_Direction Direction;
    uint8_t Red, Green, Blue; // colour of its cells

    const TableDesc& Table() const { return Layout.Source().Table; }
    size_t Table_Index() const { return Layout.Table; } // in Configuration_Maps::Tables
    size_t Page() const { return Layout.Page; }
    bool Is_PDO() const { return &Table() == &PDO_Table; }
};
constexpr size_t Map_Source_Count = Map_Table_Count;
extern const std::array<Map_Source, Map_Source_Count> Map_Sources;

// A row's cell by column: the integer it reads as (32-bit rule), nullopt
// when it reads as none or the page has no such column.
std::optional<int64_t> Row_Value(const Table_Row& row, Column column);
// A data byte the row carries (1-based) and its array position as typed.
struct Row_Byte {
    size_t Byte;
    int64_t Position;
};
// The bytes the row carries by the device tables' rules (an SDO's bytes 2..4
// by its size, a PDO's up to its dimension), data byte 1 first; a byte whose
// position is no number is left out.
std::vector<Row_Byte> Carried_Bytes(const Map_Source& source, const Table_Row& row);

// The rows of the map tables (SDO server, SDO client, PDO), as their files
// hold them or as an editor holds them before it saves; a table's pages take
// rows of texts too (an editor's).
struct Configuration_Maps {
    std::array<Table_Data, Configuration_Table_Count> Tables;
    // Empty tables.
    Configuration_Maps();
    // The tables of a configuration read before, which they are taken from;
    // throws as its Table does.
    explicit Configuration_Maps(Configuration&& configuration);
};
// Reads the three map files as every reader of the saved files does
// (Read_Table_Data); a missing file gives empty pages. Throws lumarsel::Error
// as Read_Table_Data does, for a list with more rows than a page too.
Configuration_Maps Read_Configuration_Maps(const ConfigurationFiles& files);
// The rows an editor's two grids would save (the used rows of each page), so
// that the map shows what OK would make of them.
TablePages Editor_Pages(const Grid& page1, const Grid& page2);

// A row of a source, 0-based.
struct Row_Ref {
    size_t Source;
    size_t Row;
    bool operator==(const Row_Ref& other) const {
        return Source == other.Source && Row == other.Row;
    }
};

// One byte of a row at one position of the array.
struct Array_Use {
    Row_Ref Row;
    size_t Byte; // 1-based data byte
};

enum class Warning_Kind {
    Two_Writers,       // two rows write one position
    Unwritten_Read,    // a position read but written by nothing on the CANopen side
    Shared_COB_ID,     // two PDOs with one COB-ID
    Reserved_COB_ID,   // a COB-ID that CiA 301 keeps for its own services
    SDO_Size_Mismatch, // one SDO server object with different sizes
    Outside_Array,     // a position beyond the array
    Repeated_SDO,      // one SDO server object on more than one row of a page
    // SDO server rows that the images take but no EDS file can describe:
    SDO_Sub_Zero_And_Others, // an index with rows for sub-index 0 and for others
    SDO_Reserved_Sub_Index,  // a row for sub-index 255
};

struct Map_Warning {
    Warning_Kind Kind;
    std::vector<Row_Ref> Rows;
    int64_t Position = -1; // the array position, when the warning is about one
    int64_t Value = 0;     // the COB-ID, or the SDO index
    int64_t Sub_Index = 0;
    // Information only: the DALI side may well write what a reader takes.
    bool Information() const { return Kind == Warning_Kind::Unwritten_Read; }
};

constexpr size_t Array_Size = static_cast<size_t>(Byte_Position_Limit);

struct Data_Array_Map {
    std::array<std::vector<Array_Use>, Array_Size> Positions;
    std::vector<Map_Warning> Warnings;
    // True when a warning (not an information) names the position.
    std::array<bool, Array_Size> Conflict{};
};

// The positions each row reads or writes, by the same byte rules as the
// device tables (an SDO's bytes 2..4 by its size, a PDO's bytes up to its
// dimension), and the conflicts between rows. Cells that are no number are
// left out: the editors and the compiler refuse them.
Data_Array_Map Build_Data_Array_Map(const Configuration_Maps& maps);

bool Has_Warnings(const Data_Array_Map& map); // informations aside

// Texts, from the catalogue of the moment.
std::string Source_Text(size_t source, const MessageCatalogue& catalogue);
std::string Row_Text(const Row_Ref& row, const MessageCatalogue& catalogue);
std::string Warning_Text(const Map_Warning& warning, const MessageCatalogue& catalogue);
// "<row> writes byte 2", and the row's mnemonic when it has one.
std::string Use_Text(const Array_Use& use, const Configuration_Maps& maps,
                     const MessageCatalogue& catalogue);

// Catalogue numbers of the map's texts.
namespace Map_Msg {
constexpr int Caption = 1550;
constexpr int Title = 1551;
constexpr int Close = 1552;
constexpr int Close_Hint = 1553;
constexpr int Open_Button = 1554;
constexpr int Open_Hint = 1555;
constexpr int Warnings = 1556;
constexpr int Rows_Behind = 1557;
constexpr int Nothing_At = 1558;
constexpr int No_Conflicts = 1559;
constexpr int Table_Names = Table_Msg::Table_Names; // SDO server, SDO client, PDO
constexpr int Warning = Table_Msg::Warning;
constexpr int Information = 1565;
// In Warning_Kind order.
constexpr int Kind_Texts[] = {1566,
                              1567,
                              1568,
                              1569,
                              Table_Msg::SDO_Sizes_Differ,
                              1571,
                              Table_Msg::SDO_Object_Repeated,
                              Table_Msg::SDO_Sub_Zero_And_Others,
                              Table_Msg::SDO_Reserved_Sub_Index};
constexpr int Reads_Byte = 1572;
constexpr int Writes_Byte = 1573;
constexpr int Conflict = 1574;
constexpr int Legend_Entry = 1575;
constexpr int Pick_Hint = 1576;
constexpr int Show_Information = 1577;
constexpr int Show_Information_Hint = 1578;
} // namespace Map_Msg

} // namespace lumarsel
