#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumarsel {

// The two device images read back into named fields, for support: what a
// device was given, whatever configuration it came from.
enum class Image_Kind { Bank1, Bank2 };

struct Image_Field {
    std::string Name;
    size_t Offset; // in the image
    int64_t Value;
    std::string Text; // the value in words (an address, a flag, ...)
};

// One part of an image: the parameter block, one used record of a mapping
// table, or one DALI device.
struct Image_Section {
    std::string Name;
    std::vector<Image_Field> Fields;
};

struct Image_Dump {
    Image_Kind Kind;
    size_t Length;
    // What is wrong with the image, in words: its length, its checksum, and
    // every byte the layout (images/ImageLayout.h) does not allow where it
    // stands.
    std::vector<std::string> Problems;
    // Set when the image lies beside the other one (bank1.bin and bank2.bin
    // in one folder) and the two do not come from one compile; it is among
    // the problems too.
    std::optional<std::string> Pair_Fault;
    std::vector<Image_Section> Sections;
};

// Decodes every field of the parameter block that lies within the bytes,
// wrong values included.
Image_Dump Dump_Bank1(const std::vector<uint8_t>& bytes);
// Decodes every used record of the six mapping tables and every DALI device
// word that is not 0. A record that is neither unused nor one the compiler
// writes there, or a device word it cannot write, is a problem, not a
// section.
Image_Dump Dump_Bank2(const std::vector<uint8_t>& bytes);

// Which image a file holds: by "bank1"/"bank2" in its name, else by its
// length (up to a parameter block's length it is bank1).
Image_Kind Image_Kind_Of(const std::filesystem::path& path, size_t length);
// Reads an image file and decodes it, and, when it is bank1.bin or
// bank2.bin beside the other, checks that the two belong together; throws
// lumarsel::Error when it cannot be read.
Image_Dump Read_Image_Dump(const std::filesystem::path& path);

std::string Dump_Text(const Image_Dump& dump);
std::string Dump_JSON(const Image_Dump& dump);

} // namespace lumarsel
