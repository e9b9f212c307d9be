#pragma once

#include "node/CanopenNode.h"

#include <string>
#include <string_view>

namespace lumarsel::devsim {

// The node is the library's (src/node).
using node::Canopen_Node;

// The control protocol of the simulated node (docs/simulated-node.md): one
// command a line, one answer a line, standing in for the DALI side.
//   get POSITION [COUNT]   ->  ok 1a 00 ff        the array's bytes in hex
//   set POSITION BYTE...   ->  ok                 bytes in hex
//   state                  ->  ok operational 5   the NMT state and the node id
// A position or count is decimal or 0x-hexadecimal. Anything else, or a
// command while no node runs, is answered "error <why>".
std::string Control_Answer(Canopen_Node* node, std::string_view line);

// The longest command line a client may send.
constexpr size_t Control_Line_Max = 8192;

} // namespace lumarsel::devsim
