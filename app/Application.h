#pragma once
// The program's application object: its title, the handle it publishes in the launcher's slot,
// and the request to end the run, which also keeps the message loop from starting.
#include <cstdint>
#include <string>

struct Application {
    static void Terminate();
    static bool Terminated();
    static void Reset();   // a new run in the same process (tests)
    // What the launcher's slot records for this program: its process id.
    static std::int32_t Handle();
    static std::string Title();
    static std::string ExeName();   // full path of the running executable
};
