/*
 * Reads the system clock in microseconds and converts between seconds, day numbers and calendar
 * dates. The two day conversions are integer arithmetic without a time zone, while the two local
 * ones go through the C library and its zone rules.
 */
#include "Clock.h"

#include <cstdio>
#include <ctime>

namespace lumarsel::monitor {

Micros Wall_Now() {
    return std::chrono::duration_cast<Micros>(std::chrono::system_clock::now().time_since_epoch());
}

// H. Hinnant's days_from_civil and civil_from_days.
int64_t Days_From_Civil(int year, unsigned month, unsigned day) {
    // The year is counted from March, so a leap day falls at its end and month lengths need no
    // leap test: February 2024 belongs to year 2023.
    const int64_t y = static_cast<int64_t>(year) - (month <= 2);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // March is month 0 here, and the fraction gives the days before a month: April gives (153 + 2)
    // / 5 = 31.
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

Civil_Time Civil_From_Days(int64_t days) {
    Civil_Time time;
    // days % 7 lies between -6 and 6, so adding 11 keeps the sum positive: day 0 gives 4, day -1
    // gives 10 % 7 = 3, a Wednesday.
    time.Weekday = static_cast<unsigned>((days % 7 + 11) % 7); // 1970-01-01 was a Thursday
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    time.Day = doy - (153 * mp + 2) / 5 + 1;
    time.Month = mp < 10 ? mp + 3 : mp - 9;
    time.Year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (time.Month <= 2));
    return time;
}

std::optional<Civil_Time> Local_Time(int64_t seconds) {
    const auto moment = static_cast<std::time_t>(seconds);
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &moment) != 0) return std::nullopt;
#else
    if (localtime_r(&moment, &local) == nullptr) return std::nullopt;
#endif
    Civil_Time time;
    time.Year = local.tm_year + 1900;
    time.Month = static_cast<unsigned>(local.tm_mon + 1);
    time.Day = static_cast<unsigned>(local.tm_mday);
    time.Hour = static_cast<unsigned>(local.tm_hour);
    time.Minute = static_cast<unsigned>(local.tm_min);
    time.Second = static_cast<unsigned>(local.tm_sec);
    time.Weekday = static_cast<unsigned>(local.tm_wday);
    return time;
}

std::optional<int64_t> Local_Seconds(const Civil_Time& time) {
    // Day 31 passes for each month; mktime carries the excess over, so 31 April becomes 1 May.
    if (time.Year < 1900 || time.Year > 9999 || time.Month < 1 || time.Month > 12 || time.Day < 1 ||
        time.Day > 31 || time.Hour > 23 || time.Minute > 59 || time.Second > 60)
        return std::nullopt;
    std::tm local{};
    local.tm_year = time.Year - 1900;
    local.tm_mon = static_cast<int>(time.Month) - 1;
    local.tm_mday = static_cast<int>(time.Day);
    local.tm_hour = static_cast<int>(time.Hour);
    local.tm_min = static_cast<int>(time.Minute);
    local.tm_sec = static_cast<int>(time.Second);
    // A negative flag lets mktime work out whether summer time holds.
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1) && local.tm_year != 69) return std::nullopt;
    return static_cast<int64_t>(seconds);
}

std::string Seconds_Text(Micros time) {
    const int64_t us = time.count();
    // Negating in unsigned arithmetic also covers the lowest int64_t, whose positive counterpart
    // does not fit. -1500000 gives the text "-1.500000".
    const uint64_t magnitude = us < 0 ? 0 - static_cast<uint64_t>(us) : static_cast<uint64_t>(us);
    char text[32];
    std::snprintf(text, sizeof text, "%s%llu.%06llu", us < 0 ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 1000000),
                  static_cast<unsigned long long>(magnitude % 1000000));
    return text;
}

} // namespace lumarsel::monitor
