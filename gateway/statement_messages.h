#pragma once
// Answer texts of the statement checks. Each refusal ends with "(20180426a: <number>)!".
#include <initializer_list>
#include <string>
#include <string_view>

namespace vela_sql_deviv {

// Pieces joined into one text (one allocation).
inline std::string joinText(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (std::string_view p : parts) size += p.size();
    std::string out;
    out.reserve(size);
    for (std::string_view p : parts) out.append(p);
    return out;
}

}  // namespace vela_sql_deviv

namespace vela_sql_deviv::answers {

inline std::string refusal(std::string_view text, int number) {
    return joinText({"X:", text, "(20180426a: ", std::to_string(number), ")!"});
}
// "X:20180426a: <number>:" and the text as given (an error's message, or a blank and a sentence).
inline std::string failure(int number, std::string_view text) {
    return joinText({"X:20180426a: ", std::to_string(number), ":", text});
}
inline std::string tableRefusal(std::string_view name, std::string_view verbWord, int number) {
    return refusal(joinText({"[", name, "](은)는 [", verbWord, "] 불가합니다"}), number);
}

// Reads
inline std::string noReadTable() { return refusal("접근가능한 조회테이블이 없습니다", 1911); }
inline std::string selectOnly(std::string_view clause) {
    return joinText({"X:[Select] Query만 가능합니다(20180426a: 1962[", clause, "])!"});
}
inline std::string noSelect(std::string_view name) { return tableRefusal(name, "Select", 2080); }

// Writes
inline std::string noWhere() { return refusal("조건절이 없습니다", 2339); }
inline std::string writeOnly() { return refusal("[Update, Delete, Insert] Query만 가능합니다", 2423); }
inline std::string noInsertTable() { return refusal("입력가능한 테이블이 없습니다", 2469); }
inline std::string noInsert(std::string_view name) { return tableRefusal(name, "Insert", 2483); }
inline std::string noUpdateTable() { return refusal("수정가능한 테이블이 없습니다", 2499); }
inline std::string noUpdate(std::string_view name) { return tableRefusal(name, "Update", 2513); }
inline std::string noDeleteTable() { return refusal("삭제가능한 테이블이 없습니다", 2529); }
inline std::string noDelete(std::string_view name) { return tableRefusal(name, "Delete", 2543); }

// Refusals the statement's description gives: statements that cannot be read with certainty, and
// writes whose effect at the server the permission list cannot bound. A read (2090-2096) and a
// write (2562-2574) are numbered apart so that an answer shows where it arose.
struct Numbered {
    std::string_view text;
    int read;  // 0: never a read's answer
    int write;
};
inline constexpr Numbered kSeveralStatements{"한 번에 하나의 문장만 실행할 수 있습니다", 2090, 2562};
inline constexpr Numbered kUnterminated{"따옴표, 주석 또는 괄호가 닫히지 않았습니다", 2091, 2563};
inline constexpr Numbered kExecutableComment{"실행 주석(/*! */, /*M! */)은 사용할 수 없습니다", 2092, 2564};
inline constexpr Numbered kUnreadable{"문장을 정확히 읽을 수 없습니다", 2093, 2565};
inline constexpr Numbered kDynamicSql{"동적 SQL(EXECUTE)은 사용할 수 없습니다", 2094, 2566};
inline constexpr Numbered kServerFiles{
    "서버의 파일을 읽거나 쓰는 문장(INTO OUTFILE, INTO DUMPFILE, LOAD DATA, LOAD_FILE)은 사용할 수 없습니다", 2095, 2573};
inline constexpr Numbered kUnknownNameRule{
    "서버의 테이블 이름 규칙(lower_case_table_names)을 알 수 없어 실행하지 않습니다", 2096, 2574};
inline constexpr Numbered kTrailingLineComment{"문장 끝의 한 줄 주석(-- 또는 #)은 사용할 수 없습니다", 0, 2567};
inline constexpr Numbered kDuplicateUpdateOneRow{
    "ON DUPLICATE KEY UPDATE는 한 행을 입력할 때(VALUES 한 행 또는 SET)만 사용할 수 있습니다", 0, 2570};
inline constexpr Numbered kSeveralTables{"여러 테이블을 한 문장으로 수정하거나 삭제할 수 없습니다", 0, 2571};
inline constexpr Numbered kReturning{"RETURNING 절은 사용할 수 없습니다", 0, 2572};
inline constexpr int kWriteNoSelect = 2568, kWriteDuplicateNoUpdate = 2569;

inline std::string readRefusal(const Numbered& r) { return refusal(r.text, r.read); }
inline std::string writeRefusal(const Numbered& r) { return refusal(r.text, r.write); }

// A table that a write only reads (a subquery, the source of an INSERT ... SELECT).
inline std::string writeNoSelect(std::string_view name) { return tableRefusal(name, "Select", kWriteNoSelect); }
// An INSERT ... ON DUPLICATE KEY UPDATE on a table without the update right.
inline std::string duplicateNoUpdate(std::string_view name) {
    return tableRefusal(name, "Update", kWriteDuplicateNoUpdate);
}

}  // namespace vela_sql_deviv::answers
