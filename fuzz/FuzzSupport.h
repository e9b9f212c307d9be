#pragma once

// Shared by the fuzz targets: the readers take files, so each input is
// written into a folder of this process before the reader runs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace lumarsel {
namespace fs = std::filesystem;
}

namespace lumarsel::fuzz {

// A folder of this process under the system's temporary folder, made once
// and emptied at exit.
inline const fs::path& Scratch_Folder() {
    struct Folder {
        fs::path Path = fs::temp_directory_path() /
                        ("lumarsel-fuzz-" + std::to_string(static_cast<long>(getpid())));
        Folder() { fs::create_directories(Path); }
        ~Folder() {
            std::error_code ignored;
            fs::remove_all(Path, ignored);
        }
    };
    static const Folder folder;
    return folder.Path;
}

inline std::string_view As_Text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at its NUL bytes into `count` parts (the last one keeps the
// rest); the parts the input does not reach are absent.
struct Part {
    bool Present = false;
    std::string_view Bytes;
};
inline std::vector<Part> Split(std::string_view input, size_t count) {
    std::vector<Part> parts(count);
    for (size_t i = 0; i < count && !input.empty(); ++i) {
        const size_t nul = i + 1 < count ? input.find('\0') : std::string_view::npos;
        parts[i] = {true, input.substr(0, nul)};
        input = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
    }
    return parts;
}

// Writes `part` as the file `path`, or removes the file when the part is
// absent, so that the reader also meets missing files.
inline void Place(const fs::path& path, const Part& part) {
    std::error_code ignored;
    fs::remove(path, ignored);
    // Written plainly: the program's own writer flushes to the disk, which
    // would slow every run down.
    if (part.Present) std::ofstream(path, std::ios::binary) << part.Bytes;
}

// True when `text` is well-formed UTF-8.
inline bool Is_Utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80           ? 1
                              : (c >> 5) == 0x6  ? 2
                              : (c >> 4) == 0xE  ? 3
                              : (c >> 3) == 0x1E ? 4
                                                 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
        }
        i += length;
    }
    return true;
}

// Ends the run as a finding when a property of the reader does not hold.
#define FUZZ_REQUIRE(condition)                                                                    \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

} // namespace lumarsel::fuzz
