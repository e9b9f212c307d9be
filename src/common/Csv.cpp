// Hand-written rather than a CSV library's: the reader must bound its memory
// by the input's size, name the line and column of every fault, refuse what
// XML cannot hold and keep the apostrophe rule exact in both directions.

#include "Csv.h"

#include <algorithm>
#include <array>
#include <utility>

namespace lumarsel {
namespace {

constexpr std::string_view Byte_Order_Mark = "\xEF\xBB\xBF";
constexpr std::array<char, 3> Separators = {',', ';', '\t'};
constexpr char Text_Mark = '\'';
// What a spreadsheet takes for the start of a formula (after a tab or
// carriage return for some), and the text mark itself.
constexpr std::string_view Marked_Starts = "=+-@\t\r'";

std::string_view Without_Byte_Order_Mark(std::string_view text) {
    if (text.substr(0, Byte_Order_Mark.size()) == Byte_Order_Mark)
        text.remove_prefix(Byte_Order_Mark.size());
    return text;
}

} // namespace

Csv_Reader::Csv_Reader(std::string_view text, Csv_Limits limits, char separator)
    : text_(text), limits_(limits), separator_(separator) {}

// The separator that reads the first record into the most fields, a reading
// without stray quotes first; a comma when none splits it.
Csv_Reader::Csv_Reader(std::string_view text, Csv_Limits limits)
    : text_(Without_Byte_Order_Mark(text)), limits_(limits) {
    std::pair<bool, size_t> best_rank{false, 1};
    for (char separator : Separators) {
        const auto [fields, stray_quote] =
            Csv_Reader(text_, limits_, separator).First_Record_Shape();
        const std::pair<bool, size_t> rank{!stray_quote, fields};
        if (fields > 1 && rank > best_rank) {
            separator_ = separator;
            best_rank = rank;
        }
    }
}

// How the first record reads with this reader's separator: its number of
// fields (0 when it cannot be read), and whether a quote stands inside a field
// that does not begin with one, which a file written with this separator
// never has.
std::pair<size_t, bool> Csv_Reader::First_Record_Shape() {
    size_t fields = 0;
    bool stray_quote = false;
    for (bool end_of_record = false; !end_of_record; ++fields) {
        if (fields == limits_.Fields) return {0, true};
        const bool quoted = !Done() && text_[at_] == '"';
        std::string field;
        if (Read_Field(field, end_of_record) != Csv_Fault::None) return {0, true};
        stray_quote |= !quoted && field.find('"') != std::string::npos;
    }
    return {fields, stray_quote};
}

bool Csv_Reader::Next(Csv_Record& record) {
    record.Line = line_;
    record.Fields.clear();
    if (fault_ != Csv_Fault::None || Done()) return false;
    record_start_ = at_;
    for (bool end_of_record = false; !end_of_record;) {
        if (record.Fields.size() == limits_.Fields)
            return Stop(Csv_Fault::Too_Many_Fields, record.Line);
        std::string field;
        const Csv_Fault fault = Read_Field(field, end_of_record);
        if (fault != Csv_Fault::None)
            return Stop(fault, fault == Csv_Fault::Record_Too_Long ? record.Line : line_);
        if (!field.empty() && field.front() == Text_Mark) field.erase(0, 1);
        record.Fields.push_back(std::move(field));
    }
    return true;
}

bool Csv_Reader::Stop(Csv_Fault fault, size_t line) {
    fault_ = fault;
    fault_line_ = line;
    return false;
}

// Consumes a line end at `at_`, if one is there.
bool Csv_Reader::Line_End() {
    if (text_[at_] == '\n' || text_[at_] == '\r') {
        if (text_[at_] == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n') ++at_;
        ++at_;
        ++line_;
        return true;
    }
    return false;
}

// Ends a field at a separator, a line end or the end of the text.
bool Csv_Reader::Field_End(bool& end_of_record) {
    if (Done()) return end_of_record = true;
    if (text_[at_] == separator_) {
        ++at_;
        return true;
    }
    return end_of_record = Line_End();
}

// A fault leaves `line_` on the line it names.
Csv_Fault Csv_Reader::Read_Field(std::string& field, bool& end_of_record) {
    if (Too_Long()) return Csv_Fault::Record_Too_Long;
    if (Done() || text_[at_] != '"') {
        while (!Field_End(end_of_record)) {
            field += text_[at_++];
            if (Too_Long()) return Csv_Fault::Record_Too_Long;
        }
        return Csv_Fault::None;
    }
    const size_t opening_line = line_;
    ++at_;
    for (;;) {
        if (Done()) {
            line_ = opening_line;
            return Csv_Fault::Unclosed_Quote;
        }
        if (Too_Long()) return Csv_Fault::Record_Too_Long;
        const char c = text_[at_++];
        if (c == '"') {
            if (!Done() && text_[at_] == '"') {
                field += '"';
                ++at_;
                continue;
            }
            return Field_End(end_of_record) ? Csv_Fault::None : Csv_Fault::Text_After_Quote;
        }
        if (c == '\n' || (c == '\r' && (Done() || text_[at_] != '\n'))) ++line_;
        field += c;
    }
}

Csv_Result Read_Csv(std::string_view text, Csv_Limits limits) {
    Csv_Reader reader(text, limits);
    Csv_Result result;
    result.Text.Separator = reader.Separator();
    for (Csv_Record record; reader.Next(record);)
        result.Text.Records.push_back(std::move(record));
    result.Fault = reader.Fault();
    result.Fault_Line = reader.Fault_Line();
    return result;
}

std::string Csv_Field(std::string_view field) {
    std::string text;
    if (!field.empty() && Marked_Starts.find(field.front()) != std::string_view::npos)
        text += Text_Mark;
    text += field;
    const bool edge_blank = !text.empty() && (text.front() == ' ' || text.front() == '\t' ||
                                              text.back() == ' ' || text.back() == '\t');
    // Every separator the reader may choose is quoted, so that a written
    // header line is read with the separator it was written with; so is a
    // leading byte-order mark, which the reader would take for the file's.
    const bool special =
        text.find_first_of(std::string{'"', '\r', '\n', ',', ';', '\t'}) != std::string::npos ||
        text.compare(0, Byte_Order_Mark.size(), Byte_Order_Mark) == 0;
    if (!special && !edge_blank) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string Write_Csv(const std::vector<std::vector<std::string>>& records, char separator) {
    // A first record of one field cannot show the separator to the reader.
    if (records.empty() || records.front().size() < 2) separator = ',';
    std::string text;
    for (const auto& record : records) {
        for (size_t i = 0; i < record.size(); ++i) {
            if (i > 0) text += separator;
            text += Csv_Field(record[i]);
        }
        text += "\r\n";
    }
    return text;
}

} // namespace lumarsel
