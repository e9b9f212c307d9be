// The version-check reply of the maker's web site, whatever it holds.
#include "FuzzSupport.h"
#include "shell/VersionCheck.h"

using namespace lumarsel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Is_Newer_Version(fuzz::As_Text(data, size));
    return 0;
}
