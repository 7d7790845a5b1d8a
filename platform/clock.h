#pragma once
// Local wall-clock time, replaceable so that tests can set the day and the second.
#include <chrono>
#include <string>

namespace platform {

struct LocalTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::string format(const char* pattern) const;   // strftime-style, e.g. "%Y%m%d"
    std::string yyyymmdd() const;
    std::string hhmmss() const;
    LocalTime plusSeconds(long long seconds) const;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime now() const = 0;
};

// The process-wide clock; the system clock unless a test installed another.
const Clock& clock();
void setClock(const Clock* clock);   // nullptr restores the system clock

}  // namespace platform
