/*
 * Lets a launcher publish a TVelaDllData record in POSIX shared memory, and lets other programs
 * map it by the name in the environment variable kVelaRecordEnv. RecordOwner first removes this
 * user's records whose launcher process is gone, then creates a record under a fresh name with
 * mode 0600. On destruction it unlinks the name and blanks the login fields before unmapping.
 * GetVelaData maps a record once per process and gives later callers the same address. mapRecord
 * accepts only a regular object of this user with no group or other bits and exactly the record's
 * size. Slots are claimed and freed through reserveSlot and releaseSlot.
 */
#include "record/vela_record.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <system_error>

// The length is first limited to the array. Then trailing continuation bytes are walked back to
// their lead, and the character is dropped when it needs more bytes than remain. Example: "ab"
// then 0xE2 0x82 (len 4): start stops at 3, the lead 0xE2 needs 3 bytes, and 4 - 2 = 2 is too few,
// so the result is "ab". A complete three-byte character keeps all its bytes.
std::string toText(const ShortText& field) {
    std::size_t n = field.len;
    if (n > sizeof field.chars) n = sizeof field.chars;
    // Drop a multi-byte character that the writer cut in half.
    std::size_t start = n;
    while (start > 0 && (static_cast<unsigned char>(field.chars[start - 1]) & 0xC0) == 0x80) --start;
    if (start > 0) {
        const auto lead = static_cast<unsigned char>(field.chars[start - 1]);
        std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (lead >= 0xC0 && n - (start - 1) < need) n = start - 1;
    }
    return std::string(field.chars, n);
}

// Text longer than the array is cut at a character boundary. The loop backs off while the first
// byte that does not fit is a continuation byte, so a character crossing the end is left out
// whole. The bytes after len are always zeroed, and an empty view clears the field.
void setText(ShortText& field, std::string_view text) {
    std::size_t n = text.size();
    if (n > sizeof field.chars) {
        n = sizeof field.chars;
        // Back up to the first byte of the character that does not fit.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    if (n > 0) std::memcpy(field.chars, text.data(), n);   // an empty view may have no data at all
    std::memset(field.chars + n, 0, sizeof field.chars - n);
    field.len = static_cast<std::uint8_t>(n);
}

namespace {

// One leading slash, no other slash, and 2 to 250 bytes in all, as shm_open names take.
bool validName(const char* name) {
    const std::size_t n = std::strlen(name);
    return n >= 2 && n <= 250 && name[0] == '/' && std::strchr(name + 1, '/') == nullptr;
}

TVelaDllData* mapRecord(const char* name) {
    if (!validName(name)) return nullptr;
    // The mode argument has no effect without O_CREAT.
    const int fd = shm_open(name, O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    struct stat st {};
    void* addr = MAP_FAILED;
    // Only a record of our own user that nobody else can read or write is trusted.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
        st.st_size == static_cast<off_t>(sizeof(TVelaDllData))) {
        // The size must match exactly, so the mapping covers the whole record and no more.
        addr = mmap(nullptr, sizeof(TVelaDllData), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    // Closing the descriptor leaves the mapping in place.
    close(fd);
    return addr == MAP_FAILED ? nullptr : static_cast<TVelaDllData*>(addr);
}

}  // namespace

// *out is set to null first, so every early return leaves it null.
extern "C" void GetVelaData(TVelaDllData** out) {
    if (!out) return;
    *out = nullptr;
    const char* name = std::getenv(kVelaRecordEnv);
    if (!name || !*name) return;
    static std::mutex mutex;
    static std::map<std::string, TVelaDllData*> mapped;   // never unmapped: callers keep the address
    std::lock_guard lock(mutex);
    // Only successful mappings are stored, so a name that failed once is tried again on the next
    // call.
    auto it = mapped.find(name);
    if (it != mapped.end()) {
        *out = it->second;
        return;
    }
    if (TVelaDllData* rec = mapRecord(name)) {
        mapped.emplace(name, rec);
        *out = rec;
    }
}

namespace vela {

namespace {

// Every record of this user is named "/vela-<uid>-<pid>-<random>", pid being its launcher's.
std::string ownRecordPrefix() { return "vela-" + std::to_string(geteuid()) + "-"; }

// Clears the server logins of a record whose owner is gone.
void scrubLogins(TVelaDllData& rec) {
    // setText with an empty view zeroes each field and sets its length to 0.
    for (ShortText* t : {&rec.FtpPassword, &rec.DBLogin_1st, &rec.DBPassword_1st, &rec.DBLogin_2nd,
                         &rec.DBPassword_2nd, &rec.DBLogin_3rd, &rec.DBPassword_3rd})
        setText(*t, {});
}

}  // namespace

int removeAbandonedRecords() {
    // Only this user's, of launchers no longer alive.
    const std::string prefix = ownRecordPrefix();
    // The count of names unlinked.
    int removed = 0;
    std::error_code ec;
    // With the error code, an unreadable /dev/shm yields no entries and 0 is returned.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
        const std::string file = entry.path().filename().string();
        if (file.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = file.substr(prefix.size());
        const auto dash = rest.find('-');
        // After the prefix there must be a run of digits and then a dash: in
        // "vela-1000-4321-abcd", rest is "4321-abcd", dash is 4 and the first non-digit is at 4,
        // so pid is 4321.
        if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789") != dash) continue;
        const long pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
        // Only ESRCH from kill(pid, 0) counts as a launcher that is gone. A live process, EPERM (a
        // process of another user), or this process keeps the record.
        if (pid <= 0 || pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        const std::string name = "/" + file;
        // The logins are scrubbed before the unlink, because programs that still hold a mapping
        // keep the pages. A record that mapRecord refuses is unlinked without scrubbing.
        if (TVelaDllData* rec = mapRecord(name.c_str())) {
            scrubLogins(*rec);
            munmap(rec, sizeof(TVelaDllData));
        }
        if (shm_unlink(name.c_str()) == 0) ++removed;
    }
    return removed;
}

RecordOwner::RecordOwner() {
    removeAbandonedRecords();
    std::random_device rd;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char random[24];
        // Two 32-bit draws give 16 hex digits after the pid.
        std::snprintf(random, sizeof random, "%08x%08x", rd(), rd());
        const std::string name = "/" + ownRecordPrefix() + std::to_string(getpid()) + "-" + random;
        // A name that already exists moves on to the next of 16 attempts; any other error throws
        // at once.
        const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw std::system_error(errno, std::generic_category(), "cannot create the launcher record");
        }
        // fchmod sets 0600 exactly, whatever the umask did to the creation mode. ftruncate gives
        // the size that mapRecord demands, and a freshly sized object reads as zeros, so every
        // slot starts free.
        if (fchmod(fd, 0600) != 0 || ftruncate(fd, sizeof(TVelaDllData)) != 0) {
            const int err = errno;
            close(fd);
            shm_unlink(name.c_str());
            throw std::system_error(err, std::generic_category(), "cannot size the launcher record");
        }
        void* addr = mmap(nullptr, sizeof(TVelaDllData), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        // errno is saved before close can change it.
        const int err = errno;
        close(fd);
        if (addr == MAP_FAILED) {
            shm_unlink(name.c_str());
            throw std::system_error(err, std::generic_category(), "cannot map the launcher record");
        }
        // The members are set only once all steps succeed, so a throwing constructor leaves
        // nothing for the destructor.
        name_ = name;
        data_ = static_cast<TVelaDllData*>(addr);
        linked_ = true;
        return;
    }
    throw std::system_error(EEXIST, std::generic_category(), "cannot find a free name for the launcher record");
}

// The name goes first, so no program can open the record while its logins are blanked.
RecordOwner::~RecordOwner() {
    remove();
    if (data_) {
        // Programs still holding the pages keep the rest, but not the logins.
        scrubLogins(*data_);
        munmap(data_, sizeof(TVelaDllData));
    }
}

// linked_ makes repeated calls harmless. The name can be dropped early while the mapping stays in
// use.
void RecordOwner::remove() noexcept {
    if (linked_) {
        shm_unlink(name_.c_str());
        linked_ = false;
    }
}

// Slots 1 to 3 only; any other number gives nullptr.
std::int32_t* slotHandle(TVelaDllData& rec, int slot) {
    switch (slot) {
        case 1: return &rec.Handle1;
        case 2: return &rec.Handle2;
        case 3: return &rec.Handle3;
        default: return nullptr;
    }
}

ShortText* slotProgram(TVelaDllData& rec, int slot) {
    switch (slot) {
        case 1: return &rec.Program1;
        case 2: return &rec.Program2;
        case 3: return &rec.Program3;
        default: return nullptr;
    }
}

// The const_cast only reuses the non-const accessors; nothing is written. A slot is free when its
// handle is 0 and its program text is empty, and an unknown slot number is never free.
bool slotFree(const TVelaDllData& rec, int slot) {
    auto& r = const_cast<TVelaDllData&>(rec);
    const std::int32_t* h = slotHandle(r, slot);
    const ShortText* p = slotProgram(r, slot);
    return h && p && velaLoad(*h) == 0 && p->len == 0;
}

// Claims the lowest free slot and stores the program name; an empty name is stored as "?", so the
// slot does not look free. ProgramCount goes up by one and menuclick is set to the slot. Returns 0
// when no slot is free.
int reserveSlot(TVelaDllData& rec, std::string_view program) {
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        if (!slotFree(rec, slot)) continue;
        setText(*slotProgram(rec, slot), program.empty() ? std::string_view("?") : program);
        velaAdd(rec.ProgramCount, 1);
        velaStore(rec.menuclick, slot);
        return slot;
    }
    return 0;
}

// An unknown slot number is ignored. Zeroing the handle and clearing the program makes slotFree
// true again.
void releaseSlot(TVelaDllData& rec, int slot) {
    std::int32_t* h = slotHandle(rec, slot);
    if (!h) return;
    velaStore(*h, 0);
    setText(*slotProgram(rec, slot), {});
    velaAdd(rec.ProgramCount, -1);
}

}  // namespace vela
