/*
 * Works out what a plot draws, apart from any window. Plot_Window gives the time range: it slides
 * with `now` until Hold or Zoom stores a fixed one in held_, and Follow or Reset drops it again.
 * From that range Time_Ticks and Round_Ticks place the axis marks, Values_In finds the height, and
 * Points_In with Plot_Columns reduces a series to what fits the width. The points of a series must
 * be in time order, as they are searched by bisection.
 */
#include "PlotView.h"

#include "Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumarsel::monitor {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// The clock's round steps, shortest first.
constexpr Micros Time_Steps[] = {
    milliseconds(1),  milliseconds(2),   milliseconds(5),   milliseconds(10),  milliseconds(20),
    milliseconds(50), milliseconds(100), milliseconds(200), milliseconds(500), seconds(1),
    seconds(2),       seconds(5),        seconds(10),       seconds(15),       seconds(30),
    minutes(1),       minutes(2),        minutes(5),        minutes(10),       minutes(15),
    minutes(30),      hours(1),          hours(2),          hours(3),          hours(6),
    hours(12),        hours(24),         hours(48),         hours(24 * 5),     hours(24 * 10),
};

Micros Clamp_Span(Micros span) {
    return std::clamp(span, Plot_Window::Least_Span, Plot_Window::Most_Span);
}

} // namespace

// held_ decides the mode: while it is set, `now` has no effect.
Plot_Range Plot_Window::Range(Micros now) const {
    if (held_) return *held_;
    return {now - span_, now};
}

void Plot_Window::Hold(Micros now) {
    // A second Hold keeps the first range; taking a new one would make a still plot jump.
    if (!held_) held_ = Range(now);
}

void Plot_Window::Follow() {
    // The held length is taken over before held_ is dropped, so the plot goes on at the zoom the
    // user last saw.
    if (held_) span_ = held_->To - held_->From;
    held_.reset();
}

void Plot_Window::Reset() {
    held_.reset();
    span_ = Default_Span;
}

void Plot_Window::Zoom(double factor, Micros at, Micros now) {
    const Plot_Range shown = Range(now);
    const Micros span = shown.To - shown.From;
    // The factor is limited per call and the result to 10 ms up to 10 days, so a zero or huge
    // factor still gives a usable range.
    const Micros zoomed = Clamp_Span(
        Micros(std::llround(static_cast<double>(span.count()) * std::clamp(factor, 0.01, 100.0))));
    // A moment outside the range counts as its nearer edge, which keeps the share below within 0
    // to 1.
    at = std::clamp(at, shown.From, shown.To);
    // `at` keeps its share of the range before it.
    const double before = span.count() > 0 ? static_cast<double>((at - shown.From).count()) /
                                                 static_cast<double>(span.count())
                                           : 1.0;
    // Uses the span after clamping, so `at` stays put even at a zoom limit. With 0 to 60 s shown,
    // factor 0.5 and `at` 15 s, the share is 0.25 and the new span 30 s: the range becomes 7.5 to
    // 37.5 s.
    const Micros from = at - Micros(std::llround(before * static_cast<double>(zoomed.count())));
    held_ = Plot_Range{from, from + zoomed};
    span_ = zoomed;
}

std::vector<double> Round_Ticks(double low, double high, int most) {
    std::vector<double> ticks;
    // Written as !(high > low) so that a NaN on either side is turned away too.
    if (!(high > low) || most < 1 || !std::isfinite(low) || !std::isfinite(high)) return ticks;
    const double rough = (high - low) / most;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    // Takes the smallest round step not below the rough one; 10 is left when 1, 2 and 5 are too
    // small. From 0 to 10 with `most` 4, rough is 2.5 and power 1, so the step is 5 and the ticks
    // are 0, 5 and 10.
    double step = power * 10;
    for (double multiple : {1.0, 2.0, 5.0}) {
        if (power * multiple >= rough) {
            step = power * multiple;
            break;
        }
    }
    // Each a whole number of steps, not a sum of them, which would drift; the
    // ends counted in steps, so that the rounding of the step itself (a few
    // units in the last place, which far from zero outweigh any fixed
    // margin) keeps a tick on either end.
    const double first = std::ceil(low / step - 1e-6), last = std::floor(high / step + 1e-6);
    // std::ceil of a small negative number gives -0.0, which would be shown with a minus sign; the
    // test for zero turns it into a plain 0.
    for (double n = first; n <= last; ++n)
        ticks.push_back(n == 0 ? 0.0 : n * step);
    return ticks;
}

std::pair<std::vector<Micros>, Micros> Time_Ticks(const Plot_Range& range, int most) {
    const Micros span = range.To - range.From;
    if (span.count() <= 0 || most < 1) return {{}, Micros(0)};
    // The longest step stands in when even it gives more than `most` ticks.
    Micros step = Time_Steps[std::size(Time_Steps) - 1];
    for (Micros candidate : Time_Steps) {
        // Whole steps in the span are counted, so ticks on both ends can make one more than
        // `most`: 60 s with `most` 6 takes the 10 s step and may hold 7 ticks.
        if (span.count() / candidate.count() <= most) {
            step = candidate;
            break;
        }
    }
    // Steps of hours and days fall on the local clock's round hours.
    Micros offset{0};
    if (step >= hours(1)) {
        const int64_t at = range.From.count() / 1000000;
        if (const auto local = Local_Time(at)) {
            // The local date and time are read as if they were UTC; the difference from the true
            // time is the zone's offset, +7200 s where local time is two hours ahead.
            const int64_t as_utc = Days_From_Civil(local->Year, local->Month, local->Day) * 86400 +
                                   (local->Hour * 60 + local->Minute) * 60 + local->Second;
            offset = seconds(as_utc - at);
        }
    }
    std::vector<Micros> ticks;
    const int64_t first = (range.From + offset).count();
    // Rounds down to a step, then up if that falls before the range. The double remainder keeps it
    // right for negative times: -7 with step 5 gives -10, then -5. The offset is added for the
    // rounding and taken off each tick again.
    int64_t tick = first - (first % step.count() + step.count()) % step.count();
    if (tick < first) tick += step.count();
    for (; tick <= (range.To + offset).count(); tick += step.count())
        ticks.push_back(Micros(tick) - offset);
    return {ticks, step};
}

std::string Time_Tick_Text(Micros time, Micros step) {
    const int64_t us = time.count();
    // Rounds towards the earlier second, also before 1970, so the milliseconds below are never
    // negative: -1 us is second -1 and 999 ms.
    const int64_t whole = (us >= 0 ? us : us - 999999) / 1000000;
    const auto local = Local_Time(whole);
    const Civil_Time t = local.value_or(Civil_From_Days(whole / 86400));
    char text[48];
    if (step >= hours(24)) {
        std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u", t.Year, t.Month, t.Day, t.Hour,
                      t.Minute);
    } else if (step >= seconds(1)) {
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", t.Hour, t.Minute, t.Second);
    } else {
        std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03lld", t.Hour, t.Minute, t.Second,
                      static_cast<long long>((us - whole * 1000000) / 1000));
    }
    return text;
}

// The neighbours are added only where they exist. With all points before the range, the last one
// alone is returned; an empty series gives {0, 0}.
std::pair<size_t, size_t> Points_In(const std::deque<Series_Point>& points,
                                    const Plot_Range& range) {
    const auto by_time = [](const Series_Point& point, Micros time) { return point.Time < time; };
    auto first = std::lower_bound(points.begin(), points.end(), range.From, by_time);
    auto last = std::upper_bound(points.begin(), points.end(), range.To,
                                 [](Micros time, const Series_Point& p) { return time < p.Time; });
    if (first != points.begin()) --first;
    if (last != points.end()) ++last;
    return {static_cast<size_t>(first - points.begin()),
            static_cast<size_t>(last - points.begin())};
}

std::optional<std::pair<double, double>> Values_In(const std::vector<Series>& series,
                                                   const Plot_Range& range) {
    std::optional<std::pair<double, double>> values;
    for (const Series& one : series) {
        const auto [first, last] = Points_In(one.Points, range);
        for (size_t k = first; k < last; ++k) {
            const double value = one.Points[k].Value;
            if (!values) values = std::pair(value, value);
            values->first = std::min(values->first, value);
            values->second = std::max(values->second, value);
        }
    }
    if (!values) return values;
    // Values 0 to 10 give -0.5 to 10.5. A flat series at 5 gives 4 to 6, so the height is never
    // zero for a caller that divides by it.
    const double margin =
        values->second > values->first ? (values->second - values->first) / 20 : 1;
    return std::pair(values->first - margin, values->second + margin);
}

std::vector<Plot_Column> Plot_Columns(const std::deque<Series_Point>& points, size_t first,
                                      size_t last, const Plot_Range& range, int columns) {
    std::vector<Plot_Column> out;
    const double span = static_cast<double>((range.To - range.From).count());
    if (columns < 1 || span <= 0) return out;
    for (size_t k = first; k < last && k < points.size(); ++k) {
        const double share = static_cast<double>((points[k].Time - range.From).count()) / span;
        // A point exactly at range.To has share 1 and would land one column too far; the clamp
        // puts it in the last. With 100 columns over 10 s, 2.5 s falls into column 25.
        const int column = std::clamp(static_cast<int>(share * columns), 0, columns - 1);
        const double value = points[k].Value;
        // Comparing with the last column alone is enough because time order keeps the points of a
        // column together.
        if (out.empty() || out.back().Column != column) {
            out.push_back({column, value, value, value, value});
            continue;
        }
        Plot_Column& at = out.back();
        at.Last = value;
        at.Low = std::min(at.Low, value);
        at.High = std::max(at.High, value);
    }
    return out;
}

} // namespace lumarsel::monitor
