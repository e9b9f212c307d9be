#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumarsel {

// Comma-separated text as spreadsheets read and write it: fields in double
// quotes may hold the separator, line breaks and quotes (doubled); lines end
// with CR LF or LF.
//
// A spreadsheet takes a field beginning with "=", "+", "-" or "@" for a
// formula, and some skip a leading tab or carriage return before looking;
// opening a file made from someone else's configuration must not run one. The
// writer puts an apostrophe, which spreadsheets take for "text as it stands",
// before such a field and before one that begins with an apostrophe itself;
// the reader takes one leading apostrophe off every field. So every field
// reads back as written, and a file typed by hand needs a doubled apostrophe
// for a text that begins with one.

struct Csv_Record {
    size_t Line; // line of the text the record begins on, from 1
    std::vector<std::string> Fields;
};

struct Csv_Text {
    char Separator = ',';
    std::vector<Csv_Record> Records;
};

// Bounds on one record, so that reading a hostile text takes memory in
// proportion to the text, never to its count of separators.
struct Csv_Limits {
    size_t Record_Bytes = std::numeric_limits<size_t>::max(); // line breaks inside quotes included
    size_t Fields = std::numeric_limits<size_t>::max();
};

// Why a text cannot be read, and on which line.
enum class Csv_Fault { None, Unclosed_Quote, Text_After_Quote, Record_Too_Long, Too_Many_Fields };

// Reads UTF-8 text (a leading byte-order mark is skipped) a record at a time,
// so that a caller can stop early. The separator is the one of comma,
// semicolon and tab that splits the first record into the most fields,
// preferring a reading in which every quote opens or closes a field (a comma
// when none splits it), since spreadsheets in many locales save with
// semicolons. A quote inside a field that does not begin with one is kept as
// text. Field texts are kept as they stand, blanks and line breaks inside
// quotes included, but for the leading apostrophe taken off.
class Csv_Reader {
public:
    // `text` must outlive the reader.
    explicit Csv_Reader(std::string_view text, Csv_Limits limits = {});

    char Separator() const { return separator_; }

    // The next record: false at the end of the text or at a fault.
    bool Next(Csv_Record& record);

    Csv_Fault Fault() const { return fault_; }
    size_t Fault_Line() const { return fault_line_; }

private:
    Csv_Reader(std::string_view text, Csv_Limits limits, char separator);
    std::pair<size_t, bool> First_Record_Shape();
    bool Done() const { return at_ >= text_.size(); }
    bool Too_Long() const { return at_ - record_start_ > limits_.Record_Bytes; }
    bool Line_End();
    bool Field_End(bool& end_of_record);
    Csv_Fault Read_Field(std::string& field, bool& end_of_record);
    bool Stop(Csv_Fault fault, size_t line);

    std::string_view text_;
    Csv_Limits limits_;
    char separator_ = ',';
    size_t at_ = 0;
    size_t line_ = 1;
    size_t record_start_ = 0;
    Csv_Fault fault_ = Csv_Fault::None;
    size_t fault_line_ = 0;
};

struct Csv_Result {
    Csv_Text Text;
    Csv_Fault Fault = Csv_Fault::None;
    size_t Fault_Line = 0;
};

// Every record of the text, as Csv_Reader reads them.
Csv_Result Read_Csv(std::string_view text, Csv_Limits limits = {});

// One field: after an apostrophe when it begins with one of "=+-@'", a tab or
// a carriage return; in quotes only when it holds one of the separators the
// reader knows, a quote, a line break, leading or trailing blanks (which some
// spreadsheets drop otherwise) or a leading byte-order mark.
std::string Csv_Field(std::string_view field);

// Records as lines ending in CR LF, fields joined by the separator; by commas
// when the first record has fewer than two fields, as it cannot show the
// reader another separator.
std::string Write_Csv(const std::vector<std::vector<std::string>>& records, char separator = ',');

} // namespace lumarsel
