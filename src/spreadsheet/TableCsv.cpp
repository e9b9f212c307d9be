#include "TableCsv.h"

#include "analysis/DataArrayMap.h"
#include "common/ConfigurationLock.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/Text.h"
#include "dali/DaliEditor.h"
#include "spreadsheet/Csv.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace lumarsel {
namespace {

namespace fs = std::filesystem;

// Far above a full SDO server page (500 rows of a few dozen bytes).
constexpr size_t Max_Csv_File_Size = 16 * 1024 * 1024;
constexpr std::string_view Byte_Order_Mark = "\xEF\xBB\xBF";

struct Map_File {
    const TableDesc& Table;
    fs::path ConfigurationFiles::*File;
};

const Map_File Map_Files[] = {
    {SDO_Server_Table, &ConfigurationFiles::SDO_Server_CANopen},
    {SDO_Client_Table, &ConfigurationFiles::SDO_Client_CANopen},
    {PDO_Table, &ConfigurationFiles::PDO_CANopen},
};

// The languages whose header lines an import accepts: the one in use first,
// then the built-in English that the command-line tool writes.
std::vector<const MessageCatalogue*> Header_Languages(const MessageCatalogue& catalogue) {
    return {&catalogue, &Built_In_Catalogue()};
}

bool Valid_Utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const size_t length = byte < 0x80         ? 1
                              : byte >> 5 == 0x6  ? 2
                              : byte >> 4 == 0xE  ? 3
                              : byte >> 3 == 0x1E ? 4
                                                  : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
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

// Reads the file when present and checks its header line against `headers`
// (one list per accepted language) and every data line's field count.
std::optional<Csv_File> Read_Csv_File(const fs::path& path,
                                      const std::vector<std::vector<std::string>>& headers,
                                      const Place& place) {
    const std::optional<std::string> bytes = Read_File_If_Present(path, Max_Csv_File_Size);
    if (!bytes) return std::nullopt;
    Csv_Result read = Read_Csv(As_Utf8(*bytes));
    if (read.Fault != Csv_Fault::None) {
        throw place.At(read.Fault_Line, place.Msg(read.Fault == Csv_Fault::Unclosed_Quote
                                                      ? Csv_Msg::Unclosed_Quote
                                                      : Csv_Msg::Text_After_Quote));
    }
    std::vector<Csv_Record>& records = read.Text.Records;
    if (records.empty() || Blank_Record(records.front()))
        throw place.At(1, place.Msg(Csv_Msg::No_Header));
    Csv_File file;
    const auto matches = [&](const std::vector<std::string>& expected) {
        const auto& fields = records.front().Fields;
        return fields.size() == expected.size() &&
               std::equal(
                   fields.begin(), fields.end(), expected.begin(),
                   [](const std::string& a, const std::string& b) { return Trim(a) == Trim(b); });
    };
    const auto language = std::find_if(headers.begin(), headers.end(), matches);
    if (language == headers.end()) {
        std::vector<std::vector<std::string>> expected = {headers.front()};
        std::string line = Write_Csv(expected, read.Text.Separator);
        line.erase(line.size() - 2); // the line end
        throw place.At(1, place.Msg(Csv_Msg::Wrong_Header, {line}));
    }
    file.Language = static_cast<size_t>(language - headers.begin());
    while (records.size() > 1 && Blank_Record(records.back()))
        records.pop_back();
    file.End_Line = records.back().Line + 1;
    file.Records.assign(std::make_move_iterator(records.begin() + 1),
                        std::make_move_iterator(records.end()));
    const size_t columns = headers.front().size();
    for (const Csv_Record& record : file.Records) {
        if (record.Fields.size() != columns) {
            throw place.At(record.Line, place.Msg(Csv_Msg::Wrong_Field_Count,
                                                  {std::to_string(record.Fields.size()),
                                                   std::to_string(columns)}));
        }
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
    std::optional<Csv_File> file = Read_Csv_File(path, headers, place);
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
    const std::optional<Csv_File> file = Read_Csv_File(path, headers, place);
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

void Export_Configuration_Csv(const ConfigurationFiles& files, const fs::path& folder,
                              const MessageCatalogue& catalogue) {
    const Configuration_Lock lock(files.Folder, Lock_Kind::Shared);
    std::vector<std::pair<fs::path, std::string>> texts;
    for (const Map_File& map : Map_Files) {
        const TablePages pages = Saved_Rows(map.Table, files.*map.File);
        for (int page = 0; page < 2; ++page) {
            texts.emplace_back(
                folder / fs::u8path(Page_Csv_Name(map.Table, page)),
                Page_Csv(map.Table, page, pages[static_cast<size_t>(page)], catalogue));
        }
    }
    const DALI_Access dali = Read_DALI_Access(files.DALI_Access);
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
    for (const Map_File& map : Map_Files) {
        const auto read = Read_Table_Csv(map.Table, folder, catalogue);
        if (!read[0] && !read[1]) continue;
        const fs::path& path = files.*map.File;
        TablePages pages = Saved_Rows(map.Table, path);
        for (size_t page = 0; page < pages.size(); ++page) {
            if (read[page]) pages[page] = *read[page];
        }
        // A page kept from the file must pass too, as OK in the editor asks.
        if (const auto failure = First_Rule_Failure(map.Table, pages, catalogue)) {
            throw Error(
                Fill_In(catalogue[Csv_Msg::In_File], {Path_Text(path.filename()), failure->Text}));
        }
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
