#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumarsel {

namespace fs = std::filesystem;

// Replaces `path` with `bytes` only once they are completely on disk: they go
// to a temporary file in the same folder which is then renamed over the
// target, so a failed or interrupted write never leaves half a file and the
// old file stays intact. Throws lumarsel::Error with the system's reason.
void Write_File_Whole(const fs::path& path, std::string_view bytes);

struct File_Bytes {
    fs::path Path;
    std::string_view Bytes;
};

// Replaces several files so that either all of them get their new bytes or
// all keep their old content: every file is first written to a temporary file
// beside it, and only then are the old files moved aside and the new ones
// renamed into place, restoring the old ones if a rename fails. Throws
// lumarsel::Error with the system's reason.
void Write_Files_Whole(const std::vector<File_Bytes>& files);

// Reads at most `limit` bytes of a file; throws lumarsel::Error when it
// cannot be opened or read.
std::string Read_File(const fs::path& path, size_t limit);

// The path as UTF-8 text, for messages.
std::string Path_Text(const fs::path& path);

} // namespace lumarsel
