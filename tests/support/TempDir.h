#pragma once

#include <filesystem>
#include <random>
#include <string>

namespace lumarsel::test {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    // Under `base` when given: a test of many writes goes to a memory file
    // system, where a flush to the disk costs nothing.
    explicit TempDir(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
        std::random_device rd;
        path_ = base / ("lumarsel-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Names are UTF-8, as the sources are (Windows would read them in its code page).
    std::filesystem::path operator/(const std::string& name) const {
        return path_ / std::filesystem::u8path(name);
    }

private:
    std::filesystem::path path_;
};

} // namespace lumarsel::test
