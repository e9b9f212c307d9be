/*
 * Collects numbers over time from two kinds of source: single objects, and runs of bytes in one
 * array that all position series share. Object_Value adds points to the matching series directly;
 * PDO and Positions first store their bytes in array_, then Array_Changed puts together the value
 * of each series they touched. Every point goes through Add_Point, which bounds the length of a
 * series. Csv merges the series by time and relies on points having been added in time order.
 */
#include "Series.h"

#include "Clock.h"
#include "Dictionary.h"
#include "common/Csv.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace lumarsel::monitor {
namespace {

// std::to_chars without a precision writes the shortest text that reads back as the same double,
// with a point whatever the locale; 32 characters are enough for it.
std::string Number_Text(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

double Seconds(Micros time) {
    return static_cast<double>(time.count()) / 1e6;
}

} // namespace

Series_Source Series_Source::Object(uint8_t node, uint16_t index, uint8_t sub_index) {
    Series_Source source;
    source.Node = node;
    source.Index = index;
    source.Sub_Index = sub_index;
    return source;
}

Series_Source Series_Source::Positions(int64_t first, uint8_t bytes, bool is_signed) {
    Series_Source source;
    source.What = Kind::Positions;
    source.Position = first;
    // One to eight bytes, as Array_Changed gathers them in 64 bits: 0 becomes 1, and 12 becomes 8.
    source.Bytes = std::clamp<uint8_t>(bytes, 1, 8);
    source.Signed = is_signed;
    return source;
}

std::string Series_Source::Label() const {
    char text[48];
    if (What == Kind::Object) {
        std::snprintf(text, sizeof text, "node %u 0x%04X sub %u", unsigned(Node), unsigned(Index),
                      unsigned(Sub_Index));
    } else if (Bytes == 1) {
        std::snprintf(text, sizeof text, "position %lld", static_cast<long long>(Position));
    } else {
        // The last position is included: four bytes from 10 read "positions 10-13".
        std::snprintf(text, sizeof text, "positions %lld-%lld", static_cast<long long>(Position),
                      static_cast<long long>(Position + Bytes - 1));
    }
    return text;
}

Series_Store::Series_Store(size_t points_per_series)
    : most_(std::max<size_t>(points_per_series, 1)) {}

// The returned index holds until a series before it is removed, which moves the later ones down by
// one.
size_t Series_Store::Add(const Series_Source& source, std::string label) {
    series_.push_back({source, label.empty() ? source.Label() : std::move(label), {}});
    return series_.size() - 1;
}

void Series_Store::Remove(size_t series) {
    if (series < series_.size()) series_.erase(series_.begin() + static_cast<ptrdiff_t>(series));
}

void Series_Store::Clear_Points() {
    for (Series& series : series_)
        series.Points.clear();
    // The array is forgotten too, so a position series gets no point until all its bytes have come
    // again.
    array_ = Live_Array();
}

void Series_Store::Add_Point(Series& series, Micros time, double value) {
    // most_ is at least 1, so a full series is never empty here and pop_front has a point to drop.
    if (series.Points.size() == most_) series.Points.pop_front();
    series.Points.push_back({time, value});
}

void Series_Store::Object_Value(uint8_t node, uint16_t index, uint8_t sub_index, uint16_t data_type,
                                const std::vector<uint8_t>& bytes, Micros time) {
    const auto value = Value_Number(data_type, bytes);
    // Bytes that do not give a number for this type leave no point, rather than a zero.
    if (!value) return;
    // There is no early exit: the same object may have been added as more than one series.
    for (Series& series : series_) {
        const Series_Source& s = series.Source;
        if (s.What == Series_Source::Kind::Object && s.Node == node && s.Index == index &&
            s.Sub_Index == sub_index)
            Add_Point(series, time, *value);
    }
}

void Series_Store::PDO(const Live_PDO& pdo, Micros time) {
    std::vector<int64_t> changed;
    for (const Live_PDO_Byte& byte : pdo.Bytes) {
        array_.Set(byte.Position, byte.Value, Seconds(time));
        changed.push_back(byte.Position);
    }
    // Called once after every byte is stored, so a value of several bytes gets one point per PDO
    // and not one for each half-updated state. A byte that came with the same value counts as
    // well.
    Array_Changed(changed, time);
}

void Series_Store::Positions(const std::vector<int64_t>& positions,
                             const std::vector<uint8_t>& bytes, Micros time) {
    std::vector<int64_t> changed;
    for (size_t k = 0; k < positions.size() && k < bytes.size(); ++k) {
        array_.Set(positions[k], bytes[k], Seconds(time));
        changed.push_back(positions[k]);
    }
    Array_Changed(changed, time);
}

// A point for each position series that a changed byte belongs to, once all
// its bytes have been seen.
void Series_Store::Array_Changed(const std::vector<int64_t>& changed, Micros time) {
    for (Series& series : series_) {
        const Series_Source& s = series.Source;
        if (s.What != Series_Source::Kind::Positions) continue;
        const bool touched = std::any_of(changed.begin(), changed.end(), [&](int64_t p) {
            return p >= s.Position && p < s.Position + s.Bytes;
        });
        if (!touched) continue;
        uint64_t raw = 0;
        bool known = true;
        // The lowest position is the least significant byte: 0x34 then 0x12 give 0x1234. A
        // negative position or a byte not yet seen ends the loop, and the series gets no point
        // this time.
        for (uint8_t k = 0; k < s.Bytes && known; ++k) {
            const int64_t position = s.Position + k;
            const auto byte =
                position >= 0 ? array_.Value(static_cast<size_t>(position)) : std::nullopt;
            known = byte.has_value();
            raw |= static_cast<uint64_t>(byte.value_or(0)) << (8 * k);
        }
        if (!known) continue;
        // The sign bit of a shorter value, used to extend it to 64 bits: for two bytes 0xFFFE, the
        // exclusive or with 0x8000 gives 0x7FFE, and taking 0x8000 off leaves -2. Eight bytes need
        // no extension, so 0 leaves them as they are.
        const uint64_t sign = s.Bytes < 8 ? uint64_t(1) << (8 * s.Bytes - 1) : 0;
        Add_Point(series, time,
                  s.Signed ? static_cast<double>(static_cast<int64_t>((raw ^ sign) - sign))
                           : static_cast<double>(raw));
    }
}

// The labels as CSV fields (a spreadsheet takes none for a formula); the
// numbers as they are, a negative one too, so that they stay numbers.
std::string Series_Store::Csv() const {
    std::string text = "time (s)";
    for (const Series& series : series_)
        text += "," + Csv_Field(series.Label);
    text += "\r\n";
    // Every series' next point; a line takes each series' point at its moment.
    std::vector<size_t> next(series_.size(), 0);
    // Each round finds the earliest time not yet written and ends when every series is used up.
    for (;;) {
        std::optional<Micros> moment;
        for (size_t s = 0; s < series_.size(); ++s) {
            if (next[s] < series_[s].Points.size()) {
                const Micros time = series_[s].Points[next[s]].Time;
                if (!moment || time < *moment) moment = time;
            }
        }
        if (!moment) break;
        text += Seconds_Text(*moment);
        for (size_t s = 0; s < series_.size(); ++s) {
            const auto& points = series_[s].Points;
            text += ",";
            // Advances only the series that have a point at this moment; the others leave an empty
            // field. Two points of one series at the same time take two lines, as each line uses
            // up one at most.
            if (next[s] < points.size() && points[next[s]].Time == *moment)
                text += Number_Text(points[next[s]++].Value);
        }
        text += "\r\n";
    }
    return text;
}

} // namespace lumarsel::monitor
