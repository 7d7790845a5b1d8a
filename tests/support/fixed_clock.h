#pragma once
// A clock for tests and benchmarks: it stands still until moved.
#include "platform/clock.h"

namespace testsupport {

class FixedClock : public platform::Clock {
public:
    explicit FixedClock(platform::LocalTime t) : t_(t) {}
    platform::LocalTime now() const override { return t_; }
    void set(platform::LocalTime t) { t_ = t; }
    void advance(long long seconds) { t_ = t_.plusSeconds(seconds); }

private:
    platform::LocalTime t_;
};

}  // namespace testsupport
