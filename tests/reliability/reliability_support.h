#pragma once
// Shared pieces of the reliability suite: figure lines, child processes with captured output,
// settings files, process measurements and the statements of a position registration.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/settings.h"

namespace reltest {

// One plain line of figures at the end of a part, e.g. "reliability: concurrency writes=400 rows=50".
inline void figures(const std::string& part, std::initializer_list<std::pair<const char*, long long>> values) {
    std::string line = "reliability: " + part;
    for (const auto& [name, value] : values) line += " " + std::string(name) + "=" + std::to_string(value);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The system's local time, whatever clock the test installed.
inline platform::LocalTime systemNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Settings as the site file holds them, mode 0600.
inline void writeSettings(const platform::SiteSettings& s, const std::string& path) {
    std::string text;
    for (const auto& key : s.keys()) text += key + " = " + *s.get(key) + "\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

// A child process with its standard input on a pipe and its output in files.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::string& dir, const std::vector<std::string>& env = {}) {
        static int counter = 0;
        outFile_ = dir + "/child-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".out";
        errFile_ = outFile_ + ".err";
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[0], 0);
            ::close(fds[0]);
            ::close(fds[1]);
            const int o = ::open(outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(o, 1);
            dup2(e, 2);
            for (const auto& kv : env) putenv(const_cast<char*>(kv.c_str()));
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        ::close(fds[0]);
        in_ = fds[1];
    }
    ~Child() {
        closeInput();
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    void write(const std::string& s) {
        ASSERT_EQ(::write(in_, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    void closeInput() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }
    // Exit status, or 128 + signal; a child still running after the limit is killed (-1).
    int wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string out() const { return slurp(outFile_); }
    std::string err() const { return slurp(errFile_); }
    const std::string& outFile() const { return outFile_; }
    const std::string& errFile() const { return errFile_; }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    std::string outFile_, errFile_;
};

template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The shared record of a running launcher, found through its process id.
inline std::string recordOf(pid_t launcher) {
    const std::string prefix = "vela-" + std::to_string(geteuid()) + "-" + std::to_string(launcher) + "-";
    std::string found;
    if (DIR* d = opendir("/dev/shm")) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).rfind(prefix, 0) == 0) found = "/" + std::string(e->d_name);
        closedir(d);
    }
    return found;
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
