/*
 * Gives local wall-clock time as plain year-to-second fields and does date arithmetic on a day
 * count from 1970-01-01. Adding seconds across months, leap years and negative spans therefore
 * needs no time zone. The system clock reads localtime_r, and a test can install another Clock
 * through the atomic pointer that clock() falls back from when it is null. format fills a std::tm
 * by hand, computing weekday and day of year itself, before strftime.
 */
#include "platform/clock.h"

#include <atomic>
#include <ctime>
#include <vector>

namespace platform {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls last; e.g. 2024-02-29 becomes day 365 of March-based year 2023.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}

long long floorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

class SystemClock : public Clock {
public:
    LocalTime now() const override {
        const std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    }
};

const SystemClock g_systemClock;
std::atomic<const Clock*> g_clock{nullptr};

}  // namespace

std::string LocalTime::format(const char* pattern) const {
    if (!pattern || !*pattern) return {};
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    const long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // days % 7 is negative before 1970, so 11 is added before the second modulo; e.g. day 0 gives
    // 4 (Thursday), day -1 gives 3 (Wednesday).
    tm.tm_wday = static_cast<int>(((days % 7) + 11) % 7);   // 1970-01-01 was a Thursday
    tm.tm_yday = static_cast<int>(days - daysFromCivil(year, 1, 1));
    tm.tm_isdst = -1;
    // strftime gives 0 both for "too small" and for an empty result: grow a few times, then stop.
    std::vector<char> buf(64);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::size_t n = std::strftime(buf.data(), buf.size(), pattern, &tm);
        if (n > 0) return std::string(buf.data(), n);
        buf.resize(buf.size() * 4);
    }
    return {};
}

std::string LocalTime::yyyymmdd() const { return format("%Y%m%d"); }
std::string LocalTime::hhmmss() const { return format("%H%M%S"); }

LocalTime LocalTime::plusSeconds(long long seconds) const {
    const long long base = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                           hour * 3600LL + minute * 60LL + second;
    const long long total = base + seconds;
    // floorDiv rounds toward minus infinity so rest stays in 0..86399 before 1970; e.g. total -1
    // gives day -1 and rest 86399, which is 1969-12-31 23:59:59.
    const long long days = floorDiv(total, 86400);
    const long long rest = total - days * 86400;
    LocalTime r;
    civilFromDays(days, r.year, r.month, r.day);
    r.hour = static_cast<int>(rest / 3600);
    r.minute = static_cast<int>(rest % 3600 / 60);
    r.second = static_cast<int>(rest % 60);
    return r;
}

const Clock& clock() {
    const Clock* c = g_clock.load();
    return c ? *c : g_systemClock;
}

void setClock(const Clock* c) { g_clock.store(c); }

}  // namespace platform
