/*
 * Appends one timestamped line per failure to a per-user log file. It creates the file's folder
 * and moves an oversized file aside first. Any error or exception is swallowed, so logging never
 * stops the caller.
 */
#include "platform/failure_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/paths.h"

namespace platform {

namespace {
constexpr off_t kRotateAt = 1 << 20;
}

std::string failureLogPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // Only an absolute XDG_STATE_HOME is used. A relative or empty one falls back to HOME, and
    // with no HOME the path goes under /tmp.
    if (state && *state == '/') return std::string(state) + "/codekeep/codekeep.log";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/state/codekeep/codekeep.log";
}

void logFailure(std::string_view program, std::string_view text) noexcept {
    try {
        const std::string path = failureLogPath();
        if (!makeDirs(dirName(path))) return;
        struct stat st {};
        // rename replaces any earlier .1 file, so at most two files remain; only a regular file
        // larger than 1 MiB is moved.
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kRotateAt)
            std::rename(path.c_str(), (path + ".1").c_str());

        char when[32] = "";
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        if (localtime_r(&now, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
        std::string line = std::string(when) + " " + std::string(program) + "[" + std::to_string(getpid()) + "]: ";
        // Line breaks become blanks so each failure stays on one line of the file.
        for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
        line += '\n';

        // O_NOFOLLOW: a link planted in place of the log must not redirect it.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return;
        const ssize_t written = write(fd, line.data(), line.size());
        (void)written;
        close(fd);
    } catch (...) {
    }
}

}  // namespace platform
