// An image file a user points the dump at, whatever it holds: as bank1.bin or
// bank2.bin (the first byte chooses), beside the other image or alone.
#include "FuzzSupport.h"
#include "analysis/ImageDump.h"

using namespace lumarsel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view input = fuzz::As_Text(data + 1, size - 1);
    const fs::path folder = fuzz::Scratch_Folder();
    const bool bank1 = data[0] & 1;
    // The other image beside it, when the second bit says so, from the same bytes.
    fuzz::Place(folder / (bank1 ? "bank2.bin" : "bank1.bin"), {(data[0] & 2) != 0, input});
    const fs::path image = folder / (bank1 ? "bank1.bin" : "bank2.bin");
    fuzz::Place(image, {true, input});
    const Image_Dump dump = Read_Image_Dump(image);
    FUZZ_REQUIRE(fuzz::Is_Utf8(Dump_Text(dump)));
    FUZZ_REQUIRE(fuzz::Is_Utf8(Dump_JSON(dump)));
    return 0;
}
