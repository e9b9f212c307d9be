#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace lumarsel {

namespace fs = std::filesystem;

// How long the configurator waits for a program it started; after that the
// program goes on running on its own.
inline constexpr std::chrono::milliseconds Program_Wait_Limit{150000};

// How a program that the configurator waited for came back.
struct Program_End {
    enum class Kind {
        Exited,        // it ended by itself with Exit_Code
        Crashed,       // it was killed or crashed
        Still_Running, // the wait limit passed; it goes on on its own
    };
    Kind How = Kind::Exited;
    int Exit_Code = 0;
    bool Succeeded() const { return How == Kind::Exited && Exit_Code == 0; }
};

// Starts external programs. The program's own one uses the platform's
// process API, tests record or script the launches.
class Program_Launcher {
public:
    virtual ~Program_Launcher() = default;
    // Runs `program` with `arguments` (passed as they are, no shell), its
    // window shown normally or, when `hidden`, not shown, and returns when
    // the program has ended or the wait limit has passed. Throws
    // lumarsel::Error naming the program and the system's reason when it
    // cannot be started.
    virtual Program_End Start_Program(const fs::path& program,
                                      const std::vector<std::string>& arguments, bool hidden) = 0;
};

// A program's file name with the platform's executable suffix.
fs::path Executable_Name(const std::string& name);

} // namespace lumarsel
