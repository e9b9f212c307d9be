#pragma once

// Times of the monitor: microseconds since 1970, the calendar, and the local
// time zone that trace files give their start in.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace lumarsel::monitor {

using Micros = std::chrono::microseconds;

// Now on the system clock, the clock of every time of the monitor.
Micros Wall_Now();

struct Civil_Time {
    int Year = 1970;
    unsigned Month = 1, Day = 1; // 1-based
    unsigned Hour = 0, Minute = 0, Second = 0;
    unsigned Weekday = 4; // 0 Sunday
};
// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
int64_t Days_From_Civil(int year, unsigned month, unsigned day);
Civil_Time Civil_From_Days(int64_t days);
// A moment (seconds since 1970) in the local time zone, and back; nullopt
// where the platform cannot tell.
std::optional<Civil_Time> Local_Time(int64_t seconds);
std::optional<int64_t> Local_Seconds(const Civil_Time& time);

// Seconds since 1970 with six decimals, "1700000000.123456".
std::string Seconds_Text(Micros time);

} // namespace lumarsel::monitor
