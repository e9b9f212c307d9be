#include "MapPicture.h"

#include "common/Checksum.h"

#include <algorithm>
#include <array>
#include <optional>

namespace lumarsel {
namespace {

Rgb Colour_Of(const Map_Source& source) {
    return {source.Red, source.Green, source.Blue};
}

std::string Svg_Colour(Rgb c) {
    return "rgb(" + std::to_string(c.Red) + "," + std::to_string(c.Green) + "," +
           std::to_string(c.Blue) + ")";
}

std::string Xml_Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

constexpr int Svg_Cell = 14;
constexpr int Svg_Left = 44; // room for the position numbers
constexpr int Svg_Top = 8;

// PNG pieces: CRC-32 of chunks (common/Checksum.h), Adler-32 of the zlib stream.
uint32_t Adler32(const std::string& bytes) {
    uint32_t a = 1, b = 0;
    for (unsigned char c : bytes) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void Put_U32_BE(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

void Put_Chunk(std::string& png, const char* type, const std::string& data) {
    Put_U32_BE(png, static_cast<uint32_t>(data.size()));
    const std::string body = type + data;
    png += body;
    Put_U32_BE(png, Crc32(body));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string Stored_Zlib(const std::string& raw) {
    std::string out = "\x78\x01";
    constexpr size_t Block = 65535;
    size_t at = 0;
    do {
        const size_t length = std::min(Block, raw.size() - at);
        const bool last = at + length == raw.size();
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(length & 0xFF);
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(~length & 0xFF);
        out += static_cast<char>((~length >> 8) & 0xFF);
        out.append(raw, at, length);
        at += length;
    } while (at < raw.size());
    Put_U32_BE(out, Adler32(raw));
    return out;
}

} // namespace

Cell_Look Look_Of(const Data_Array_Map& map, size_t position) {
    std::optional<Rgb> writer, reader;
    for (const Array_Use& use : map.Positions[position]) {
        const Map_Source& source = Map_Sources[use.Row.Source];
        auto& side = source.Direction == Map_Direction::Writes ? writer : reader;
        if (!side) side = Colour_Of(source);
    }
    const Rgb upper = writer.value_or(reader.value_or(Unused_Cell));
    const Rgb lower = reader.value_or(upper);
    return {upper, lower, map.Conflict[position]};
}

std::string Map_SVG(const Data_Array_Map& map, const MessageCatalogue& catalogue) {
    const int grid_width = Map_Columns * Svg_Cell;
    const int grid_height = Map_Rows * Svg_Cell;
    const int legend_top = Svg_Top + grid_height + 16;
    const int legend_lines = static_cast<int>(Map_Source_Count) + 1;
    const int width = Svg_Left + grid_width + 8;
    const int height = legend_top + legend_lines * 18 + 8;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                      "\" height=\"" + std::to_string(height) +
                      "\" font-family=\"Verdana\" font-size=\"10\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"rgb(248,247,237)\"/>\n";
    for (int row = 0; row < Map_Rows; ++row) {
        svg += "<text x=\"4\" y=\"" + std::to_string(Svg_Top + row * Svg_Cell + 11) + "\">" +
               std::to_string(row * Map_Columns) + "</text>\n";
    }
    for (size_t p = 0; p < Array_Size; ++p) {
        const Cell_Look look = Look_Of(map, p);
        const int x = Svg_Left + static_cast<int>(p) % Map_Columns * Svg_Cell;
        const int y = Svg_Top + static_cast<int>(p) / Map_Columns * Svg_Cell;
        const std::string at = "x=\"" + std::to_string(x) + "\" y=\"";
        svg += "<rect " + at + std::to_string(y) + "\" width=\"" + std::to_string(Svg_Cell) +
               "\" height=\"" + std::to_string(Svg_Cell / 2) + "\" fill=\"" +
               Svg_Colour(look.Upper) + "\"/>";
        svg += "<rect " + at + std::to_string(y + Svg_Cell / 2) + "\" width=\"" +
               std::to_string(Svg_Cell) + "\" height=\"" + std::to_string(Svg_Cell / 2) +
               "\" fill=\"" + Svg_Colour(look.Lower) + "\"/>";
        const std::string frame = look.Conflict ? Svg_Colour(Conflict_Frame) : "white";
        svg += "<rect " + at + std::to_string(y) + "\" width=\"" + std::to_string(Svg_Cell) +
               "\" height=\"" + std::to_string(Svg_Cell) + "\" fill=\"none\" stroke=\"" + frame +
               "\" stroke-width=\"" + (look.Conflict ? "2" : "1") + "\"><title>" +
               std::to_string(p) + "</title></rect>\n";
    }
    auto legend = [&](int line, Rgb colour, bool conflict, const std::string& text) {
        const int y = legend_top + line * 18;
        svg += "<rect x=\"" + std::to_string(Svg_Left) + "\" y=\"" + std::to_string(y) +
               "\" width=\"12\" height=\"12\" fill=\"" + Svg_Colour(colour) + "\" stroke=\"" +
               Svg_Colour(conflict ? Conflict_Frame : Rgb{160, 160, 160}) + "\" stroke-width=\"" +
               (conflict ? "2" : "1") + "\"/><text x=\"" + std::to_string(Svg_Left + 18) +
               "\" y=\"" + std::to_string(y + 10) + "\">" + Xml_Escaped(text) + "</text>\n";
    };
    for (size_t s = 0; s < Map_Source_Count; ++s)
        legend(static_cast<int>(s), Colour_Of(Map_Sources[s]), false, Source_Text(s, catalogue));
    legend(static_cast<int>(Map_Source_Count), Unused_Cell, true, catalogue[Map_Msg::Conflict]);
    return svg + "</svg>\n";
}

std::string Map_PNG(const Data_Array_Map& map, int cell) {
    const int width = Map_Columns * cell;
    const int height = Map_Rows * cell;
    std::string raw;
    raw.reserve(static_cast<size_t>((width * 3 + 1) * height));
    for (int y = 0; y < height; ++y) {
        raw += '\0'; // no filter
        for (int x = 0; x < width; ++x) {
            const size_t position = static_cast<size_t>(y / cell * Map_Columns + x / cell);
            const Cell_Look look = Look_Of(map, position);
            const int cx = x % cell, cy = y % cell;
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
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    Put_Chunk(png, "IHDR", header);
    Put_Chunk(png, "IDAT", Stored_Zlib(raw));
    Put_Chunk(png, "IEND", "");
    return png;
}

} // namespace lumarsel
