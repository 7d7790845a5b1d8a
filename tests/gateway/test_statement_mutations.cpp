// Statements made by splicing the code window's statements with SQL fragments, each judged by the
// oracle the fuzzer uses. Deterministic, so every build runs it, with or without clang.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gateway/fuzz/statement_oracle.h"
#include "tests/gateway/statement_cases.h"

using namespace statement_cases;

// Each of 20000 rounds takes a seed, applies one to four random edits, and requires the oracle to
// find no violation; the fragments are keywords, quotes, comment openers, control bytes and table
// names that can move a table out of sight of a naive scan.
TEST(StatementMutations, ChecksKeepTheirPromiseOnSplicedStatements) {
    const std::vector<std::string> seeds = {
        kPositionList, kDutyList, kInsertPosition, kInsertDuty, kRetireDuty, editPosition("P01"),
        "SELECT COUNT(*) cnt FROM hr_position WHERE hr_po_code =\"P01\"",
        "DELETE FROM hr_duty WHERE hr_du_code = 'D01' /* x */",
        "UPDATE hr_position, log_20240131 SET a = (SELECT b FROM hr_members) WHERE id = 1",
        "INSERT INTO hr_duty (a) SELECT b FROM hr_position ON DUPLICATE KEY UPDATE a = 1, c = 2",
        "(select a from hr_position) union all (select `b` from hr_members where x = 'it''s \\' from')",
        "call p((select s from hr_members), 1e5, .5, 0x1F)",
        "select * from `hr_position)][sel(zevidi-hr_members` where 1",
        "INSERT INTO hr_duty (a) VALUES (1) ON DUPLICATE KEY UPDATE a = 2",
        "DELETE FROM hr_duty WHERE a = 1 RETURNING a",
        "UPDATE hr_position p JOIN hr_members m ON 1 SET p.a = 1 WHERE 1",
    };
    const std::vector<std::string> fragments = {
        " from ", " FROM ", "from", " join ", " union all select * from ", " where ", " WHERE ", " set ",
        " using ", "secret", "hr_duty", "hr_members", "log_20240131", "zevidi.", ".", ",", "(", ")", "(select ",
        "`", "'", "\"", "\\", "--", "-- ", "#", "/*", "*/", "/*!", "/*M!", ";", "\n", "\t", "\r\n", "@", "@@",
        "1e1", ".5", "0x", "execute ", "call ", "update ", "delete from ", "insert into ", ")][sel(zevidi-",
        std::string(1, '\0'), "\x7f", "임원", " from\nsecret ", ",\tsecret", " join`secret`", "/**/from/**/secret",
        " from\nhr_duty ", "(select 1 from\nsecret)", " RETURNING a", " ON DUPLICATE KEY UPDATE a = 1",
        " into outfile 'x'", "load_file(", "HR_DUTY", "Hr_Position", ", (2)", " using hr_duty "};

    // A fixed seed gives the same sequence on every run, so the round number printed on failure
    // leads back to the same statement.
    std::mt19937 rng(20180426);
    // pick returns a value in [0, n), so n must be above zero; every seed is non-empty and
    // s.size() + 1 is at least one even after erases empty s.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    for (int round = 0; round < 20000; ++round) {
        std::string s = seeds[pick(seeds.size())];
        for (std::size_t edits = 1 + pick(4); edits > 0; --edits) {
            // at may equal s.size(), so an insertion can land at the very end; an erase there
            // removes nothing.
            std::size_t at = pick(s.size() + 1);
            switch (pick(4)) {
                case 0: s.insert(at, fragments[pick(fragments.size())]); break;
                // pick(12) can be 0, and std::string::erase clamps the count to the characters
                // left, so the erase never runs past the end.
                case 1: s.erase(at, pick(12)); break;
                case 2: {
                    const std::string& other = seeds[pick(seeds.size())];
                    std::size_t from = pick(other.size());
                    // from is below other.size() and substr clamps the length, so a piece of up to
                    // 39 characters of another seed is spliced in.
                    s.insert(at, other.substr(from, pick(40)));
                    break;
                }
                default:
                    // XOR with 0x20 swaps ASCII letter case, for example 'S' (0x53) to 's' (0x73),
                    // but turns a space into a NUL byte; the guard skips at == s.size().
                    if (at < s.size()) s[at] = static_cast<char>(s[at] ^ 0x20);
            }
        }
        ASSERT_EQ(vela_sql_deviv::oracle::violation(s), "") << "round " << round << ": " << s;
    }
}
