#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumarsel {

// One converter of a simulation: a configuration's compiled images.
struct Simulated_Converter {
    std::filesystem::path Images; // bank1.bin and bank2.bin
    std::filesystem::path Eds;    // the node's EDS, to name in the greeting
    uint32_t Node = 0;            // its node ID, for the greeting
};

struct Simulation {
    std::vector<Simulated_Converter> Converters; // one at least; node IDs of their own
    uint16_t Port = 29536;                       // of the bus; 0: any free port
    // A bus of the user's to stand on instead (any bus address text, an
    // SLCAN adapter say); empty: a virtual bus of its own at Port.
    std::string Bus;
    // The first converter's control port, the next ones' the ports after
    // it; 0: any free port for each.
    uint16_t Control = 0;
};

// Starts lumarsel-canbus (unless Bus names a bus) and one lumarsel-devsim per
// converter on 127.0.0.1 with its images, prints how to join, and runs
// until it is asked to end (Ctrl+C, SIGTERM, the console closed:
// Watch_Stop_Requests) or until any of the programs ends; then ends all. Throws lumarsel::Error
// when a program is missing or does not start.
int Run_Simulation(const Simulation& simulation);

} // namespace lumarsel
