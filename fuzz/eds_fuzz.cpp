// The EDS writer over map files: the input holds PDO_CANopen.xml and
// SDO_Server_CANopen.xml cut at a NUL byte.
#include "FuzzSupport.h"
#include "common/Errors.h"
#include "description_files/Eds.h"

using namespace lumarsel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ConfigurationFiles files = Configuration_Files_In(fuzz::Scratch_Folder());
    const auto parts = fuzz::Split(fuzz::As_Text(data, size), 2);
    fuzz::Place(files.PDO_CANopen, parts[0]);
    fuzz::Place(files.SDO_Server_CANopen, parts[1]);
    try {
        const std::string text = Build_EDS_Text(Gather_EDS_Data(files), EDS_Time{});
        // ASCII with CR LF line ends, whatever the files held.
        for (size_t i = 0; i < text.size(); ++i) {
            FUZZ_REQUIRE(static_cast<unsigned char>(text[i]) < 0x80);
            if (text[i] == '\n') FUZZ_REQUIRE(i > 0 && text[i - 1] == '\r');
        }
    } catch (const Error&) {
    }
    return 0;
}
