#include "ConfigurationLock.h"

#include "Errors.h"
#include "FileIo.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace lumarsel {

// One folder's lock as this process holds it: the open lock file, how it is
// locked, and by which thread, how many times.
struct Folder_Lock::Held {
    std::pair<std::string, std::thread::id> Key; // the folder, the thread
#ifdef _WIN32
    HANDLE File = INVALID_HANDLE_VALUE;
#else
    int File = -1;
#endif
    Lock_Kind Kind = Lock_Kind::Shared;
    int Count = 0;
};

namespace {

using Held = Folder_Lock::Held;

// Quick retries first, as most operations take milliseconds, then slower.
constexpr std::chrono::milliseconds First_Pause{1};
constexpr std::chrono::milliseconds Longest_Pause{16};

std::mutex registry_mutex;
// The locks this process holds, by folder and thread: a thread's second lock
// of a folder is the same one.
std::map<std::pair<std::string, std::thread::id>, std::weak_ptr<Held>> registry;

#ifdef _WIN32
bool Open_Lock_File(const fs::path& path, Held& held) {
    for (const DWORD access : {GENERIC_READ | GENERIC_WRITE, DWORD{GENERIC_READ}}) {
        held.File = CreateFileW(path.c_str(), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (held.File != INVALID_HANDLE_VALUE) return true;
    }
    return false;
}
bool Try_Lock(Held& held, Lock_Kind kind) {
    OVERLAPPED whole{};
    const DWORD flags =
        LOCKFILE_FAIL_IMMEDIATELY | (kind == Lock_Kind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return LockFileEx(held.File, flags, 0, MAXDWORD, MAXDWORD, &whole) != 0;
}
void Release(Held& held) {
    OVERLAPPED whole{};
    UnlockFileEx(held.File, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(held.File);
}
bool Is_Open(const Held& held) {
    return held.File != INVALID_HANDLE_VALUE;
}
#else
bool Open_Lock_File(const fs::path& path, Held& held) {
    held.File = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (held.File < 0) held.File = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return held.File >= 0;
}
bool Try_Lock(Held& held, Lock_Kind kind) {
    const int operation = (kind == Lock_Kind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int result = 0;
    do {
        result = flock(held.File, operation);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}
void Release(Held& held) {
    close(held.File); // releases the lock with the last descriptor
}
bool Is_Open(const Held& held) {
    return held.File >= 0;
}
#endif

std::pair<std::string, std::thread::id> Key_Of(const fs::path& folder) {
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(folder, ec);
    return {Path_Text(ec ? fs::absolute(folder, ec).lexically_normal() : canonical),
            std::this_thread::get_id()};
}

// This thread's lock of the folder, when it holds one that covers `kind`.
// (A thread that holds a shared lock and asks for an exclusive one waits for
// itself and fails: operations take the lock they need at their start.)
std::shared_ptr<Held> Already_Held(const std::pair<std::string, std::thread::id>& key,
                                   Lock_Kind kind) {
    const std::lock_guard<std::mutex> guard(registry_mutex);
    const auto found = registry.find(key);
    if (found == registry.end()) return nullptr;
    std::shared_ptr<Held> held = found->second.lock();
    if (!held || (kind == Lock_Kind::Exclusive && held->Kind != Lock_Kind::Exclusive))
        return nullptr;
    return held;
}

} // namespace

Folder_Lock::Folder_Lock(const fs::path& folder, Lock_Kind kind, std::chrono::milliseconds wait,
                         const std::string& busy_text) {
    if (folder.empty()) return;
    const auto key = Key_Of(folder);
    if ((held_ = Already_Held(key, kind))) {
        ++held_->Count;
        return;
    }
    auto held = std::make_shared<Held>();
    held->Key = key;
    held->Kind = kind;
    held->Count = 1;
    std::error_code ec;
    if (!fs::is_directory(folder, ec) || !Open_Lock_File(folder / Lock_File_Name, *held)) return;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (auto pause = First_Pause; !Try_Lock(*held, kind);
         pause = std::min(2 * pause, Longest_Pause)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            Release(*held);
            throw Error(busy_text);
        }
        std::this_thread::sleep_for(pause);
    }
    held_ = std::move(held);
    const std::lock_guard<std::mutex> guard(registry_mutex);
    registry[key] = held_;
}

Folder_Lock::Folder_Lock(Folder_Lock&& other) noexcept : held_(std::move(other.held_)) {}

Folder_Lock::~Folder_Lock() {
    if (!held_ || --held_->Count > 0) return;
    {
        const std::lock_guard<std::mutex> guard(registry_mutex);
        const auto found = registry.find(held_->Key);
        if (found != registry.end() && found->second.lock() == held_) registry.erase(found);
    }
    if (Is_Open(*held_)) Release(*held_);
}

Configuration_Lock::Configuration_Lock(const fs::path& folder, Lock_Kind kind,
                                       std::chrono::milliseconds wait)
    : Folder_Lock(folder, kind, wait,
                  "Another program is working on the configuration \"" +
                      Path_Text(folder.filename()) +
                      "\" (saving, compiling or updating a device): nothing was done. Try again "
                      "when it has finished.") {}

} // namespace lumarsel
