// The three map files: each input is read as every one of them, and checked
// as the editor checks a saved file.
#include "FuzzSupport.h"
#include "canopen_maps/MapTables.h"
#include "common/Errors.h"
#include "localisation/MessageCatalogue.h"

using namespace lumarsel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const MessageCatalogue& english = Built_In_Catalogue();
    const fs::path file = fuzz::Scratch_Folder() / "Map.xml";
    fuzz::Place(file, {true, fuzz::As_Text(data, size)});
    for (const TableDesc* table : {&SDO_Server_Table, &SDO_Client_Table, &PDO_Table}) {
        try {
            const TableFile read = Read_Table_File(*table, file);
            for (const TableRows& page : read.Pages)
                FUZZ_REQUIRE(page.size() <= static_cast<size_t>(table->Data_Rows) + 1);
        } catch (const Error&) {
        }
        Check_Table_File(*table, file, english);
    }
    return 0;
}
