#pragma once

#include "Command.h"

#include <vector>

namespace lumarsel::cli {

// The commands of `lumarsel-cli can`: a CANopen master for scripts on any
// bus address of the Live window (the nodes that answer, SDO reads and
// writes, NMT commands, a decoded trace into a file).
std::vector<Command> Can_Commands();

} // namespace lumarsel::cli
