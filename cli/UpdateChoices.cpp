/*
 * Turns a parsed command line into the choices for a device update, and keeps a flag that tells
 * whether the user interrupted the run. Choices_Of settles the update type first, because that
 * decides whether a firmware file is required, and then looks for the updater program, using
 * Own_Folder as one place to search. Catch_Interrupts has to run before Interrupted can report
 * anything; both have the same meaning on Windows and elsewhere.
 */
#include "UpdateChoices.h"

#include "cli/Invocation.h"
#include "common/Errors.h"

#include <atomic>
#include <csignal>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace lumarsel::cli {

namespace fs = std::filesystem;

namespace {

// Atomic because it is set outside the normal flow: in a signal handler, or on Windows in a thread
// the system starts for the console event. Nothing here resets it.
std::atomic<bool> interrupted{false};

} // namespace

#ifdef _WIN32
namespace {
BOOL WINAPI On_Console_Event(DWORD event) {
    // FALSE hands other events, such as closing the console, to the next handler; TRUE below keeps
    // the default handler from ending the process.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    interrupted = true;
    return TRUE;
}
} // namespace
void Catch_Interrupts() {
    SetConsoleCtrlHandler(On_Console_Event, TRUE);
}
fs::path Own_Folder() {
    std::wstring name(32768, L'\0');
    // The call returns the length without the terminator, so resize cuts the buffer to the path
    // itself.
    name.resize(GetModuleFileNameW(nullptr, name.data(), DWORD(name.size())));
    return fs::path(name).parent_path();
}
#else
namespace {
extern "C" void On_Interrupt(int) {
    interrupted = true;
}
} // namespace
void Catch_Interrupts() {
    std::signal(SIGINT, On_Interrupt);
    std::signal(SIGTERM, On_Interrupt);
}
fs::path Own_Folder() {
    // If the link cannot be read, the result is an empty path, not an exception.
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}
#endif

bool Interrupted() {
    return interrupted;
}

std::vector<fs::path> Operand_Paths(const Invocation& call) {
    std::vector<fs::path> paths;
    for (size_t i = 0; i < call.Operands.size(); ++i)
        paths.push_back(call.Operand(i));
    return paths;
}

Update_Choices Choices_Of(const Invocation& call) {
    Update_Choices choices;
    if (const std::string* type = call.Option("--type")) {
        const std::pair<const char*, Update_Type> types[] = {
            {"configuration", Update_Type::Configuration},
            {"firmware", Update_Type::Firmware},
            {"both", Update_Type::Firmware_And_Configuration}};
        // Without --type, the default of Update_Choices stays; a word that matches no entry is
        // refused below.
        bool known = false;
        for (const auto& [name, value] : types) {
            if (*type != name) continue;
            choices.Type = value;
            known = true;
        }
        if (!known)
            throw Error("--type \"" + *type + "\" is none of configuration, firmware, both");
    }
    choices.Read_Back = call.Option("--read-back") != nullptr;
    const std::optional<ProgramState> workspace = Workspace_State(call);
    // An explicit --firmware wins over the workspace's file. With neither, only a configuration
    // update may go on, and Firmware is left as it was.
    if (const std::string* firmware = call.Option("--firmware"))
        choices.Firmware = fs::u8path(*firmware);
    else if (workspace)
        choices.Firmware = workspace->Master_Dir / "Sim40718.sim";
    else if (choices.Type != Update_Type::Configuration)
        throw Error("this update type sends the firmware: name its file with --firmware");
    const auto updater = Updater_Program(workspace ? workspace->Exe_Dir : fs::path(), Own_Folder());
    if (!updater)
        throw Error("Ethernet_Update is neither in the workspace nor beside lumarsel-cli");
    choices.Updater = *updater;
    return choices;
}

} // namespace lumarsel::cli
