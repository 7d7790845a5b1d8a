/*
 * Keeps the process-wide host and employee-code pointers behind accessors; host() throws
 * std::logic_error until setHost installs one, and the default logLine writes to standard error
 * before the failure log.
 */
#include "gateway/deviv.h"

#include <cstdio>
#include <stdexcept>

#include "platform/failure_log.h"

namespace vela_sql_deviv {

namespace {
Host* g_host = nullptr;
// Only the pointer is stored, so the caller's string must outlive its use here.
const std::string* g_employee = nullptr;
const std::string kNoEmployee;
}  // namespace

void Host::logLine(const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", kModuleName, line.c_str());
    // Flushed so the line shows up even if the program ends right after.
    std::fflush(stderr);
    platform::logFailure(kModuleName, line);
}

void setHost(Host* h) { g_host = h; }

Host& host() {
    if (!g_host) throw std::logic_error("gateway host not installed");
    return *g_host;
}

void setEmployeeCode(const std::string* mpst_code) { g_employee = mpst_code; }
// Answers kNoEmployee until a code pointer is set.
const std::string& employeeCode() { return g_employee ? *g_employee : kNoEmployee; }

}  // namespace vela_sql_deviv
