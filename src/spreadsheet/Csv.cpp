#include "Csv.h"

#include <algorithm>
#include <array>
#include <utility>

namespace lumarsel {
namespace {

constexpr std::string_view Byte_Order_Mark = "\xEF\xBB\xBF";
constexpr std::array<char, 3> Separators = {',', ';', '\t'};

// Reads records one field at a time; `at` walks the text.
class Reader {
public:
    Reader(std::string_view text, char separator) : text_(text), separator_(separator) {}

    // How the first record reads with this separator: its number of fields
    // (0 when it cannot be read), and whether a quote stands inside a field
    // that does not begin with one, which a file written with this separator
    // never has.
    std::pair<size_t, bool> First_Record_Shape() {
        size_t fields = 0;
        bool stray_quote = false;
        for (bool end_of_record = false; !end_of_record; ++fields) {
            const bool quoted = !Done() && text_[at_] == '"';
            std::string field;
            if (Read_Field(field, end_of_record) != Csv_Fault::None) return {0, true};
            stray_quote |= !quoted && field.find('"') != std::string::npos;
        }
        return {fields, stray_quote};
    }

    Csv_Result Run() {
        Csv_Result result;
        result.Text.Separator = separator_;
        while (at_ < text_.size()) {
            Csv_Record record{line_, {}};
            bool end_of_record = false;
            while (!end_of_record) {
                std::string field;
                const Csv_Fault fault = Read_Field(field, end_of_record);
                if (fault != Csv_Fault::None) {
                    result.Fault = fault;
                    result.Fault_Line = line_;
                    return result;
                }
                record.Fields.push_back(std::move(field));
            }
            result.Text.Records.push_back(std::move(record));
        }
        return result;
    }

private:
    bool Done() const { return at_ >= text_.size(); }

    // Consumes a line end at `at_`, if one is there.
    bool Line_End() {
        if (text_[at_] == '\n' || text_[at_] == '\r') {
            if (text_[at_] == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n') ++at_;
            ++at_;
            ++line_;
            return true;
        }
        return false;
    }

    // Ends a field at a separator, a line end or the end of the text.
    bool Field_End(bool& end_of_record) {
        if (Done()) return end_of_record = true;
        if (text_[at_] == separator_) {
            ++at_;
            return true;
        }
        return end_of_record = Line_End();
    }

    Csv_Fault Read_Field(std::string& field, bool& end_of_record) {
        if (Done() || text_[at_] != '"') {
            while (!Field_End(end_of_record))
                field += text_[at_++];
            return Csv_Fault::None;
        }
        const size_t opening_line = line_;
        ++at_;
        for (;;) {
            if (Done()) {
                line_ = opening_line;
                return Csv_Fault::Unclosed_Quote;
            }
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

    std::string_view text_;
    char separator_;
    size_t at_ = 0;
    size_t line_ = 1;
};

// The separator that reads the first record into the most fields, a reading
// without stray quotes first; a comma when none splits it.
char Find_Separator(std::string_view text) {
    char best = ',';
    std::pair<bool, size_t> best_rank{false, 1};
    for (char separator : Separators) {
        const auto [fields, stray_quote] = Reader(text, separator).First_Record_Shape();
        const std::pair<bool, size_t> rank{!stray_quote, fields};
        if (fields > 1 && rank > best_rank) {
            best = separator;
            best_rank = rank;
        }
    }
    return best;
}

} // namespace

Csv_Result Read_Csv(std::string_view text) {
    if (text.substr(0, Byte_Order_Mark.size()) == Byte_Order_Mark)
        text.remove_prefix(Byte_Order_Mark.size());
    return Reader(text, Find_Separator(text)).Run();
}

std::string Csv_Field(std::string_view field) {
    const bool edge_blank = !field.empty() && (field.front() == ' ' || field.front() == '\t' ||
                                               field.back() == ' ' || field.back() == '\t');
    // Every separator the reader may choose is quoted, so that a written
    // header line is read with the separator it was written with; so is a
    // leading byte-order mark, which the reader would take for the file's.
    const bool special = field.find_first_of(std::string{'"', '\r', '\n', ',', ';', '\t'}) !=
                             std::string_view::npos ||
                         field.substr(0, Byte_Order_Mark.size()) == Byte_Order_Mark;
    if (!special && !edge_blank) return std::string(field);
    std::string quoted = "\"";
    for (char c : field) {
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
