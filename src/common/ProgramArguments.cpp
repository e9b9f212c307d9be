/*
 * Builds the argument list from the wide command line on Windows, ignoring the parameters there,
 * and from argv elsewhere.
 */
#include "ProgramArguments.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>
#endif

namespace lumarsel {

#ifdef _WIN32
namespace {

std::string Utf8_Of(const wchar_t* text) {
    // The size includes the closing NUL, so 1 means empty text and 0 a failed conversion; the
    // second call puts that NUL on the string's own terminator.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string utf8(static_cast<size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

} // namespace

std::vector<std::string> Program_Arguments(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide != nullptr && i < count; ++i)
        arguments.push_back(Utf8_Of(wide[i]));
    LocalFree(wide);
    return arguments;
}

void Use_UTF8_Console() {
    SetConsoleOutputCP(CP_UTF8);
}
#else
std::vector<std::string> Program_Arguments(int argc, char** argv) {
    // With an argc of 0 both ends are argv, giving an empty list.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
}

void Use_UTF8_Console() {}
#endif

} // namespace lumarsel
