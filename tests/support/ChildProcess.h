#pragma once

// Running the project's programs (the simulated device, the virtual bus) from
// a test, on Linux and on Windows alike: each with its standard output and
// error in files of its own, read while it runs, and ended as its user would
// end it (SIGTERM; on Windows the request Child_Process makes).

#include "common/FileIo.h"
#include "common/Processes.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace lumarsel::test {

// What a program wrote, with LF line ends: on Windows its standard streams
// are in text mode and end each line with CR LF.
inline std::string Lf_Lines(std::string text) {
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);
    return text;
}

// The words of `text` split at blanks, for a program's options written as
// one line.
inline std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// A program of the project running for the length of a test; it is stopped
// when this goes.
class Test_Program {
public:
    Test_Program(const std::string& program, const std::vector<std::string>& arguments)
        : process_(std::filesystem::u8path(program), arguments,
                   {Child_Output::To::File, folder_ / "out"},
                   {Child_Output::To::File, folder_ / "err"}) {}

    // Its standard output and error so far.
    std::string Out() const { return Lf_Lines(Read_Text(folder_ / "out")); }
    std::string Log() const { return Lf_Lines(Read_Text(folder_ / "err")); }

    // The first whole line of its output that starts with `prefix`, waiting
    // for it at most `limit`; nullopt when none came.
    std::optional<std::string>
    Line_Starting(const std::string& prefix,
                  std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            std::istringstream lines(Out());
            std::string line;
            while (std::getline(lines, line))
                if (line.rfind(prefix, 0) == 0 && !lines.eof()) return line;
            if (process_.Ended_Within(std::chrono::milliseconds(10))) break;
        } while (std::chrono::steady_clock::now() < end);
        return std::nullopt;
    }
    // True once its standard error holds `text`, waiting at most `limit`.
    bool Logged_Within(const std::string& text, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Log().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    unsigned long Id() const { return process_.Id(); }
    bool Ended_Within(std::chrono::milliseconds limit) { return process_.Ended_Within(limit); }
    // Its exit status once it has ended within `limit`; nullopt while it runs.
    std::optional<int> Exit_Within(std::chrono::milliseconds limit) {
        process_.Ended_Within(limit);
        return process_.Exit_Code();
    }
    void Ask_To_Stop() { process_.Ask_To_Stop(); }
    // Ends it as its user would, and kills it after five seconds.
    void Stop() { process_.Stop(); }

private:
    TempDir folder_;
    Child_Process process_;
};

// The numbers of the file a program writes with --ready-file once it serves
// (its process, then its ports), waiting for it while the program runs; at
// least `count` of them, or the program's log in the exception.
inline std::vector<unsigned long> Ready_Numbers(Test_Program& program,
                                                const std::filesystem::path& file, size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < end &&
           !program.Ended_Within(std::chrono::milliseconds(10))) {
    }
    std::istringstream text(Read_Text(file));
    std::vector<unsigned long> numbers;
    for (unsigned long n = 0; text >> n;)
        numbers.push_back(n);
    if (numbers.size() < count) throw std::runtime_error("it did not start: " + program.Log());
    return numbers;
}

struct Program_Result {
    std::optional<int> Exit_Code; // nullopt: it ran on, and was stopped
    std::string Out, Err;
};

// Runs a program to its end (at most `limit`) and says what it printed.
inline Program_Result Run_Program(const std::string& program,
                                  const std::vector<std::string>& arguments,
                                  std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    Test_Program run(program, arguments);
    const std::optional<int> exit_code = run.Exit_Within(limit);
    run.Stop();
    return {exit_code, run.Out(), run.Log()};
}

#ifndef _WIN32
// True once the program has ended, waiting at most `limit`.
inline bool Child_Ended_Within(pid_t& pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        if (pid <= 0 || waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = 0;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// Ends the program with SIGTERM, so that it saves what it holds, and kills
// it after five seconds.
inline void Stop_Child(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (!Child_Ended_Within(pid, std::chrono::seconds(5))) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid = 0;
}
#endif

} // namespace lumarsel::test
