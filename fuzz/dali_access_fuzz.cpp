// DALI_Access.xml.
#include "FuzzSupport.h"
#include "common/Errors.h"
#include "configuration/DaliAccess.h"

using namespace lumarsel;

// Gives the reader the whole input as one file; a thrown Error counts as an ordinary refusal, not
// a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path file = fuzz::Scratch_Folder() / "DALI_Access.xml";
    fuzz::Place(file, {true, fuzz::As_Text(data, size)});
    try {
        // Place creates the file even for empty input, so a read that returns must report it as
        // existing.
        FUZZ_REQUIRE(Read_DALI_Access(file).Exists);
    } catch (const Error&) {
    }
    return 0;
}
