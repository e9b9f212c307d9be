/*
 * Builds a CLI11 parser from the table of commands, turns what it parsed into an invocation, a
 * help text or a usage error, and lays out the help. The constructor walks the table with Add,
 * which makes a subcommand and a Parsed_Entry for each command and gives CLI11 the addresses of
 * that entry's operand strings. Parse lets CLI11 fill them, picks the deepest entry parsed and
 * moves the operands to the right words when some are optional. The help and the usage lines are
 * made from the same entries.
 */
#include "Parser.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

namespace lumarsel::cli {
namespace {

// Where the help's descriptions begin, after the names of the commands.
constexpr size_t Description_Column = 14;
constexpr size_t Help_Width = 78;

std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start < text.size()) {
        // Without a further space find gives npos, which min cuts to the text's end, so the last
        // word is taken too. In a run of spaces `end` equals `start` and no empty word is added.
        const size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) words.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// `text` from column `column` on, wrapped before Help_Width with later lines
// indented to `indent`.
std::string Wrapped(std::string_view text, size_t column, size_t indent) {
    std::string out;
    for (const std::string& word : Words(text)) {
        // The 1 is the space before the word: from column 70 a word of 7 letters ends at 78 and
        // stays, one of 8 goes to the next line. A word at the indent is put down whatever its
        // length, since a new line would give it no more room.
        if (column > indent && column + 1 + word.size() > Help_Width) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (column > indent || !out.empty()) {
            // A usage line starts at column 7 with an indent of 20. Its first word gets no space,
            // the next ones do although the column is still below the indent, because `out` is no
            // longer empty.
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
    }
    return out;
}

// An operand word of a command's table entry: "NAME", "[NAME]", "NAME...".
struct Operand_Word {
    std::string Name;
    bool Optional = false;
    // Looked at only on a command's last word.
    bool Many = false;
};

std::vector<Operand_Word> Operand_Words(const Command& command) {
    std::vector<Operand_Word> words;
    for (std::string word : Words(command.Operands)) {
        Operand_Word w;
        // "[SUB]" gives the name "SUB" with Optional set, "CONFIG..." gives "CONFIG" with Many
        // set. The size checks leave a bare "[]" or "..." as it is, so a name never becomes empty.
        if (word.size() > 2 && word.front() == '[' && word.back() == ']') {
            w.Optional = true;
            word = word.substr(1, word.size() - 2);
        }
        if (word.size() > 3 && word.compare(word.size() - 3, 3, "...") == 0) {
            w.Many = true;
            word.resize(word.size() - 3);
        }
        w.Name = word;
        words.push_back(w);
    }
    return words;
}

// An empty value names nothing: a folder "" would be the current one.
const CLI::Validator Not_Empty(
    [](const std::string& value) { return value.empty() ? std::string("empty value") : ""; }, "",
    "not empty");

// The operands given, in order, placed on a command's words: the optional
// words are taken first to last as far as the operands go beyond the
// required ones. Else the first required word missing: "VALUE is required".
std::variant<std::vector<std::string>, std::string>
Placed_Operands(const std::vector<Operand_Word>& words, const std::vector<std::string>& given) {
    size_t required = 0;
    for (const Operand_Word& word : words)
        required += word.Optional ? 0 : 1;
    // Compared before subtracting, because the unsigned difference would wrap when too few
    // operands are given.
    size_t optional_taken = given.size() > required ? given.size() - required : 0;
    std::vector<std::string> placed(words.size());
    size_t next = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        // For the words "A [B] C" and the operands x, y nothing goes beyond the two required, so B
        // is passed over and stays empty, and y lands on C. With x, y, z one optional word is
        // taken and each gets its own.
        if (words[i].Optional && optional_taken == 0) continue;
        // The operands can run out only at a required word: an optional one gets this far only
        // while there are more operands left than required words.
        if (next == given.size()) return words[i].Name + " is required";
        if (words[i].Optional) --optional_taken;
        placed[i] = given[next++];
    }
    return placed;
}

// CLI11's help, laid out as this program's: the usage lines first (of every
// command for the program's own help), the description wrapped, the options,
// the commands with their descriptions wrapped beside their names (the
// commands of a group below it), the footer.
class Help_Formatter : public CLI::Formatter {
public:
    explicit Help_Formatter(const Parser& parser) : parser_(parser) { column_width(20); }

    std::string make_help(const CLI::App* app, std::string,
                          CLI::AppFormatMode mode) const override {
        std::string help = make_usage(app, "");
        if (!app->get_description().empty())
            help += "\n" + Wrapped(app->get_description(), 0, 0) + "\n";
        help += make_groups(app, mode);
        help += make_subcommands(app, mode);
        if (!app->get_footer().empty()) help += "\n" + make_footer(app);
        return help;
    }

    std::string make_usage(const CLI::App* app, std::string) const override {
        const Parsed_Entry* entry = parser_.Entry_Of(app);
        std::string usage;
        std::vector<const Parsed_Entry*> lines;
        if (entry) {
            // 7 is the length of "usage: ", so the wrapping counts from the column where the text
            // really begins; the lines below are set in by as many spaces.
            usage = "usage: " + Wrapped(Usage_Line(*entry), 7, 20) + "\n";
            // For a group these are its direct commands; a command that runs has none, so its help
            // shows a single usage line.
            for (const Parsed_Entry* runnable : parser_.Runnable())
                if (runnable->App->get_parent() == app) lines.push_back(runnable);
        } else {
            usage = "usage: lumarsel-cli [--workspace DIR] COMMAND [--] CONFIG\n";
            lines = parser_.Runnable();
        }
        for (const Parsed_Entry* line : lines)
            usage += "       " + Wrapped(Usage_Line(*line), 7, 20) + "\n";
        return usage;
    }

    std::string make_subcommand(const CLI::App* sub) const override {
        const Parsed_Entry* entry = parser_.Entry_Of(sub);
        // The entry is used unchecked: the subcommands are made by Add, which stores an entry for
        // each.
        std::string described = Described(entry->Path, entry->Which->Description);
        for (const Command& child : entry->Which->Subcommands)
            described += Described(entry->Path + " " + child.Name, child.Description);
        return described;
    }

    // An option's description beside its name, wrapped; none when it has none
    // (the command's description tells).
    std::string make_option(const CLI::Option* option, bool positional) const override {
        std::string name = "  " + make_option_name(option, positional) + make_option_opts(option);
        if (option->get_description().empty()) return name + "\n";
        // Pads the name to the description column, or by one space when it is too long: with a
        // column of 20 a name of 12 characters becomes 20 wide, one of 25 becomes 26.
        name.resize(std::max(name.size() + 1, get_column_width()), ' ');
        return name + Wrapped(option->get_description(), name.size(), get_column_width()) + "\n";
    }

private:
    static std::string Described(const std::string& path, const char* description) {
        std::string name = "  " + path;
        name.resize(std::max<size_t>(name.size() + 1, Description_Column), ' ');
        return name + Wrapped(description, name.size(), Description_Column) + "\n";
    }

    const Parser& parser_;
};

const char* const Program_Help =
    "CONFIG is the configuration's folder; with --workspace it is the name of a configuration in "
    "the workspace DIR (DIR/PROJECTS/CONFIG), and the texts follow the language saved in that "
    "workspace.";

std::string Program_Footer() {
    return Wrapped("--: the end of the options; what follows is an operand even when it begins "
                   "with -.",
                   0, 0) +
           "\n\n" +
           Wrapped("Exit status: 0 success, 1 failure (can: an SDO abort, a node that does not "
                   "answer), 2 wrong usage, 3 findings (check and map: warnings, dump: a damaged "
                   "image, diff: differences).",
                   0, 0);
}

} // namespace

std::string Usage_Line(const Parsed_Entry& entry) {
    const Command& command = *entry.Which;
    std::string line = "lumarsel-cli ";
    if (command.Takes_Workspace) line += "[--workspace DIR] ";
    line += entry.Path;
    // A group is shown by the names of its commands, joined as " A|B ...", and returns before the
    // options and operands, which belong to those commands.
    if (!command.Subcommands.empty()) {
        std::string names;
        for (const Command& sub : command.Subcommands)
            names += (names.empty() ? " " : "|") + std::string(sub.Name);
        return line + names + " ...";
    }
    for (const Command_Option& option : command.Options) {
        std::string text = option.Name;
        if (option.Value) text += std::string(" ") + option.Value;
        // An option that may be left out stands in brackets, as in " [--eds FILE]"; a required one
        // stands bare.
        line += option.Required ? " " + text : " [" + text + "]";
    }
    return line + " [--] " + command.Operands;
}

int Report(const Usage_Error& error) {
    // Without an entry the fault belongs to no command, so the line points to the program's help
    // instead of a usage.
    if (error.Of) {
        std::fprintf(stderr, "lumarsel-cli %s: %s\nusage: %s\n", error.Of->Path.c_str(),
                     error.Reason.c_str(), Usage_Line(*error.Of).c_str());
    } else {
        std::fprintf(stderr, "lumarsel-cli: %s (lumarsel-cli --help lists the commands)\n",
                     error.Reason.c_str());
    }
    return Exit_Usage;
}

Parser::Parser(const std::vector<Command>& commands) {
    // The formatter keeps a reference to this parser, whose entries are still empty here; it looks
    // them up only when a help text is made. A copied parser would leave it pointing at the first
    // one.
    app_.formatter(std::make_shared<Help_Formatter>(*this));
    app_.description(Program_Help);
    app_.footer(Program_Footer());
    app_.set_help_flag("-h,--help", "show this help");
    app_.allow_windows_style_options(false); // "/path" is an operand on Windows too
    app_.require_subcommand(0, 1);           // a second command word is an operand
    app_.allow_extras();                     // reported below, naming the command
    app_.add_option("--workspace", workspace_, "the configurator's workspace folder")
        ->type_name("DIR")
        ->check(Not_Empty);
    // CLI11 hands the formatter, the help flag and similar settings down to a subcommand at the
    // moment it is added, so the commands come after the settings above.
    for (const Command& command : commands)
        Add(command, app_, command.Name);
}

void Parser::Add(const Command& command, CLI::App& parent, const std::string& path) {
    CLI::App* sub = parent.add_subcommand(command.Name, command.Description);
    sub->group("Commands");
    sub->fallthrough(); // --workspace may follow the command
    // The entry is appended before those of its children, which keeps entries_ in the table's
    // order. A deque does not move its elements when it grows at the end, so the reference stays
    // good.
    Invocation& call = entries_.emplace_back(Parsed_Entry{&command, path, sub, {}}).Call;
    call.Parsed = sub;
    if (!command.Subcommands.empty()) {
        // A group named alone makes CLI11 throw RequiredError, from which Parse makes its own
        // message.
        sub->require_subcommand(1);
        for (const Command& child : command.Subcommands)
            Add(child, *sub, path + " " + child.Name);
        return;
    }
    for (const Command_Option& option : command.Options) {
        // No variable is bound: the value stays in CLI11, where Invocation::Option finds it by
        // name. That function tells a flag by its type size of 0, so an option with a value is
        // given size 1.
        CLI::Option* added = option.Value ? sub->add_option(option.Name)
                                                ->type_size(1)
                                                ->expected(1)
                                                ->type_name(option.Value)
                                                ->check(Not_Empty)
                                          : sub->add_flag(option.Name);
        added->required(option.Required);
    }
    const std::vector<Operand_Word> words = Operand_Words(command);
    if (!words.empty() && words.back().Many) {
        // CLI11 fills the whole vector itself; the -1 sets no upper limit to the number of
        // operands.
        sub->add_option(words.back().Name, call.Operands)->required()->expected(1, -1);
        return;
    }
    // CLI11 fills the operands from left to right and does not know which word was left out. With
    // an optional word among them none is required here, and Placed_Operands finds the missing one
    // later.
    const bool any_optional =
        std::any_of(words.begin(), words.end(), [](const Operand_Word& w) { return w.Optional; });
    call.Operands.resize(words.size()); // no growth later: the options keep addresses
    for (size_t i = 0; i < words.size(); ++i)
        sub->add_option(words[i].Name, call.Operands[i])->required(!any_optional);
}

const Parsed_Entry* Parser::Entry_Of(const CLI::App* app) const {
    for (const Parsed_Entry& entry : entries_)
        if (entry.App == app) return &entry;
    return nullptr;
}

std::vector<const Parsed_Entry*> Parser::Runnable() const {
    std::vector<const Parsed_Entry*> found;
    for (const Parsed_Entry& entry : entries_)
        if (entry.Which->Subcommands.empty()) found.push_back(&entry);
    return found;
}

const Parsed_Entry* Parser::Parsed() const {
    const Parsed_Entry* found = nullptr;
    for (const Parsed_Entry& entry : entries_)
        if (entry.App->parsed() && (!found || entry.Path.size() > found->Path.size()))
            found = &entry;
    return found;
}

std::variant<Help_Asked, Usage_Error, Parsed_Command>
Parser::Parse(std::vector<std::string> arguments) {
    // CLI11 would take the next argument as the value of "--name=".
    for (const std::string& argument : arguments) {
        // What follows "--" is an operand, so a text such as "--x=" is let through there.
        if (argument == "--") break;
        if (argument.size() > 3 && argument.compare(0, 2, "--") == 0 && argument.back() == '=')
            return Usage_Error{argument.substr(0, argument.size() - 1) + " needs a value"};
    }
    // "--" before the command: the command is still the first operand.
    if (!arguments.empty() && arguments[0] == "--" && arguments.size() > 1)
        std::swap(arguments[0], arguments[1]);
    // Kept in the order typed, since parsing uses up `arguments`; the message about a group's
    // unknown command looks up the word after the group here.
    const std::vector<std::string> given = arguments;
    std::reverse(arguments.begin(), arguments.end()); // CLI11 takes them from the back
    try {
        // CallForHelp and RequiredError derive from ParseError, so their handlers have to stand
        // before the general one.
        app_.parse(arguments); // taking them
    } catch (const CLI::CallForHelp&) {
        // CLI11 passes the request on to the subcommand it has parsed, so the help after a command
        // is that command's own.
        return Help_Asked{app_.help()};
    } catch (const CLI::RequiredError& error) {
        const Parsed_Entry* entry = Parsed();
        // When the deepest entry is a group, what is missing is its command, not an operand.
        if (entry && !entry->Which->Subcommands.empty()) {
            const auto group = std::find(given.begin(), given.end(), entry->Which->Name);
            // "can foo" is answered with "foo" being no command of can; "can" alone, or followed
            // by an option, gets the list of the group's commands.
            if (group != given.end() && group + 1 != given.end() && (group + 1)->rfind('-', 0) != 0)
                return Usage_Error{"\"" + *(group + 1) + "\" is not a command of " + entry->Path,
                                   entry};
            std::string names;
            for (const Command& sub : entry->Which->Subcommands)
                names += (names.empty() ? "" : ", ") + std::string(sub.Name);
            return Usage_Error{"a command is required: " + names, entry};
        }
        return Usage_Error{error.what(), entry};
    } catch (const CLI::ParseError& error) {
        return Usage_Error{error.what(), Parsed()};
    }
    const Parsed_Entry* entry = Parsed();
    const std::vector<std::string> extras = app_.remaining();
    if (!entry) {
        return Usage_Error{extras.empty() ? "no command given"
                                          : "\"" + extras[0] + "\" is not a command"};
    }
    if (!extras.empty()) return Usage_Error{"\"" + extras[0] + "\" was not expected", entry};
    const Command* command = entry->Which;
    // The option belongs to the program, so CLI11 accepts it with each command and the refusal is
    // made here. An empty workspace_ means not given, because Not_Empty refuses an empty value.
    if (!workspace_.empty() && !command->Takes_Workspace)
        return Usage_Error{"--workspace is not an option of " + entry->Path, entry};
    // A copy, since the options of CLI11 keep pointing at the entry's own strings; only the copy
    // gets its operands rearranged.
    Invocation call = entry->Call;
    const std::vector<Operand_Word> words = Operand_Words(*command);
    if (words.empty() || !words.back().Many) {
        std::vector<std::string> placed_given;
        for (size_t i = 0; i < words.size(); ++i)
            if (entry->App->get_option(words[i].Name)->count() != 0)
                placed_given.push_back(call.Operands[i]);
        auto placed = Placed_Operands(words, placed_given);
        if (const auto* missing = std::get_if<std::string>(&placed))
            return Usage_Error{*missing, entry};
        call.Operands = std::get<std::vector<std::string>>(std::move(placed));
    }
    if (!workspace_.empty()) call.Workspace = workspace_;
    return Parsed_Command{entry, std::move(call)};
}

} // namespace lumarsel::cli
