#pragma once
// The launcher's shared record: a fixed 23072-byte block that the launcher creates and every
// program it starts maps in place. Short texts are length-prefixed and hold UTF-8.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#if defined(__GNUC__)
#define VELA_EXPORT __attribute__((visibility("default")))
#else
#define VELA_EXPORT
#endif

// A 256-byte short text: byte 0 is the length, bytes 1..255 the characters (UTF-8).
struct ShortText {
    std::uint8_t len;
    char chars[255];
};
static_assert(sizeof(ShortText) == 256 && alignof(ShortText) == 1);

// The characters of a field; a length byte beyond the field is clamped and a character cut
// in half at the end is dropped.
VELA_EXPORT std::string toText(const ShortText& field);
// Stores text, cut at a UTF-8 character boundary when longer than 255 bytes; the unused rest
// of the field is zeroed so that nothing of an earlier, longer value remains.
VELA_EXPORT void setText(ShortText& field, std::string_view text);

struct TVelaDllData {
    ShortText FtpHost, FtpDir, FtpUserID, FtpPassword;
    std::uint8_t FtpConn;   // boolean
    ShortText DBHost_1st, DBName_1st, DBLogin_1st, DBPassword_1st;
    ShortText DBHost_2nd, DBName_2nd, DBLogin_2nd, DBPassword_2nd;
    ShortText DBHost_3rd, DBName_3rd, DBLogin_3rd, DBPassword_3rd;
    std::int32_t SvrConn;       // server the launcher is connected to, 0 = none
    std::int32_t Main_Handle;   // the launcher's handle (its process id), 0 = no launcher
    std::int32_t Handle1;       // slot 1: the child's application handle (its process id)
    ShortText Program1;
    std::int32_t Handle2;
    ShortText Program2;
    std::int32_t Handle3;
    ShortText Program3;
    std::int32_t ProgramCount;  // running child programs
    ShortText Members_Log, Products_Log, Staff_Log;
    ShortText mpst_code, mpst_name, mpst_level, mpst_access;
    ShortText j_code, c_code, org_code, encdec;
    std::int32_t menuclick;     // slot reserved for the program being started, 0 = none
    ShortText prompt_ab;
    ShortText DBProtocol_1st, DBProtocol_2nd, DBProtocol_3rd;
    ShortText wms_code, wms_exIP, wms_inIP;
    ShortText etc_col1, etc_col2, etc_col3;
#define VELA_SERVER_FIELDS(n) \
    ShortText DBHost_##n##rd, DBName_##n##rd, DBLogin_##n##rd, DBPassword_##n##rd, DBProtocol_##n##rd;
    VELA_SERVER_FIELDS(4)
    VELA_SERVER_FIELDS(5)
    VELA_SERVER_FIELDS(6)
    VELA_SERVER_FIELDS(7)
    VELA_SERVER_FIELDS(8)
    VELA_SERVER_FIELDS(9)
    VELA_SERVER_FIELDS(10)
    VELA_SERVER_FIELDS(11)
    VELA_SERVER_FIELDS(12)
    VELA_SERVER_FIELDS(13)
#undef VELA_SERVER_FIELDS
};

static_assert(sizeof(TVelaDllData) == 23072);
#define VELA_AT(field, offset) static_assert(offsetof(TVelaDllData, field) == (offset), #field)
VELA_AT(FtpHost, 0);
VELA_AT(FtpDir, 256);
VELA_AT(FtpUserID, 512);
VELA_AT(FtpPassword, 768);
VELA_AT(FtpConn, 1024);
VELA_AT(DBHost_1st, 1025);
VELA_AT(DBName_1st, 1281);
VELA_AT(DBLogin_1st, 1537);
VELA_AT(DBPassword_1st, 1793);
VELA_AT(DBHost_2nd, 2049);
VELA_AT(DBName_2nd, 2305);
VELA_AT(DBLogin_2nd, 2561);
VELA_AT(DBPassword_2nd, 2817);
VELA_AT(DBHost_3rd, 3073);
VELA_AT(DBName_3rd, 3329);
VELA_AT(DBLogin_3rd, 3585);
VELA_AT(DBPassword_3rd, 3841);
VELA_AT(SvrConn, 4100);
VELA_AT(Main_Handle, 4104);
VELA_AT(Handle1, 4108);
VELA_AT(Program1, 4112);
VELA_AT(Handle2, 4368);
VELA_AT(Program2, 4372);
VELA_AT(Handle3, 4628);
VELA_AT(Program3, 4632);
VELA_AT(ProgramCount, 4888);
VELA_AT(Members_Log, 4892);
VELA_AT(Products_Log, 5148);
VELA_AT(Staff_Log, 5404);
VELA_AT(mpst_code, 5660);
VELA_AT(mpst_name, 5916);
VELA_AT(mpst_level, 6172);
VELA_AT(mpst_access, 6428);
VELA_AT(j_code, 6684);
VELA_AT(c_code, 6940);
VELA_AT(org_code, 7196);
VELA_AT(encdec, 7452);
VELA_AT(menuclick, 7708);
VELA_AT(prompt_ab, 7712);
VELA_AT(DBProtocol_1st, 7968);
VELA_AT(DBProtocol_2nd, 8224);
VELA_AT(DBProtocol_3rd, 8480);
VELA_AT(wms_code, 8736);
VELA_AT(wms_exIP, 8992);
VELA_AT(wms_inIP, 9248);
VELA_AT(etc_col1, 9504);
VELA_AT(etc_col2, 9760);
VELA_AT(etc_col3, 10016);
// Servers 4 to 13: five texts each, 1280 bytes apart.
#define VELA_SERVER_AT(n)                                                  \
    VELA_AT(DBHost_##n##rd, 10272 + ((n) - 4) * 1280);                     \
    VELA_AT(DBName_##n##rd, 10272 + ((n) - 4) * 1280 + 256);               \
    VELA_AT(DBLogin_##n##rd, 10272 + ((n) - 4) * 1280 + 512);              \
    VELA_AT(DBPassword_##n##rd, 10272 + ((n) - 4) * 1280 + 768);           \
    VELA_AT(DBProtocol_##n##rd, 10272 + ((n) - 4) * 1280 + 1024)
VELA_SERVER_AT(4);
VELA_SERVER_AT(5);
VELA_SERVER_AT(6);
VELA_SERVER_AT(7);
VELA_SERVER_AT(8);
VELA_SERVER_AT(9);
VELA_SERVER_AT(10);
VELA_SERVER_AT(11);
VELA_SERVER_AT(12);
VELA_SERVER_AT(13);
static_assert(offsetof(TVelaDllData, DBHost_5rd) == 11552 && offsetof(TVelaDllData, DBHost_13rd) == 21792 &&
              offsetof(TVelaDllData, DBProtocol_13rd) == 22816);
#undef VELA_SERVER_AT
#undef VELA_AT

// The environment variable through which the launcher names the record to its children.
inline constexpr const char* kVelaRecordEnv = "VELA_RECORD";
inline constexpr std::size_t kVelaRecordSize = sizeof(TVelaDllData);

// Stores in *out the address of the launcher's record named by $VELA_RECORD, or nullptr when
// there is none, it cannot be mapped, it is not 23072 bytes or it is not private to this user.
// The mapping stays valid for the rest of the process; repeated calls give the same address.
extern "C" VELA_EXPORT void GetVelaData(TVelaDllData** out);

// The integer fields are shared between processes without a lock; these keep each access whole.
inline std::int32_t velaLoad(const std::int32_t& field) {
    return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(field)).load(std::memory_order_acquire);
}
inline void velaStore(std::int32_t& field, std::int32_t value) {
    std::atomic_ref<std::int32_t>(field).store(value, std::memory_order_release);
}
inline void velaAdd(std::int32_t& field, std::int32_t delta) {
    std::atomic_ref<std::int32_t>(field).fetch_add(delta, std::memory_order_acq_rel);
}

namespace vela {

// The launcher's side: a fresh record, created private to the user, removed with its owner.
class VELA_EXPORT RecordOwner {
public:
    // Creates and maps a new zeroed record under a unique name; throws std::system_error.
    RecordOwner();
    ~RecordOwner();
    RecordOwner(const RecordOwner&) = delete;
    RecordOwner& operator=(const RecordOwner&) = delete;

    const std::string& name() const noexcept { return name_; }
    TVelaDllData& data() noexcept { return *data_; }
    // Unlinks the name now (children that mapped it keep their mapping).
    void remove() noexcept;

private:
    std::string name_;
    TVelaDllData* data_ = nullptr;
    bool linked_ = false;
};

// Removes this user's records left behind by launchers that ended without cleaning up (a crash,
// a kill): their logins are cleared and their names unlinked. Programs still running from such a
// launcher keep their mapping. Called by every new RecordOwner; answers how many were removed.
VELA_EXPORT int removeAbandonedRecords();

inline constexpr int kSlotCount = 3;

// A slot is free when no program holds it: handle 0 and empty program name.
VELA_EXPORT bool slotFree(const TVelaDllData& rec, int slot);
// Reserves the first free slot for program: writes its name into the slot, the slot into
// menuclick and raises ProgramCount. Answers the slot (1..3), or 0 when all three are taken
// (nothing is changed then).
VELA_EXPORT int reserveSlot(TVelaDllData& rec, std::string_view program);
// Gives back a slot whose program ended without closing: clears it and lowers ProgramCount.
VELA_EXPORT void releaseSlot(TVelaDllData& rec, int slot);

// Handle and program name of slot 1..3 (nullptr for other numbers).
VELA_EXPORT std::int32_t* slotHandle(TVelaDllData& rec, int slot);
VELA_EXPORT ShortText* slotProgram(TVelaDllData& rec, int slot);

}  // namespace vela
