#pragma once

// lumarsel-cli's command line, parsed by CLI11 from the table of commands;
// the help is CLI11's, laid out by a formatter of ours.

#include "cli/Command.h"

#include <CLI/CLI.hpp>

#include <deque>
#include <string>
#include <variant>
#include <vector>

namespace lumarsel::cli {

// A command as the parser holds it: its entry, the words that name it, its
// CLI11 subcommand and its operands as parsed.
struct Parsed_Entry {
    const Command* Which;
    std::string Path; // "compile", "can read"
    CLI::App* App;
    Invocation Call;
};

// A wrong usage: what was wrong in one line, and the command's usage.
struct Usage_Error {
    std::string Reason;
    const Parsed_Entry* Of = nullptr;
};
// Says it on stderr; the exit status of a wrong usage.
int Report(const Usage_Error& error);

// The help of the command it was asked of (of the program when of none).
struct Help_Asked {
    std::string Text;
};

struct Parsed_Command {
    const Parsed_Entry* Which;
    Invocation Call;
};

class Parser {
public:
    // `commands` outlives the parser.
    explicit Parser(const std::vector<Command>& commands);
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // The command the arguments name with its invocation, help, or what was wrong.
    std::variant<Help_Asked, Usage_Error, Parsed_Command> Parse(std::vector<std::string> arguments);

    // The entry of a CLI11 subcommand; nullptr for the program's own.
    const Parsed_Entry* Entry_Of(const CLI::App* app) const;
    // Every command that runs, in the table's order.
    std::vector<const Parsed_Entry*> Runnable() const;

private:
    void Add(const Command& command, CLI::App& parent, const std::string& path);
    // The deepest command parsed, when any was.
    const Parsed_Entry* Parsed() const;

    CLI::App app_{"", "lumarsel-cli"};
    std::string workspace_;
    std::deque<Parsed_Entry> entries_; // stable: the options keep addresses in them
};

// "lumarsel-cli [--workspace DIR] can read [--eds FILE] ... [--] BUS NODE INDEX [SUB]"
std::string Usage_Line(const Parsed_Entry& entry);

} // namespace lumarsel::cli
