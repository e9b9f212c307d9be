#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace lumarsel {

struct Simulation {
    std::filesystem::path Images; // bank1.bin and bank2.bin
    std::filesystem::path Eds;    // the node's EDS, to name in the greeting
    uint16_t Port = 29536;        // of the bus; 0: any free port
    // A bus of the user's to stand on instead (any bus address text, an
    // SLCAN adapter say); empty: a virtual bus of its own at Port.
    std::string Bus;
    uint16_t Control = 0; // of the node's control protocol; 0: any free port
};

// Starts lumarsel-canbus (unless Bus names a bus) and lumarsel-devsim on
// 127.0.0.1 with the images, prints how to join, and runs until it is asked
// to end (Ctrl+C, SIGTERM, the console closed: Watch_Stop_Requests) or until
// either program ends; then ends both. Throws lumarsel::Error when a program is
// missing or does not start.
int Run_Simulation(const Simulation& simulation);

} // namespace lumarsel
