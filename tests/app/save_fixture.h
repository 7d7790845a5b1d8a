#pragma once
// The code window with write rights as the site grants them, and the rows as the server holds
// them, for the tests of save, retire, history and export.
#include <QLineEdit>
#include <QTest>
#include <map>

#include "window_fixture.h"

namespace apptest {

inline const std::string kWriteRights =
    "[ins(zevidi-hr_position)][ins(zevidi-hr_duty)][upd(zevidi-hr_position)][upd(zevidi-hr_duty)]";

// Puts the write rights into the program's registration, as the site's tool stores them.
inline void grantWrites(const std::string& ins, const std::string& upd) {
    auto column = [](const std::string& tokens) {
        return tokens.empty() ? std::string("''")
                              : quoted("," + vela_sql_deviv::Encrypt(tokens, vela_sql_deviv::PermissionKey()));
    };
    testsupport::adminExecute("UPDATE velabase.update_engine SET ins_tbl = " + column(ins) +
                              ", upd_tbl = " + column(upd) + " WHERE exe_name = " + quoted(WindowSite::programName()));
    testsupport::waitForReplicas();
}

// One code row as stored; NULL cells read as "<NULL>".
using Row = std::map<std::string, std::string>;

inline std::optional<Row> storedRow(bool position, const std::string& code) {
    auto c = testsupport::adminConnection();
    const std::string table = position ? "zevidi.hr_position" : "zevidi.hr_duty";
    const std::string key = position ? "hr_po_code" : "hr_du_code";
    // Whether a time is the server's own of the last two minutes: a flag, so that rows read a
    // second apart still compare equal.
    const db::RowSet rows = c->select("SELECT *, p_day BETWEEN NOW() - INTERVAL 120 SECOND AND NOW() p_day_recent, "
                                      "hr_p_day BETWEEN NOW() - INTERVAL 120 SECOND AND NOW() hr_p_day_recent FROM " +
                                      table + " WHERE " + key + " = " + quoted(code));
    if (rows.rowCount() == 0) return std::nullopt;
    Row row;
    for (std::size_t i = 0; i < rows.columnCount(); ++i)
        row[rows.fields()[i].name] = rows.isNull(0, i) ? "<NULL>" : std::string(rows.cell(0, i));
    return row;
}

inline int rowCount(bool position) {
    auto c = testsupport::adminConnection();
    return std::stoi(
        testsupport::scalar(*c, position ? "SELECT COUNT(*) FROM zevidi.hr_position" : "SELECT COUNT(*) FROM zevidi.hr_duty")
            .value());
}

// The window with read rights from the start and the write rights of writeRights().
class SaveTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        grantWrites(insertRights(), updateRights());
    }
    virtual std::string insertRights() const { return "[ins(zevidi-hr_position)][ins(zevidi-hr_duty)]"; }
    virtual std::string updateRights() const { return "[upd(zevidi-hr_position)][upd(zevidi-hr_duty)]"; }

    struct Page {
        QLineEdit *code, *name, *ename;
        db::MemTable* list;
        const char* codeField;
    };
    Page page(bool position) const {
        return position ? Page{form->edtClsfCd, form->edtClsfNm, form->edtEngClsfNm, &form->vtPosition, "hr_po_code"}
                        : Page{form->edtRspofcCd, form->edtRspofcNm, form->edtEngRspofcNm, &form->vtDuty,
                               "hr_du_code"};
    }
    // The user types into an edit: the edit's own key handling applies (upper-casing of codes).
    // Letters beyond ASCII arrive as key events that carry only their text.
    static void type(QLineEdit* e, const QString& text) {
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i].unicode() < 0x80) {
                QTest::keyClicks(e, text.mid(i, 1));
                continue;
            }
            const qsizetype n = text[i].isHighSurrogate() ? 2 : 1;
            QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
            i += n - 1;
        }
    }
    // Makes the row with this code the list's current one, as a click on it would.
    void makeCurrent(bool position, const std::string& code) {
        ASSERT_TRUE(page(position).list->locate(page(position).codeField, code)) << code;
    }
    std::string currentCode(bool position) const {
        return page(position).list->fieldByName(page(position).codeField).asString();
    }
};

}  // namespace apptest
