// A 100,000-row result loads into one arena: the number of heap allocations does not grow with
// the number of cells.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "db/connection.h"
#include "db/memtable.h"
#include "db/query.h"
#include "tests/support/support.h"

namespace {
// Counts every call of the global operator new below, so the test can measure how many allocations
// open() and assign() make.
std::atomic<long> allocations{0};
}

// These replacements apply to the whole test program. A zero-byte request is turned into one byte
// because malloc(0) may return null, which would otherwise be taken as failure and throw
// bad_alloc.
void* operator new(std::size_t n) {
    ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace ts = testsupport;

namespace {

class LargeResultTest : public ts::DbTest {};

// Fills 100,000 rows from the seq_1_to_100000 table, with every tenth note NULL, then checks that
// open() makes fewer than 500 allocations for 400,000 cells. The memory bound allows twice the
// text plus 4 bytes and one bit per cell, plus 4096. Row index 9 holds id 10, whose note is NULL,
// and row index 10 holds id 11, whose note is 'x'.
TEST_F(LargeResultTest, HundredThousandRowsWithoutPerCellAllocations) {
    auto c = ts::adminConnection(ts::kPrimary, "zevidi");
    c->execute("CREATE DATABASE scratch");
    c->execute("CREATE TABLE scratch.big (id INT PRIMARY KEY, code VARCHAR(3), name VARCHAR(50), note TEXT)");
    c->execute("INSERT INTO scratch.big SELECT seq, LPAD(seq MOD 1000, 3, '0'), CONCAT('직급 ', seq), "
               "IF(seq MOD 10 = 0, NULL, 'x') FROM seq_1_to_100000");

    db::Query q("qrysql", c.get());
    q.addSql("SELECT id, code, name, note FROM scratch.big ORDER BY id");
    const long before = allocations.load();
    q.open();
    const long used = allocations.load() - before;

    ASSERT_EQ(q.recordCount(), 100000u);
    EXPECT_LT(used, 500) << "allocations for 400,000 cells";
    const db::RowSet& rows = q.rows();
    const std::size_t cells = 400000;
    EXPECT_LT(rows.memoryBytes(), 2 * (rows.textBytes() + cells * 4 + cells / 8) + 4096);
    EXPECT_EQ(rows.cell(99999, 2), "직급 100000");
    EXPECT_TRUE(rows.isNull(9, 3));
    EXPECT_EQ(rows.cell(10, 3), "x");

    db::MemTable vt("vtPosition");
    const long beforeCopy = allocations.load();
    vt.assign(q);
    // Copying the query into the memory table must also stay below 50 allocations, so the copy
    // cannot allocate per cell either.
    EXPECT_LT(allocations.load() - beforeCopy, 50);
    EXPECT_EQ(vt.recordCount(), 100000u);
    EXPECT_TRUE(vt.locate("id", "77777"));
    EXPECT_EQ(vt.fieldByName("name").asString(), "직급 77777");
}

}  // namespace
