// ParGen.xml, as the communication editor and the image compiler take it.
#include "FuzzSupport.h"
#include "common/Errors.h"
#include "general_parameters/ParGen.h"

using namespace lumarsel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path file = fuzz::Scratch_Folder() / "ParGen.xml";
    fuzz::Place(file, {true, fuzz::As_Text(data, size)});
    try {
        const Par_Gen record = With_Editor_Defaults(Read_ParGen(file));
        // No result is looked at here: the checks may pass or throw Error, and any other exception
        // ends the run.
        Controllo_Dati(record);
        const int baud = Baud_Rate_Index(record[ParGenKey::CANopen_BAUDRATE]);
        // Whatever the baud rate text, the index must pick an entry of Baud_Rate_Labels; -1 for no
        // match would fail.
        FUZZ_REQUIRE(baud >= 0 && baud < static_cast<int>(Baud_Rate_Labels.size()));
    } catch (const Error&) {
    }
    return 0;
}
