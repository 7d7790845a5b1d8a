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
    EXPECT_EQ(seen.items[0], u("2026-12-13 10:00:00  홍길동[E1001]  수정  직급코드 P06\n직급명: 수습직원(3개월)") + fields);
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

}  // namespace
