/*
 * Starts programs in the shared record's slots and follows them until they end. The constructor
 * fills the record owned by owner_ with the session's three servers, the employee and the
 * launcher's pid. start() reserves a slot, writes the hand-over under the program's key in the
 * registry, spawns the program with the record's name in its environment, then waits for the
 * reservation and the hand-over to be taken. children_ (pid to slot) and slotOwner_ (slot to pid)
 * let reaped() free a slot only for the pid that last held it, so poll() must be called regularly.
 */
#include "launcher/launcher.h"

#include "site/state.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <thread>

#include "platform/registry.h"

// The parent's environment, copied into each child's environment by start().
extern char** environ;

namespace vela {

namespace {

using Clock = std::chrono::steady_clock;

// The 10 ms step shared by every wait loop here.
void nap() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

}  // namespace

// The name the gateway registers and looks the hand-over up under.
std::string programKey(std::string_view path) { return vela_sql_deviv::ProExeNameOf(std::string(path)); }

// A linear search of a fixed table; a key that is not in the table comes back unchanged as its own
// title.
std::string programTitle(std::string_view key) {
    static constexpr std::pair<std::string_view, std::string_view> kTitles[] = {{"codekeep.exe", "HR인사코드정보"}};
    for (const auto& [k, title] : kTitles)
        if (k == key) return std::string(title);
    return std::string(key);
}

// Hosts a, b and c give "[a][b][c]". All three servers are listed, whichever one the session
// chose.
std::string handOverList(const Session& s) {
    std::string list;
    for (const Server& srv : s.servers) list += "[" + srv.host + "]";
    return list;
}

Launcher::Launcher(Session session, std::string programPath, std::ostream& out)
    : session_(std::move(session)), program_(std::move(programPath)), key_(programKey(program_)),
      handOver_(handOverList(session_)), out_(out) {
    // Checked before the record is written, so a rejected session leaves the record unfilled.
    if (session_.server < 1 || session_.server > 3) throw std::invalid_argument("the server number must be 1, 2 or 3");
    // The program reads a shorter hand-over as absent.
    if (handOver_.size() < 13)
        throw std::invalid_argument("the servers' host list \"" + handOver_ + "\" is shorter than 13 characters");
    // Index 0..2 of each array is the record's 1st..3rd field, matching session_.servers[0..2].
    TVelaDllData& rec = owner_.data();
    ShortText* host[] = {&rec.DBHost_1st, &rec.DBHost_2nd, &rec.DBHost_3rd};
    ShortText* name[] = {&rec.DBName_1st, &rec.DBName_2nd, &rec.DBName_3rd};
    ShortText* login[] = {&rec.DBLogin_1st, &rec.DBLogin_2nd, &rec.DBLogin_3rd};
    ShortText* pass[] = {&rec.DBPassword_1st, &rec.DBPassword_2nd, &rec.DBPassword_3rd};
    ShortText* proto[] = {&rec.DBProtocol_1st, &rec.DBProtocol_2nd, &rec.DBProtocol_3rd};
    // All three servers are written, not only the one chosen, and the protocol text is the same
    // for each.
    for (int i = 0; i < 3; ++i) {
        const Server& s = session_.servers[i];
        setText(*host[i], s.host);
        setText(*name[i], s.database);
        setText(*login[i], s.login);
        setText(*pass[i], s.password);
        setText(*proto[i], "mysql-5");
    }
    setText(rec.mpst_code, session_.employeeCode);
    setText(rec.mpst_name, session_.employeeName);
    setText(rec.prompt_ab, session_.prompt);
    velaStore(rec.SvrConn, session_.server);
    // The launcher's pid marks the record as having a live owner; the destructor resets it to 0.
    velaStore(rec.Main_Handle, static_cast<std::int32_t>(getpid()));
}

// Registry errors are swallowed because a destructor must not throw.
Launcher::~Launcher() {
    if (!children_.empty()) {
        closeAll();
    }
    try {
        platform::Registry(registryFile()).deleteValue(kHandOverKey, key_);
    } catch (...) {
    }
    velaStore(record().Main_Handle, 0);
}

std::string Launcher::registryFile() const {
    return registryPath.empty() ? platform::Registry::defaultPath() : registryPath;
}

bool Launcher::start() {
    // Reaps programs that ended first, so their slots can be reserved again.
    poll();
    TVelaDllData& rec = record();
    // A reservation not yet taken would be overwritten by the next one.
    if (velaLoad(rec.menuclick) != 0) {
        out_ << "이전 프로그램이 아직 시작 중입니다. 잠시 후 다시 실행하십시요." << std::endl;
        return false;
    }
    // 0 means that no slot is free.
    const int slot = reserveSlot(rec, key_);
    if (slot == 0) {
        out_ << kMsgAllSlotsTaken << std::endl;
        return false;
    }
    platform::Registry registry(registryFile());
    registry.writeString(kHandOverKey, key_, handOver_);

    // Every existing entry for kVelaRecordEnv is dropped, so the child sees exactly one, naming
    // this launcher's record.
    std::vector<std::string> env;
    const std::string ours = std::string(kVelaRecordEnv) + "=";
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, ours.c_str(), ours.size()) != 0) env.emplace_back(*e);
    env.push_back(ours + owner_.name());
    std::vector<char*> envp;
    // envp points into env's strings, so env must stay alive until posix_spawn returns.
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string arg0 = program_;
    char* argv[] = {arg0.data(), nullptr};

    pid_t pid = 0;
    const int err = posix_spawn(&pid, program_.c_str(), nullptr, nullptr, argv, envp.data());
    // Undoes the reservation step by step: clears menuclick, releases the slot and removes the
    // hand-over.
    if (err != 0) {
        velaStore(rec.menuclick, 0);
        releaseSlot(rec, slot);
        registry.deleteValue(kHandOverKey, key_);
        out_ << "프로그램을 시작할 수 없습니다: " << program_ << ": " << std::strerror(err) << std::endl;
        return false;
    }
    children_[pid] = slot;
    slotOwner_[slot] = pid;
    started_.push_back(pid);

    // While menuclick still equals the slot, the reservation is untaken. A child that exits ends
    // the wait, because reaped() clears menuclick. A timeout still returns true, because the child
    // was started.
    auto deadline = Clock::now() + reservationTimeout;
    while (velaLoad(rec.menuclick) == slot) {
        if (exited(pid)) return true;
        if (Clock::now() > deadline) {
            out_ << "프로그램이 시작되지 않습니다: " << program_ << std::endl;
            return true;
        }
        nap();
    }
    // The next start rewrites the hand-over; let this program read it first.
    deadline = Clock::now() + handOverTimeout;
    while (registry.valueExists(kHandOverKey, key_) && Clock::now() < deadline) {
        if (exited(pid)) break;
        nap();
    }
    return true;
}

// WNOHANG makes this a non-blocking check. ECHILD, meaning no such child is left, also counts as
// ended.
bool Launcher::exited(pid_t pid) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) {
        reaped(pid);
        return true;
    }
    return false;
}

void Launcher::reaped(pid_t pid) {
    auto it = children_.find(pid);
    if (it == children_.end()) return;
    const int slot = it->second;
    children_.erase(it);
    if (slotOwner_[slot] != pid) return;   // the slot went to a newer program
    slotOwner_[slot] = 0;
    TVelaDllData& rec = record();
    // A reservation the program never took.
    if (velaLoad(rec.menuclick) == slot) velaStore(rec.menuclick, 0);
    // A program that ended without closing (a crash, a kill) leaves its slot held.
    if (!slotFree(rec, slot)) {
        releaseSlot(rec, slot);
        out_ << "종료된 프로그램의 " << slot << "번 슬롯을 회수했습니다." << std::endl;
    }
    // The hand-over is removed only once no child is left; a running child may still be reading
    // it.
    if (children_.empty()) {
        try {
            platform::Registry(registryFile()).deleteValue(kHandOverKey, key_);
        } catch (...) {
        }
    }
}

void Launcher::poll() {
    std::vector<pid_t> pids;
    // The pids are copied first, because exited() calls reaped(), which erases entries from
    // children_ during the loop.
    for (const auto& [pid, slot] : children_) pids.push_back(pid);
    for (pid_t pid : pids) exited(pid);
}

void Launcher::closeAll(std::chrono::milliseconds grace) {
    // SIGTERM goes to every child. The loop then polls until all of them are reaped or the grace
    // period ends.
    for (const auto& [pid, slot] : children_) kill(pid, SIGTERM);
    const auto deadline = Clock::now() + grace;
    while (!children_.empty() && Clock::now() < deadline) {
        poll();
        if (!children_.empty()) nap();
    }
    // A program that does not close (a box left open) is ended; poll() frees its slot.
    for (const auto& [pid, slot] : children_) kill(pid, SIGKILL);
    waitAll();
}

// Blocks until every child has been reaped, checking every 20 ms.
void Launcher::waitAll() {
    while (!children_.empty()) {
        poll();
        if (!children_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace vela
