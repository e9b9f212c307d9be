/*
 * Decides whether two image files may be used together, going from cheap checks to dearer ones:
 * length, then record counts, then the stored checksum text. The first check that fails supplies
 * the reason, and the folder check turns that reason into an exception. The checksum text is built
 * by one function, so writing and comparing share the same format byte for byte.
 */
#include "ImagePair.h"

#include "common/Checksum.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "images/Bank2.h"

#include <cstdio>
#include <vector>

namespace lumarsel {
namespace {

// Eight digits and the closing null fill the nine chars; 0x1A gives "0000001a".
std::string Hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

// Reads four bytes, lowest first: 10 27 00 00 gives 10000. The caller must ensure that at + 3 lies
// inside the string.
uint32_t U32_At(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

std::optional<std::string> Wrong_Length(const char* name, const std::string& bytes, size_t length) {
    if (bytes.size() == length) return std::nullopt;
    return std::string(name) + " is " + std::to_string(bytes.size()) + " bytes long, not " +
           std::to_string(length);
}

} // namespace

std::string Image_Sums_Text(const std::string& bank1, const std::string& bank2) {
    return Hex8(Crc32(bank1)) + "  bank1.bin\n" + Hex8(Crc32(bank2)) + "  bank2.bin\n";
}

std::optional<std::string> Image_Pair_Fault(const std::string& bank1, const std::string& bank2,
                                            const std::optional<std::string>& sums) {
    // The lengths come first because U32_At below reads bank1 without a bounds check.
    if (auto fault = Wrong_Length("bank1.bin", bank1, Parameter_Block_Size)) return fault;
    if (auto fault = Wrong_Length("bank2.bin", bank2, Bank2_Size)) return fault;
    const auto counts = Used_Record_Counts(std::vector<uint8_t>(bank2.begin(), bank2.end()));
    if (!counts) return "a used record follows an unused one in bank2.bin";
    for (size_t table = 0; table < counts->size(); ++table) {
        const uint32_t kept = U32_At(bank1, Map_Table_Layouts[table].Count_Field);
        if (kept != (*counts)[table])
            return "bank1.bin counts " + std::to_string(kept) + " records in table " +
                   std::to_string(table + 1) + ", bank2.bin holds " +
                   std::to_string((*counts)[table]);
    }
    // Without a sums file this comparison is skipped, and the lengths and counts alone decide.
    if (sums && *sums != Image_Sums_Text(bank1, bank2))
        return std::string("their CRC-32 are not the ones ") + Image_Sums_Name + " holds";
    return std::nullopt;
}

void Check_Image_Pair(const std::filesystem::path& bin_dir) {
    const std::string bank1 = Read_File(bin_dir / "bank1.bin", Parameter_Block_Size + 1);
    const std::string bank2 = Read_File(bin_dir / "bank2.bin", Bank2_Size + 1);
    const std::optional<std::string> sums = Read_File_If_Present(bin_dir / Image_Sums_Name, 256);
    if (const auto fault = Image_Pair_Fault(bank1, bank2, sums)) {
        throw Error(Path_Text(bin_dir) +
                    ": bank1.bin and bank2.bin do not belong to one compile (" + *fault +
                    "); compile the configuration again.");
    }
}

} // namespace lumarsel
