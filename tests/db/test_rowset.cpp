// The row set: one arena of cell text with end offsets and a null bitmap.
#include <gtest/gtest.h>

#include "db/error.h"
#include "db/rowset.h"

namespace {

// Three fields; the trailing true in the first entry makes hr_po_code required, as
// FieldLookupIgnoresCase checks.
db::RowSet threeColumns() {
    db::RowSet rs;
    rs.setFields({{"hr_po_code", db::FieldType::Text, 3, true},
                  {"hr_po_name", db::FieldType::Text, 50},
                  {"hr_next_po_month", db::FieldType::Integer, 11}});
    return rs;
}

TEST(RowSet, CellsNullsAndEmptyTextsAreKeptApart) {
    db::RowSet rs = threeColumns();
    // The emoji takes four bytes in UTF-8, and the cell must come back whole alongside the Korean
    // text.
    rs.appendRow({"A01", "부장 😀", "24"});
    // std::nullopt marks a NULL cell, while "" is an empty cell that is not NULL.
    rs.appendRow({"A02", "", std::nullopt});
    rs.appendRow({"", std::nullopt, "0"});
    ASSERT_EQ(rs.rowCount(), 3u);
    EXPECT_EQ(rs.cell(0, 1), "부장 😀");
    EXPECT_EQ(rs.cell(1, 0), "A02");
    EXPECT_FALSE(rs.isNull(1, 1));
    EXPECT_EQ(rs.cell(1, 1), "");
    EXPECT_TRUE(rs.isNull(1, 2));
    EXPECT_EQ(rs.cell(1, 2), "");
    EXPECT_TRUE(rs.isNull(2, 1));
    EXPECT_FALSE(rs.isNull(2, 0));
    EXPECT_EQ(rs.cell(2, 2), "0");
    // Outside the rows: empty and NULL rather than undefined.
    EXPECT_EQ(rs.cell(3, 0), "");
    EXPECT_TRUE(rs.isNull(3, 0));
    // A column index past the three fields also reads as NULL.
    EXPECT_TRUE(rs.isNull(0, 7));
}

TEST(RowSet, NullBitsHoldAcrossManyCells) {
    db::RowSet rs;
    rs.setFields({{"v"}});
    // With a single field, each appendCell call completes one row. Every seventh cell is NULL, and
    // 1000 rows spread the null flags well past one byte or word of the bitmap.
    for (int i = 0; i < 1000; ++i) rs.appendCell(std::to_string(i), i % 7 == 0);
    ASSERT_EQ(rs.rowCount(), 1000u);
    for (std::size_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(rs.isNull(i, 0), i % 7 == 0) << i;
        // The text of NULL cells is not checked, only that of non-null ones.
        if (i % 7) {
            ASSERT_EQ(rs.cell(i, 0), std::to_string(i));
        }
    }
}

TEST(RowSet, FieldLookupIgnoresCase) {
    const db::RowSet rs = threeColumns();
    EXPECT_EQ(rs.fieldIndex("HR_PO_NAME"), 1);
    EXPECT_EQ(rs.fieldIndex("hr_next_po_month"), 2);
    // A prefix of a field name does not match, and the lookup returns -1.
    EXPECT_EQ(rs.fieldIndex("hr_po"), -1);
    EXPECT_TRUE(rs.fields()[0].required);
    EXPECT_EQ(rs.fields()[1].size, 50u);
}

TEST(RowSet, ClearingAndNewFields) {
    db::RowSet rs = threeColumns();
    rs.appendRow({"A01", "x", "1"});
    // clearRows keeps the fields; setFields drops the rows; clear drops both.
    rs.clearRows();
    EXPECT_EQ(rs.rowCount(), 0u);
    EXPECT_EQ(rs.columnCount(), 3u);
    rs.appendRow({"A02", "y", "2"});
    EXPECT_EQ(rs.cell(0, 0), "A02");
    rs.setFields({{"cnt", db::FieldType::Integer}});
    EXPECT_EQ(rs.rowCount(), 0u);
    rs.clear();
    EXPECT_EQ(rs.columnCount(), 0u);
    EXPECT_EQ(rs.rowCount(), 0u);
}

TEST(RowSet, MalformedRowsAreRefused) {
    db::RowSet rs = threeColumns();
    // Two cells for three fields throws and leaves no partial row behind.
    EXPECT_THROW(rs.appendRow({"A01", "x"}), db::Error);
    EXPECT_EQ(rs.rowCount(), 0u);
    db::RowSet none;
    // A row set with no fields has no column for the cell, so appendCell throws.
    EXPECT_THROW(none.appendCell("x"), db::Error);
}

TEST(RowSet, CopiesAreIndependent) {
    db::RowSet a = threeColumns();
    a.appendRow({"A01", "x", "1"});
    // The copy owns its own arena, so clearing the source leaves it intact.
    db::RowSet b = a;
    a.clearRows();
    ASSERT_EQ(b.rowCount(), 1u);
    EXPECT_EQ(b.cell(0, 1), "x");
}

}  // namespace
