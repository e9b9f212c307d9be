#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace lumarsel {

namespace fs = std::filesystem;

// How long an operation waits for another program to finish with a
// configuration before it gives up.
inline constexpr std::chrono::milliseconds Configuration_Lock_Wait{2000};

// The hidden file in a configuration folder that its locks are taken on.
inline constexpr const char* Lock_File_Name = ".lumarsel.lock";

enum class Lock_Kind {
    Shared,    // reading a consistent set of the files
    Exclusive, // writing any of them (compiling writes the images)
};

// An advisory lock on one folder (a configuration, or the workspace for its
// settings file), held by this object, taken with the operating system's
// file locking on the folder's hidden lock file so that every program (every
// configurator window, lumarsel-cli) sees it: any number of readers, or one
// writer. A thread that already holds the folder's lock takes it again at
// once (an operation made of others), as long as it does not ask for more
// than it holds. A folder whose lock file cannot be made or opened (a
// read-only medium) is not locked: nothing can change it from here.
class Folder_Lock {
public:
    // Waits up to `wait` for the other programs; then throws lumarsel::Error
    // with `busy_text`, and the caller has done nothing.
    Folder_Lock(const fs::path& folder, Lock_Kind kind, std::chrono::milliseconds wait,
                const std::string& busy_text);
    ~Folder_Lock();
    Folder_Lock(Folder_Lock&&) noexcept;
    Folder_Lock(const Folder_Lock&) = delete;
    Folder_Lock& operator=(const Folder_Lock&) = delete;
    Folder_Lock& operator=(Folder_Lock&&) = delete;

    struct Held;

private:
    std::shared_ptr<Held> held_;
};

// The lock of a configuration folder, whose failure names the configuration.
class Configuration_Lock : public Folder_Lock {
public:
    Configuration_Lock(const fs::path& folder, Lock_Kind kind,
                       std::chrono::milliseconds wait = Configuration_Lock_Wait);
};

} // namespace lumarsel
