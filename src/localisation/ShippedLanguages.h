#pragma once

#include "common/FileIo.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// The install at the first start, when LANGUAGE holds no language file:
// English.lng, German.lng, their flags and DefaultFlag.bmp are in place,
// whole, once it is made (written all or nothing without waiting for the
// disk), and are flushed to the disk by `flush` on a thread of its own, which
// the end of the object waits for. A folder that cannot be written leaves the
// built-in English to serve.
class Shipped_Language_Install {
public:
    using Flush = std::function<void(const std::vector<fs::path>& files)>;
    explicit Shipped_Language_Install(const fs::path& language_dir, Flush flush = Flush_To_Disk);
    ~Shipped_Language_Install();
    Shipped_Language_Install(const Shipped_Language_Install&) = delete;
    Shipped_Language_Install& operator=(const Shipped_Language_Install&) = delete;

    // False when nothing was needed or the folder cannot be written.
    bool Installed() const { return installed_; }

private:
    bool installed_ = false;
    std::thread flush_;
};

// The install, flushed to the disk before it returns.
bool Install_Shipped_Languages(const fs::path& language_dir);

} // namespace lumarsel
