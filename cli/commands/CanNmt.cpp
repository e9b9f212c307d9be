/*
 * Puts one NMT command frame on a CAN bus and ends without waiting for a reply. Nmt turns the
 * operands into a bus address, a node number and an entry of Nmt_Words, and opens the link only
 * when all three are accepted, so a mistyped word sends nothing.
 */
#include "Commands.h"

#include "canopen/Canopen.h"
#include "cli/CanMaster.h"

#include <cstdio>

namespace lumarsel::cli {
namespace {

using namespace can;

struct Nmt_Word {
    const char* Word;
    canopen::NMT_Command Command;
};
const Nmt_Word Nmt_Words[] = {
    {"start", canopen::NMT_Command::Start},
    {"stop", canopen::NMT_Command::Stop},
    {"preop", canopen::NMT_Command::Enter_Pre_Operational},
    {"reset", canopen::NMT_Command::Reset_Node},
    {"resetcomm", canopen::NMT_Command::Reset_Communication},
};

int Nmt(const Invocation& call) {
    const canbus::Transport_Address address = Bus_Operand(call.Operands[0]);
    // Node 0 in an NMT frame addresses every node on the bus.
    const uint8_t node = call.Operands[1] == "all" ? 0 : Node_Operand("NODE", call.Operands[1]);
    const Nmt_Word* word = nullptr;
    // Gathered during the search, so that the usage error lists exactly the words the table
    // accepts.
    std::string words;
    for (const Nmt_Word& known : Nmt_Words) {
        if (call.Operands[2] == known.Word) word = &known;
        words += (words.empty() ? "" : ", ") + std::string(known.Word);
    }
    if (!word) throw Usage_Failure{"COMMAND \"" + call.Operands[2] + "\" is none of " + words};
    Knowledge known = Know(call, node);
    // The trace command passes true here to listen only; this link has to send.
    Bus_Link bus(address, known.Bit_Rate, false, *known.Monitor);
    bus.Send(canopen::NMT_Frame(word->Command, node));
    return Exit_Ok;
}

} // namespace

Command Can_Nmt_Command() {
    return {"nmt",
            "BUS NODE COMMAND",
            {Config_Option, Bit_Rate_Option},
            false,
            "send an NMT command to the node, or to every node with NODE all: start, stop, preop, "
            "reset or resetcomm",
            Guarded<Nmt>};
}

} // namespace lumarsel::cli
