#pragma once

#include <string>
#include <vector>

namespace lumarsel {

// The program's arguments after its name, in UTF-8 on every platform:
// Windows hands `argv` over in its ANSI code page, which cannot hold every
// name ("Halle_Süd" on a Greek system, a user folder in Chinese), so there
// they are taken from the wide command line instead. Paths among them are
// made with fs::u8path.
std::vector<std::string> Program_Arguments(int argc, char** argv);

// Makes the console show the UTF-8 the programs print (Windows; elsewhere
// the terminal already does).
void Use_UTF8_Console();

} // namespace lumarsel
