#include "ChildProgram.h"

#include "common/Errors.h"
#include "common/FileIo.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <mutex>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace lumarsel {
namespace {

using Clock = std::chrono::steady_clock;

// Splits what comes from the program into lines.
class Line_Splitter {
public:
    explicit Line_Splitter(const std::function<void(const std::string&)>& on_line)
        : on_line_(on_line) {}
    void Add(const char* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if (bytes[i] != '\n') {
                line_ += bytes[i];
                continue;
            }
            Hand_Over();
        }
    }
    void Finish() {
        if (!line_.empty()) Hand_Over();
    }

private:
    void Hand_Over() {
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        if (on_line_) on_line_(line_);
        line_.clear();
    }
    const std::function<void(const std::string&)>& on_line_;
    std::string line_;
};

#ifdef _WIN32

std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    std::wstring wide(
        size_t(MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), int(wide.size()));
    return wide;
}

// One argument as the C runtime's command-line parser reads it back.
std::wstring Quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

std::string System_Reason(DWORD error) {
    char text[512] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                   text, sizeof text, nullptr);
    std::string reason = text;
    while (!reason.empty() &&
           (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    return reason;
}

// Handles are made inheritable only while one program starts, so that a
// program started on another thread meanwhile never holds this one's pipe.
std::mutex& Start_Mutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

Program_End Run_Program(const Program_Run& run) {
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, nullptr, 0))
        throw Error("Cannot start " + Path_Text(run.Program) + ": " +
                    System_Reason(GetLastError()));
    std::wstring command = Quoted(run.Program.wstring());
    for (const std::string& argument : run.Arguments)
        command += L" " + Quoted(Wide(argument));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION process{};
    BOOL started = FALSE;
    DWORD failure = 0;
    {
        const std::lock_guard<std::mutex> lock(Start_Mutex());
        SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        const std::wstring folder = run.Program.parent_path().wstring();
        started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                 CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW, nullptr,
                                 folder.empty() ? nullptr : folder.c_str(), &startup, &process);
        failure = GetLastError();
        CloseHandle(write_end);
    }
    if (!started) {
        CloseHandle(read_end);
        throw Error("Cannot start " + Path_Text(run.Program) + ": " + System_Reason(failure));
    }
    CloseHandle(process.hThread);
    Line_Splitter lines(run.On_Line);
    const Clock::time_point limit = Clock::now() + run.Limit;
    bool ended = false, timed_out = false;
    for (;;) {
        DWORD waiting = 0;
        if (PeekNamedPipe(read_end, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
            char buffer[4096];
            DWORD got = 0;
            if (ReadFile(read_end, buffer, std::min<DWORD>(waiting, sizeof buffer), &got,
                         nullptr) &&
                got > 0) {
                lines.Add(buffer, got);
                continue;
            }
        }
        if (ended) break; // the program has gone and its pipe is empty
        if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) {
            ended = true;
        } else if (Clock::now() > limit) {
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, INFINITE);
            timed_out = true;
            break;
        }
    }
    lines.Finish();
    CloseHandle(read_end);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    if (timed_out) return {Program_End::Kind::Still_Running, 0};
    return {Program_End::Kind::Exited, static_cast<int>(code)};
}

#else

[[noreturn]] void Cannot_Start(const fs::path& program, int error) {
    throw Error("Cannot start " + Path_Text(program) + ": " + std::strerror(error));
}

} // namespace

Program_End Run_Program(const Program_Run& run) {
    int ends[2];
    // Closed on exec, so that programs started on other threads never hold it.
    if (pipe2(ends, O_CLOEXEC) != 0) Cannot_Start(run.Program, errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);
    const std::string program = run.Program.string();
    std::vector<std::string> arguments = run.Arguments;
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failure =
        posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[1]);
    if (failure != 0) {
        close(ends[0]);
        Cannot_Start(run.Program, failure);
    }
    Line_Splitter lines(run.On_Line);
    const Clock::time_point limit = Clock::now() + run.Limit;
    bool timed_out = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd wait{ends[0], POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t got = read(ends[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break; // the program has closed its output: it is ending
        lines.Add(buffer, static_cast<size_t>(got));
    }
    lines.Finish();
    close(ends[0]);
    if (timed_out) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out) return {Program_End::Kind::Still_Running, 0};
    if (WIFEXITED(status)) return {Program_End::Kind::Exited, WEXITSTATUS(status)};
    return {Program_End::Kind::Crashed, 0};
}

#endif

} // namespace lumarsel
