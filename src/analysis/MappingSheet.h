#pragma once

#include "analysis/DataArrayMap.h"
#include "images/History.h"
#include "localisation/MessageCatalogue.h"
#include "shell/ProgramState.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumarsel {

// The mapping sheet: every row of the three map tables as the device takes
// it (CANopen object or PDO byte, array positions, direction, timing,
// mnemonic) and the conflicts between them, for whoever programs the
// CANopen master.

enum class Sheet_Column {
    Table,
    Page,
    Row, // the row of its page; for a PDO, its number
    Node,
    Index,
    Sub_Index,
    COB_ID,
    Byte, // byte within the PDO
    Size,
    Positions,
    Direction,
    Timing,
    Mnemonic,
    Warnings, // the warnings naming the line (the CSV's only)
};
constexpr size_t Sheet_Column_Count = static_cast<size_t>(Sheet_Column::Warnings) + 1;

// One line of the sheet: an SDO object, or one byte of a PDO. Texts in the
// catalogue's language; numbers as the device tables hold them.
struct Sheet_Line {
    size_t Source; // in Map_Sources
    std::array<std::string, Sheet_Column_Count> Cells;
    const std::string& operator[](Sheet_Column column) const {
        return Cells[static_cast<size_t>(column)];
    }
};

struct Mapping_Sheet {
    std::string Name;              // the configuration's
    std::vector<Sheet_Line> Lines; // in the order of Map_Sources, then rows
    std::vector<std::string> Warnings;
    // The configuration's history has lines; its last update, if any.
    bool Has_History = false;
    std::optional<History_Entry> Last_Update;
};

// The sheet of these rows; warnings as Build_Data_Array_Map finds them.
Mapping_Sheet Make_Mapping_Sheet(const std::string& name, const Configuration_Maps& maps,
                                 const MessageCatalogue& catalogue);
// The sheet of the saved files, the ones the images are made from, with the
// last update of the configuration's history: a configuration the image
// compiler refuses throws the compiler's error.
Mapping_Sheet Saved_Mapping_Sheet(const ConfigurationFiles& files, const std::string& name,
                                  const MessageCatalogue& catalogue);

// A title, one table per map table, then the warnings and, where the
// configuration has a history, its last update.
std::string Sheet_Markdown(const Mapping_Sheet& sheet, const MessageCatalogue& catalogue);
// One flat table with a header line, every field quoted where it must be and
// marked as text where a spreadsheet would take it for a formula (see Csv.h).
std::string Sheet_CSV(const Mapping_Sheet& sheet, const MessageCatalogue& catalogue);
// A name ending in .csv (any case) asks for CSV; any other for Markdown.
bool Wants_CSV(const std::filesystem::path& path);

// Catalogue numbers of the sheet's texts.
namespace Sheet_Msg {
constexpr int Title = 1600;
constexpr int Save_Button = 1601;
constexpr int Save_Hint = 1602;
constexpr int Table = 1603;
constexpr int Page = 1604;
constexpr int Row = 1605;
constexpr int PDO_Number = 1606;
constexpr int Byte = 1607;
constexpr int Positions = 1608;
constexpr int Direction = 1609;
constexpr int Timing = 1610;
constexpr int Size = 1611;
constexpr int Directions = 1612; // 1612..1617 in Map_Sources order
constexpr int Save_Filter = 1618;
constexpr int No_Rows = 1619;
// The plant's texts for the history's last update.
constexpr int Last_Update = 1861, Never = 1888, Interrupted = 1892;
} // namespace Sheet_Msg

} // namespace lumarsel
