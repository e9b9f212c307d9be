#pragma once

// What the commands that run the updater share: the choices of an update,
// the updater beside this program, Ctrl+C caught.

#include "cli/Command.h"
#include "update/DeviceUpdate.h"

#include <filesystem>
#include <vector>

namespace lumarsel::cli {

// --type, --read-back and --firmware, with the workspace's firmware when
// --firmware is not given, and the updater to run.
struct Update_Choices {
    Update_Type Type = Update_Type::Configuration;
    bool Read_Back = false;
    std::filesystem::path Firmware;
    std::filesystem::path Updater;
};
Update_Choices Choices_Of(const Invocation& call);

// The folder this program was started from.
std::filesystem::path Own_Folder();

// Ctrl+C (and SIGTERM) from now on set Interrupted() rather than end the program.
void Catch_Interrupts();
bool Interrupted();

std::vector<std::filesystem::path> Operand_Paths(const Invocation& call);

} // namespace lumarsel::cli
