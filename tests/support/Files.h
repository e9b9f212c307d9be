#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace lumarsel::test {

// Writes `text` byte for byte, replacing the file.
inline void Write_Text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The file's bytes; empty when it cannot be read.
inline std::string Read_Text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace lumarsel::test
