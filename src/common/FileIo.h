#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumarsel {

namespace fs = std::filesystem;

// Replaces `path` with `bytes` only once they are completely on disk: they go
// to a temporary file in the same folder, are flushed to the disk, and the
// temporary file is renamed over the target in one step (the folder is then
// flushed too, where the platform allows), so a failed, interrupted or
// power-cut write never leaves half a file and the old file stays intact
// until the new one has taken its place. A file the user cannot write (made
// read-only) is refused, a replaced file keeps its permissions, and temporary
// files that an interrupted write of the same file left behind are removed.
// Throws lumarsel::Error naming the file with the system's reason.
void Write_File_Whole(const fs::path& path, std::string_view bytes);

struct File_Bytes {
    fs::path Path;
    std::string_view Bytes;
};

// Replaces several files, each as Write_File_Whole does, so that either all
// of them get their new bytes or all keep their old content: every file is
// first written and flushed beside its target, and only then are the targets
// replaced one by one; when a replacement fails, the files already replaced
// get their old content back. An interruption between two replacements
// leaves every file whole, some old and some new. Throws lumarsel::Error
// naming the file with the system's reason.
void Write_Files_Whole(const std::vector<File_Bytes>& files);

// Replaces the files as Write_Files_Whole does, all or nothing, but leaves
// them unflushed: they are in place and whole when it returns, for every
// program and after a kill of this one, and Flush_To_Disk then makes them
// survive a power cut too. For writes that must not wait for the disk.
void Write_Files_Whole_Unflushed(const std::vector<File_Bytes>& files);

// Flushes the files, and the folders holding them, to the disk; failures are
// ignored. It changes nothing a reader sees and makes no call that the test
// hook below sees, so it may run on a thread of its own.
void Flush_To_Disk(const std::vector<fs::path>& files);

// The whole file; throws lumarsel::Error when it cannot be opened or read, is
// not a regular file, or is longer than `limit` (never cut short silently).
std::string Read_File(const fs::path& path, size_t limit);

// The first `count` bytes of a file (fewer when it is shorter), for a reader
// that needs only to know that more follow; failures as Read_File.
std::string Read_File_Start(const fs::path& path, size_t count);

// The whole file, or nullopt when there is no such file. Every other failure
// (a folder, a device or a pipe in its place, no permission, too many open
// files, an I/O error) and a file longer than `limit` throw lumarsel::Error
// naming the file with the system's reason.
std::optional<std::string> Read_File_If_Present(const fs::path& path, size_t limit);

// A hidden name beside `target` for what is made in its place before it
// replaces it (a file, or a folder): it names the process that makes it, so
// that Remove_Stray_Temporaries can tell a leftover from work still running.
fs::path Temporary_Beside(const fs::path& target);
// Removes the temporary files and folders of `target` that processes which
// have ended left behind (a kill, a power cut); the writers above call it.
void Remove_Stray_Temporaries(const fs::path& target);

// The path as UTF-8 text, for messages.
std::string Path_Text(const fs::path& path);

// The calls to the system that the routines above make. A test installs a
// hook that sees each call before it is made and can make it fail with an
// errno value (an I/O error, a full disk, a refused open) or end the process
// there, to see what a kill leaves behind.
enum class File_Step {
    Open_Read,
    Read,
    Create_Temporary,
    Write,
    Sync_File,
    Close,
    Keep_Old,    // a second name for an old file, to restore it
    Rename,      // a temporary file over its target
    Restore,     // the old file back over its target
    Sync_Folder, // failures are ignored: not every file system can flush folders
};
// Returns 0 to let the call go ahead, or the errno value it fails with.
using File_Step_Hook = std::function<int(File_Step step, const fs::path& path)>;
// Installs `hook` (an empty one removes it) and returns the one it replaces.
File_Step_Hook Set_File_Step_Hook(File_Step_Hook hook);

} // namespace lumarsel
