#pragma once

// What a plot of series over time shows: the time range, which follows the
// bus or holds still and is zoomed around a moment, the range of values in
// it, and round ticks for both axes. A window draws from these alone.

#include "Series.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumarsel::monitor {

struct Plot_Range {
    Micros From{0}, To{0};
};

// The time axis of a plot: the last `span` up to now while it follows the
// bus, else a range held still (paused, or zoomed into).
class Plot_Window {
public:
    static constexpr Micros Default_Span = std::chrono::seconds(60);
    static constexpr Micros Least_Span = std::chrono::milliseconds(10);
    static constexpr Micros Most_Span = std::chrono::hours(24 * 10);

    Plot_Range Range(Micros now) const;
    bool Following() const { return !held_; }
    // Holds the range shown at `now` still.
    void Hold(Micros now);
    // Follows the bus again with the span shown; Reset also goes back to
    // the default span.
    void Follow();
    void Reset();
    // Makes the range `factor` times as long (below 1 zooms in) around
    // `at`, which keeps its place on the axis; the range then holds still.
    void Zoom(double factor, Micros at, Micros now);

private:
    Micros span_ = Default_Span;
    std::optional<Plot_Range> held_;
};

// Round values (1, 2 or 5 times a power of ten) from `low` to `high`, at
// most about `most` of them; none for an empty range.
std::vector<double> Round_Ticks(double low, double high, int most);

// Times on round steps of the clock (milliseconds to days) within `range`,
// at most about `most`, and the step between them.
std::pair<std::vector<Micros>, Micros> Time_Ticks(const Plot_Range& range, int most);

// A tick's time as the axis shows it in the local time zone: "10:13:20",
// "10:13:20.250" where the step is below a second, the date before the
// time where the step is a day or more ("2023-11-14 10:00").
std::string Time_Tick_Text(Micros time, Micros step);

// The lowest and highest value the series have within `range` (their points
// just outside it too, whose lines cross its edges), widened by a twentieth
// at both ends; a flat series gets one either way. nullopt without points.
std::optional<std::pair<double, double>> Values_In(const std::vector<Series>& series,
                                                   const Plot_Range& range);

// The points of a series to draw for `range`: [first, last) in `points`,
// with the one before the range and the one after it.
std::pair<size_t, size_t> Points_In(const std::deque<Series_Point>& points,
                                    const Plot_Range& range);

// The points of [first, last) in `columns` columns across `range`, for a
// plot with many points to a column: each column's first and last value and
// the lowest and highest between, columns without points left out; points
// outside the range fall into the first or the last column.
struct Plot_Column {
    int Column = 0;
    double First = 0, Last = 0, Low = 0, High = 0;
};
std::vector<Plot_Column> Plot_Columns(const std::deque<Series_Point>& points, size_t first,
                                      size_t last, const Plot_Range& range, int columns);

} // namespace lumarsel::monitor
