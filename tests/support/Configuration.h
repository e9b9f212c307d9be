#pragma once

#include "configuration/ConfigurationFiles.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <optional>
#include <string>

namespace lumarsel::test {

// A configuration folder with its bin folder and, when given, a ParGen.xml.
struct Configuration {
    TempDir Dir;
    ConfigurationFiles Files = Configuration_Files_In(Dir.path());

    explicit Configuration(
        const std::optional<std::string>& pargen = std::nullopt,
        const std::filesystem::path& base = std::filesystem::temp_directory_path())
        : Dir(base) {
        std::filesystem::create_directory(Files.Bin_Dir);
        if (pargen) Write_Text(Files.ParGen, *pargen);
    }
    std::string Path() const { return Dir.path().string(); }
};

} // namespace lumarsel::test
