// A row edited through the real window against the real servers, then its history view (F7)
// opened as the user sees it: the real dialog, read as the clerk typed it, newest first, with the
// stored entries untouched beside it.
#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTimer>

#include "app/HistoryView.h"
#include "save_fixture.h"

namespace {

using apptest::SaveTest;

QString u(const std::string& s) { return QString::fromStdString(s); }

// Records like the test boxes, but shows the history in the program's own dialog.
class ShowingDialogs : public RecordingDialogs {
public:
    void showHistory(const std::string& title, const std::vector<std::string>& entries,
                     const std::vector<std::string>& rowRecord) override {
        shown.push_back(title);
        Dialogs::showHistory(title, entries, rowRecord);
    }
};

struct SeenHistory {
    QString title;
    QStringList items;
    QString stored;   // the stored text shown for the current entry
};

// Presses F7 and reads the dialog while it is up, then closes it with Esc.
SeenHistory openHistory(QWidget* form) {
    SeenHistory seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<HistoryDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        poll.stop();
        seen.title = dialog->windowTitle();
        for (int i = 0; i < dialog->list()->count(); ++i) seen.items << dialog->list()->item(i)->text();
        seen.stored = dialog->storedView()->toPlainText();
        QTest::keyClick(dialog->list(), Qt::Key_Escape);
    });
    poll.start();
    QTest::keyClick(form, Qt::Key_F7);
    return seen;
}

TEST_F(SaveTest, EditedRowsHistoryViewReadsAsTyped) {
    apptest::insertSampleCodes();
    startWindow();
    ShowingDialogs real;
    setDialogs(&real);
    makeCurrent(true, "P06");
    for (const char* name : {"과장 \"대우\"", "수습직원(3개월)"}) {
        QTest::keyClick(form, Qt::Key_F3);
        type(form->edtClsfNm, u(name));
        type(form->edtEngClsfNm, u("Trainee, C:\\new = 'x'"));
        QTest::keyClick(form, Qt::Key_F4);
        ASSERT_TRUE(real.shown.empty()) << real.shown.front();
        ASSERT_EQ(currentCode(true), "P06");
    }

    const SeenHistory seen = openHistory(form);
    EXPECT_EQ(real.shown, std::vector<std::string>{"변경이력 - 직급코드[P06]"});
    EXPECT_EQ(seen.title, u("변경이력 - 직급코드[P06]"));
    ASSERT_EQ(seen.items.size(), 2) << seen.items.join("|").toStdString();
    const QString fields = u("\n직급명(영문): Trainee, C:\\new = ∬x∬\n승호기간: 48개월\n사용유무: 사용함");
    // The newer edit as what changed; the first one (the row was written before history was
    // kept, so nothing is known before it) as the values set.
    EXPECT_EQ(seen.items[0], u("2026-12-13 10:00:00  홍길동[E1001]  수정  직급코드 P06\n직급명: 과장 ∬대우∬ → 수습직원(3개월)"));
    EXPECT_EQ(seen.items[1], u("2026-12-13 10:00:00  홍길동[E1001]  수정  직급코드 P06\n직급명: 과장 ∬대우∬") + fields);

    // The newest entry as the row holds it, and the row untouched by reading it.
    const std::string history = apptest::storedRow(true, "P06").value().at("history");
    const std::vector<std::string> entries = splitHistory(history);
    ASSERT_EQ(entries.size(), 2u) << history;
    EXPECT_EQ(seen.stored.toStdString(), entries[0]);
    EXPECT_NE(entries[0].find("hr_po_ename = ∬Trainee, C:\\\\new = \\∬x\\∬∬"), std::string::npos) << entries[0];
    EXPECT_EQ(apptest::storedRow(true, "P06").value().at("history"), history);
    EXPECT_EQ(modeInt, 0);
}

// A row written before history was kept shows what it records of itself: who changed it last and
// who registered it, with names, and when.
TEST_F(SaveTest, RowWithoutHistoryShowsItsOwnRecord) {
    apptest::insertSampleCodes();
    testsupport::adminExecute("UPDATE zevidi.hr_position SET history = '', hr_mpst_code = '2018000001', "
                              "hr_p_day = '2018-05-02 09:00:00' WHERE hr_po_code = 'P06'");
    testsupport::waitForReplicas();
    startWindow();
    makeCurrent(true, "P06");
    QTest::keyClick(form, Qt::Key_F7);
    ASSERT_EQ(boxes.histories.size(), 1u) << shownText();
    EXPECT_TRUE(boxes.histories[0].empty());
    EXPECT_EQ(boxes.rowRecords[0],
              (std::vector<std::string>{"2022-01-10 14:30:00  이서연[2019000042]  최종 변경 (변경 내용은 기록되지 않음)",
                                        "2018-05-02 09:00:00  김민준[2018000001]  등록"}));

    // A row that records nothing either: nothing to show but that.
    testsupport::adminExecute("UPDATE zevidi.hr_position SET mpst_code = NULL, p_day = NULL, hr_mpst_code = NULL, "
                              "hr_p_day = NULL WHERE hr_po_code = 'P01'");
    testsupport::waitForReplicas();
    makeCurrent(true, "P01");
    QTest::keyClick(form, Qt::Key_F7);
    ASSERT_EQ(boxes.rowRecords.size(), 2u);
    EXPECT_TRUE(boxes.rowRecords[1].empty());
}

}  // namespace
