#include "FileIo.h"

#include "Errors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

namespace lumarsel {
namespace {

std::string System_Reason() { return std::generic_category().message(errno); }

fs::path Temporary_Beside(const fs::path& path) {
    std::random_device rd;
    fs::path tmp = path;
    tmp += ".tmp" + std::to_string(rd() % 1000000);
    return tmp;
}

} // namespace

std::string Path_Text(const fs::path& path) {
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

void Write_File_Whole(const fs::path& path, std::string_view bytes) {
    const fs::path tmp = Temporary_Beside(path);
    {
        errno = 0;
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw Error("Cannot write file " + Path_Text(path) + ": " + System_Reason());
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            const std::string reason = System_Reason();
            out.close();
            std::error_code ignored;
            fs::remove(tmp, ignored);
            throw Error("Cannot write file " + Path_Text(path) + ": " + reason);
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        throw Error("Cannot write file " + Path_Text(path) + ": " + ec.message());
    }
}

std::string Read_File(const fs::path& path, size_t limit) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("Cannot read file " + Path_Text(path) + ": " + System_Reason());
    std::string data(limit, '\0');
    in.read(data.data(), static_cast<std::streamsize>(limit));
    if (in.bad()) throw Error("Cannot read file " + Path_Text(path) + ": " + System_Reason());
    data.resize(static_cast<size_t>(in.gcount()));
    return data;
}

} // namespace lumarsel
