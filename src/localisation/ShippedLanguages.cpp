#include "ShippedLanguages.h"

#include "common/Errors.h"
#include "common/FileIo.h"
#include "localisation/MessageCatalogue.h"

#include <cstdint>
#include <system_error>
#include <vector>

namespace lumarsel {
namespace {

constexpr int Flag_Width = 48;
constexpr int Flag_Height = 30;

struct Colour {
    uint8_t r, g, b;
};
// One filled rectangle of a flag, in pixels from the top left.
struct Fill {
    // The rectangle must lie inside the 48 by 30 grid, because Flag_Bitmap indexes the pixels
    // without a bounds check.
    int left, top, width, height;
    Colour colour;
};

const Colour Frame_Grey{128, 128, 128};

// Each flag is its fills in drawing order; a grey frame goes round all of them.
const std::vector<Fill>& Fills_Of(Flag flag) {
    // Static, so each list is built once and the reference returned stays valid.
    static const std::vector<Fill> english = {
        {0, 0, Flag_Width, Flag_Height, {255, 255, 255}},
        {21, 0, 6, Flag_Height, {200, 16, 46}},
        {0, 12, Flag_Width, 6, {200, 16, 46}},
    };
    static const std::vector<Fill> german = {
        {0, 0, Flag_Width, 10, {0, 0, 0}},
        {0, 10, Flag_Width, 10, {221, 0, 0}},
        {0, 20, Flag_Width, 10, {255, 206, 0}},
    };
    static const std::vector<Fill> neutral = {
        {0, 0, Flag_Width, Flag_Height, {206, 212, 218}},
        {6, 13, Flag_Width - 12, 4, {255, 255, 255}},
    };
    switch (flag) {
    case Flag::English:
        return english;
    case Flag::German:
        return german;
    default:
        return neutral;
    }
}

// Appends the low byte first: 4374 is 0x1116, so four bytes come out as 16 11 00 00.
void Put_Le(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string Bmp_Of(const std::vector<Colour>& pixels) {
    constexpr uint32_t header_size = 14 + 40;
    // BMP rows are padded to a multiple of four bytes. 48 pixels take 144 bytes and need no
    // padding; 50 would take 150 and be rounded up to 152.
    constexpr uint32_t row_size = (Flag_Width * 3 + 3) / 4 * 4;
    constexpr uint32_t image_size = row_size * Flag_Height;
    std::string out = "BM";
    Put_Le(out, header_size + image_size, 4);
    Put_Le(out, 0, 4);
    Put_Le(out, header_size, 4);
    Put_Le(out, 40, 4);
    Put_Le(out, Flag_Width, 4);
    // A positive height tells readers that the bottom row comes first, which the loop below must
    // match.
    Put_Le(out, Flag_Height, 4);
    Put_Le(out, 1, 2);
    Put_Le(out, 24, 2);
    Put_Le(out, 0, 4); // no compression
    Put_Le(out, image_size, 4);
    Put_Le(out, 2835, 4); // 72 dpi
    Put_Le(out, 2835, 4);
    Put_Le(out, 0, 4);
    Put_Le(out, 0, 4);
    // Rows go bottom up, pixels as blue, green, red.
    for (int y = Flag_Height - 1; y >= 0; --y) {
        for (int x = 0; x < Flag_Width; ++x) {
            const Colour c = pixels[static_cast<size_t>(y * Flag_Width + x)];
            out += static_cast<char>(c.b);
            out += static_cast<char>(c.g);
            out += static_cast<char>(c.r);
        }
        out.append(row_size - Flag_Width * 3, '\0');
    }
    return out;
}

} // namespace

std::string Flag_Bitmap(Flag flag) {
    std::vector<Colour> pixels(Flag_Width * Flag_Height, Frame_Grey);
    // Later fills cover earlier ones, so the English white field has to come before its two red
    // bars.
    for (const Fill& f : Fills_Of(flag)) {
        for (int y = f.top; y < f.top + f.height; ++y)
            for (int x = f.left; x < f.left + f.width; ++x)
                pixels[static_cast<size_t>(y * Flag_Width + x)] = f.colour;
    }
    for (int x = 0; x < Flag_Width; ++x) {
        pixels[static_cast<size_t>(x)] = Frame_Grey;
        pixels[static_cast<size_t>((Flag_Height - 1) * Flag_Width + x)] = Frame_Grey;
    }
    for (int y = 0; y < Flag_Height; ++y) {
        pixels[static_cast<size_t>(y * Flag_Width)] = Frame_Grey;
        pixels[static_cast<size_t>(y * Flag_Width + Flag_Width - 1)] = Frame_Grey;
    }
    return Bmp_Of(pixels);
}

// An error while opening or walking the folder ends the loop and counts as no language file. The
// extension is compared exactly, so "German.LNG" does not match.
bool Holds_Language_File(const fs::path& language_dir) {
    std::error_code ec;
    fs::directory_iterator it(language_dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (it->path().extension() == ".lng") return true;
    }
    return false;
}

Shipped_Language_Install::Shipped_Language_Install(const fs::path& language_dir, Flush flush) {
    std::error_code ec;
    if (!fs::is_directory(language_dir, ec) || Holds_Language_File(language_dir)) return;
    // The built-in table has no byte-order mark; the file needs one, since a
    // file without it is read in the system's code page.
    const std::string english = "\xEF\xBB\xBF" + std::string(Built_In_English());
    const std::string english_flag = Flag_Bitmap(Flag::English);
    const std::string german_flag = Flag_Bitmap(Flag::German);
    const std::string default_flag = Flag_Bitmap(Flag::Default);
    // The language files take their places last, English.lng after German.lng:
    // a start killed between two of them leaves the folder without a
    // language file, to be installed again, or without English.lng only,
    // which the built-in English replaces.
    const std::vector<File_Bytes> files = {{language_dir / "English.bmp", english_flag},
                                           {language_dir / "German.bmp", german_flag},
                                           {language_dir / "DefaultFlag.bmp", default_flag},
                                           {language_dir / "German.lng", Shipped_German()},
                                           {language_dir / "English.lng", english}};
    try {
        Write_Files_Whole_Unflushed(files);
    } catch (const Error&) {
        return; // a folder that cannot be written: the built-in English serves
    }
    installed_ = true;
    std::vector<fs::path> written;
    for (const File_Bytes& file : files)
        written.push_back(file.Path);
    try {
        flush_ = std::thread([flush, written] { flush(written); });
    } catch (const std::system_error&) {
        flush(written); // no thread to be had: the window waits for the disk
    }
}

Shipped_Language_Install::~Shipped_Language_Install() {
    if (flush_.joinable()) flush_.join();
}

bool Install_Shipped_Languages(const fs::path& language_dir) {
    return Shipped_Language_Install(language_dir).Installed();
}

} // namespace lumarsel
