// CSV files of an import: the reader alone, which must give back what it
// wrote, and the page and DALI readers with the editors' checks.
#include "FuzzSupport.h"
#include "canopen_maps/MapTables.h"
#include "common/Csv.h"
#include "common/Errors.h"
#include "localisation/MessageCatalogue.h"
#include "spreadsheet/TableCsv.h"

using namespace lumarsel;

namespace {

using Records = std::vector<std::vector<std::string>>;

Records Fields_Of(const Csv_Text& text) {
    Records records;
    for (const Csv_Record& record : text.Records)
        records.push_back(record.Fields);
    return records;
}

// Whatever the reader makes of a text, within bounds or not, writing it and
// reading that again comes back to the same text.
void Check_Round_Trip(std::string_view input, Csv_Limits limits) {
    const Csv_Result first = Read_Csv(input, limits);
    if (first.Fault != Csv_Fault::None) return;
    for (const Csv_Record& record : first.Text.Records)
        FUZZ_REQUIRE(record.Fields.size() <= limits.Fields);
    const std::string written = Write_Csv(Fields_Of(first.Text), first.Text.Separator);
    const Csv_Result second = Read_Csv(written);
    FUZZ_REQUIRE(second.Fault == Csv_Fault::None);
    FUZZ_REQUIRE(Write_Csv(Fields_Of(second.Text), second.Text.Separator) == written);
}

// Any fields, cut from the input at bytes 0x1E (records) and 0x1F (fields),
// read back exactly as written, those a spreadsheet would take for formulas
// and those beginning with an apostrophe included.
void Check_Fields_Read_Back(std::string_view input) {
    Records records(1, std::vector<std::string>(1));
    for (char c : input) {
        if (c == '\x1E')
            records.emplace_back(1);
        else if (c == '\x1F')
            records.back().emplace_back();
        else
            records.back().back() += c;
    }
    for (char separator : {',', ';', '\t'}) {
        const Csv_Result read = Read_Csv(Write_Csv(records, separator));
        FUZZ_REQUIRE(read.Fault == Csv_Fault::None);
        FUZZ_REQUIRE(Fields_Of(read.Text) == records);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const MessageCatalogue& english = Built_In_Catalogue();
    const std::string_view input = fuzz::As_Text(data, size);
    Check_Round_Trip(input, {});
    Check_Round_Trip(input, {64, 4});
    Check_Fields_Read_Back(input);
    const fs::path& folder = fuzz::Scratch_Folder();
    fuzz::Place(folder / Page_Csv_Name(SDO_Server_Table, 0), {true, input});
    fuzz::Place(folder / DALI_Csv_Name, {true, input});
    try {
        Read_Table_Csv(SDO_Server_Table, folder, english);
    } catch (const Error&) {
    }
    try {
        Read_DALI_Csv(folder, english);
    } catch (const Error&) {
    }
    return 0;
}
