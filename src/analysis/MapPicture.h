#pragma once

#include "analysis/DataArrayMap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumarsel {

// The 1440 positions drawn as a grid, position p at column p % 48, row p / 48.
constexpr int Map_Columns = 48;
constexpr int Map_Rows = static_cast<int>(Array_Size) / Map_Columns;

struct Rgb {
    uint8_t Red, Green, Blue;
};

// How one cell looks: the colour of the first row writing it on its upper
// half, of the first row reading it on its lower half (one colour fills the
// cell when only one side uses it), a red frame when a warning names it.
struct Cell_Look {
    Rgb Upper;
    Rgb Lower;
    bool Conflict;
};
inline constexpr Rgb Unused_Cell{238, 238, 238};
inline constexpr Rgb Conflict_Frame{220, 0, 0};

Cell_Look Look_Of(const Data_Array_Map& map, size_t position);

// The picture as SVG: the grid with position numbers at each row's start and
// a legend of the six sources, texts from the catalogue.
std::string Map_SVG(const Data_Array_Map& map, const MessageCatalogue& catalogue);

// The grid as a PNG (cells only, `cell` pixels each), without compression,
// so that no image library is needed.
std::string Map_PNG(const Data_Array_Map& map, int cell = 12);

} // namespace lumarsel
