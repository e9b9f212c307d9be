/*
 * Collects the rows of the SDO server table into per-object and per-index state and turns each
 * broken rule into one finding that gathers its rows. Table_Findings feeds the rows of both pages
 * to SDO_Object_Register::Add in reading order, and the register keeps positions in its list of
 * findings so that later rows can join one already made. Add relies on that order, because it
 * appends rows without sorting them. Callers then pick a finding by effect with First_Finding and
 * word it with Finding_Text.
 */
#include "TableRules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace lumarsel {

// Desc_Of uses the enum's value as the position here, so an entry out of place would give a rule
// another rule's effect and message.
const std::array<Table_Rule_Desc, 4> Table_Rules = {{
    {Table_Rule::Object_Repeated, Rule_Effect::Refused, Table_Msg::SDO_Object_Repeated},
    {Table_Rule::Sizes_Differ, Rule_Effect::Refused, Table_Msg::SDO_Sizes_Differ},
    {Table_Rule::Sub_Zero_And_Others, Rule_Effect::Not_Described,
     Table_Msg::SDO_Sub_Zero_And_Others},
    {Table_Rule::Reserved_Sub_Index, Rule_Effect::Not_Described, Table_Msg::SDO_Reserved_Sub_Index},
}};

namespace {

// CiA 301 keeps sub-index 255 for the structure of an object.
constexpr int Reserved_Sub = 255;

const Table_Rule_Desc& Desc_Of(Table_Rule rule) {
    return Table_Rules[static_cast<size_t>(rule)];
}

// The index fills the upper 32 bits and the sub-index the lower: 0x2000 and 1 give 0x200000000001.
// The unsigned cast keeps a negative sub-index from spreading its sign over the index.
int64_t Object_Key(int index, int sub_index) {
    return static_cast<int64_t>(index) << 32 | static_cast<uint32_t>(sub_index);
}

bool Before(const Page_Row& a, const Page_Row& b) {
    return a.Page != b.Page ? a.Page < b.Page : a.Row < b.Row;
}

} // namespace

Rule_Effect Table_Finding::Effect() const {
    return Desc_Of(Rule).Effect;
}

SDO_Object_Register::SDO_Object_Register(size_t rows) {
    objects_.reserve(rows);
    indexes_.reserve(rows);
    rows_.reserve(rows);
}

// Returns a position, not a reference, since a later push_back may move the findings.
size_t SDO_Object_Register::New_Finding(Table_Rule rule, int index, int sub_index,
                                        std::vector<Page_Row> rows) {
    findings_.push_back({rule, index, sub_index, std::move(rows)});
    return findings_.size() - 1;
}

std::vector<Page_Row> SDO_Object_Register::Rows_Met(int index, int sub_index) const {
    std::vector<Page_Row> rows;
    for (const Met& met : rows_)
        if (met.Index == index && met.Sub_Index == sub_index) rows.push_back(met.Row);
    return rows;
}

// Keeps reading order when the row for another sub-index comes first: sub-indexes 1, 2, 0 on rows
// 0, 1, 2 give rows 0 and 2.
std::vector<Page_Row> SDO_Object_Register::Sub_Zero_Rows(int index) const {
    std::vector<Page_Row> rows = Rows_Met(index, 0);
    const auto other = std::find_if(rows_.begin(), rows_.end(), [index](const Met& met) {
        return met.Index == index && met.Sub_Index != 0;
    });
    if (other != rows_.end()) {
        rows.insert(std::upper_bound(rows.begin(), rows.end(), other->Row, Before), other->Row);
    }
    return rows;
}

// A rule that a row breaks for the first time makes a finding; the rows that
// break it later join it. The rules of one row are looked at in Table_Rules
// order.
void SDO_Object_Register::Add(int index, int sub_index, int size, Page_Row row) {
    // Recorded before any rule is looked at, so that Rows_Met and Sub_Zero_Rows include the
    // current row in a new finding.
    rows_.push_back({index, sub_index, row});
    auto [found, added] = objects_.try_emplace(Object_Key(index, sub_index));
    Object& object = found->second;
    if (added) object.Size = size;
    const auto join = [this](size_t finding, const Page_Row& more) {
        findings_[finding].Rows.push_back(more);
    };

    // Repeats are counted page by page: an object once on each page breaks nothing here, though
    // its two sizes are still compared below.
    std::optional<Page_Row>& first = object.First[row.Page];
    size_t& repeated = object.Repeated[row.Page];
    if (!first)
        first = row;
    else if (repeated == None)
        repeated = New_Finding(Table_Rule::Object_Repeated, index, sub_index, {*first, row});
    else
        join(repeated, row);

    // Once sizes have differed, each further row of the object joins, whatever its size: sizes 4,
    // 4, 2, 4 make a finding of three rows at the 2, and the last 4 becomes its fourth.
    if (object.Sizes != None)
        join(object.Sizes, row);
    else if (size != object.Size)
        object.Sizes =
            New_Finding(Table_Rule::Sizes_Differ, index, sub_index, Rows_Met(index, sub_index));

    if (sub_index == Reserved_Sub) {
        if (object.Reserved == None)
            object.Reserved = New_Finding(Table_Rule::Reserved_Sub_Index, index, sub_index, {row});
        else
            join(object.Reserved, row);
    }

    Index& whole = indexes_[index];
    // After the finding exists only rows for sub-index 0 still join; one row for another sub-index
    // is enough to show the conflict.
    if (whole.Finding != None) {
        if (sub_index == 0) join(whole.Finding, row);
        return;
    }
    (sub_index == 0 ? whole.Sub_Zero : whole.Others) = true;
    if (whole.Sub_Zero && whole.Others)
        whole.Finding =
            New_Finding(Table_Rule::Sub_Zero_And_Others, index, 0, Sub_Zero_Rows(index));
}

// Empty both for an object never met and for one met only on the other page. `page` must be 0 or
// 1, as the array access is unchecked.
std::optional<Page_Row> SDO_Object_Register::Row_On(int index, int sub_index, size_t page) const {
    const auto found = objects_.find(Object_Key(index, sub_index));
    if (found == objects_.end()) return std::nullopt;
    return found->second.First[page];
}

bool Has_Object_Rules(const TableDesc& table) {
    // Compares addresses, not contents: a copy of SDO_Server_Table would count as a table without
    // object rules.
    return &table == &SDO_Server_Table;
}

std::vector<Table_Finding> Table_Findings(const Table_Data& data) {
    if (!Has_Object_Rules(*data.Table)) return {};
    SDO_Object_Register objects(data.Pages[0].size() + data.Pages[1].size());
    for (size_t page = 0; page < data.Pages.size(); ++page) {
        const Table_Page& rows = data.Pages[page];
        for (size_t r = 0; r < rows.size(); ++r) {
            const Table_Row row = rows[r];
            const auto& index = row[Column::Index].Int32;
            const auto& sub = row[Column::SubIndex].Int32;
            const auto& size = row[Column::NByte].Int32;
            // Tests that the numbers are present, not that they differ from zero, so a row for
            // sub-index 0 is added too.
            if (index && sub && size) objects.Add(*index, *sub, *size, {page, r});
        }
    }
    return objects.Findings();
}

std::vector<Table_Finding> Table_Findings(const TableDesc& table, const TablePages& rows) {
    return Has_Object_Rules(table) ? Table_Findings(Table_Data(table, rows))
                                   : std::vector<Table_Finding>();
}

// The pointer refers into the caller's vector and is valid only while that vector lives unchanged.
const Table_Finding* First_Finding(const std::vector<Table_Finding>& findings, Rule_Effect effect) {
    const auto found =
        std::find_if(findings.begin(), findings.end(),
                     [effect](const Table_Finding& f) { return f.Effect() == effect; });
    return found == findings.end() ? nullptr : &*found;
}

std::string Finding_Text(const Table_Finding& finding, const MessageCatalogue& catalogue) {
    const size_t table = Table_Index_Of(SDO_Server_Table);
    std::string rows;
    for (const Page_Row& row : finding.Rows)
        rows += (rows.empty() ? "" : "; ") + Table_Row_Text(table, row.Page, row.Row, catalogue);
    // Room for "0x", the eight hex digits of a 32-bit value and the terminator; shorter indexes
    // are padded to four digits.
    char index[16];
    std::snprintf(index, sizeof index, "0x%04X", static_cast<unsigned>(finding.Index));
    return Fill_In(catalogue[Desc_Of(finding.Rule).Message],
                   {index, std::to_string(finding.Sub_Index), rows});
}

} // namespace lumarsel
