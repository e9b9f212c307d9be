#pragma once

// The shape of lumarsel-cli's table of commands, shared by the files that
// hold commands: each command once, its usage, help and parsing made from
// its entry.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace lumarsel::cli {

constexpr int Exit_Ok = 0;
constexpr int Exit_Failed = 1;
constexpr int Exit_Usage = 2;
// The command ran and found something: conflicts, differences, a damaged image.
constexpr int Exit_Findings = 3;

// What the command line asked for, once parsed. The options' values stay
// with the parser (CLI11), which holds each command's options as declared in
// its entry.
struct Invocation {
    // One per operand word of the command; an optional word left out is
    // empty. A last word ending in "..." takes every operand given.
    std::vector<std::string> Operands;
    std::optional<std::string> Workspace;
    const CLI::App* Parsed = nullptr; // the command as CLI11 parsed it

    // The value option `name` was given (empty for a flag); nullptr when it
    // was not given.
    const std::string* Option(const std::string& name) const;
    std::filesystem::path Operand(size_t i) const { return std::filesystem::u8path(Operands[i]); }
};

struct Command_Option {
    const char* Name;
    const char* Value = nullptr; // what the value stands for; none for a flag
    bool Required = false;
};

// A command, or a group of commands (Subcommands, then no Run).
struct Command {
    const char* Name;
    // The operand words: "[WORD]" may be left out (the optional words are
    // left out before the required ones are missing), and a last one ending
    // in "..." takes one or more.
    const char* Operands;
    std::vector<Command_Option> Options;
    bool Takes_Workspace; // CONFIG may name a configuration of --workspace DIR
    const char* Description;
    int (*Run)(const Invocation&);
    std::vector<Command> Subcommands = {};
};

// The forms of a bus address, for the messages of a text that is none.
constexpr const char* Bus_Address_Forms = "(HOST:PORT[/BUS], slcan:PORT, PLUGIN:INTERFACE)";

// A failure of a command's own operands that the parser cannot see (a
// number out of range, say): reported as a wrong usage, exit 2.
struct Usage_Failure {
    std::string Reason;
};

// Commands that read their own operands report their error in one line.
template <int (*Run)(const Invocation&)> int Guarded(const Invocation& call) {
    try {
        return Run(call);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lumarsel-cli: %s\n", error.what());
        return Exit_Failed;
    }
}

} // namespace lumarsel::cli
