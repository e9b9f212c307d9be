#pragma once

#include "common/ConfigurationLock.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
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

// The names in a folder, but the configuration lock's file, which any
// operation on a configuration may leave (empty and unlocked).
inline std::set<std::string> Entries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename() != Lock_File_Name)
            names.insert(entry.path().filename().string());
    return names;
}

// Every file and folder under `root`, but lock files, with the bytes of
// each file.
using Snapshot = std::map<std::filesystem::path, std::optional<std::string>>;
inline Snapshot Snapshot_Of(const std::filesystem::path& root) {
    Snapshot files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().filename() == Lock_File_Name) continue;
        files[std::filesystem::relative(entry.path(), root)] =
            entry.is_directory() ? std::nullopt : std::optional<std::string>(Read_Text(entry));
    }
    return files;
}

} // namespace lumarsel::test
