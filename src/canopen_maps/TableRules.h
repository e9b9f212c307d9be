#pragma once

#include "canopen_maps/MapTables.h"
#include "localisation/MessageCatalogue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumarsel {

// The rules about a table as a whole, beside the rules of its cells: which
// rows of the SDO server table give objects that the converter's object
// dictionary, and so its EDS file, can hold. One list, read by the editor's
// OK, check, the data-array map, the EDS and DCF writers and the image
// compiler. (How many rows a page may hold is the table's Data_Rows, which
// every reader of the files enforces through Visit_Table_File.)

enum class Table_Rule {
    Object_Repeated,     // one object on two rows of one page
    Sizes_Differ,        // one object with two sizes
    Sub_Zero_And_Others, // an index with a row for sub-index 0 and rows for others
    Reserved_Sub_Index,  // a row for sub-index 255
};

// What a table that breaks a rule is good for.
enum class Rule_Effect {
    // Nothing: the editor's OK, check, the compiler and the EDS writer refuse it.
    Refused,
    // Images and a node, which serve it, but no EDS or DCF file, which can
    // describe such objects to no CANopen tool: those writers refuse it, the
    // editor asks before saving it, check and the map warn of it.
    Not_Described,
};

struct Table_Rule_Desc {
    Table_Rule Rule;
    Rule_Effect Effect;
    int Message; // %1 the index, %2 the sub-index, %3 the rows
};
// In Table_Rule order, which is the order of the findings of one row.
extern const std::array<Table_Rule_Desc, 4> Table_Rules;

// A rule broken, by the object it concerns and every row that breaks it.
struct Table_Finding {
    Table_Rule Rule;
    int Index = 0;
    int Sub_Index = 0;          // of the object; 0 for Sub_Zero_And_Others
    std::vector<Page_Row> Rows; // in reading order
    Rule_Effect Effect() const;
};

// The SDO server rows, met one by one in reading order (page 1's rows, then
// page 2's), and the rules they break. Sub_Zero_And_Others names every row
// for sub-index 0 of the index and the first row for another sub-index.
class SDO_Object_Register {
public:
    // Room for `rows` rows, so that a full table is read without growing.
    explicit SDO_Object_Register(size_t rows = 0);
    void Add(int index, int sub_index, int size, Page_Row row);
    // In the order they arose: by the row that first broke the rule.
    const std::vector<Table_Finding>& Findings() const { return findings_; }
    // The first row met on `page` with the object.
    std::optional<Page_Row> Row_On(int index, int sub_index, size_t page) const;

private:
    static constexpr size_t None = SIZE_MAX;
    struct Object {
        std::array<std::optional<Page_Row>, 2> First; // the first row of each page
        int Size = 0;                                 // of the object's first row
        std::array<size_t, 2> Repeated{None, None};   // findings, by page
        size_t Sizes = None;
        size_t Reserved = None;
    };
    struct Index {
        bool Sub_Zero = false;
        bool Others = false;
        size_t Finding = None;
    };
    struct Met {
        int Index;
        int Sub_Index;
        Page_Row Row;
    };
    size_t New_Finding(Table_Rule rule, int index, int sub_index, std::vector<Page_Row> rows);
    std::vector<Page_Row> Rows_Met(int index, int sub_index) const; // one object's rows so far
    std::vector<Page_Row> Sub_Zero_Rows(int index) const;

    std::unordered_map<int64_t, Object> objects_;
    std::unordered_map<int, Index> indexes_;
    std::vector<Met> rows_;
    std::vector<Table_Finding> findings_;
};

// Whether the table's rows are objects of the converter's object dictionary
// (the SDO server table's), to which the rules apply.
bool Has_Object_Rules(const TableDesc& table);

// The findings of a table's rows; rows whose Index, SubIndex or NByte is no
// number are left out (the cell rules refuse them). None for a table without
// object rules.
std::vector<Table_Finding> Table_Findings(const Table_Data& data);
// The same for rows of texts (an editor's), read as the saved files are.
std::vector<Table_Finding> Table_Findings(const TableDesc& table, const TablePages& rows);

// The first finding of `effect`, or nullptr.
const Table_Finding* First_Finding(const std::vector<Table_Finding>& findings, Rule_Effect effect);

// "SDO server index 0x2000 sub-index 1 is mapped more than once on one page:
// SDO server, SDO in Read, row 1; SDO server, SDO in Read, row 2".
std::string Finding_Text(const Table_Finding& finding, const MessageCatalogue& catalogue);

} // namespace lumarsel
