#include "platform/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

std::string configDir() {
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/codekeep";
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
        home = pw->pw_dir;
    }
    return home + "/.config/codekeep";
}

bool makeDirs(const std::string& dir) {
    if (dir.empty()) return false;
    struct stat st{};
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::string parent = dirName(dir);
    if (parent != dir && parent != "." && parent != "/" && !makeDirs(parent)) return false;
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string dirName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int readRest(int fd, std::string& text) {
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        text.append(buf, static_cast<std::size_t>(n));
    }
}

PrivateFile readPrivateFile(const std::string& path) {
    PrivateFile f;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        f.openError = errno;
        f.problem = std::string("cannot be read: ") + std::strerror(f.openError);
        return f;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        f.problem = "is not a regular file";
    } else if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        f.problem = "can be read or written by group or others; restrict it with: chmod 600 " + path;
    } else if (const int err = readRest(fd, f.text); err != 0) {
        f.problem = std::string("cannot be read: ") + std::strerror(err);
    }
    ::close(fd);
    if (!f.problem.empty()) f.text.clear();
    return f;
}

std::string trimBlanks(std::string_view text) {
    const auto b = text.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    const auto e = text.find_last_not_of(" \t\r");
    return std::string(text.substr(b, e - b + 1));
}

}  // namespace platform
