#include "Processes.h"

#include "Errors.h"
#include "FileIo.h"
#include "TcpConnection.h" // the system's texts

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include <atomic>
#include <thread>

namespace lumarsel {
namespace {

std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

} // namespace

bool Stop_Requested() {
    return stop_requested.load();
}

#if defined(_WIN32)

namespace {

// The event a starter sets to ask a program to end: Windows has no SIGTERM,
// and a console's control events reach only the processes of that console
// (and none under wine).
std::wstring Stop_Event_Name(unsigned long process) {
    return L"Local\\lumarsel-stop-" + std::to_wstring(process);
}

BOOL WINAPI On_Console_Event(DWORD event) {
    stop_requested = true;
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // A closing console (a logoff, a shutdown) ends the process as soon as
    // this returns: it waits instead for the program to finish its work and
    // end, which ends this thread too.
    Sleep(INFINITE);
    return TRUE;
}

std::wstring Wide(const std::string& utf8) {
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

// One argument as the C runtime and CommandLineToArgvW read it back:
// quoted when it holds a blank or a quote, with the backslashes before a
// quote doubled.
std::wstring Quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L'"';
}

// A handle the child inherits, closed when this goes.
class Inherited_Handle {
public:
    explicit Inherited_Handle(const Child_Output& output, DWORD standard) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        switch (output.Where) {
        case Child_Output::To::Inherited: {
            const HANDLE own = GetStdHandle(standard);
            if (own == nullptr || own == INVALID_HANDLE_VALUE ||
                !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &handle_, 0, TRUE,
                                 DUPLICATE_SAME_ACCESS))
                handle_ = nullptr;
            return;
        }
        case Child_Output::To::Nowhere:
            handle_ =
                CreateFileW(L"NUL", standard == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE,
                            share, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            break;
        case Child_Output::To::File:
            handle_ = CreateFileW(output.File.wstring().c_str(), GENERIC_WRITE, share, &inherit,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            break;
        }
        if (handle_ == INVALID_HANDLE_VALUE)
            throw Error("cannot open " + Path_Text(output.File) + " for a program's output");
    }
    ~Inherited_Handle() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    Inherited_Handle(const Inherited_Handle&) = delete;
    Inherited_Handle& operator=(const Inherited_Handle&) = delete;
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
};

} // namespace

void Watch_Stop_Requests() {
    SetConsoleCtrlHandler(On_Console_Event, TRUE);
    // The starter made the event before this program ran, so a request that
    // came meanwhile is seen now.
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, Stop_Event_Name(Process_Id()).c_str());
    if (event == nullptr) return;
    std::thread([event] {
        if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) stop_requested = true;
    }).detach();
}

unsigned long Process_Id() {
    return GetCurrentProcessId();
}

std::filesystem::path This_Program() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
        if (size < name.size()) return name.substr(0, size);
        name.resize(name.size() * 2);
    }
}

Child_Process::Child_Process(const std::filesystem::path& program,
                             const std::vector<std::string>& arguments, Child_Output out,
                             Child_Output err) {
    const Inherited_Handle input(Child_Output{Child_Output::To::Nowhere, {}}, STD_INPUT_HANDLE);
    const Inherited_Handle output(out, STD_OUTPUT_HANDLE);
    const Inherited_Handle error(err, STD_ERROR_HANDLE);
    std::wstring line = L"\"" + program.wstring() + L"\"";
    for (const std::string& argument : arguments)
        line += L" " + Quoted(Wide(argument));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.Get();
    startup.hStdOutput = output.Get();
    startup.hStdError = error.Get();
    PROCESS_INFORMATION started{};
    // Suspended until the event that asks it to end is there.
    if (!CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT,
                        nullptr, nullptr, &startup, &started))
        throw Error("cannot start " + Path_Text(program) + ": " +
                    tcp::Error_Text(int(GetLastError())));
    process_ = started.hProcess;
    id_ = started.dwProcessId;
    stop_event_ = CreateEventW(nullptr, TRUE, FALSE, Stop_Event_Name(id_).c_str());
    // It ends with this program, however that ends (POSIX leaves it running).
    job_ = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job_ != nullptr)
        SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
            AssignProcessToJobObject(job_, process_);
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
}

Child_Process::~Child_Process() {
    Stop();
    if (stop_event_ != nullptr) CloseHandle(stop_event_);
    if (job_ != nullptr) CloseHandle(job_);
    CloseHandle(process_);
}

bool Child_Process::Ended_Within(std::chrono::milliseconds limit) {
    if (exit_code_) return true;
    if (WaitForSingleObject(process_, DWORD(limit.count())) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    exit_code_ = int(code);
    return true;
}

void Child_Process::Ask_To_Stop() {
    if (stop_event_ != nullptr) SetEvent(stop_event_);
}

void Child_Process::Kill() {
    TerminateProcess(process_, 1);
    Ended_Within(std::chrono::hours(1));
}

#else

namespace {

void On_Signal(int) {
    stop_requested = true;
}

} // namespace

void Watch_Stop_Requests() {
    std::signal(SIGINT, On_Signal);
    std::signal(SIGTERM, On_Signal);
    std::signal(SIGPIPE, SIG_IGN);
}

unsigned long Process_Id() {
    return static_cast<unsigned long>(getpid());
}

std::filesystem::path This_Program() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

namespace {

// Sends the child's standard stream `fd` where `output` says.
void Redirect(posix_spawn_file_actions_t& actions, int fd, const Child_Output& output) {
    if (output.Where == Child_Output::To::Nowhere)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
    else if (output.Where == Child_Output::To::File)
        posix_spawn_file_actions_addopen(&actions, fd, output.File.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
}

} // namespace

Child_Process::Child_Process(const std::filesystem::path& program,
                             const std::vector<std::string>& arguments, Child_Output out,
                             Child_Output err) {
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    Redirect(actions, STDOUT_FILENO, out);
    Redirect(actions, STDERR_FILENO, err);
    pid_t pid = 0;
    const int failure = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0)
        throw Error("cannot start " + Path_Text(program) + ": " + std::strerror(failure));
    id_ = static_cast<unsigned long>(pid);
}

Child_Process::~Child_Process() {
    Stop();
}

bool Child_Process::Ended_Within(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!exit_code_) {
        int status = 0;
        if (waitpid(pid_t(id_), &status, WNOHANG) == pid_t(id_))
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        else if (std::chrono::steady_clock::now() >= end)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void Child_Process::Ask_To_Stop() {
    if (!exit_code_) kill(pid_t(id_), SIGTERM);
}

void Child_Process::Kill() {
    kill(pid_t(id_), SIGKILL);
    int status = 0;
    waitpid(pid_t(id_), &status, 0);
    exit_code_ = 128 + SIGKILL;
}

#endif

std::optional<int> Child_Process::Exit_Code() {
    Ended_Within();
    return exit_code_;
}

void Child_Process::Stop(std::chrono::milliseconds grace) {
    if (Ended_Within()) return;
    Ask_To_Stop();
    if (!Ended_Within(grace)) Kill();
}

} // namespace lumarsel
