// The current row's history read through the gateway and shown newest first, and the listed
// page exported to CSV, in the real window against the real servers.
#include <QToolButton>

#include "save_fixture.h"

namespace {

using apptest::SaveTest;

QString u(const std::string& s) { return QString::fromStdString(s); }

TEST_F(SaveTest, HistoryShowsEveryWriteOfTheCurrentRowNewestFirst) {
    apptest::insertSampleCodes();
    startWindow();
    QTest::keyClick(form, Qt::Key_F2);
    type(form->edtClsfCd, "H1");
    type(form->edtClsfNm, u("사원"));
    QTest::keyClick(form, Qt::Key_F4);
    const std::string registered = form->plainSql;
    QTest::keyClick(form, Qt::Key_F3);
    type(form->edtClsfNm, u("대리 \"A\""));
    QTest::keyClick(form, Qt::Key_F4);
    const std::string edited = form->plainSql;
    ASSERT_TRUE(boxes.shown.empty()) << shownText();
    ASSERT_EQ(currentCode(true), "H1");

    const int inquiries = form->inquiryCount();
    QTest::keyClick(form, Qt::Key_F7);
    ASSERT_EQ(boxes.histories.size(), 1u) << shownText();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"변경이력 - 직급코드[H1]"});
    const std::vector<std::string>& entries = boxes.histories[0];
    ASSERT_EQ(entries.size(), 2u);
    const std::string header = "홍길동[E1001]-(2026-12-13 10:00:00)\n";
    auto entry = [&](const std::string& plain) {
        std::string e = zevidi_utils::SQLToHistory(plain, "홍길동", "E1001");
        e.erase(e.size() - 2);              // final CR LF
        e.replace(e.find("\r\n"), 2, "\n");
        return e;
    };
    EXPECT_EQ(entries[0], entry(edited));
    EXPECT_EQ(entries[1], entry(registered));
    EXPECT_EQ(entries[0].rfind(header + "UPDATE hr_position SET hr_po_name = ∬대리 \\∬A\\∬∬", 0), 0u) << entries[0];
    // Reading changes nothing of the window.
    EXPECT_EQ(modeInt, 0);
    EXPECT_EQ(form->inquiryCount(), inquiries);
    EXPECT_EQ(currentCode(true), "H1");

    // A row without history, and the button on the other page.
    choosePage(1);
    makeCurrent(false, "D04");
    boxes.shown.clear();
    form->btnHistory->click();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"변경이력 - 직책코드[D04]"});
    ASSERT_EQ(boxes.histories.size(), 2u);
    EXPECT_TRUE(boxes.histories[1].empty());
}

TEST_F(SaveTest, HistoryAndExportOfAnEmptyListAskForAListingFirst) {
    startWindow();
    // Their buttons stand after the delete button, before the close button, and are always live.
    EXPECT_EQ(form->btnHistory->text(), u("이력(F7)"));
    EXPECT_EQ(form->btnExport->text(), u("엑셀(F8)"));
    EXPECT_LT(form->btnDelete->x(), form->btnHistory->x());
    EXPECT_LT(form->btnHistory->x(), form->btnExport->x());
    EXPECT_LT(form->btnExport->x(), form->btnClose->x());
    for (int mode : {1, 2, 3}) {
        form->setMode(mode);
        EXPECT_TRUE(form->btnHistory->isEnabled() && form->btnExport->isEnabled()) << mode;
    }
    form->setMode(0);
    QTest::keyClick(form, Qt::Key_F7);
    QTest::keyClick(form, Qt::Key_F8);
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{"조회 후 사용하세요.", "조회 후 사용하세요."}));
    EXPECT_TRUE(boxes.histories.empty());
}

// The server refuses the read (the day's account lost its right on the table after the listing):
// the gateway's answer is shown like any failed read.
TEST_F(SaveTest, RefusedHistoryReadShowsTheGatewaysAnswer) {
    apptest::insertSampleCodes();
    startWindow();
    const auto login = vela_sql_deviv::dailyLoginPair("", 1, site_->clock_.now());
    testsupport::adminExecute("REVOKE SELECT ON zevidi.* FROM " + apptest::quoted(login.user) +
                              "@'127.%'");
    QTest::keyClick(form, Qt::Key_F7);
    ASSERT_EQ(boxes.shown.size(), 1u) << shownText();
    EXPECT_EQ(boxes.shown[0].rfind("오류가 발생하였습니다.[X:20180426a: 2175:", 0), 0u) << boxes.shown[0];
    EXPECT_NE(boxes.shown[0].find("(ERR:801)"), std::string::npos) << boxes.shown[0];
    EXPECT_TRUE(boxes.histories.empty());
}

TEST_F(SaveTest, ExportWritesTheListedPageAsCsvWithBom) {
    apptest::insertSampleCodes();
    apptest::insertPosition({"P20", "고문, \"명예\"", "=cmd|' /C calc'!A0", "0", "Y", "2018000001", "2024-02-19 16:20:05"});
    testsupport::waitForReplicas();
    startWindow();
    testsupport::TempDir dir;
    const std::string path = dir.file("직급.csv");
    boxes.fileNames = {path};
    QTest::keyClick(form, Qt::Key_F8);
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{"엑셀(CSV)로 저장", "저장하였습니다.[" + path + "]"}));

    // In the order listed, as the grid shows it.
    std::string expected = "\xEF\xBB\xBF직급코드,직급명,직급명(영문),승호기간,사용유무,최종변경사원,최종변경일시\r\n";
    const std::map<std::string, std::string> lines = {
        {"P01", "P01,사장,President,0,Y,김민준,2018-05-02 09:00:00"},
        {"P06", "P06,부장,General Manager,48,Y,이서연,2022-01-10 14:30:00"},
        {"P10", "P10,주임,Senior Staff,24,N,이서연,2023-07-01 09:05:44"},
        {"P20", "P20,\"고문, \"\"명예\"\"\",'=cmd|' /C calc'!A0,0,Y,김민준,2024-02-19 16:20:05"}};
    for (std::size_t r = 0; r < form->vtPosition.recordCount(); ++r)
        expected += lines.at(std::string(form->vtPosition.rows().cell(r, 0))) + "\r\n";
    EXPECT_EQ(testsupport::slurp(path), expected);

    // Cancelled: nothing written, nothing said. A folder that does not exist: a clear message.
    boxes.shown.clear();
    QTest::keyClick(form, Qt::Key_F8);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"엑셀(CSV)로 저장"});
    const std::string missing = dir.file("none/x.csv");
    boxes.fileNames = {missing};
    boxes.shown.clear();
    form->btnExport->click();
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1], "파일을 저장하지 못했습니다.[" + missing + "](폴더가 없습니다)");
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
