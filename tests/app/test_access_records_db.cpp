// Working in the real window leaves exactly its access records, each tied to the server's own
// audit line of the same statement; an export whose record cannot be written leaves no file.
#include <QTest>
#include <filesystem>

#include "save_fixture.h"
#include "tests/gateway/audit_lines.h"

namespace {

using apptest::SaveTest;

const std::string kEmployee = "E1001";   // the launcher record of the fixture

QString u(const std::string& s) { return QString::fromStdString(s); }

struct Event {
    std::string employee, program, server, connectionId, action, refusal, tables, rows, keys, statement, detail;
    // What a step is expected to leave: "action tables rows keys".
    std::string summary() const { return action + " " + tables + " " + rows + " " + keys; }
};

class WindowRecords : public SaveTest {
protected:
    // The records added since the last call.
    std::vector<Event> added() {
        auto c = testsupport::adminConnection();
        const db::RowSet r = c->select(
            "SELECT event_id, employee, program, server, IFNULL(connection_id, ''), action, IFNULL(refusal, ''), "
            "tables_used, row_count, subject_keys, statement, detail FROM accesslog.gateway_events "
            "WHERE event_id > " + std::to_string(last_) + " ORDER BY event_id");
        std::vector<Event> out;
        for (std::size_t i = 0; i < r.rowCount(); ++i) {
            auto s = [&](std::size_t col) { return std::string(r.cell(i, col)); };
            last_ = std::stoll(s(0));
            out.push_back({s(1), s(2), s(3), s(4), s(5), s(6), s(7), s(8), s(9), s(10), s(11)});
        }
        for (const auto& e : out) checkTies(e);
        return out;
    }
    static std::vector<std::string> summaries(const std::vector<Event>& events) {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.summary());
        return out;
    }
    // Every record names the clerk and the program; one of a statement that ran names the
    // connection on which the server recorded that very statement.
    void checkTies(const Event& e) {
        SCOPED_TRACE(e.summary());
        EXPECT_EQ(e.employee, kEmployee);
        EXPECT_EQ(e.program, apptest::WindowSite::programName());
        if (e.action == "출력" || e.action == "거부") return;
        ASSERT_FALSE(e.connectionId.empty());
        const std::string host = e.server.substr(0, e.server.find(':'));
        EXPECT_TRUE(gwtest::serverAudited(host, e.connectionId, e.statement)) << e.statement;
    }

    long long last_ = 0;
};

TEST_F(WindowRecords, ListRegisterEditRetireHistoryAndExportLeaveExactlyTheirRecords) {
    apptest::insertSampleCodes();
    testsupport::adminExecute("DELETE FROM accesslog.gateway_events");
    const std::string list = "조회 zevidi.hr_members,zevidi.hr_position ";
    const std::string listed = list + "4 hr_po_code:[H1][P01][P06][P10]";
    using Steps = std::vector<std::string>;

    startWindow();
    EXPECT_EQ(summaries(added()), Steps{list + "3 hr_po_code:[P01][P06][P10]"});

    QTest::keyClick(form, Qt::Key_F2);
    type(form->edtClsfCd, "H1");
    type(form->edtClsfNm, u("사원"));
    QTest::keyClick(form, Qt::Key_F4);
    ASSERT_TRUE(boxes.shown.empty()) << shownText();
    EXPECT_EQ(summaries(added()), (Steps{"조회 zevidi.hr_position 1 hr_po_code =\"H1\"",
                                         "입력 zevidi.hr_position 1 hr_po_code=\"H1\"", listed}));

    QTest::keyClick(form, Qt::Key_F3);
    type(form->edtClsfNm, u("대리"));
    QTest::keyClick(form, Qt::Key_F4);
    ASSERT_TRUE(boxes.shown.empty()) << shownText();
    EXPECT_EQ(summaries(added()), (Steps{"수정 zevidi.hr_position 1 hr_po_code = \"H1\"", listed}));

    QTest::keyClick(form, Qt::Key_F6);   // retire, confirmed: the row is read once more, then written
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"[H1 대리] 삭제하시겠습니까?"});
    EXPECT_EQ(summaries(added()), (Steps{list + "1 hr_po_code = \"H1\"", "수정 zevidi.hr_position 1 hr_po_code = \"H1\"",
                                         listed}));

    boxes.shown.clear();
    QTest::keyClick(form, Qt::Key_F7);
    ASSERT_EQ(boxes.histories.size(), 1u) << shownText();
    EXPECT_EQ(summaries(added()), Steps{list + "1 hr_po_code = \"H1\""});

    testsupport::TempDir dir;
    const std::string path = dir.file("직급.csv");
    boxes.fileNames = {path};
    boxes.shown.clear();
    QTest::keyClick(form, Qt::Key_F8);
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{"엑셀(CSV)로 저장", "저장하였습니다.[" + path + "]"}));
    const auto exported = added();
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported[0].summary(), "출력 zevidi.hr_position 4 hr_po_code:[H1][P01][P06][P10]");
    EXPECT_EQ(exported[0].detail, path);
    EXPECT_TRUE(std::filesystem::exists(path));
}

// The records cannot be written (the administrator took the daily login's right away): the
// listing shows no row, and the export leaves no file.
TEST_F(WindowRecords, WithoutRecordsNothingIsShownAndNoFileIsWritten) {
    apptest::insertSampleCodes();
    startWindow();
    ASSERT_EQ(form->vtPosition.recordCount(), 3u);
    const auto login = vela_sql_deviv::dailyLoginPair("", 1, site_->clock_.now());
    testsupport::adminExecute("REVOKE INSERT ON accesslog.gateway_events FROM " + apptest::quoted(login.user) +
                              "@'127.%'");
    testsupport::TempDir dir;
    const std::string path = dir.file("직급.csv");
    boxes.fileNames = {path};
    QTest::keyClick(form, Qt::Key_F8);
    ASSERT_EQ(boxes.shown.size(), 2u) << shownText();
    EXPECT_EQ(boxes.shown[1].rfind("파일을 저장하지 못했습니다.[" + path + "](X:접근 기록을 남길 수 없어", 0), 0u)
        << boxes.shown[1];
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no temporary file left";

    boxes.shown.clear();
    QTest::keyClick(form, Qt::Key_F2);
    type(form->edtClsfCd, "H2");
    type(form->edtClsfNm, u("사원"));
    QTest::keyClick(form, Qt::Key_F4);
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_NE(boxes.shown[0].find("(20180426a: 2701)!"), std::string::npos) << shownText();
    EXPECT_FALSE(apptest::storedRow(true, "H2")) << "nothing written";
}

}  // namespace
