/*
 * Pairs fixed statements of the code window with the answer the gateway must give; an empty answer
 * lets the statement run. Site holds one managed database's permission tokens and identities, and
 * ctx and write hand them to the scan as its two inputs. ordinaryReads and ordinaryWrites are the
 * tables both test suites loop over, and the no-helpers and kNoWhere build the refusal texts
 * inside them.
 */
#pragma once
// Statements of the code window and the answers the gateway gives them, shared by the tests of
// the classic scan (which must give these answers) and of the tokenizer (which must not
// change them).
#include <string>
#include <vector>

#include "gateway/statement_scan.h"

namespace statement_cases {

using vela_sql_deviv::ScanContext;
using vela_sql_deviv::WriteSite;

inline const std::string kPositionList =
    "SELECT  hr_po_code, hr_po_name, hr_po_ename, hr_next_po_month, hr_use_yn, (SELECT hr_m_name FROM hr_members "
    "WHERE hr_m_code = hr_position.mpst_code) mpst_code, p_day FROM hr_position";
inline const std::string kDutyList =
    "SELECT  hr_du_code, hr_du_name, hr_du_ename, IF(hr_du_ab = \"B\", \"임원\", \"\") hr_du_ab, hr_use_yn, (SELECT "
    "hr_m_name FROM hr_members WHERE hr_m_code = hr_duty.mpst_code) mpst_code, p_day FROM hr_duty";

// The entry writes ∬ where the statement it records had quotes, so it can sit inside a
// double-quoted literal without closing it, and its CRLFs make the value span lines.
inline const std::string kHistory =
    "홍길동[E1001]-(2018-05-02 17:40:12)\r\nUPDATE hr_position SET hr_po_name = ∬사원∬, p_day = ∬2018-05-02 "
    "17:40:12∬  WHERE hr_po_code = ∬P01∬\r\n";

// An UPDATE whose WHERE names the given position code and which appends kHistory to the history
// column.
inline std::string editPosition(const std::string& code) {
    return "UPDATE hr_position SET hr_po_name = \"사원\", hr_po_ename = \"Staff\", hr_next_po_month = 24, hr_use_yn = "
           "\"Y\", mpst_code = \"E1001\", p_day = NOW(), history = concat(history, \"" + kHistory +
           "\") , chk_svr = \"1\"  WHERE hr_po_code = \"" + code + "\"";
}

inline const std::string kInsertPosition =
    "INSERT INTO hr_position (hr_po_code, hr_po_name, hr_po_ename, hr_next_po_month, hr_use_yn, hr_mpst_code, "
    "hr_p_day, mpst_code, p_day, history, chk_svr) VALUES (\"P01\", \"사원\", \"Staff\", 24, \"Y\", \"E1001\", NOW(), "
    "\"E1001\", NOW(), \"" + kHistory + "\", \"1\")";

inline const std::string kInsertDuty =
    "INSERT INTO hr_duty (hr_du_code, hr_du_name, hr_du_ename, hr_du_ab, hr_use_yn, hr_mpst_code, hr_p_day, "
    "mpst_code, p_day, history, chk_svr) VALUES (\"D01\", \"팀장\", \"Leader\", \"B\", \"Y\", \"E1001\", NOW(), "
    "\"E1001\", NOW(), \"" + kHistory + "\", \"1\")";

inline const std::string kRetireDuty =
    "UPDATE hr_duty SET hr_use_yn = \"N\", mpst_code = \"E1001\", p_day = NOW(), history = concat(history, \"" +
    kHistory + "\") , chk_svr = \"1\"  WHERE hr_du_code = \"D01\"";

// A managed database "zevidi": the program reads the HR tables and a daily log, inserts into
// and updates both code tables, updates the log and deletes from the duty table.
struct Site {
    std::string database = "zevidi";
    // Tokens take the form [op(database-table)]; by the tables' answers, log_00000000 admits log
    // tables with any eight-digit suffix in either letter case, but not six digits or a non-digit.
    std::string permissions =
        "[ins(zevidi-hr_position)][ins(zevidi-hr_duty)][upd(zevidi-hr_position)][upd(zevidi-hr_duty)]"
        "[upd(zevidi-log_00000000)][del(zevidi-hr_duty)]"
        "[sel(zevidi-hr_position)][sel(zevidi-hr_duty)][sel(zevidi-hr_members)][sel(zevidi-log_00000000)]";
    // Listing velahr here still does not let a statement name velahr.hr_duty; the reads table
    // refuses it.
    std::string accessDbs = "[velahr][zevidi][mrp]";
    std::string employee = "E1001";
    std::string admin = "A0001";
    std::string host = "127.0.0.1";
    std::string publicPrefix = "127.1.";
    std::string exe = "codekeep.exe";
    std::string testRoster = "[M0001]=Kim,[M0002][M0003]=Lee";
    std::string manager = "M0009";

    ScanContext ctx() const { return {database, permissions, accessDbs, employee, admin}; }
    WriteSite write() const { return {host, publicPrefix, exe, testRoster, manager}; }
};

// The four refusal texts differ only in the operation word and its number; name is the token as
// the scan cut it, punctuation included.
inline std::string no2080(const std::string& name) {
    return "X:[" + name + "](은)는 [Select] 불가합니다(20180426a: 2080)!";
}
inline std::string no2483(const std::string& name) {
    return "X:[" + name + "](은)는 [Insert] 불가합니다(20180426a: 2483)!";
}
inline std::string no2513(const std::string& name) {
    return "X:[" + name + "](은)는 [Update] 불가합니다(20180426a: 2513)!";
}
inline std::string no2543(const std::string& name) {
    return "X:[" + name + "](은)는 [Delete] 불가합니다(20180426a: 2543)!";
}
inline const std::string kNoWhere = "X:조건절이 없습니다(20180426a: 2339)!";

struct Case {
    std::string sql;
    std::string answer;  // empty: the statement may run
};

// Reads written the ordinary way, with the answers of the classic scan.
inline std::vector<Case> ordinaryReads() {
    // In these answers a table name runs to the next blank, so (SELECT a FROM hr_duty) is refused
    // as hr_duty); a non-SELECT is answered with its first six characters in lowercase, show t for
    // Show TABLES and nothing for an empty text; EXEC and CALL pass unchecked; tables after a
    // comma are checked with or without a blank; UNION ALL passes but a plain UNION is refused at
    // its second select; a quoted name passes only when first.
    return {
        {kPositionList, ""},
        {kPositionList + " WHERE hr_use_yn = \"Y\"", ""},
        {kDutyList + " WHERE hr_use_yn = \"N\"", ""},
        {"SELECT COUNT(*) cnt FROM hr_position WHERE hr_po_code =\"P01\"", ""},
        {"SELECT COUNT(*) cnt FROM hr_duty WHERE hr_du_code = \"D01\"", ""},
        {"  \r\n(SELECT a FROM hr_duty WHERE 1)\r\n ", ""},
        {"(SELECT a FROM hr_duty)", no2080("hr_duty)")},
        {"update hr_duty set a=1", "X:[Select] Query만 가능합니다(20180426a: 1962[update])!"},
        {"Show TABLES", "X:[Select] Query만 가능합니다(20180426a: 1962[show t])!"},
        {"", "X:[Select] Query만 가능합니다(20180426a: 1962[])!"},
        {"EXEC sp_x 1", ""},
        {"call secret_proc(1)", ""},
        {"select * from hr_position, secret", no2080("secret")},
        {"select * from hr_position,secret where 1", no2080("secret")},
        {"select * from hr_position, hr_duty", ""},
        {"select a from hr_duty union all select a from hr_position", ""},
        {"select a from hr_duty union select a from hr_position", no2080("select")},
        {"SELECT * FROM Log_20240131", ""},
        {"SELECT * FROM log_202401", no2080("log_202401")},
        {"select * from ( hr_duty )", ""},
        {"select * from (select a from hr_duty) x", no2080("hr_duty)")},
        {"select * from \"hr_duty\"", ""},
        {"select * from \"hr_duty\",\"hr_position\"", no2080("\"hr_position\"")},
        {"select * from velahr.hr_duty", no2080("velahr.hr_duty")},
        {"select a, (select b from secret where 1) c from hr_duty", no2080("secret")},
    };
}

// Writes written the ordinary way, with the answers of the classic scan.
inline std::vector<Case> ordinaryWrites() {
    // Here a WHERE counts only after a space, so a tab or CRLF before it gives kNoWhere; REPLACE
    // and a SELECT without WHERE also get kNoWhere, and a SELECT with one is refused as no write;
    // INSERT needs no WHERE but refuses a name glued to its column list; quotes and letter case
    // are ignored on the name, a database prefix is refused, and DELETE on hr_position fails
    // because only hr_duty has a del token.
    return {
        {editPosition("P01"), ""},
        {kInsertPosition, ""},
        {kInsertDuty, ""},
        {kRetireDuty, ""},
        {"UPDATE hr_duty SET a = 1", kNoWhere},
        {"DELETE FROM hr_duty\tWHERE a = 1", kNoWhere},
        {"UPDATE hr_duty SET a = 1\r\nWHERE b = 2", kNoWhere},
        {"SELECT * FROM hr_duty", kNoWhere},
        {"SELECT * FROM hr_duty where 1", "X:[Update, Delete, Insert] Query만 가능합니다(20180426a: 2423)!"},
        {"REPLACE INTO hr_duty VALUES (1)", kNoWhere},
        {"CALL p(1)", ""},
        {"exec p", ""},
        {"INSERT INTO secret VALUES (1)", no2483("secret")},
        {"INSERT INTO hr_duty(a) VALUES (1)", no2483("hr_duty(a)")},
        {"INSERT INTO hr_duty (a) VALUES (1)", ""},
        {"UPDATE secret SET a = 1 WHERE b = 2", no2513("secret")},
        {"UPDATE \"HR_DUTY\" SET a = 1 WHERE b = 2", ""},
        {"UPDATE log_20240131 SET a = 1 WHERE b = 2", ""},
        {"UPDATE log_2024013x SET a = 1 WHERE b = 2", no2513("log_2024013x")},
        {"UPDATE zevidi.hr_duty SET a = 1 WHERE b = 2", no2513("zevidi.hr_duty")},
        {"DELETE FROM hr_position WHERE a = 1", no2543("hr_position")},
        {"DELETE FROM hr_duty WHERE a = 1", ""},
        {" \r\nUPDATE hr_duty SET a = 1 WHERE b = 2 \r\n", ""},
    };
}

}  // namespace statement_cases
