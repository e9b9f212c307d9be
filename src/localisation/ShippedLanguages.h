#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lumarsel {

namespace fs = std::filesystem;

// The flags the program draws for the languages it ships.
enum class Flag { English, German, Default };

// A small 24-bit BMP of the flag, drawn for the program.
std::string Flag_Bitmap(Flag flag);

// The German translation carried by the program (a language file, UTF-8
// with a byte-order mark).
std::string_view Shipped_German();

// True when `language_dir` holds a file named *.lng.
bool Holds_Language_File(const fs::path& language_dir);

// At the first start, when LANGUAGE holds no language file: writes English.lng,
// German.lng, their flags and DefaultFlag.bmp. Returns false when nothing was
// needed or the folder cannot be written; the built-in English then serves.
bool Install_Shipped_Languages(const fs::path& language_dir);

} // namespace lumarsel
