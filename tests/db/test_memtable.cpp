// The in-memory table: current row, navigation, locate, events and observers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/error.h"
#include "db/memtable.h"

namespace {

// Makes a result with a required 3-character code and an optional 50-character name; std::nullopt
// in a row becomes a NULL cell.
db::RowSet codes(const std::vector<std::vector<std::optional<std::string>>>& rows) {
    db::RowSet rs;
    rs.setFields({{"hr_po_code", db::FieldType::Text, 3, true}, {"hr_po_name", db::FieldType::Text, 50}});
    for (const auto& r : rows) rs.appendRow(r);
    return rs;
}

class MemTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both events record the row number current at the time they fire, so log shows both their
        // order and the position.
        t.afterOpen = [this](db::MemTable& m) { log.push_back("open@" + std::to_string(m.recNo())); };
        t.afterScroll = [this](db::MemTable& m) { log.push_back("scroll@" + std::to_string(m.recNo())); };
    }
    void loadThree() {
        // The codes B02 and b02 differ only in case, which lets the tests show that locate
        // compares values case-sensitively. The last row has a NULL name.
        t.assign(codes({{"A01", "사원"}, {"B02", "대리"}, {"b02", std::nullopt}}));
        t.open();
        // Cleared after open so each test sees only the events its own steps cause.
        log.clear();
    }
    db::MemTable t{"vtPosition"};
    std::vector<std::string> log;
};

TEST_F(MemTableTest, OpenFiresAfterOpenThenScrollOnTheFirstRow) {
    t.assign(codes({{"A01", "사원"}, {"B02", "대리"}}));
    EXPECT_TRUE(log.empty());   // filling is not scrolling
    EXPECT_FALSE(t.active());
    t.open();
    EXPECT_TRUE(t.active());
    EXPECT_EQ(log, (std::vector<std::string>{"open@1", "scroll@1"}));
    t.open();   // already open: nothing happens
    EXPECT_EQ(log.size(), 2u);
    t.close();
    EXPECT_FALSE(t.active());
    EXPECT_EQ(t.recordCount(), 2u);   // closing keeps the rows
}

// Moving past either end clamps without firing: next at row 3 and set:99 both stay on 3. set:-5
// clamps to 1 and fires because the row moved from 3. first and last fire even when already on
// their row, unlike next, prior and setRecNo.
TEST_F(MemTableTest, NavigationFiresScrollOnlyWhenTheRowMoves) {
    loadThree();
    struct Step { const char* what; int expectRecNo; bool fires; };
    const Step steps[] = {
        {"next", 2, true}, {"next", 3, true}, {"next", 3, false}, {"prior", 2, true},
        {"set:3", 3, true}, {"set:3", 3, false}, {"set:99", 3, false}, {"set:-5", 1, true},
        {"prior", 1, false}, {"last", 3, true}, {"last", 3, true}, {"first", 1, true}, {"first", 1, true},
    };
    for (const Step& s : steps) {
        const std::size_t before = log.size();
        const std::string w = s.what;
        if (w == "next") t.next();
        else if (w == "prior") t.prior();
        else if (w == "first") t.first();
        else if (w == "last") t.last();
        else t.setRecNo(std::stoi(w.substr(4)));
        EXPECT_EQ(t.recNo(), s.expectRecNo) << w;
        EXPECT_EQ(log.size() - before, s.fires ? 1u : 0u) << w;
    }
}

// Field names are matched ignoring case, but values only as the exact whole string, so a prefix or
// a trailing space misses. A miss leaves the current row where it was. A hit on the current row
// still fires scroll. A NULL cell does not match the empty string, and an unknown field throws.
TEST_F(MemTableTest, LocateMatchesWholeValueExactly) {
    loadThree();
    EXPECT_TRUE(t.locate("hr_po_code", "b02"));
    EXPECT_EQ(t.recNo(), 3);
    EXPECT_TRUE(t.locate("HR_PO_CODE", "B02"));   // field names ignore case, values do not
    EXPECT_EQ(t.recNo(), 2);
    EXPECT_EQ(log, (std::vector<std::string>{"scroll@3", "scroll@2"}));
    EXPECT_TRUE(t.locate("hr_po_code", "B02"));   // same row: still fires, so the inputs refresh
    EXPECT_EQ(log.size(), 3u);

    for (const char* miss : {"B0", "B02 ", "A1", ""}) {
        EXPECT_FALSE(t.locate("hr_po_code", miss)) << miss;
        EXPECT_EQ(t.recNo(), 2);
    }
    EXPECT_FALSE(t.locate("hr_po_name", ""));   // a NULL cell matches nothing
    EXPECT_TRUE(t.locate("hr_po_name", "사원"));
    EXPECT_EQ(t.recNo(), 1);
    EXPECT_THROW(t.locate("no_such_field", "A01"), db::Error);
}

TEST_F(MemTableTest, FieldByNameReadsTheCurrentRow) {
    loadThree();
    EXPECT_EQ(t.fieldByName("hr_po_name").asString(), "사원");
    t.last();
    EXPECT_TRUE(t.fieldByName("hr_po_name").isNull());
    EXPECT_EQ(t.fieldByName("hr_po_code").asString(), "b02");
    EXPECT_THROW(t.fieldByName("cnt"), db::Error);
}

// With no rows, recNo stays 0 whatever the navigation. fieldByName returns a NULL field whose
// integer value reads as 0, and locate finds nothing.
TEST_F(MemTableTest, EmptyTable) {
    t.setFieldDefs({{"cnt", db::FieldType::Integer}});
    t.open();
    EXPECT_EQ(t.recordCount(), 0u);
    EXPECT_EQ(t.recNo(), 0);
    t.next();
    t.last();
    t.setRecNo(1);
    EXPECT_EQ(t.recNo(), 0);
    EXPECT_TRUE(t.fieldByName("cnt").isNull());
    EXPECT_EQ(t.fieldByName("cnt").asInteger(), 0);
    EXPECT_FALSE(t.locate("cnt", "0"));
}

// assign replaces both the field definitions and the rows and moves back to row 1, even when the
// table was on row 3 before.
TEST_F(MemTableTest, AssignReplacesFieldsAndRowsAndRewinds) {
    loadThree();
    t.last();
    db::RowSet count;
    count.setFields({{"cnt", db::FieldType::Integer, 21, true}});
    count.appendRow({"2"});
    t.assign(std::move(count));
    ASSERT_EQ(t.fieldDefs().size(), 1u);
    EXPECT_EQ(t.fieldDefs()[0].name, "cnt");
    EXPECT_EQ(t.recordCount(), 1u);
    EXPECT_EQ(t.recNo(), 1);
    EXPECT_EQ(t.fieldByName("cnt").asInteger(), 2);
    t.clear();
    EXPECT_EQ(t.recordCount(), 0u);
    EXPECT_EQ(t.fieldDefs().size(), 1u);   // clear keeps the field definitions
}

// Observers hear beforeReset and afterReset around assign and clear, and currentChanged only when
// the row actually moves. Traced: assign goes 0 to 3 rows; next moves 1 to 2; the locate of b02
// moves 2 to 3; first moves 3 to 1; clear goes 3 to 0. After removeObserver, reloading and moving
// report nothing.
TEST_F(MemTableTest, ObserversSeeResetsAndRowMoves) {
    std::vector<std::string> seen;
    db::MemTable::Observer o;
    o.beforeReset = [&] { seen.push_back("before:" + std::to_string(t.recordCount())); };
    o.afterReset = [&] { seen.push_back("after:" + std::to_string(t.recordCount())); };
    o.currentChanged = [&](int from, int to) { seen.push_back(std::to_string(from) + "->" + std::to_string(to)); };
    const int id = t.addObserver(o);

    loadThree();   // assign (reset), open on row 1 (no move)
    t.next();
    t.locate("hr_po_code", "b02");
    t.first();
    t.first();     // no move: the scroll event fires, observers hear nothing
    t.clear();
    EXPECT_EQ(seen, (std::vector<std::string>{"before:0", "after:3", "1->2", "2->3", "3->1", "before:3", "after:0"}));

    t.removeObserver(id);
    seen.clear();
    loadThree();
    t.next();
    EXPECT_TRUE(seen.empty());
}

// The observer removes itself inside its own afterReset call. The first load notifies it once; the
// second finds it gone, so calls stays at 1.
TEST_F(MemTableTest, AnObserverMayRemoveItselfWhileNotified) {
    int calls = 0;
    int id = 0;
    db::MemTable::Observer o;
    o.afterReset = [&] { ++calls; t.removeObserver(id); };
    id = t.addObserver(o);
    loadThree();
    loadThree();
    EXPECT_EQ(calls, 1);
}

}  // namespace
