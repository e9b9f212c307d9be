#include "TableCsv.h"

#include "common/ConfigurationLock.h"
#include "common/Csv.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/Text.h"
#include "configuration/Configuration.h"
#include "dali/DaliEditor.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace lumarsel {
namespace {

namespace fs = std::filesystem;

// Far above a full SDO server page (500 rows of a few dozen bytes).
constexpr size_t Max_Csv_File_Size = 16 * 1024 * 1024;
// A line far longer than any row (a mnemonic is a few dozen characters), and
// far more fields than any table has columns, so that a wrong line is still
// told by its field count; a line of separators alone then takes a few kB.
constexpr Csv_Limits Csv_Bounds{64 * 1024, 256};
constexpr std::string_view Byte_Order_Mark = "\xEF\xBB\xBF";

// The languages whose header lines an import accepts: the one in use first,
// then the built-in English that the command-line tool writes.
std::vector<const MessageCatalogue*> Header_Languages(const MessageCatalogue& catalogue) {
    return {&catalogue, &Built_In_Catalogue()};
}

// The forms of a UTF-8 sequence by its first byte: the bits that mark it,
// its length and the least code point it may carry (a smaller one is an
// overlong form).
struct Utf8_Form {
    unsigned char Mask;
    unsigned char Lead;
    size_t Length;
    char32_t Least;
};
constexpr Utf8_Form Utf8_Forms[] = {
    {0x80, 0x00, 1, 0}, {0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};

// The length and code point of the UTF-8 character `text` begins with; a
// length of 0 when it begins with no valid one (surrogates and code points
// past U+10FFFF included).
std::pair<size_t, char32_t> Utf8_Char(std::string_view text) {
    const auto first = static_cast<unsigned char>(text[0]);
    for (const Utf8_Form& form : Utf8_Forms) {
        if ((first & form.Mask) != form.Lead) continue;
        if (text.size() < form.Length) return {0, 0};
        char32_t code = first & static_cast<unsigned char>(~form.Mask);
        for (size_t k = 1; k < form.Length; ++k) {
            const auto byte = static_cast<unsigned char>(text[k]);
            if ((byte & 0xC0) != 0x80) return {0, 0};
            code = code << 6 | (byte & 0x3F);
        }
        const bool valid =
            code >= form.Least && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        return {valid ? form.Length : 0, code};
    }
    return {0, 0};
}

bool Valid_Utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        // Most of a file is ASCII, taken a byte at a time without decoding.
        const size_t length =
            static_cast<unsigned char>(text[i]) < 0x80 ? 1 : Utf8_Char(text.substr(i)).first;
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// Spreadsheets save UTF-8 (with or without a byte-order mark), UTF-16 with
// one, or the Windows code page.
std::string As_Utf8(std::string bytes) {
    if (bytes.compare(0, Byte_Order_Mark.size(), Byte_Order_Mark) == 0 || Valid_Utf8(bytes))
        return bytes;
    return Decode_Lng_Bytes(bytes);
}

// Builds the messages that say where in a file something failed.
class Place {
public:
    Place(const fs::path& file, const MessageCatalogue& catalogue)
        : file_(Path_Text(file.filename())), catalogue_(catalogue) {}

    Error At(size_t line, const std::string& message) const {
        return Error(Fill_In(catalogue_[Csv_Msg::At_Line], {file_, std::to_string(line), message}));
    }
    Error At(size_t line, size_t column, const std::string& header,
             const std::string& message) const {
        return Error(Fill_In(catalogue_[Csv_Msg::At_Column],
                             {file_, std::to_string(line), std::to_string(column),
                              std::string(Trim(header)), message}));
    }
    std::string Msg(int index, const std::vector<std::string>& values = {}) const {
        return Fill_In(catalogue_[index], values);
    }

private:
    std::string file_;
    const MessageCatalogue& catalogue_;
};

// A CSV file read by the header rules, its data records in order.
struct Csv_File {
    size_t Language = 0;             // index in Header_Languages
    std::vector<Csv_Record> Records; // data records, trailing blank lines left out
    size_t End_Line = 0;             // the line after the last data record
};

bool Blank_Record(const Csv_Record& record) {
    return std::all_of(record.Fields.begin(), record.Fields.end(),
                       [](const std::string& field) { return Trim(field).empty(); });
}

// Reader faults and their messages, with the bound a message names.
struct Fault_Text {
    Csv_Fault Fault;
    int Msg;
    size_t Bound;
};
const Fault_Text Fault_Texts[] = {
    {Csv_Fault::Unclosed_Quote, Csv_Msg::Unclosed_Quote, 0},
    {Csv_Fault::Text_After_Quote, Csv_Msg::Text_After_Quote, 0},
    {Csv_Fault::Record_Too_Long, Csv_Msg::Line_Too_Long, Csv_Bounds.Record_Bytes},
    {Csv_Fault::Too_Many_Fields, Csv_Msg::Too_Many_Fields, Csv_Bounds.Fields},
};

// Throws the reader's fault, if it stopped at one.
void Check_Reader(const Csv_Reader& reader, const Place& place) {
    for (const Fault_Text& text : Fault_Texts) {
        if (reader.Fault() == text.Fault)
            throw place.At(reader.Fault_Line(), place.Msg(text.Msg, {std::to_string(text.Bound)}));
    }
}

// The records after the header line, trailing blank lines left out. A file
// with more rows than its table is read up to the first row beyond them,
// which the checks refuse by its line; blank lines after the rows are read
// but not kept. So a file takes memory for a full table at most, whatever its
// size.
std::vector<Csv_Record> Read_Data_Records(Csv_Reader& reader, size_t max_records,
                                          const Place& place) {
    std::vector<Csv_Record> records;
    size_t used = 0; // the records up to the last one that is not blank
    for (Csv_Record record; reader.Next(record);) {
        const bool blank = Blank_Record(record);
        if (records.size() <= max_records) records.push_back(std::move(record));
        // A line after blank ones makes them rows, which the checks refuse.
        if (!blank) used = records.size();
        if (used > max_records) return records;
    }
    Check_Reader(reader, place);
    records.resize(used);
    return records;
}

// Line breaks as the reader counts lines: CR LF, LF or CR alone.
size_t Line_Breaks(std::string_view text) {
    size_t breaks = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            ++breaks;
    }
    return breaks;
}

// The first character of a field that the configuration files, being XML,
// cannot hold: bytes that are not UTF-8 (a file with a UTF-8 byte-order mark
// is taken as it stands), control characters other than tab and line breaks,
// and U+FFFE and U+FFFF. A NUL would also cut the text short.
struct Unstorable {
    size_t Offset;
    int Msg;
    std::string Value;
};
std::optional<Unstorable> First_Unstorable(std::string_view field) {
    char value[16];
    for (size_t i = 0; i < field.size();) {
        const auto [length, code] = Utf8_Char(field.substr(i));
        if (length == 0) {
            std::snprintf(value, sizeof value, "0x%02X", static_cast<unsigned char>(field[i]));
            return Unstorable{i, Csv_Msg::Not_Utf8, value};
        }
        const bool control = code < 0x20 && code != '\t' && code != '\n' && code != '\r';
        if (control || code == 0xFFFE || code == 0xFFFF) {
            std::snprintf(value, sizeof value, "U+%04X", static_cast<unsigned>(code));
            return Unstorable{i, Csv_Msg::Not_Storable, value};
        }
        i += length;
    }
    return std::nullopt;
}

// Refuses a record with a field the configuration files cannot hold, naming
// the line of the character within the field.
void Check_Storable(const Csv_Record& record, const std::vector<std::string>& header,
                    const Place& place) {
    size_t line = record.Line;
    for (size_t column = 0; column < record.Fields.size(); ++column) {
        const std::string_view field = record.Fields[column];
        if (const auto found = First_Unstorable(field)) {
            throw place.At(line + Line_Breaks(field.substr(0, found->Offset)), column + 1,
                           header[column], place.Msg(found->Msg, {found->Value}));
        }
        line += Line_Breaks(field);
    }
}

// Reads the file when present and checks its header line against `headers`
// (one list per accepted language), every data line's field count and text,
// and that it has no more than `max_records` data lines.
std::optional<Csv_File> Read_Csv_File(const fs::path& path,
                                      const std::vector<std::vector<std::string>>& headers,
                                      size_t max_records, const Place& place) {
    std::optional<std::string> bytes = Read_File_If_Present(path, Max_Csv_File_Size);
    if (!bytes) return std::nullopt;
    const std::string text = As_Utf8(std::move(*bytes));
    Csv_Reader reader(text, Csv_Bounds);
    Csv_Record header;
    if (!reader.Next(header)) Check_Reader(reader, place);
    if (Blank_Record(header)) throw place.At(1, place.Msg(Csv_Msg::No_Header));
    const auto matches = [&](const std::vector<std::string>& expected) {
        return header.Fields.size() == expected.size() &&
               std::equal(
                   header.Fields.begin(), header.Fields.end(), expected.begin(),
                   [](const std::string& a, const std::string& b) { return Trim(a) == Trim(b); });
    };
    const auto language = std::find_if(headers.begin(), headers.end(), matches);
    if (language == headers.end()) {
        std::vector<std::vector<std::string>> expected = {headers.front()};
        std::string line = Write_Csv(expected, reader.Separator());
        line.erase(line.size() - 2); // the line end
        throw place.At(1, place.Msg(Csv_Msg::Wrong_Header, {line}));
    }
    Csv_File file;
    file.Language = static_cast<size_t>(language - headers.begin());
    file.Records = Read_Data_Records(reader, max_records, place);
    file.End_Line = (file.Records.empty() ? header : file.Records.back()).Line + 1;
    const size_t columns = headers.front().size();
    for (const Csv_Record& record : file.Records) {
        if (record.Fields.size() != columns) {
            throw place.At(record.Line, place.Msg(Csv_Msg::Wrong_Field_Count,
                                                  {std::to_string(record.Fields.size()),
                                                   std::to_string(columns)}));
        }
        Check_Storable(record, headers.front(), place);
    }
    return file;
}

std::vector<std::string> Page_Headers(const TableDesc& table, int page,
                                      const MessageCatalogue& catalogue) {
    std::vector<std::string> headers;
    const int columns = static_cast<int>(table.Pages[static_cast<size_t>(page)].Columns.size());
    for (int col = 1; col < columns; ++col)
        headers.push_back(catalogue[table.Header_Msg(page, col)]);
    return headers;
}

std::string With_Byte_Order_Mark(const std::vector<std::vector<std::string>>& records) {
    return std::string(Byte_Order_Mark) + Write_Csv(records);
}

// A page's rows with the line each began on.
struct Page_Csv_Rows {
    TableRows Rows;
    std::vector<size_t> Lines;
};

std::optional<Page_Csv_Rows> Read_Page_Csv(const TableDesc& table, int page, const fs::path& path,
                                           const Place& place, const MessageCatalogue& catalogue) {
    std::vector<std::vector<std::string>> headers;
    for (const MessageCatalogue* language : Header_Languages(catalogue))
        headers.push_back(Page_Headers(table, page, *language));
    std::optional<Csv_File> file =
        Read_Csv_File(path, headers, static_cast<size_t>(table.Data_Rows), place);
    if (!file) return std::nullopt;
    Page_Csv_Rows page_rows;
    for (Csv_Record& record : file->Records) {
        if (page_rows.Rows.size() == static_cast<size_t>(table.Data_Rows)) {
            throw place.At(record.Line,
                           place.Msg(Csv_Msg::Too_Many_Rows, {std::to_string(table.Data_Rows)}));
        }
        if (!Row_Used(record.Fields)) {
            throw place.At(record.Line, 1, headers.front().front(),
                           place.Msg(Csv_Msg::First_Column_Empty));
        }
        page_rows.Rows.push_back(std::move(record.Fields));
        page_rows.Lines.push_back(record.Line);
    }
    return page_rows;
}

} // namespace

std::string Page_Csv_Name(const TableDesc& table, int page) {
    return std::string(table.Root) + "." + table.Pages[static_cast<size_t>(page)].List_Element +
           ".csv";
}

std::string Page_Csv(const TableDesc& table, int page, const TableRows& used_rows,
                     const MessageCatalogue& catalogue) {
    std::vector<std::vector<std::string>> records = {Page_Headers(table, page, catalogue)};
    records.insert(records.end(), used_rows.begin(), used_rows.end());
    return With_Byte_Order_Mark(records);
}

std::string DALI_Csv(const DALI_Enables& enabled, const MessageCatalogue& catalogue) {
    std::vector<std::vector<std::string>> records = {
        {catalogue[DaliEditor::Label_Header_Msg], catalogue[DaliEditor::Enable_Header_Msg]}};
    for (int n = 0; n < DALI_Device_Count; ++n) {
        records.push_back({catalogue[DaliEditor::First_Row_Label_Msg + n],
                           enabled[static_cast<size_t>(n)] ? "Y" : "N"});
    }
    return With_Byte_Order_Mark(records);
}

std::array<std::optional<TableRows>, 2>
Read_Table_Csv(const TableDesc& table, const fs::path& folder, const MessageCatalogue& catalogue) {
    std::array<std::optional<Page_Csv_Rows>, 2> read;
    std::array<fs::path, 2> paths;
    TablePages checked;
    for (int page = 0; page < 2; ++page) {
        const auto p = static_cast<size_t>(page);
        paths[p] = folder / fs::u8path(Page_Csv_Name(table, page));
        read[p] = Read_Page_Csv(table, page, paths[p], Place(paths[p], catalogue), catalogue);
        if (read[p]) checked[p] = read[p]->Rows;
    }
    if (const auto failure = First_Rule_Failure(table, checked, catalogue)) {
        const int page = static_cast<int>(failure->Page);
        const Place place(paths[failure->Page], catalogue);
        throw place.At(read[failure->Page]->Lines[failure->Row], failure->Column,
                       catalogue[table.Header_Msg(page, static_cast<int>(failure->Column))],
                       failure->Text);
    }
    std::array<std::optional<TableRows>, 2> pages;
    for (size_t page = 0; page < pages.size(); ++page) {
        if (read[page]) pages[page] = std::move(checked[page]);
    }
    return pages;
}

std::optional<DALI_Enables> Read_DALI_Csv(const fs::path& folder,
                                          const MessageCatalogue& catalogue) {
    const fs::path path = folder / DALI_Csv_Name;
    const Place place(path, catalogue);
    const std::vector<const MessageCatalogue*> languages = Header_Languages(catalogue);
    std::vector<std::vector<std::string>> headers;
    for (const MessageCatalogue* language : languages)
        headers.push_back({(*language)[DaliEditor::Label_Header_Msg],
                           (*language)[DaliEditor::Enable_Header_Msg]});
    const std::optional<Csv_File> file =
        Read_Csv_File(path, headers, static_cast<size_t>(DALI_Device_Count), place);
    if (!file) return std::nullopt;
    // The labels are checked in the language of the header line, so that a
    // list sorted or cut in the spreadsheet is not read into the wrong devices.
    const MessageCatalogue& language = *languages[file->Language];
    DALI_Enables enabled{};
    for (size_t n = 0; n < enabled.size(); ++n) {
        const std::string& label = language[DaliEditor::First_Row_Label_Msg + static_cast<int>(n)];
        if (n >= file->Records.size()) {
            throw place.At(file->End_Line, 1, headers.front()[0],
                           place.Msg(Csv_Msg::Device_Out_Of_Order, {label}));
        }
        const Csv_Record& record = file->Records[n];
        if (Trim(record.Fields[0]) != Trim(label)) {
            throw place.At(record.Line, 1, headers.front()[0],
                           place.Msg(Csv_Msg::Device_Out_Of_Order, {label}));
        }
        const std::string enable = DaliEditor::Enable_Mark(record.Fields[1]);
        if (enable != "Y" && enable != "N") {
            throw place.At(record.Line, 2, headers.front()[1], place.Msg(Csv_Msg::Enable_Y_Or_N));
        }
        enabled[n] = enable == "Y";
    }
    if (file->Records.size() > enabled.size()) {
        throw place.At(file->Records[enabled.size()].Line,
                       place.Msg(Csv_Msg::Too_Many_Rows, {std::to_string(DALI_Device_Count)}));
    }
    return enabled;
}

namespace {

// The rows of a saved file whole, as the editor would save them: a list that
// the editor would cut short, having more rows than a page or used rows below
// an unused one, is refused.
TablePages Whole_Saved_Rows(const Configuration& configuration, size_t table,
                            const MessageCatalogue& catalogue) {
    const Configuration_Table& map = Configuration_Tables[table];
    const fs::path& path = configuration.Files().*map.File;
    TablePages pages = configuration.Table(table).Texts();
    for (size_t page = 0; page < pages.size(); ++page) {
        TableRows& rows = pages[page];
        if (Rows_Below_Gap(rows)) {
            const size_t gap = Used_Rows(rows).size();
            throw Error(Path_Text(path.filename()) + ", " + map.Table.Pages[page].List_Element +
                        " row " + std::to_string(gap + 1) + ": " +
                        catalogue[Csv_Msg::First_Column_Empty]);
        }
        rows = Used_Rows(rows);
    }
    return pages;
}

} // namespace

void Export_Configuration_Csv(const ConfigurationFiles& files, const fs::path& folder,
                              const MessageCatalogue& catalogue) {
    const Configuration configuration =
        Read_Configuration(files, {Configuration_Part::SDO_Server, Configuration_Part::SDO_Client,
                                   Configuration_Part::PDO, Configuration_Part::DALI_Access});
    std::vector<std::pair<fs::path, std::string>> texts;
    for (size_t t = 0; t < Configuration_Tables.size(); ++t) {
        const Configuration_Table& map = Configuration_Tables[t];
        const TablePages pages = Whole_Saved_Rows(configuration, t, catalogue);
        for (int page = 0; page < 2; ++page) {
            texts.emplace_back(
                folder / fs::u8path(Page_Csv_Name(map.Table, page)),
                Page_Csv(map.Table, page, pages[static_cast<size_t>(page)], catalogue));
        }
    }
    const DALI_Access& dali = configuration.DALI();
    DALI_Enables enabled{};
    for (size_t n = 0; n < enabled.size(); ++n)
        enabled[n] = dali.Devices[n].Enabled;
    texts.emplace_back(folder / DALI_Csv_Name, DALI_Csv(enabled, catalogue));
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw Error(Path_Text(folder) + " cannot be made: " + ec.message());
    std::vector<File_Bytes> writes;
    for (const auto& [path, text] : texts)
        writes.push_back({path, text});
    Write_Files_Whole(writes);
}

void Import_Configuration_Csv(const ConfigurationFiles& files, const fs::path& folder,
                              const MessageCatalogue& catalogue) {
    const Configuration_Lock lock(files.Folder, Lock_Kind::Exclusive);
    std::vector<std::pair<fs::path, std::string>> texts;
    for (const Configuration_Table& map : Configuration_Tables) {
        const auto read = Read_Table_Csv(map.Table, folder, catalogue);
        if (!read[0] && !read[1]) continue;
        const fs::path& path = files.*map.File;
        // The file matters only for a page it keeps.
        TablePages pages = read[0] && read[1] ? TablePages{} : Saved_Rows(map.Table, path);
        for (size_t page = 0; page < pages.size(); ++page) {
            if (read[page]) pages[page] = *read[page];
        }
        // A page kept from the file must pass too, as OK in the editor asks,
        // and so must both pages together.
        if (const auto failure = First_Rule_Failure(map.Table, pages, catalogue)) {
            throw Error(
                Fill_In(catalogue[Csv_Msg::In_File], {Path_Text(path.filename()), failure->Text}));
        }
        if (const auto failure = Controllo_dati(map.Table, pages, catalogue)) throw Error(*failure);
        texts.emplace_back(path, Table_File_Text(map.Table, pages));
    }
    if (const auto enabled = Read_DALI_Csv(folder, catalogue)) {
        DALI_Access record = Read_DALI_Access(files.DALI_Access);
        for (size_t n = 0; n < enabled->size(); ++n)
            record.Devices[n].Enabled = (*enabled)[n];
        texts.emplace_back(files.DALI_Access, DALI_Access_Text(record));
    }
    if (texts.empty()) throw Error(Fill_In(catalogue[Csv_Msg::No_Csv_File], {Path_Text(folder)}));
    std::vector<File_Bytes> writes;
    for (const auto& [path, text] : texts)
        writes.push_back({path, text});
    Write_Files_Whole(writes);
}

} // namespace lumarsel
