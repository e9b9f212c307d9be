#pragma once

// Values over time for a plot: chosen objects (from the SDO reads seen on
// the bus) and data-array positions (from the PDOs seen and the reads of the
// objects that map them), each series bounded, and all of them as CSV.

#include "Trace.h"
#include "live/LiveTables.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace lumarsel::monitor {

struct Series_Source {
    enum class Kind : uint8_t { Object, Positions };
    Kind What = Kind::Object;
    // An object of a node.
    uint8_t Node = 0;
    uint16_t Index = 0;
    uint8_t Sub_Index = 0;
    // Bytes of the data array from Position on, one little-endian number.
    int64_t Position = 0;
    uint8_t Bytes = 1; // 1 to 8
    bool Signed = false;

    static Series_Source Object(uint8_t node, uint16_t index, uint8_t sub_index);
    static Series_Source Positions(int64_t first, uint8_t bytes = 1, bool is_signed = false);
    // "node 5 0x2000 sub 1", "position 300", "positions 300-301".
    std::string Label() const;
};

struct Series_Point {
    Micros Time{0};
    double Value = 0;
};

struct Series {
    Series_Source Source;
    std::string Label;
    std::deque<Series_Point> Points; // oldest first, at most the store's bound
};

class Series_Store {
public:
    static constexpr size_t Default_Points = 100000;
    explicit Series_Store(size_t points_per_series = Default_Points);

    // Its index among All(); the label is Source.Label() when empty.
    size_t Add(const Series_Source& source, std::string label = {});
    void Remove(size_t series);
    // Forgets every point and every array value seen.
    void Clear_Points();
    const std::vector<Series>& All() const { return series_; }

    // An object's value read or written (`data_type` as Value_Number takes it).
    void Object_Value(uint8_t node, uint16_t index, uint8_t sub_index, uint16_t data_type,
                      const std::vector<uint8_t>& bytes, Micros time);
    // Bytes that reached data-array positions: a PDO's, or an object's
    // value at its positions (byte 1 first).
    void PDO(const Live_PDO& pdo, Micros time);
    void Positions(const std::vector<int64_t>& positions, const std::vector<uint8_t>& bytes,
                   Micros time);

    // "time (s)" in seconds since 1970 and one column per series, a line
    // for each moment any series has a point; empty cells where it has none.
    std::string Csv() const;

private:
    void Array_Changed(const std::vector<int64_t>& changed, Micros time);
    void Add_Point(Series& series, Micros time, double value);

    size_t most_;
    std::vector<Series> series_;
    Live_Array array_;
};

} // namespace lumarsel::monitor
