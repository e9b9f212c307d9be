// An EDS text of any bytes read as the monitor's dictionary: entries in
// order and within their bounds, and every default value that reads as its
// type shows and reads back to the same bytes.
#include "FuzzSupport.h"
#include "common/Errors.h"
#include "monitor/Dictionary.h"

using namespace lumarsel;
using namespace lumarsel::monitor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Eds_Limits limits;
    limits.Max_Entries = 2000;
    try {
        const Dictionary dictionary =
            Read_EDS_Dictionary(fuzz::As_Text(data + 1, size - 1), data[0] & 0x7F, limits);
        const auto& entries = dictionary.Entries();
        for (size_t k = 0; k < entries.size(); ++k) {
            const Od_Entry& e = entries[k];
            FUZZ_REQUIRE(e.Name.size() <= limits.Max_Name && e.Default.size() <= limits.Max_Name);
            if (k > 0) {
                const Od_Entry& before = entries[k - 1];
                FUZZ_REQUIRE(before.Index < e.Index ||
                             (before.Index == e.Index && before.Sub_Index < e.Sub_Index));
            }
            FUZZ_REQUIRE(dictionary.Find(e.Index, e.Sub_Index) == &e);
            const auto bytes = Parse_Value(e.Data_Type, e.Default);
            if (!bytes) continue;
            const Data_Type_Info* type = Data_Type_Of(e.Data_Type);
            const Value_Texts texts = Format_Value(e.Data_Type, *bytes);
            // A number shows in decimal and reads back from it; a text as itself.
            if (type->Kind == Value_Kind::Unsigned || type->Kind == Value_Kind::Signed)
                FUZZ_REQUIRE(Parse_Value(e.Data_Type, texts.Decimal) == bytes);
            if (type->Kind == Value_Kind::Visible_String)
                FUZZ_REQUIRE(texts.Text == e.Default || e.Default.find('\\') != std::string::npos);
        }
    } catch (const Error&) {
    }
    return 0;
}
