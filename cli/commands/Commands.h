#pragma once

// lumarsel-cli's commands, one file each: each gives its entry (its words,
// options and description, from which the parser and the help are made) with
// the routine that runs it.

#include "cli/Command.h"

namespace lumarsel::cli {

Command Compile_Command();
Command Check_Command();
Command Eds_Command();
Command Dcf_Command();
Command Derive_Command();
Command Export_Csv_Command();
Command Import_Csv_Command();
Command Map_Command();
Command Doc_Command();
Command Dump_Command();
Command Diff_Command();
Command Update_Command();
Command History_Command();
Command Read_Device_Command();
Command Simulate_Command();

Command Plant_List_Command();
Command Plant_Check_Command();
Command Plant_Update_Command();

Command Can_Scan_Command();
Command Can_Read_Command();
Command Can_Write_Command();
Command Can_Nmt_Command();
Command Can_Trace_Command();

} // namespace lumarsel::cli
