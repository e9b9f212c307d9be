#include "MappingSheet.h"

#include "common/ConfigurationLock.h"
#include "common/Csv.h"
#include "common/IntegerText.h"
#include "images/ImageCompiler.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <utility>

namespace lumarsel {

namespace {

// Numbers the device takes from a row, cut to the width of their record
// field, as the compiler cuts them.
struct Number_Field {
    Column From;
    Sheet_Column To;
    // A minimum, filled up with zeros; a larger value still shows all its digits.
    int Hex_Digits; // 0: decimal
    uint64_t Mask;
};
const Number_Field Number_Fields[] = {
    {Column::Device_ID, Sheet_Column::Node, 0, 0xFF},
    {Column::Index, Sheet_Column::Index, 4, 0xFFFF},
    {Column::SubIndex, Sheet_Column::Sub_Index, 0, 0xFF},
    {Column::COB_ID, Sheet_Column::COB_ID, 3, 0xFFFFFFFF},
    {Column::NByte, Sheet_Column::Size, 0, 0xFF},
    {Column::Dimension, Sheet_Column::Size, 0, 0xFF},
};
constexpr uint64_t Time_Mask = 0xFFFFFFFF;

// The columns of each map table's Markdown table; a header other than the
// column's own where the table names it differently.
struct Shown_Column {
    Sheet_Column Column;
    // 0 stands for the column's own header from Header_Msg.
    int Header = 0;
};
using C = Sheet_Column;
// Indexed by table index, so the order here must be that of Table_Index() and of the messages from
// Table_Names on.
const std::vector<Shown_Column> Markdown_Columns[] = {
    {{C::Page},
     {C::Row},
     {C::Index},
     {C::Sub_Index},
     {C::Size},
     {C::Positions},
     {C::Direction},
     {C::Mnemonic}},
    {{C::Page},
     {C::Row},
     {C::Node},
     {C::Index},
     {C::Sub_Index},
     {C::Size},
     {C::Positions},
     {C::Direction},
     {C::Timing},
     {C::Mnemonic}},
    {{C::Page},
     {C::Row, Sheet_Msg::PDO_Number},
     {C::COB_ID},
     {C::Byte},
     {C::Positions},
     {C::Direction},
     {C::Timing},
     {C::Mnemonic}},
};

// The columns the editors already name keep the editors' headers.
int Header_Msg(Sheet_Column column) {
    // There is no default case, so that a compiler can warn when a new column has no header here.
    switch (column) {
    case C::Table:
        return Sheet_Msg::Table;
    case C::Page:
        return Sheet_Msg::Page;
    case C::Row:
        return Sheet_Msg::Row;
    case C::Node:
        return SDO_Client_Table.Header_Msg(0, 1);
    case C::Index:
        return SDO_Server_Table.Header_Msg(0, 1);
    case C::Sub_Index:
        return SDO_Server_Table.Header_Msg(0, 2);
    case C::COB_ID:
        return PDO_Table.Header_Msg(0, 1);
    case C::Byte:
        return Sheet_Msg::Byte;
    case C::Size:
        return Sheet_Msg::Size;
    case C::Positions:
        return Sheet_Msg::Positions;
    case C::Direction:
        return Sheet_Msg::Direction;
    case C::Timing:
        return Sheet_Msg::Timing;
    case C::Mnemonic:
        return SDO_Server_Table.Header_Msg(0, 8);
    case C::Warnings:
        return Map_Msg::Warnings;
    }
    return 0;
}

std::string Number_Text(const Table_Cell& cell, int hex_digits, uint64_t mask) {
    if (!cell.Int64) return std::string(cell.Text);
    const auto cut = static_cast<unsigned long long>(static_cast<uint64_t>(*cell.Int64) & mask);
    if (hex_digits == 0) return std::to_string(cut);
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", hex_digits, cut);
    return text;
}

// The row's time columns: each time with its header, a ticked on-change box
// by its header.
std::string Timing_Text(const Map_Source& source, const Table_Row& row,
                        const MessageCatalogue& catalogue) {
    const PageDesc& page = source.Layout.Page_Desc();
    std::string text;
    for (size_t col = 1; col < page.Columns.size(); ++col) {
        const ColumnDesc& column = page.Columns[col];
        if (column.Kind != ColumnKind::Time) continue;
        const std::string& header = catalogue[source.Table().Header_Msg(
            static_cast<int>(source.Page()), static_cast<int>(col))];
        const Table_Cell& cell = row.At(col - 1);
        if (column.Checkbox && cell.Text != "Y") continue;
        const std::string part =
            column.Checkbox ? header : header + " " + Number_Text(cell, 0, Time_Mask) + " ms";
        text += (text.empty() ? "" : ", ") + part;
    }
    return text;
}

// The cells every line of a row shares.
Sheet_Line Row_Line(size_t s, const Table_Row& row, size_t r, const MessageCatalogue& catalogue) {
    const Map_Source& source = Map_Sources[s];
    Sheet_Line line{s, {}};
    auto set = [&line](Sheet_Column column, std::string text) {
        line.Cells[static_cast<size_t>(column)] = std::move(text);
    };
    set(C::Table, catalogue[Map_Msg::Table_Names + static_cast<int>(source.Table_Index())]);
    set(C::Page, catalogue[source.Table().Tab_Msg(static_cast<int>(source.Page()))]);
    set(C::Row, std::to_string(r + 1));
    set(C::Direction, catalogue[Sheet_Msg::Directions + static_cast<int>(s)]);
    set(C::Timing, Timing_Text(source, row, catalogue));
    set(C::Mnemonic, std::string(row.Text(Column::Mnemonic)));
    for (const Number_Field& field : Number_Fields) {
        if (const Table_Cell* cell = row.Find(field.From))
            set(field.To, Number_Text(*cell, field.Hex_Digits, field.Mask));
    }
    return line;
}

// (data byte, position) of every byte a row carries within the array, by
// row, in byte order.
using Row_Bytes = std::map<std::pair<size_t, size_t>, std::vector<std::pair<size_t, size_t>>>;

// Turns the map around, from the rows using a position to the positions used by a row. Rows
// without a byte in the array get no entry.
Row_Bytes Bytes_Of(const Data_Array_Map& map) {
    Row_Bytes bytes;
    for (size_t p = 0; p < Array_Size; ++p) {
        for (const Array_Use& use : map.Positions[p])
            bytes[{use.Row.Source, use.Row.Row}].push_back({use.Byte, p});
    }
    // The walk above collects by position, which need not be the order of the bytes: byte 1 at
    // position 10 and byte 0 at position 11 arrive as (1, 10), (0, 11) and are sorted to (0, 11),
    // (1, 10).
    for (auto& entry : bytes)
        std::sort(entry.second.begin(), entry.second.end());
    return bytes;
}

// The warnings that name each row, by their index in the map's warnings, in
// their order: looked up once a row rather than once a warning and a line.
using Row_Warnings = std::map<std::pair<size_t, size_t>, std::vector<size_t>>;

Row_Warnings Warnings_Of(const Data_Array_Map& map) {
    Row_Warnings rows;
    for (size_t i = 0; i < map.Warnings.size(); ++i) {
        for (const Row_Ref& row : map.Warnings[i].Rows) {
            std::vector<size_t>& named = rows[{row.Source, row.Row}];
            // A warning that names a row twice is said once.
            if (named.empty() || named.back() != i) named.push_back(i);
        }
    }
    return rows;
}

// The warnings naming the row; one about a position only on the lines that
// carry that position.
std::string Line_Warnings(const Data_Array_Map& map, const Row_Warnings& warnings,
                          const std::vector<std::string>& texts, const Row_Ref& row,
                          const std::vector<size_t>& positions) {
    std::string joined;
    const auto found = warnings.find({row.Source, row.Row});
    if (found == warnings.end()) return joined;
    for (const size_t i : found->second) {
        const Map_Warning& warning = map.Warnings[i];
        const bool in_array =
            warning.Position >= 0 && warning.Position < static_cast<int64_t>(Array_Size);
        if (in_array && std::find(positions.begin(), positions.end(),
                                  static_cast<size_t>(warning.Position)) == positions.end())
            continue;
        joined += (joined.empty() ? "" : "\n") + texts[i];
    }
    return joined;
}

// An SDO is one line with its positions in byte order; a PDO one line per
// byte, so that each byte of the frame has its place. A row without any
// byte in the array still has its line.
void Append_Row_Lines(Mapping_Sheet& sheet, const Data_Array_Map& map, const Row_Bytes& bytes,
                      const Row_Warnings& warnings, Sheet_Line line, const Row_Ref& row) {
    const auto found = bytes.find({row.Source, row.Row});
    const std::vector<std::pair<size_t, size_t>> none;
    const auto& used = found == bytes.end() ? none : found->second;
    auto& cells = line.Cells;
    if (!Map_Sources[row.Source].Is_PDO() || used.empty()) {
        std::vector<size_t> positions;
        std::string text;
        for (const auto& [byte, position] : used) {
            positions.push_back(position);
            text += (text.empty() ? "" : ", ") + std::to_string(position);
        }
        cells[static_cast<size_t>(C::Positions)] = text;
        cells[static_cast<size_t>(C::Warnings)] =
            Line_Warnings(map, warnings, sheet.Warnings, row, positions);
        sheet.Lines.push_back(line);
        return;
    }
    for (const auto& [byte, position] : used) {
        cells[static_cast<size_t>(C::Byte)] = std::to_string(byte);
        cells[static_cast<size_t>(C::Positions)] = std::to_string(position);
        cells[static_cast<size_t>(C::Warnings)] =
            Line_Warnings(map, warnings, sheet.Warnings, row, {position});
        sheet.Lines.push_back(line);
    }
}

// Free text in a Markdown table: a "|" would end the cell, a line break the
// table.
std::string Markdown_Text(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '|') {
            out += "\\|";
        } else if (c == '\r' || c == '\n') {
            out += "<br>";
            // A CR LF pair is one line break, so the LF is skipped: "a", CR, LF, "b" becomes
            // a<br>b with a single break.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// An empty cell is still written between its bars, which keeps the later cells under their
// headers.
std::string Markdown_Row(const std::vector<std::string>& cells) {
    std::string row = "|";
    for (const std::string& cell : cells)
        row += " " + Markdown_Text(cell) + " |";
    return row + "\n";
}

// Lines end in LF alone, so that the sheet printed on a Windows console (whose
// text mode turns LF into CR LF) is the same as the one saved.
std::string CSV_Row(const std::vector<std::string>& cells) {
    std::string row;
    for (size_t i = 0; i < cells.size(); ++i)
        row += (i == 0 ? "" : ",") + Csv_Field(cells[i]);
    return row + "\n";
}

} // namespace

Mapping_Sheet Make_Mapping_Sheet(const std::string& name, const Configuration_Maps& maps,
                                 const MessageCatalogue& catalogue) {
    const Data_Array_Map map = Build_Data_Array_Map(maps);
    Mapping_Sheet sheet;
    sheet.Name = name;
    for (const Map_Warning& warning : map.Warnings)
        sheet.Warnings.push_back(Warning_Text(warning, catalogue));
    const Row_Bytes bytes = Bytes_Of(map);
    const Row_Warnings warnings = Warnings_Of(map);
    for (size_t s = 0; s < Map_Source_Count; ++s) {
        const Map_Source& source = Map_Sources[s];
        const Table_Page& rows = maps.Tables[source.Table_Index()][source.Page()];
        for (size_t r = 0; r < rows.size(); ++r)
            Append_Row_Lines(sheet, map, bytes, warnings, Row_Line(s, rows[r], r, catalogue),
                             {s, r});
    }
    return sheet;
}

Mapping_Sheet Saved_Mapping_Sheet(const ConfigurationFiles& files, const std::string& name,
                                  const MessageCatalogue& catalogue) {
    // The sheet tells what the device will do, so it stands or falls with the
    // images, made from the same state of the files.
    const Configuration_Lock lock(files.Folder, Lock_Kind::Shared);
    Configuration configuration = Read_Configuration(files);
    Compile_Images(configuration);
    Mapping_Sheet sheet =
        Make_Mapping_Sheet(name, Configuration_Maps(std::move(configuration)), catalogue);
    const History_Check history = Read_History(files.Folder);
    sheet.Has_History = !history.Lines.empty();
    sheet.Last_Update = Last_Update(history.Lines);
    return sheet;
}

// "## Last update", then when, what, to which device, with which images
// and how it ended (interrupted when only its start is recorded).
std::string Last_Update_Markdown(const Mapping_Sheet& sheet, const MessageCatalogue& catalogue) {
    std::string text = "## " + catalogue[Sheet_Msg::Last_Update] + "\n\n";
    if (!sheet.Last_Update) return text + Markdown_Text(catalogue[Sheet_Msg::Never]) + "\n";
    const History_Entry& update = *sheet.Last_Update;
    std::string line =
        update.Time + ", " + update.Action + ", " + update.Device + ": " +
        (update.Result == History_Started ? catalogue[Sheet_Msg::Interrupted] : update.Result);
    std::vector<std::string> sent;
    if (!update.Bank1.empty()) sent.push_back("bank1.bin " + update.Bank1);
    if (!update.Bank2.empty()) sent.push_back("bank2.bin " + update.Bank2);
    if (!update.Firmware.empty()) sent.push_back(update.Firmware);
    for (size_t i = 0; i < sent.size(); ++i)
        line += (i == 0 ? " (" : ", ") + sent[i] + (i + 1 == sent.size() ? ")" : "");
    return text + Markdown_Text(line) + "\n";
}

std::string Sheet_Markdown(const Mapping_Sheet& sheet, const MessageCatalogue& catalogue) {
    std::string text =
        "# " + Markdown_Text(Fill_In(catalogue[Sheet_Msg::Title], {sheet.Name})) + "\n\n";
    for (size_t table = 0; table < std::size(Markdown_Columns); ++table) {
        const auto& columns = Markdown_Columns[table];
        text += "## " + catalogue[Map_Msg::Table_Names + static_cast<int>(table)] + "\n\n";
        std::vector<std::string> headers;
        for (const Shown_Column& column : columns)
            headers.push_back(catalogue[column.Header ? column.Header : Header_Msg(column.Column)]);
        std::string rows;
        for (const Sheet_Line& line : sheet.Lines) {
            if (Map_Sources[line.Source].Table_Index() != table) continue;
            std::vector<std::string> cells;
            for (const Shown_Column& column : columns)
                cells.push_back(line[column.Column]);
            rows += Markdown_Row(cells);
        }
        if (rows.empty()) {
            text += Markdown_Text(catalogue[Sheet_Msg::No_Rows]) + "\n\n";
            continue;
        }
        text += Markdown_Row(headers) + "|";
        for (size_t i = 0; i < columns.size(); ++i)
            text += "---|";
        text += "\n" + rows + "\n";
    }
    text += "## " + catalogue[Map_Msg::Warnings] + "\n\n";
    for (const std::string& warning : sheet.Warnings)
        text += "- " + Markdown_Text(warning) + "\n";
    if (sheet.Warnings.empty()) text += Markdown_Text(catalogue[Map_Msg::No_Conflicts]) + "\n";
    if (sheet.Has_History) text += "\n" + Last_Update_Markdown(sheet, catalogue);
    return text;
}

// Headers and cells both run through the columns in enum order, which keeps them aligned. Lines of
// all tables share one header, so a cell that does not apply to a table stays empty.
std::string Sheet_CSV(const Mapping_Sheet& sheet, const MessageCatalogue& catalogue) {
    std::vector<std::string> headers;
    for (size_t c = 0; c < Sheet_Column_Count; ++c)
        headers.push_back(catalogue[Header_Msg(static_cast<Sheet_Column>(c))]);
    std::string text = CSV_Row(headers);
    for (const Sheet_Line& line : sheet.Lines)
        text += CSV_Row({line.Cells.begin(), line.Cells.end()});
    return text;
}

// Only the last extension counts, in any case: "map.CSV" is CSV, "map.csv.md" is not. The
// characters pass through unsigned char because tolower is undefined for negative values other
// than EOF.
bool Wants_CSV(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".csv";
}

} // namespace lumarsel
