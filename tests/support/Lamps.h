#pragma once

// The configuration of tests/fixtures/node/lamps (node 5: two PDOs each way,
// a few objects of the SDO server table) in a folder of its own.

#include "support/Configuration.h"

#include <filesystem>

namespace lumarsel::test {

struct Lamps : Configuration {
    Lamps() {
        for (const char* file :
             {"ParGen.xml", "PDO_CANopen.xml", "SDO_Server_CANopen.xml", "SDO_Client_CANopen.xml"})
            std::filesystem::copy_file(
                std::filesystem::path(LUMARSEL_FIXTURES) / "node/lamps" / file, Dir / file);
    }
};

} // namespace lumarsel::test
