#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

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

// An advisory lock on one configuration folder, held by this object, taken
// with the operating system's file locking so that every program (every
// configurator window, lumarsel-cli) sees it: any number of readers, or one
// writer. A thread that already holds the folder's lock takes it again at
// once (an operation made of others), as long as it does not ask for more
// than it holds. A folder whose lock file cannot be made or opened (a
// read-only medium) is not locked: nothing can change it from here.
class Configuration_Lock {
public:
    // Waits up to `wait` for the other programs; then throws lumarsel::Error
    // naming the configuration, and the caller has done nothing.
    Configuration_Lock(const fs::path& folder, Lock_Kind kind,
                       std::chrono::milliseconds wait = Configuration_Lock_Wait);
    ~Configuration_Lock();
    Configuration_Lock(Configuration_Lock&&) noexcept;
    Configuration_Lock(const Configuration_Lock&) = delete;
    Configuration_Lock& operator=(const Configuration_Lock&) = delete;
    Configuration_Lock& operator=(Configuration_Lock&&) = delete;

    struct Held;

private:
    std::shared_ptr<Held> held_;
};

} // namespace lumarsel
