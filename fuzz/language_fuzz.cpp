// Language files in every encoding the reader takes: UTF-8 and UTF-16 in
// either order by their byte-order mark, Windows-1252 without one.
#include "FuzzSupport.h"
#include "localisation/MessageCatalogue.h"

using namespace lumarsel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const MessageCatalogue english = [] {
        MessageCatalogue catalogue;
        catalogue.Fill_Default_Language();
        return catalogue;
    }();
    const std::string_view bytes = fuzz::As_Text(data, size);
    // Only a UTF-8 file is taken as it stands; every decoding makes UTF-8.
    if (bytes.substr(0, 3) != "\xEF\xBB\xBF") FUZZ_REQUIRE(fuzz::Is_Utf8(Decode_Lng_Bytes(bytes)));

    const fs::path file = fuzz::Scratch_Folder() / "Fuzz.lng";
    fuzz::Place(file, {true, bytes});
    MessageCatalogue catalogue = english;
    FUZZ_REQUIRE(catalogue.Read_Lng_File(file));
    // A language file never reaches the entries at and above its limit.
    for (int index = MessageCatalogue::Language_File_Limit; index < MessageCatalogue::Size; ++index)
        FUZZ_REQUIRE(catalogue[index] == english[index]);
    return 0;
}
