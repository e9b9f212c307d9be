#pragma once

// Programs that start one another and end one another cleanly, on POSIX and
// on Windows: the requests to end a program as one flag, and a started
// program that is asked to end as it would be by its user.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumarsel {

// From now on every request to end this program sets Stop_Requested, for
// its loops to end as they would at their own time: SIGINT and SIGTERM
// (POSIX); Ctrl+C, Ctrl+Break, closing the console, logging off and shutting
// down (Windows, where the system then waits for the program to end, 5 s at
// most); and on both Child_Process::Ask_To_Stop from the program that started
// this one. A peer that goes away is an error of the call that meets it, not
// a SIGPIPE.
void Watch_Stop_Requests();
bool Stop_Requested();

// This process, as the system numbers it.
unsigned long Process_Id();
// The running program's file.
std::filesystem::path This_Program();

// Where a started program's standard output or error goes.
struct Child_Output {
    enum class To { Inherited, Nowhere, File } Where = To::Inherited;
    std::filesystem::path File; // with File: made anew, readable while it grows
};

// A program started with its arguments (UTF-8), run until it ends or is
// ended; it is stopped when this goes. One of ours watches for the request
// to end with Watch_Stop_Requests. On Windows it gets a process group of its
// own, so the console's Ctrl+C reaches the starter alone, which decides when
// it ends, and it is killed should the starter end without stopping it; on
// POSIX a terminal's Ctrl+C reaches both.
class Child_Process {
public:
    Child_Process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  Child_Output out = {}, Child_Output err = {});
    ~Child_Process();
    Child_Process(const Child_Process&) = delete;
    Child_Process& operator=(const Child_Process&) = delete;

    unsigned long Id() const { return id_; }
    // True once it has ended, waiting for that at most `limit`.
    bool Ended_Within(std::chrono::milliseconds limit = std::chrono::milliseconds(0));
    // Its exit status once it has ended (128 + the signal that ended it, on
    // POSIX); nullopt while it runs.
    std::optional<int> Exit_Code();
    // Asks it to end, as SIGTERM does on POSIX, without waiting.
    void Ask_To_Stop();
    // Asks it to end and waits for that at most `grace`; kills it then.
    void Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

private:
    void Kill();
    unsigned long id_ = 0;
    std::optional<int> exit_code_;
#if defined(_WIN32)
    void* process_ = nullptr;    // its handle
    void* stop_event_ = nullptr; // set to ask it to end
    void* job_ = nullptr;        // ends it when this program ends
#endif
};

} // namespace lumarsel
