#pragma once

#include "Invocation.h"

namespace lumarsel::cli {

// The commands of a plant of many converters, each on a parsed command line.
int Plant_List_Command(const Invocation& call);
int Plant_Check_Command(const Invocation& call);
int Plant_Update_Command(const Invocation& call);
// One device's update from the command line.
int Update_Device(const Invocation& call);
// A configuration's history, checked with --verify.
int Show_History(const Invocation& call);
// What a converter holds, read back into a configuration.
int Read_Device(const Invocation& call);

} // namespace lumarsel::cli
