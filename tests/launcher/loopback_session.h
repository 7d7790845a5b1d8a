#pragma once
// A signed-in session over three loopback servers, for launcher tests that start the fake child.
#include <string>

#include "launcher/launcher.h"

namespace launchertest {

// The name the fake child is registered and handed over under.
inline constexpr const char* kFakeChildKey = "vela_fake_child.exe";

inline vela::Session loopbackSession() {
    vela::Session s;
    s.server = 2;
    for (int i = 0; i < 3; ++i)
        s.servers[i] = {"127.0.0." + std::to_string(i + 1), "zevidi", "user" + std::to_string(i + 1),
                        "pass" + std::to_string(i + 1)};
    s.employeeCode = "E1001";
    s.employeeName = "홍길동";
    s.prompt = "D";
    return s;
}

}  // namespace launchertest
