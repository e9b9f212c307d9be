// Writes the language folder that the configurator installs at its first
// start (English.lng, German.lng and the flags), with the program's own code,
// so that the package carries exactly those files for translators.

#include "localisation/ShippedLanguages.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: write_language_folder EMPTY_DIR\n", stderr);
        return 2;
    }
    const std::filesystem::path dir = std::filesystem::u8path(argv[1]);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!lumarsel::Install_Shipped_Languages(dir)) {
        std::fprintf(stderr, "write_language_folder: cannot write the language files into %s\n",
                     argv[1]);
        return 1;
    }
    return 0;
}
