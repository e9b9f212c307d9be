#pragma once

#include "common/ExternalPrograms.h"

namespace lumarsel {

// Starts programs with QProcess, without a shell, and waits for them on the
// calling thread without handling window events.
class QtStart_Program : public Program_Launcher {
public:
    explicit QtStart_Program(std::chrono::milliseconds wait_limit = Program_Wait_Limit)
        : wait_limit_(wait_limit) {}
    Program_End Start_Program(const fs::path& program, const std::vector<std::string>& arguments,
                              bool hidden) override;

private:
    std::chrono::milliseconds wait_limit_;
};

} // namespace lumarsel
