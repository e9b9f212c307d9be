// The whole compile of a configuration folder. The input holds the five
// files cut at NUL bytes: ParGen.xml, DALI_Access.xml, SDO_Server_CANopen.xml,
// SDO_Client_CANopen.xml, PDO_CANopen.xml; a file the input does not reach
// is missing.
#include "FuzzSupport.h"
#include "common/Errors.h"
#include "images/Bank2.h"
#include "images/ImageCompiler.h"

using namespace lumarsel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ConfigurationFiles files = Configuration_Files_In(fuzz::Scratch_Folder());
    const auto parts = fuzz::Split(fuzz::As_Text(data, size), 5);
    const fs::path* paths[] = {&files.ParGen, &files.DALI_Access, &files.SDO_Server_CANopen,
                               &files.SDO_Client_CANopen, &files.PDO_CANopen};
    for (size_t i = 0; i < parts.size(); ++i)
        fuzz::Place(*paths[i], parts[i]);
    try {
        const Images images = Compile_Images(files);
        FUZZ_REQUIRE(images.Bank1.size() == Parameter_Block_Size);
        FUZZ_REQUIRE(images.Bank2.size() == Bank2_Size);
    } catch (const Error&) {
    }
    return 0;
}
