// Hand-written: no library at hand writes several files all-or-nothing (synced
// temporaries, then renames, strays removed) and lets tests fail every step.

#include "FileIo.h"

#include "Errors.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <random>
#include <system_error>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lumarsel {
namespace {

// --- The platform's file calls -------------------------------------------

#ifdef _WIN32
using File_Status = struct _stat64;

// Shared for deletion too, so that a writer can replace the file while it is
// open, as it can on every other system.
int Open_Shared(const fs::path& path, DWORD access, int flags) {
    const HANDLE file =
        CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND     ? ENOENT
                : error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES
                                                                                   : EIO;
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags | _O_BINARY);
    if (fd < 0) CloseHandle(file);
    return fd;
}
int Open_Reading(const fs::path& path) {
    return Open_Shared(path, GENERIC_READ, _O_RDONLY);
}
int Create_Exclusive(const fs::path& path, int /*mode*/) {
    return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}
long Read_Some(int fd, char* buffer, size_t size) {
    return _read(fd, buffer, static_cast<unsigned>(std::min<size_t>(size, INT_MAX)));
}
long Write_Some(int fd, const char* bytes, size_t size) {
    return _write(fd, bytes, static_cast<unsigned>(std::min<size_t>(size, INT_MAX)));
}
int Status_Of(int fd, File_Status& status) {
    return _fstat64(fd, &status);
}
bool Is_Regular(const File_Status& status) {
    return (status.st_mode & _S_IFMT) == _S_IFREG;
}
bool Is_Folder(const File_Status& status) {
    return (status.st_mode & _S_IFMT) == _S_IFDIR;
}
int Sync(int fd) {
    return _commit(fd);
}
int Close(int fd) {
    return _close(fd);
}
// Windows keeps no permission in a mode but the read-only attribute, and a
// read-only file is never replaced.
void Set_Mode(int /*fd*/, int /*mode*/) {}
long Process_Id() {
    return _getpid();
}
bool Process_Alive(long pid) {
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool alive = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return alive;
}
bool Writable_By_User(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}
int Mode_Of(const fs::path& /*path*/) {
    return _S_IREAD | _S_IWRITE;
}
void Sync_Folder(const fs::path& /*folder*/) {} // Windows cannot flush a folder
// Windows flushes only a file opened for writing.
int Open_Flushing(const fs::path& path) {
    return Open_Shared(path, GENERIC_WRITE, _O_WRONLY);
}
#else
using File_Status = struct stat;

int Open_Reading(const fs::path& path) {
    // Non-blocking, so that a pipe in the file's place does not hang the open.
    return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}
int Create_Exclusive(const fs::path& path, int mode) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
}
long Read_Some(int fd, char* buffer, size_t size) {
    return static_cast<long>(read(fd, buffer, size));
}
long Write_Some(int fd, const char* bytes, size_t size) {
    return static_cast<long>(write(fd, bytes, size));
}
int Status_Of(int fd, File_Status& status) {
    return fstat(fd, &status);
}
bool Is_Regular(const File_Status& status) {
    return S_ISREG(status.st_mode);
}
bool Is_Folder(const File_Status& status) {
    return S_ISDIR(status.st_mode);
}
int Sync(int fd) {
    return fsync(fd);
}
int Close(int fd) {
    return close(fd);
}
// Best effort: a file system without permissions has none to keep.
void Set_Mode(int fd, int mode) {
    if (fchmod(fd, static_cast<mode_t>(mode)) != 0) errno = 0;
}
long Process_Id() {
    return static_cast<long>(getpid());
}
bool Process_Alive(long pid) {
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}
// The mode bits alone do not stop the superuser, and access() alone does not
// see a file that its owner made read-only while someone else may write it.
bool Writable_By_User(const fs::path& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return true;
    return (status.st_mode & 0222) != 0 && access(path.c_str(), W_OK) == 0;
}
int Mode_Of(const fs::path& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : 0;
}
int Open_Flushing(const fs::path& path) {
    return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}
// Makes the renames in `folder` survive a power cut.
void Sync_Folder(const fs::path& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}
#endif

// --- Faults and messages ---------------------------------------------------

File_Step_Hook& Hook() {
    static File_Step_Hook hook;
    return hook;
}

// Runs the test hook for a call; true (with errno set) when the call is to
// fail.
bool Injected_Failure(File_Step step, const fs::path& path) {
    if (!Hook()) return false;
    const int error = Hook()(step, path);
    if (error == 0) return false;
    errno = error;
    return true;
}

std::string Reason(int error) {
    return std::generic_category().message(error);
}

[[noreturn]] void Fail_Write(const fs::path& path, const std::string& reason) {
    throw Error("Cannot write file " + Path_Text(path) + ": " + reason);
}

[[noreturn]] void Fail_Read(const fs::path& path, const std::string& reason) {
    throw Error("Cannot read file " + Path_Text(path) + ": " + reason);
}

void Remove_Quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

fs::path Folder_Of(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// Closes the file at the end of a scope unless it was closed explicitly.
class Open_File {
public:
    explicit Open_File(int fd) : fd_(fd) {}
    ~Open_File() {
        if (fd_ >= 0) Close(fd_);
    }
    Open_File(const Open_File&) = delete;
    Open_File& operator=(const Open_File&) = delete;
    int Fd() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// --- Reading ---------------------------------------------------------------

// Opens a regular file for reading; -1 when there is no such file.
int Open_Regular(const fs::path& path) {
    const int fd = Injected_Failure(File_Step::Open_Read, path) ? -1 : Open_Reading(path);
    if (fd < 0) {
        if (errno == ENOENT) return -1;
        Fail_Read(path, Reason(errno));
    }
    Open_File file(fd);
    File_Status status{};
    if (Status_Of(fd, status) != 0) Fail_Read(path, Reason(errno));
    if (Is_Folder(status)) Fail_Read(path, Reason(EISDIR));
    if (!Is_Regular(status)) Fail_Read(path, "it is not a regular file");
    return file.Release();
}

// Reads up to `limit` bytes; the file's size only sizes the first buffer,
// since the file may change while it is read.
std::string Read_Up_To(int fd, const fs::path& path, size_t limit) {
    constexpr size_t Chunk = 64 * 1024;
    File_Status status{};
    std::string data;
    // One byte more than the size, for the read that finds the end.
    if (Status_Of(fd, status) == 0 && status.st_size > 0)
        data.reserve(std::min<uint64_t>(static_cast<uint64_t>(status.st_size) + 1, limit));
    while (data.size() < limit) {
        const size_t start = data.size();
        const size_t room = data.capacity() > start ? data.capacity() - start : Chunk;
        data.resize(start + std::min(room, limit - start));
        long count = -1;
        do {
            count = Injected_Failure(File_Step::Read, path)
                        ? -1
                        : Read_Some(fd, data.data() + start, data.size() - start);
        } while (count < 0 && errno == EINTR);
        if (count < 0) Fail_Read(path, Reason(errno));
        data.resize(start + static_cast<size_t>(count));
        if (count == 0) break;
    }
    return data;
}

// The rest of the file; one byte more than allowed tells a file that is too
// long.
std::string Read_Whole(int fd, const fs::path& path, size_t limit) {
    std::string data = Read_Up_To(fd, path, limit == SIZE_MAX ? limit : limit + 1);
    if (data.size() > limit)
        Fail_Read(path, "the file is longer than " + std::to_string(limit) + " bytes");
    return data;
}

// --- Writing ---------------------------------------------------------------

// Temporary files are hidden names beside their target that say which
// process made them, so that a later write can tell a leftover of an
// interrupted write from the file of a write still running:
// ".bank1.bin.lumarsel-<process>-<number>.tmp".
std::string Temporary_Prefix(const fs::path& target) {
    return "." + Path_Text(target.filename()) + ".lumarsel-";
}

fs::path Temporary_Name_Beside(const fs::path& target) {
    // One generator per thread: writers run on several at once (a plant's
    // updates), and a shared one would be a data race.
    static thread_local std::mt19937 numbers{std::random_device{}()};
    return Folder_Of(target) / fs::u8path(Temporary_Prefix(target) + std::to_string(Process_Id()) +
                                          "-" + std::to_string(numbers() % 1000000000) + ".tmp");
}

bool All_Digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process that made a temporary file of `target` named `name`, if it is
// one.
std::optional<long> Temporary_Owner(const std::string& name, const std::string& prefix) {
    constexpr std::string_view Suffix = ".tmp";
    if (name.size() <= prefix.size() + Suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - Suffix.size(), Suffix.size(), Suffix) != 0) {
        return std::nullopt;
    }
    const std::string_view middle =
        std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - Suffix.size());
    const size_t dash = middle.find('-');
    if (dash == std::string_view::npos || dash > 9 || !All_Digits(middle.substr(0, dash)) ||
        !All_Digits(middle.substr(dash + 1))) {
        return std::nullopt;
    }
    return std::stol(std::string(middle.substr(0, dash)));
}

// Files and folders (a configuration put together in place of its folder)
// alike.
void Remove_Temporaries_Of_Ended_Processes(const fs::path& target) {
    const std::string prefix = Temporary_Prefix(target);
    std::error_code ec;
    for (fs::directory_iterator it(Folder_Of(target), ec), end; !ec && it != end;
         it.increment(ec)) {
        const auto owner = Temporary_Owner(Path_Text(it->path().filename()), prefix);
        if (!owner || Process_Alive(*owner)) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

// What a target is before it is replaced; throws for a target that must not
// be replaced.
struct Target_State {
    bool Exists = false;
    int Mode = 0; // the permissions to keep, when it exists
};

Target_State Inspect_Target(const fs::path& target) {
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (!fs::exists(status)) return {};
    if (fs::is_directory(status)) Fail_Write(target, Reason(EISDIR));
    if (!Writable_By_User(target)) Fail_Write(target, "the file is read-only");
    return {true, Mode_Of(target)};
}

void Write_All(int fd, const fs::path& tmp, std::string_view bytes) {
    while (!bytes.empty()) {
        const long count = Injected_Failure(File_Step::Write, tmp)
                               ? -1
                               : Write_Some(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category());
        }
        bytes.remove_prefix(static_cast<size_t>(count));
    }
}

// Writes `bytes` to a new temporary file beside `target` with the target's
// permissions and, with `flush`, flushes it to the disk; on failure nothing
// is left behind and lumarsel::Error is thrown.
fs::path Write_Temporary(const fs::path& target, std::string_view bytes, const Target_State& old,
                         bool flush) {
    fs::path tmp = Temporary_Name_Beside(target);
    int fd = -1;
    for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
        if (attempt > 0) tmp = Temporary_Name_Beside(target);
        fd = Injected_Failure(File_Step::Create_Temporary, tmp) ? -1 : Create_Exclusive(tmp, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) Fail_Write(target, Reason(errno));
    Open_File file(fd);
    try {
        if (old.Exists) Set_Mode(fd, old.Mode);
        Write_All(fd, tmp, bytes);
        if (flush && (Injected_Failure(File_Step::Sync_File, tmp) || Sync(fd) != 0))
            throw std::system_error(errno, std::generic_category());
        const bool closed = !Injected_Failure(File_Step::Close, tmp) && Close(file.Release()) == 0;
        if (!closed) throw std::system_error(errno, std::generic_category());
    } catch (const std::system_error& failure) {
        if (file.Fd() >= 0) Close(file.Release());
        Remove_Quietly(tmp);
        Fail_Write(target, Reason(failure.code().value()));
    }
    return tmp;
}

// One file of a group being replaced: its new bytes wait in Temporary; when
// a later file may still fail, its old content keeps a second name,
// Old_Copy, from which it can be put back.
struct Replacement {
    fs::path Target;
    bool Existed = false;
    fs::path Temporary;
    fs::path Old_Copy;
    bool Replaced = false;
};

Replacement Prepare(const File_Bytes& file, bool flush) {
    const Target_State target = Inspect_Target(file.Path);
    Remove_Temporaries_Of_Ended_Processes(file.Path);
    Replacement step;
    step.Target = file.Path;
    step.Existed = target.Exists;
    step.Temporary = Write_Temporary(file.Path, file.Bytes, target, flush);
    return step;
}

std::error_code Rename(File_Step step, const fs::path& from, const fs::path& to) {
    if (Injected_Failure(step, to)) return {errno, std::generic_category()};
    std::error_code ec;
    fs::rename(from, to, ec);
#ifdef _WIN32
    // Windows refuses to replace a file that another program holds open
    // without sharing its deletion (a virus scanner, another writer's
    // replacement under way): such holds are short, so try again a while.
    for (int tries = 0; ec == std::errc::permission_denied && tries < 50; ++tries) {
        Sleep(20);
        ec.clear();
        fs::rename(from, to, ec);
    }
#endif
    return ec;
}

// A hard link costs nothing and leaves the target in place; a copy serves
// where the file system has no links.
void Keep_Old(Replacement& step) {
    if (!step.Existed) return;
    const fs::path copy = Temporary_Name_Beside(step.Target);
    std::error_code ec;
    if (Injected_Failure(File_Step::Keep_Old, copy)) {
        ec = {errno, std::generic_category()};
    } else {
        fs::create_hard_link(step.Target, copy, ec);
        if (ec) fs::copy_file(step.Target, copy, ec);
    }
    if (ec) Fail_Write(step.Target, ec.message());
    step.Old_Copy = copy;
}

void Put_In_Place(Replacement& step) {
    if (const auto ec = Rename(File_Step::Rename, step.Temporary, step.Target))
        Fail_Write(step.Target, ec.message());
    step.Replaced = true;
}

void Roll_Back(std::vector<Replacement>& steps) {
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (!step->Replaced) {
            Remove_Quietly(step->Temporary);
            Remove_Quietly(step->Old_Copy);
        } else if (!step->Existed) {
            Remove_Quietly(step->Target);
        } else {
            // An old copy that cannot be put back is left beside the file.
            Rename(File_Step::Restore, step->Old_Copy, step->Target);
        }
    }
}

// The folders that hold `files`, each once.
std::vector<fs::path> Folders_Of(const std::vector<fs::path>& files) {
    std::vector<fs::path> folders;
    for (const fs::path& file : files) {
        const fs::path folder = Folder_Of(file);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    return folders;
}

void Replace_Files(const std::vector<File_Bytes>& files, bool flush) {
    std::vector<Replacement> steps;
    try {
        for (const File_Bytes& file : files)
            steps.push_back(Prepare(file, flush));
        // The last file needs no old copy: nothing can fail after it.
        for (size_t i = 0; i + 1 < steps.size(); ++i)
            Keep_Old(steps[i]);
        for (Replacement& step : steps)
            Put_In_Place(step);
    } catch (...) {
        Roll_Back(steps);
        throw;
    }
    std::vector<fs::path> targets;
    for (const Replacement& step : steps)
        targets.push_back(step.Target);
    for (const fs::path& folder : flush ? Folders_Of(targets) : std::vector<fs::path>{}) {
        if (!Injected_Failure(File_Step::Sync_Folder, folder)) Sync_Folder(folder);
    }
    for (const Replacement& step : steps) {
        if (!step.Old_Copy.empty()) Remove_Quietly(step.Old_Copy);
    }
}

} // namespace

std::string Path_Text(const fs::path& path) {
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

File_Step_Hook Set_File_Step_Hook(File_Step_Hook hook) {
    return std::exchange(Hook(), std::move(hook));
}

void Write_File_Whole(const fs::path& path, std::string_view bytes) {
    Write_Files_Whole({{path, bytes}});
}

void Write_Files_Whole(const std::vector<File_Bytes>& files) {
    Replace_Files(files, true);
}

void Write_Files_Whole_Unflushed(const std::vector<File_Bytes>& files) {
    Replace_Files(files, false);
}

void Flush_To_Disk(const std::vector<fs::path>& files) {
    for (const fs::path& file : files) {
        const int fd = Open_Flushing(file);
        if (fd < 0) continue;
        Sync(fd);
        Close(fd);
    }
    for (const fs::path& folder : Folders_Of(files))
        Sync_Folder(folder);
}

std::string Read_File(const fs::path& path, size_t limit) {
    const int fd = Open_Regular(path);
    if (fd < 0) Fail_Read(path, Reason(ENOENT));
    Open_File file(fd);
    return Read_Whole(fd, path, limit);
}

std::string Read_File_Start(const fs::path& path, size_t count) {
    const int fd = Open_Regular(path);
    if (fd < 0) Fail_Read(path, Reason(ENOENT));
    Open_File file(fd);
    return Read_Up_To(fd, path, count);
}

std::optional<std::string> Read_File_If_Present(const fs::path& path, size_t limit) {
    const int fd = Open_Regular(path);
    if (fd < 0) return std::nullopt;
    Open_File file(fd);
    return Read_Whole(fd, path, limit);
}

fs::path Temporary_Beside(const fs::path& target) {
    return Temporary_Name_Beside(target);
}

void Remove_Stray_Temporaries(const fs::path& target) {
    Remove_Temporaries_Of_Ended_Processes(target);
}

} // namespace lumarsel
