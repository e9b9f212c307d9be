#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lumarsel {

namespace fs = std::filesystem;

// Replaces `path` with `bytes` only once they are completely on disk: they go
// to a temporary file in the same folder which is then renamed over the
// target, so a failed or interrupted write never leaves half a file and the
// old file stays intact. Throws lumarsel::Error with the system's reason.
void Write_File_Whole(const fs::path& path, std::string_view bytes);

// Reads at most `limit` bytes of a file; throws lumarsel::Error when it
// cannot be opened or read.
std::string Read_File(const fs::path& path, size_t limit);

// The path as UTF-8 text, for messages.
std::string Path_Text(const fs::path& path);

} // namespace lumarsel
