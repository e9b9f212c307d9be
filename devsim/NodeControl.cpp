/*
 * Turns one command line into one answer line, without the line end, which the caller adds. The
 * line is split into words that point into it, then the command, the node, the position and the
 * remaining words are checked in that order, and the first failure becomes the answer. The node is
 * read or changed only after its command's checks have passed.
 */
#include "NodeControl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace lumarsel::devsim {
namespace {

// Splits at spaces, tabs and carriage returns, so a line ended by CR LF leaves no stray character
// on its last word. The words are views and last only as long as the line.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        const size_t start = line.find_first_not_of(" \t\r", at);
        if (start == std::string_view::npos) break;
        // The last word has no separator after it; the search then gives npos, which the minimum
        // turns into the line's length.
        const size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

std::optional<unsigned long> Number(std::string_view word, int base) {
    // Ten characters hold 0x and eight hex digits.
    if (word.empty() || word.size() > 10) return std::nullopt;
    const std::string text(word);
    if (base == 0 && text[0] == '0' && text.size() > 1 && text[1] != 'x' && text[1] != 'X')
        base = 10; // no octal: 010 is ten
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, base);
    // strtoul takes a sign and wraps a negative number round to a large one, so signs are refused
    // here. A leftover character, as in 12z, is refused too.
    if (text[0] == '-' || text[0] == '+' || *end != '\0') return std::nullopt;
    return value;
}

std::string Error(const std::string& why) {
    return "error " + why;
}

} // namespace

std::string Control_Answer(Canopen_Node* node, std::string_view line) {
    const std::vector<std::string_view> words = Words(line);
    if (words.empty()) return Error("empty command");
    const std::string_view command = words[0];
    if (command != "get" && command != "set" && command != "state")
        return Error("unknown command " + std::string(command.substr(0, 32)) +
                     (command.size() > 32 ? "..." : "") + " (get, set, state)");
    // A misspelt command is reported as such even while no node runs, because the name is checked
    // first.
    if (node == nullptr) return Error("no node runs: the device holds no images yet");
    if (command == "state") {
        if (words.size() != 1) return Error("state takes nothing");
        return std::string("ok ") + canopen::NMT_State_Name(node->State()) + " " +
               std::to_string(node->Node_Id());
    }
    if (words.size() < 2) return Error(std::string(command) + " needs a position");
    const auto position = Number(words[1], 0);
    if (!position || *position >= Canopen_Node::Data_Size)
        return Error("no position " + std::string(words[1]) + " in the array (0 to " +
                     std::to_string(Canopen_Node::Data_Size - 1) + ")");
    if (command == "get") {
        if (words.size() > 3) return Error("get takes a position and a count");
        const auto count =
            words.size() == 3 ? Number(words[2], 0) : std::optional<unsigned long>(1);
        // The position is already below Data_Size, so the subtraction cannot wrap and leaves at
        // least 1.
        if (!count || *count == 0 || *count > Canopen_Node::Data_Size - *position)
            return Error("the count must be 1 to " +
                         std::to_string(Canopen_Node::Data_Size - *position));
        std::string answer = "ok";
        for (uint8_t byte : node->Data(*position, *count)) {
            char hex[4];
            // A space, two digits and the terminating zero fill the four bytes exactly.
            std::snprintf(hex, sizeof hex, " %02x", unsigned(byte));
            answer += hex;
        }
        return answer;
    }
    if (words.size() < 3) return Error("set needs bytes");
    if (words.size() - 2 > Canopen_Node::Data_Size - *position)
        return Error("the bytes run past the array's end");
    // The bytes are gathered before the node is touched, so one bad word leaves the array
    // unchanged.
    std::vector<uint8_t> bytes;
    for (size_t w = 2; w < words.size(); ++w) {
        // Two hex digits reach at most 0xFF, so the cast below loses nothing.
        const auto byte = words[w].size() <= 2 ? Number(words[w], 16) : std::nullopt;
        if (!byte) return Error("not a byte in hex: " + std::string(words[w]));
        bytes.push_back(static_cast<uint8_t>(*byte));
    }
    node->Set_Data(*position, bytes);
    return "ok";
}

} // namespace lumarsel::devsim
