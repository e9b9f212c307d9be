/*
 * Works out which map rows use which positions of the data array and where those uses clash, then
 * words the result for display. Build_Data_Array_Map files each carried byte under its position,
 * runs three checks that append warnings, and last derives the conflict flags, which are read off
 * both the warnings and the filed uses. A row is known throughout by its Row_Ref, whose Source is
 * an index into Map_Sources, and Rows_Of leads from that source back to its table page. Use_Text
 * goes back to the maps too, so it needs the ones the result was built from.
 */
#include "DataArrayMap.h"

#include "canopen_maps/TableRules.h"
#include "common/IntegerText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

namespace lumarsel {

// clang-format off
const std::array<Map_Source, Map_Source_Count> Map_Sources = {{
    {Map_Table_Layouts[0], Map_Direction::Reads,  140, 190, 240},
    {Map_Table_Layouts[1], Map_Direction::Writes,  40,  90, 200},
    {Map_Table_Layouts[2], Map_Direction::Writes,  40, 160,  70},
    {Map_Table_Layouts[3], Map_Direction::Reads,  150, 220, 140},
    {Map_Table_Layouts[4], Map_Direction::Writes, 230, 120,  30},
    {Map_Table_Layouts[5], Map_Direction::Reads,  250, 210,  90},
}};
// clang-format on

std::optional<int64_t> Row_Value(const Table_Row& row, Column column) {
    // A missing cell and a cell that reads as no integer give the same nullopt, so callers cannot
    // tell them apart.
    const Table_Cell* cell = row.Find(column);
    return cell && cell->Int32 ? std::optional<int64_t>(*cell->Int32) : std::nullopt;
}

std::vector<Row_Byte> Carried_Bytes(const Map_Source& source, const Table_Row& row) {
    const auto& slots = source.Layout.Slots;
    // A size cell that is no number goes to Carried as -1, so the slot rules still decide about
    // each byte.
    const int64_t size = Row_Value(row, source.Layout.Size().Id).value_or(-1);
    std::vector<Row_Byte> bytes;
    // Counts from 1 as Address_Column and Row_Byte do; only the index into the slots is 0-based.
    for (size_t byte = 1; byte <= slots.size(); ++byte) {
        if (!Carried(slots[byte - 1], size)) continue;
        // The byte keeps its own number when one before it is left out: with bytes 1 to 3 carried
        // and no number for byte 2, the result holds bytes 1 and 3.
        if (const auto position = Row_Value(row, Address_Column(byte)))
            bytes.push_back({byte, *position});
    }
    return bytes;
}

namespace {

// CAN-IDs that CiA 301 keeps for NMT, node guarding, SDOs, LSS and its own
// reserve: a PDO there disturbs the network's services.
constexpr std::pair<int64_t, int64_t> Reserved_COB_IDs[] = {
    {0x000, 0x000}, {0x001, 0x07F}, {0x101, 0x180}, {0x581, 0x5FF},
    {0x601, 0x67F}, {0x6E0, 0x6FF}, {0x701, 0x77F}, {0x780, 0x7FF},
};

// The reference points into `maps`, which must outlive its use.
const Table_Page& Rows_Of(const Configuration_Maps& maps, const Map_Source& source) {
    return maps.Tables[source.Table_Index()][source.Page()];
}

// Goes by source and then by row, so the uses filed under a position stand in that order, and so
// do the rows a warning lists.
void Collect_Uses(const Configuration_Maps& maps, Data_Array_Map& map) {
    for (size_t s = 0; s < Map_Source_Count; ++s) {
        const Map_Source& source = Map_Sources[s];
        const Table_Page& rows = Rows_Of(maps, source);
        for (size_t r = 0; r < rows.size(); ++r) {
            for (const Row_Byte& byte : Carried_Bytes(source, rows[r])) {
                // The test is made on the signed value, before the cast: a negative position would
                // turn into a huge index. Array_Size itself is already outside.
                if (byte.Position < 0 || byte.Position >= static_cast<int64_t>(Array_Size)) {
                    map.Warnings.push_back(
                        {Warning_Kind::Outside_Array, {{s, r}}, byte.Position, 0, 0});
                    continue;
                }
                map.Positions[static_cast<size_t>(byte.Position)].push_back({{s, r}, byte.Byte});
            }
        }
    }
}

// Each row appears once, in the order of first use, however many of its bytes meet at the
// position.
std::vector<Row_Ref> Rows_With(const std::vector<Array_Use>& uses, Map_Direction direction) {
    std::vector<Row_Ref> rows;
    for (const Array_Use& use : uses) {
        if (Map_Sources[use.Row.Source].Direction != direction) continue;
        if (std::find(rows.begin(), rows.end(), use.Row) == rows.end()) rows.push_back(use.Row);
    }
    return rows;
}

void Check_Positions(Data_Array_Map& map) {
    for (size_t p = 0; p < Array_Size; ++p) {
        const auto& uses = map.Positions[p];
        const auto writers = Rows_With(uses, Map_Direction::Writes);
        const auto readers = Rows_With(uses, Map_Direction::Reads);
        const auto position = static_cast<int64_t>(p);
        // Two bytes of one row into one position clash as much as two rows do.
        const auto writes = std::count_if(uses.begin(), uses.end(), [](const Array_Use& use) {
            return Map_Sources[use.Row.Source].Direction == Map_Direction::Writes;
        });
        // Counts bytes, not rows: a row that puts its bytes 1 and 2 both at position 12 gives two
        // writes, though `writers` lists one row. Several readers of one position are no clash.
        if (writes > 1) map.Warnings.push_back({Warning_Kind::Two_Writers, writers, position});
        if (writers.empty() && !readers.empty())
            map.Warnings.push_back({Warning_Kind::Unwritten_Read, readers, position});
    }
}

void Check_COB_IDs(const Configuration_Maps& maps, Data_Array_Map& map) {
    // All PDO sources share this map, so rows of different pages with one COB-ID meet here. Being
    // ordered, it yields the shared COB-IDs in ascending order.
    std::map<int64_t, std::vector<Row_Ref>> by_cob_id;
    for (size_t s = 0; s < Map_Source_Count; ++s) {
        const Map_Source& source = Map_Sources[s];
        if (!source.Is_PDO()) continue;
        const Table_Page& rows = Rows_Of(maps, source);
        for (size_t r = 0; r < rows.size(); ++r) {
            const auto cob_id = Row_Value(rows[r], Column::COB_ID);
            if (!cob_id) continue;
            by_cob_id[*cob_id].push_back({s, r});
            // Both ends of a range belong to it: 0x180 is reported, 0x181 is not. The ranges do
            // not overlap, so a row gets at most one such warning, and it may still get one for a
            // shared COB-ID.
            for (const auto& [low, high] : Reserved_COB_IDs) {
                if (*cob_id >= low && *cob_id <= high)
                    map.Warnings.push_back({Warning_Kind::Reserved_COB_ID, {{s, r}}, -1, *cob_id});
            }
        }
    }
    for (const auto& [cob_id, rows] : by_cob_id) {
        if (rows.size() > 1)
            map.Warnings.push_back({Warning_Kind::Shared_COB_ID, rows, -1, cob_id});
    }
}

// The warnings of the object rules (TableRules.h), the same rules by which
// the editor refuses the SDO server rows or asks before saving them.
struct Rule_Warning {
    Table_Rule Rule;
    Warning_Kind Kind;
};
// Check_SDO_Objects relies on an entry here for each rule that Table_Findings reports.
constexpr Rule_Warning Rule_Warnings[] = {
    {Table_Rule::Object_Repeated, Warning_Kind::Repeated_SDO},
    {Table_Rule::Sizes_Differ, Warning_Kind::SDO_Size_Mismatch},
    {Table_Rule::Sub_Zero_And_Others, Warning_Kind::SDO_Sub_Zero_And_Others},
    {Table_Rule::Reserved_Sub_Index, Warning_Kind::SDO_Reserved_Sub_Index},
};

void Check_SDO_Objects(const Configuration_Maps& maps, Data_Array_Map& map) {
    for (size_t t = 0; t < Configuration_Tables.size(); ++t) {
        for (const Table_Finding& finding : Table_Findings(maps.Tables[t])) {
            std::vector<Row_Ref> rows;
            // A finding names its rows by page within the table; Map_Table_Of turns table and page
            // into the index that Row_Ref uses as Source. This holds because Map_Sources lists the
            // layouts in their own order.
            for (const Page_Row& row : finding.Rows)
                rows.push_back({Map_Table_Of(t, row.Page), row.Row});
            const auto kind =
                std::find_if(std::begin(Rule_Warnings), std::end(Rule_Warnings),
                             [&finding](const Rule_Warning& w) { return w.Rule == finding.Rule; });
            // Position -1 marks the warning as one about rows, which Build_Data_Array_Map then
            // spreads over the positions of those rows.
            map.Warnings.push_back({kind->Kind, rows, -1, finding.Index, finding.Sub_Index});
        }
    }
}

std::string Hex_Text(int64_t value, int digits) {
    // Room for "0x", the 16 digits of a 64-bit value and the final null. `digits` is only a
    // minimum: 5 with three digits gives 0x005, and longer values are not cut.
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<long long>(value));
    return text;
}

std::string Rows_Text(const std::vector<Row_Ref>& rows, const MessageCatalogue& catalogue) {
    std::string text;
    for (const Row_Ref& row : rows)
        text += (text.empty() ? "" : "; ") + Row_Text(row, catalogue);
    return text;
}

} // namespace

// The order of the tables is fixed by Table_Index and must be the same in both constructors: SDO
// server, SDO client, PDO.
Configuration_Maps::Configuration_Maps()
    : Tables{Table_Data(SDO_Server_Table), Table_Data(SDO_Client_Table), Table_Data(PDO_Table)} {}

Configuration_Maps::Configuration_Maps(Configuration&& configuration)
    : Tables{configuration.Take_Table(0), configuration.Take_Table(1),
             configuration.Take_Table(2)} {}

Configuration_Maps Read_Configuration_Maps(const ConfigurationFiles& files) {
    // The parts are asked for in the order in which the constructor takes the tables 0, 1 and 2.
    return Configuration_Maps(
        Read_Configuration(files, {Configuration_Part::SDO_Server, Configuration_Part::SDO_Client,
                                   Configuration_Part::PDO}));
}

TablePages Editor_Pages(const Grid& page1, const Grid& page2) {
    TablePages pages;
    const Grid* grids[] = {&page1, &page2};
    for (size_t page = 0; page < 2; ++page) {
        const Grid& grid = *grids[page];
        TableRows rows;
        // Row 0 and column 0 of the grid are not data and are passed over, so a grid with one row
        // gives an empty page.
        for (int row = 1; row < grid.Rows; ++row) {
            std::vector<std::string> cells;
            for (int col = 1; col < grid.Cols; ++col)
                cells.push_back(grid.Cell(col, row));
            rows.push_back(std::move(cells));
        }
        pages[page] = Used_Rows(rows);
    }
    return pages;
}

Data_Array_Map Build_Data_Array_Map(const Configuration_Maps& maps) {
    Data_Array_Map map;
    Collect_Uses(maps, map);
    Check_Positions(map);
    Check_COB_IDs(maps, map);
    Check_SDO_Objects(maps, map);
    for (const Map_Warning& warning : map.Warnings) {
        // A position outside the array must not reach the flags below, as it would index past
        // their end; an information marks nothing.
        if (warning.Information() || warning.Kind == Warning_Kind::Outside_Array) continue;
        for (const Row_Ref& row : warning.Rows) {
            // A warning about one position marks that one alone, not the others its rows use.
            if (warning.Position >= 0) {
                map.Conflict[static_cast<size_t>(warning.Position)] = true;
                continue;
            }
            // A row-level conflict marks every position of the row.
            for (size_t p = 0; p < Array_Size; ++p) {
                // Two PDOs that share a COB-ID thus mark all positions they use, even those no
                // other row touches.
                for (const Array_Use& use : map.Positions[p])
                    if (use.Row == row) map.Conflict[p] = true;
            }
        }
    }
    return map;
}

bool Has_Warnings(const Data_Array_Map& map) {
    // A position outside the array counts here although it sets no conflict flag.
    return std::any_of(map.Warnings.begin(), map.Warnings.end(),
                       [](const Map_Warning& w) { return !w.Information(); });
}

std::string Source_Text(size_t source, const MessageCatalogue& catalogue) {
    const Map_Source& s = Map_Sources[source];
    return Fill_In(catalogue[Map_Msg::Legend_Entry],
                   {catalogue[Map_Msg::Table_Names + static_cast<int>(s.Table_Index())],
                    catalogue[s.Table().Tab_Msg(static_cast<int>(s.Page()))]});
}

std::string Row_Text(const Row_Ref& row, const MessageCatalogue& catalogue) {
    const Map_Source& s = Map_Sources[row.Source];
    return Table_Row_Text(s.Table_Index(), s.Page(), row.Row, catalogue);
}

std::string Warning_Text(const Map_Warning& warning, const MessageCatalogue& catalogue) {
    const std::string rows = Rows_Text(warning.Rows, catalogue);
    const std::string position = std::to_string(warning.Position);
    // The values must stand in the order in which the catalogue text of the kind takes them. A
    // COB-ID is shown with at least three hex digits, an SDO index with four.
    std::vector<std::string> values;
    switch (warning.Kind) {
    case Warning_Kind::Two_Writers:
    case Warning_Kind::Unwritten_Read:
    case Warning_Kind::Outside_Array:
        values = {position, rows};
        break;
    case Warning_Kind::Shared_COB_ID:
    case Warning_Kind::Reserved_COB_ID:
        values = {Hex_Text(warning.Value, 3), rows};
        break;
    case Warning_Kind::SDO_Size_Mismatch:
    case Warning_Kind::Repeated_SDO:
    case Warning_Kind::SDO_Sub_Zero_And_Others:
    case Warning_Kind::SDO_Reserved_Sub_Index:
        values = {Hex_Text(warning.Value, 4), std::to_string(warning.Sub_Index), rows};
        break;
    }
    const int severity = warning.Information() ? Map_Msg::Information : Map_Msg::Warning;
    // Kind_Texts is indexed by the enum's value, so a new Warning_Kind needs its text at the same
    // place in that list.
    return catalogue[severity] + ": " +
           Fill_In(catalogue[Map_Msg::Kind_Texts[static_cast<size_t>(warning.Kind)]], values);
}

std::string Use_Text(const Array_Use& use, const Configuration_Maps& maps,
                     const MessageCatalogue& catalogue) {
    const Map_Source& source = Map_Sources[use.Row.Source];
    const int verb =
        source.Direction == Map_Direction::Writes ? Map_Msg::Writes_Byte : Map_Msg::Reads_Byte;
    std::string text =
        Fill_In(catalogue[verb], {Row_Text(use.Row, catalogue), std::to_string(use.Byte)});
    // The row index is used as it stands, without a search by key, so rows must not have been
    // added or removed since the map was built.
    const std::string mnemonic(Rows_Of(maps, source)[use.Row.Row].Text(Column::Mnemonic));
    if (!mnemonic.empty()) text += " (" + mnemonic + ")";
    return text;
}

} // namespace lumarsel
