#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumarsel {

// Comma-separated text as spreadsheets read and write it: fields in double
// quotes may hold the separator, line breaks and quotes (doubled); lines end
// with CR LF or LF.

struct Csv_Record {
    size_t Line; // line of the text the record begins on, from 1
    std::vector<std::string> Fields;
};

struct Csv_Text {
    char Separator = ',';
    std::vector<Csv_Record> Records;
};

// Why a text cannot be read, and on which line.
enum class Csv_Fault { None, Unclosed_Quote, Text_After_Quote };

struct Csv_Result {
    Csv_Text Text;
    Csv_Fault Fault = Csv_Fault::None;
    size_t Fault_Line = 0;
};

// Reads UTF-8 text (a leading byte-order mark is skipped). The separator is
// the one of comma, semicolon and tab that splits the first record into the
// most fields, preferring a reading in which every quote opens or closes a
// field (a comma when none splits it), since spreadsheets in many locales
// save with semicolons. A quote inside a field that does not begin with one is
// kept as text. Field texts are kept as they stand, blanks and line breaks
// inside quotes included.
Csv_Result Read_Csv(std::string_view text);

// One field, in quotes only when it holds one of the separators the reader
// knows, a quote, a line break, leading or trailing blanks (which some
// spreadsheets drop otherwise) or a leading byte-order mark.
std::string Csv_Field(std::string_view field);

// Records as lines ending in CR LF, fields joined by the separator; by commas
// when the first record has fewer than two fields, as it cannot show the
// reader another separator.
std::string Write_Csv(const std::vector<std::vector<std::string>>& records, char separator = ',');

} // namespace lumarsel
