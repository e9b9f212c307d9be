/*
 * Draws the data array as a grid of cells, either as SVG text with position numbers and a legend
 * or as the bytes of a PNG file. Both pictures take a cell's colours and its conflict mark from
 * Look_Of, so they agree on what a position shows. The SVG is built as a pugixml tree and written
 * out at the end. The PNG is painted pixel by pixel into raw rows, which are then compressed and
 * wrapped in chunks with the help of zlib. No state is kept between calls.
 */
#include "MapPicture.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <zlib.h>

namespace lumarsel {
namespace {

Rgb Colour_Of(const Map_Source& source) {
    return {source.Red, source.Green, source.Blue};
}

std::string Svg_Colour(Rgb c) {
    return "rgb(" + std::to_string(c.Red) + "," + std::to_string(c.Green) + "," +
           std::to_string(c.Blue) + ")";
}

constexpr int Svg_Cell = 14;
constexpr int Svg_Left = 44; // room for the position numbers
constexpr int Svg_Top = 8;

// An element with its attributes, in order; pugixml writes and escapes them.
pugi::xml_node Add(pugi::xml_node parent, const char* name,
                   std::initializer_list<std::pair<const char*, std::string>> attributes) {
    pugi::xml_node element = parent.append_child(name);
    for (const auto& [attribute, value] : attributes)
        element.append_attribute(attribute).set_value(value.c_str());
    // Handed back so that the caller can hang text or a title on the element.
    return element;
}

void Add_Text(pugi::xml_node parent, int x, int y, const std::string& text) {
    Add(parent, "text", {{"x", std::to_string(x)}, {"y", std::to_string(y)}})
        .text()
        .set(text.c_str());
}

// Most significant byte first, the byte order of PNG: a width of 576 becomes 00 00 02 40.
void Put_U32_BE(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

// A PNG chunk: its length, type, data and the CRC-32 of type and data.
void Put_Chunk(std::string& png, const char* type, const std::string& data) {
    // The length counts the data alone, while the checksum covers the type letters as well.
    Put_U32_BE(png, static_cast<uint32_t>(data.size()));
    const std::string body = type + data;
    png += body;
    Put_U32_BE(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                static_cast<uInt>(body.size()))));
}

// The zlib stream of the picture's rows, compressed.
std::string Zlib_Stream(const std::string& raw) {
    // compressBound gives the largest size the result can have. compress2 then sets size to the
    // bytes it really wrote, and the resize below drops the unused rest, which would otherwise end
    // up in the chunk.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    // With enough room and a valid level, what is left to fail is zlib's own memory, hence the
    // bad_alloc.
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        throw std::bad_alloc();
    out.resize(size);
    return out;
}

} // namespace

// The position must lie below Array_Size; it is used as an index without a check.
Cell_Look Look_Of(const Data_Array_Map& map, size_t position) {
    std::optional<Rgb> writer, reader;
    for (const Array_Use& use : map.Positions[position]) {
        const Map_Source& source = Map_Sources[use.Row.Source];
        auto& side = source.Direction == Map_Direction::Writes ? writer : reader;
        if (!side) side = Colour_Of(source);
    }
    // A side without a row borrows from the other: with a reader alone both halves get its colour,
    // with a writer alone the lower half takes the upper one, and with neither both are
    // Unused_Cell.
    const Rgb upper = writer.value_or(reader.value_or(Unused_Cell));
    const Rgb lower = reader.value_or(upper);
    return {upper, lower, map.Conflict[position]};
}

std::string Map_SVG(const Data_Array_Map& map, const MessageCatalogue& catalogue) {
    const int grid_width = Map_Columns * Svg_Cell;
    const int grid_height = Map_Rows * Svg_Cell;
    const int legend_top = Svg_Top + grid_height + 16;
    const int legend_lines = static_cast<int>(Map_Source_Count) + 1;
    pugi::xml_document doc;
    pugi::xml_node svg = Add(doc, "svg",
                             {{"xmlns", "http://www.w3.org/2000/svg"},
                              {"width", std::to_string(Svg_Left + grid_width + 8)},
                              {"height", std::to_string(legend_top + legend_lines * 18 + 8)},
                              {"font-family", "Verdana"},
                              {"font-size", "10"}});
    // SVG paints in document order, so the background has to come before the cells and texts.
    Add(svg, "rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "rgb(248,247,237)"}});
    for (int row = 0; row < Map_Rows; ++row)
        Add_Text(svg, 4, Svg_Top + row * Svg_Cell + 11, std::to_string(row * Map_Columns));
    const std::string cell = std::to_string(Svg_Cell), half = std::to_string(Svg_Cell / 2);
    // Position 100 falls in column 4 of row 2, which puts its cell at x = 44 + 4 * 14 = 100 and y
    // = 8 + 2 * 14 = 36.
    for (size_t p = 0; p < Array_Size; ++p) {
        const Cell_Look look = Look_Of(map, p);
        const std::string x =
            std::to_string(Svg_Left + static_cast<int>(p) % Map_Columns * Svg_Cell);
        const int y = Svg_Top + static_cast<int>(p) / Map_Columns * Svg_Cell;
        Add(svg, "rect",
            {{"x", x},
             {"y", std::to_string(y)},
             {"width", cell},
             {"height", half},
             {"fill", Svg_Colour(look.Upper)}});
        Add(svg, "rect",
            {{"x", x},
             {"y", std::to_string(y + Svg_Cell / 2)},
             {"width", cell},
             {"height", half},
             {"fill", Svg_Colour(look.Lower)}});
        // The frame follows the two halves so that they do not cover it, and has no fill so that
        // they stay visible. Its title holds the position number, which browsers show as a
        // tooltip.
        Add(svg, "rect",
            {{"x", x},
             {"y", std::to_string(y)},
             {"width", cell},
             {"height", cell},
             {"fill", "none"},
             {"stroke", look.Conflict ? Svg_Colour(Conflict_Frame) : "white"},
             {"stroke-width", look.Conflict ? "2" : "1"}})
            .append_child("title")
            .text()
            .set(std::to_string(p).c_str());
    }
    const auto legend = [&](int line, Rgb colour, bool conflict, const std::string& text) {
        const int y = legend_top + line * 18;
        Add(svg, "rect",
            {{"x", std::to_string(Svg_Left)},
             {"y", std::to_string(y)},
             {"width", "12"},
             {"height", "12"},
             {"fill", Svg_Colour(colour)},
             {"stroke", Svg_Colour(conflict ? Conflict_Frame : Rgb{160, 160, 160})},
             {"stroke-width", conflict ? "2" : "1"}});
        Add_Text(svg, Svg_Left + 18, y + 10, text);
    };
    for (size_t s = 0; s < Map_Source_Count; ++s)
        legend(static_cast<int>(s), Colour_Of(Map_Sources[s]), false, Source_Text(s, catalogue));
    // The conflict line stands below the sources and is the extra one counted in legend_lines.
    legend(static_cast<int>(Map_Source_Count), Unused_Cell, true, catalogue[Map_Msg::Conflict]);
    std::ostringstream out;
    // The raw format adds no line breaks, so the closing one is appended by hand.
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str() + "\n";
}

// The cell size is a divisor and must be at least 1. At 1 or 2 every pixel is an edge, so the
// sources' colours do not show.
std::string Map_PNG(const Data_Array_Map& map, int cell) {
    const int width = Map_Columns * cell;
    const int height = Map_Rows * cell;
    std::string raw;
    raw.reserve(static_cast<size_t>((width * 3 + 1) * height));
    for (int y = 0; y < height; ++y) {
        // PNG wants a filter byte ahead of each row's pixels; it is the + 1 in the size reserved
        // above.
        raw += '\0'; // no filter
        for (int x = 0; x < width; ++x) {
            // The divisions come first and drop the remainder, so all pixels of a cell share one
            // position: x = 50, y = 30 with cells of 12 gives 2 * 48 + 4 = 100.
            const size_t position = static_cast<size_t>(y / cell * Map_Columns + x / cell);
            const Cell_Look look = Look_Of(map, position);
            const int cx = x % cell, cy = y % cell;
            // A conflict frame is two pixels wide, the edge and the ring inside it; other cells
            // have a white edge of one pixel.
            const bool edge = cx == 0 || cy == 0 || cx == cell - 1 || cy == cell - 1;
            const bool inner_edge = cx == 1 || cy == 1 || cx == cell - 2 || cy == cell - 2;
            Rgb colour = cy < cell / 2 ? look.Upper : look.Lower;
            if (edge)
                colour = look.Conflict ? Conflict_Frame : Rgb{255, 255, 255};
            else if (inner_edge && look.Conflict)
                colour = Conflict_Frame;
            raw += static_cast<char>(colour.Red);
            raw += static_cast<char>(colour.Green);
            raw += static_cast<char>(colour.Blue);
        }
    }
    std::string header;
    Put_U32_BE(header, static_cast<uint32_t>(width));
    Put_U32_BE(header, static_cast<uint32_t>(height));
    // The length is given because the string holds zero bytes, at which a plain literal would be
    // cut off.
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    Put_Chunk(png, "IHDR", header);
    Put_Chunk(png, "IDAT", Zlib_Stream(raw));
    Put_Chunk(png, "IEND", "");
    return png;
}

} // namespace lumarsel
