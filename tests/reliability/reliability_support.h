#pragma once
// Shared pieces of the reliability suite: figure lines, process measurements and the statements
// of a position registration. Child processes, waiting and settings files: tests/support.
#include <dirent.h>
#include <time.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "tests/support/support.h"

namespace reltest {

// One plain line of figures at the end of a part, e.g. "reliability: concurrency writes=400 rows=50".
inline void figures(const std::string& part, std::initializer_list<std::pair<const char*, long long>> values) {
    std::string line = "reliability: " + part;
    for (const auto& [name, value] : values) line += " " + std::string(name) + "=" + std::to_string(value);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The system's local time, whatever clock the test installed.
inline platform::LocalTime systemNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// How often `part` stands in `text`, without overlaps.
inline int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// What a sanitizer prints when it finds something.
inline bool sanitizerReport(const std::string& text) {
    return text.find("AddressSanitizer") != std::string::npos || text.find("LeakSanitizer") != std::string::npos ||
           text.find("runtime error:") != std::string::npos;
}

// The environment a child program of the suite runs with: the suite's own leak suppressions.
inline std::string lsanOptions(const std::string& sourceDir) {
    return "LSAN_OPTIONS=suppressions=" + sourceDir + "/tests/lsan.supp:print_suppressions=0";
}

// Open file descriptors and resident memory of this process.
inline int openFds() {
    int n = 0;
    const std::string dir = "/proc/self/fd";
    if (auto* d = opendir(dir.c_str())) {
        while (auto* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
        --n;   // the directory stream itself
    }
    return n;
}

inline long residentKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The position registration of the code window, without and with its history clause.
inline std::string positionInsert(const std::string& code, const std::string& name, const std::string& ename,
                                  int months, const std::string& user, int server) {
    return "INSERT INTO hr_position (hr_po_code, hr_po_name, hr_po_ename, hr_next_po_month, hr_use_yn, hr_mpst_code, "
           "hr_p_day, mpst_code, p_day, chk_svr) VALUES (\"" + code + "\", \"" + name + "\", \"" + ename + "\", " +
           std::to_string(months) + ", \"Y\", \"" + user + "\", NOW(), \"" + user + "\", NOW(), \"" +
           std::to_string(server) + "\")";
}

inline std::string positionInsertWithHistory(const std::string& code, const std::string& name,
                                             const std::string& ename, int months, const std::string& user,
                                             int server, const std::string& history) {
    return "INSERT INTO hr_position (hr_po_code, hr_po_name, hr_po_ename, hr_next_po_month, hr_use_yn, hr_mpst_code, "
           "hr_p_day, mpst_code, p_day, history, chk_svr) VALUES (\"" + code + "\", \"" + name + "\", \"" + ename +
           "\", " + std::to_string(months) + ", \"Y\", \"" + user + "\", NOW(), \"" + user + "\", NOW(), \"" +
           history + "\", \"" + std::to_string(server) + "\")";
}

}  // namespace reltest
