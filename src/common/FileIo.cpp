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

std::string System_Reason() {
    return std::generic_category().message(errno);
}

fs::path Temporary_Beside(const fs::path& path) {
    std::random_device rd;
    fs::path tmp = path;
    tmp += ".tmp" + std::to_string(rd() % 1000000);
    return tmp;
}

[[noreturn]] void Fail_Write(const fs::path& path, const std::string& reason) {
    throw Error("Cannot write file " + Path_Text(path) + ": " + reason);
}

void Remove_Quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Writes `bytes` to a new temporary file beside `path` and returns its name;
// on failure nothing is left behind and lumarsel::Error is thrown.
fs::path Write_Temporary(const fs::path& path, std::string_view bytes) {
    const fs::path tmp = Temporary_Beside(path);
    errno = 0;
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) Fail_Write(path, System_Reason());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
        const std::string reason = System_Reason();
        out.close();
        Remove_Quietly(tmp);
        Fail_Write(path, reason);
    }
    return tmp;
}

// One file of a group being replaced: its new bytes wait in Temporary; its
// old content, if any, waits in Backup while the new file takes its place.
struct Replacement {
    fs::path Target;
    fs::path Temporary;
    fs::path Backup;
    bool Replaced = false;
};

void Put_In_Place(Replacement& step) {
    std::error_code ec;
    if (fs::exists(step.Target, ec)) {
        const fs::path backup = Temporary_Beside(step.Target);
        fs::rename(step.Target, backup, ec);
        if (ec) Fail_Write(step.Target, ec.message());
        step.Backup = backup;
    }
    fs::rename(step.Temporary, step.Target, ec);
    if (ec) Fail_Write(step.Target, ec.message());
    step.Replaced = true;
}

void Roll_Back(const std::vector<Replacement>& steps) {
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (step->Replaced) Remove_Quietly(step->Target);
        if (!step->Backup.empty()) {
            std::error_code ignored;
            fs::rename(step->Backup, step->Target, ignored);
        }
        Remove_Quietly(step->Temporary);
    }
}

} // namespace

std::string Path_Text(const fs::path& path) {
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

void Write_File_Whole(const fs::path& path, std::string_view bytes) {
    const fs::path tmp = Write_Temporary(path, bytes);
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        Remove_Quietly(tmp);
        Fail_Write(path, ec.message());
    }
}

void Write_Files_Whole(const std::vector<File_Bytes>& files) {
    std::vector<Replacement> steps;
    try {
        for (const File_Bytes& file : files) {
            // A folder in the way would be moved aside like an old file.
            std::error_code ec;
            if (fs::is_directory(file.Path, ec)) {
                Fail_Write(file.Path, std::make_error_code(std::errc::is_a_directory).message());
            }
            steps.push_back({file.Path, Write_Temporary(file.Path, file.Bytes), {}, false});
        }
        for (Replacement& step : steps)
            Put_In_Place(step);
    } catch (...) {
        Roll_Back(steps);
        throw;
    }
    for (const Replacement& step : steps) {
        if (!step.Backup.empty()) Remove_Quietly(step.Backup);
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
