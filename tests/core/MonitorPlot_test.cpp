// What a plot shows of its series: the time range that follows the bus,
// holds still and zooms around a moment, the values within it, and round
// ticks for both axes.

#include "monitor/PlotView.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumarsel::monitor {
namespace {

using namespace std::chrono_literals;

constexpr Micros T0(1700000000000000);

TEST(MonitorPlot, TheRangeFollowsHoldsAndZoomsAroundAMoment) {
    Plot_Window window;
    EXPECT_TRUE(window.Following());
    EXPECT_EQ(window.Range(T0).From, T0 - 60s);
    EXPECT_EQ(window.Range(T0 + 1s).To, T0 + 1s);
    // Held: the range at that moment, whatever the clock does.
    window.Hold(T0);
    EXPECT_EQ(window.Range(T0 + 10s).To, T0);
    window.Follow();
    EXPECT_EQ(window.Range(T0 + 10s).To, T0 + 10s);
    // Zoomed in around a moment a quarter into the range: it keeps its
    // place, and the range holds still.
    window.Zoom(0.5, T0 - 45s, T0);
    EXPECT_FALSE(window.Following());
    EXPECT_EQ(window.Range(T0 + 1h).From, T0 - 45s - 7500ms);
    EXPECT_EQ(window.Range(T0 + 1h).To, T0 - 15s + 7500ms - 15s);
    // Following again keeps the span; a reset gives the minute back.
    window.Follow();
    EXPECT_EQ(window.Range(T0).From, T0 - 30s);
    window.Reset();
    EXPECT_EQ(window.Range(T0).From, T0 - 60s);
    // No zoom beyond its bounds.
    for (int k = 0; k < 40; ++k)
        window.Zoom(0.1, T0, T0);
    EXPECT_EQ(window.Range(T0).To - window.Range(T0).From, Plot_Window::Least_Span);
}

TEST(MonitorPlot, RoundTicksOfValuesAndTime) {
    const struct {
        double Low, High;
        int Most;
        std::vector<double> Ticks;
    } cases[] = {
        {0, 1000, 5, {0, 200, 400, 600, 800, 1000}},
        {-3, 7, 4, {0, 5}},
        {-3, 7, 5, {-2, 0, 2, 4, 6}},
        {0.95, 1.05, 2, {1.0}},
        {5, 5, 4, {}},
    };
    for (const auto& c : cases) {
        const std::vector<double> ticks = Round_Ticks(c.Low, c.High, c.Most);
        ASSERT_EQ(ticks.size(), c.Ticks.size()) << c.Low << " " << c.High;
        for (size_t k = 0; k < ticks.size(); ++k)
            EXPECT_NEAR(ticks[k], c.Ticks[k], 1e-9) << c.Low << " " << c.High;
    }
    // Far from zero each step is rounded: twenty of them added would end
    // short of the last tick.
    const std::vector<double> far = Round_Ticks(1e6, 1e6 + 1, 20);
    ASSERT_EQ(far.size(), 21u);
    EXPECT_DOUBLE_EQ(far.back(), 1e6 + 1);
    // Five seconds at most eight ticks: a second apart, on whole seconds.
    const auto [ticks, step] = Time_Ticks({T0 + 300ms, T0 + 5300ms}, 8);
    EXPECT_EQ(step, 1s);
    ASSERT_EQ(ticks.size(), 5u);
    EXPECT_EQ(ticks.front(), T0 + 1s);
    EXPECT_EQ(ticks.back(), T0 + 5s);
    EXPECT_EQ(Time_Ticks({T0, T0 + 1h}, 6).second, 10min);
    EXPECT_EQ(Time_Ticks({T0, T0 + 1h}, 5).second, 15min);
    EXPECT_EQ(Time_Ticks({T0, T0 + 40ms}, 5).second, 10ms);
    EXPECT_EQ(Time_Tick_Text(T0 + 250ms, 50ms).size(), std::string("10:13:20.250").size());
    EXPECT_EQ(Time_Tick_Text(T0 + 250ms, 50ms).substr(8), ".250");
    EXPECT_EQ(Time_Tick_Text(T0, 1s).size(), std::string("10:13:20").size());
}

TEST(MonitorPlot, ThePointsAndValuesOfARange) {
    Series one;
    for (int k = 0; k < 10; ++k)
        one.Points.push_back({T0 + std::chrono::seconds(k), double(k * k)});
    // The points within, and the one either side whose lines cross the edges.
    EXPECT_EQ(Points_In(one.Points, {T0 + 2500ms, T0 + 5500ms}), (std::pair<size_t, size_t>(2, 7)));
    EXPECT_EQ(Points_In(one.Points, {T0 - 10s, T0 - 5s}), (std::pair<size_t, size_t>(0, 1)));
    EXPECT_EQ(Points_In(one.Points, {T0 + 20s, T0 + 30s}), (std::pair<size_t, size_t>(9, 10)));
    Series flat;
    flat.Points.push_back({T0 + 3s, 7});
    const auto values = Values_In({one, flat}, {T0 + 2500ms, T0 + 5500ms});
    ASSERT_TRUE(values);
    EXPECT_DOUBLE_EQ(values->first, 4 - 32 / 20.0);
    EXPECT_DOUBLE_EQ(values->second, 36 + 32 / 20.0);
    EXPECT_EQ(Values_In({flat}, {T0, T0 + 10s}), (std::pair<double, double>(6, 8)));
    EXPECT_FALSE(Values_In({}, {T0, T0 + 10s}));
}

// Many points to a column: its first, last, lowest and highest value; the
// points outside the range in the first and last columns.
TEST(MonitorPlot, ManyPointsInFewColumns) {
    std::deque<Series_Point> points;
    for (int k = -2; k < 12; ++k)
        points.push_back({T0 + std::chrono::milliseconds(100 * k), double(k % 3 == 0 ? -k : k)});
    const auto columns = Plot_Columns(points, 0, points.size(), {T0, T0 + 1s}, 2);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0].Column, 0);
    EXPECT_EQ(columns[0].First, -2); // before the range
    EXPECT_EQ(columns[0].Low, -3);
    EXPECT_EQ(columns[0].High, 4);
    EXPECT_EQ(columns[0].Last, 4);  // 400 ms
    EXPECT_EQ(columns[1].First, 5); // 500 ms
    EXPECT_EQ(columns[1].Last, 11); // after the range
    EXPECT_EQ(columns[1].Low, -9);
    EXPECT_TRUE(Plot_Columns(points, 0, points.size(), {T0, T0}, 2).empty());
}

} // namespace
} // namespace lumarsel::monitor
