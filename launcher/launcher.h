#pragma once
// The launcher's session: the record it shares with the programs it starts, the registry
// hand-over, slot reservation, starting programs and taking back what ended programs left.
#include <sys/types.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "record/vela_record.h"

namespace vela {

struct Server {
    std::string host, database, login, password;
};

// Who signed in and where the launcher is connected.
struct Session {
    int server = 1;                      // 1..3
    std::array<Server, 3> servers;
    std::string employeeCode, employeeName;
    std::string prompt;                  // the prompt marker handed to the programs
};

inline constexpr const char* kHandOverKey = "\\ⓔvela\\Handle";
inline constexpr const char* kMsgAllSlotsTaken =
    "이미 3개의 프로그램이 실행 중입니다. 프로그램을 하나 닫은 뒤 다시 실행하십시요.";

// The program's file name as the program itself names it: lower case, ".exe" appended when
// the name holds no ".exe".
std::string programKey(std::string_view path);
// The name a clerk knows a program by, for its key; the key itself for a program not known here.
std::string programTitle(std::string_view key);
// The hand-over: the servers' hosts as a bracketed list.
std::string handOverList(const Session& s);

class Launcher {
public:
    // Creates the record and fills it from the session. The hand-over must be at least
    // 13 characters long (std::invalid_argument otherwise).
    Launcher(Session session, std::string programPath, std::ostream& out);
    ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Starts the program in a free slot and waits until it took its reservation (and, within
    // handOverTimeout, its hand-over). False, with a message on out, when no slot is free or
    // the program cannot be started.
    bool start();
    // Reaps ended programs; a slot that an ended program did not give back is freed here.
    void poll();
    int running() const { return static_cast<int>(children_.size()); }
    // Asks every running program to close and waits for all of them; one still running after
    // the grace period is killed.
    void closeAll(std::chrono::milliseconds grace = std::chrono::seconds(10));
    void waitAll();

    TVelaDllData& record() { return owner_.data(); }
    const std::string& recordName() const { return owner_.name(); }
    const std::vector<pid_t>& startedPids() const { return started_; }

    std::chrono::milliseconds reservationTimeout{30000};
    std::chrono::milliseconds handOverTimeout{10000};
    std::string registryPath;   // empty: the user's registry

private:
    bool exited(pid_t pid);
    void reaped(pid_t pid);
    std::string registryFile() const;

    Session session_;
    std::string program_, key_, handOver_;
    std::ostream& out_;
    RecordOwner owner_;
    std::map<pid_t, int> children_;                 // pid -> slot
    std::array<pid_t, kSlotCount + 1> slotOwner_{};  // slot -> pid that holds it
    std::vector<pid_t> started_;
};

}  // namespace vela
