// Both pages of the window with the demo data, as the user sees them, and the boxes over it in
// Korean: a confirmation, the export's save box and the history view of an edited row. The
// window's font must draw Hangul. With $CODEKEEP_SCREENSHOT_DIR set, the pictures are saved there
// (scripts/screenshot runs this under Xvfb): window-position.png, window-duty.png,
// box-confirm.png, box-save.png, box-unsaved.png, history-view.png, box-too-long.png.
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QAbstractProxyModel>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRawFont>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/HistoryView.h"
#include "formutils/qt_translations.h"
#include "save_fixture.h"

namespace {

using apptest::WindowTest;

QString u(const char* s) { return QString::fromUtf8(s); }

// The demo data file, one statement at a time.
void loadDemoData() {
    std::ifstream in(testsupport::sourceDir() + "/demo/demo-data.sql");
    ASSERT_TRUE(in) << "demo/demo-data.sql not found";
    std::stringstream text;
    text << in.rdbuf();
    std::string statement;
    std::istringstream lines(text.str());
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("--", 0) == 0) continue;
        statement += line + "\n";
        if (!line.empty() && line.back() == ';') {
            testsupport::adminExecute(statement);
            statement.clear();
        }
    }
    testsupport::waitForReplicas();
}

void save(QWidget* w, const char* name) {
    const QByteArray dir = qgetenv("CODEKEEP_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    const QString path = QString::fromLocal8Bit(dir) + "/" + name;
    EXPECT_TRUE(w->grab().save(path, "PNG")) << path.toStdString();
}

// The screen where the window stands, with whatever box is up over it.
void saveScreen(QWidget* window, const char* name) {
    const QByteArray dir = qgetenv("CODEKEEP_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    const QString path = QString::fromLocal8Bit(dir) + "/" + name;
    const QRect r = window->frameGeometry();
    const QPixmap shot = window->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    EXPECT_TRUE(shot.save(path, "PNG")) << path.toStdString();
}

// Runs one step per modal box, in order, once the box is up and drawn; each step closes its box.
// `open` is what makes the first box come up. A box left up too long is closed, and the test fails.
void whileBoxesUp(const std::function<void()>& open, std::vector<std::function<void(QWidget*)>> steps) {
    QTimer poll;
    poll.setInterval(30);
    int settled = 0, ticks = 0;
    std::size_t next = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box && ++ticks > 500) {
            ADD_FAILURE() << "a box stayed up: " << box->metaObject()->className();
            box->close();
            return;
        }
        // A box of the same class may come up at the address of the one before it.
        if (next >= steps.size() || !box || box->property("stepDone").toBool() || !box->isVisible()) return;
        if (++settled < 10) return;   // a few frames, so that the X server has drawn it
        settled = 0;
        ticks = 0;
        box->setProperty("stepDone", true);
        steps[next++](box);
    });
    poll.start();
    open();
    EXPECT_EQ(next, steps.size()) << "boxes seen";
}

// The program's boxes in Korean, as the program's start loads them.
class ScreenshotTest : public apptest::SaveTest {
protected:
    void SetUp() override {
        SaveTest::SetUp();
        static const bool loaded = zevidi_utils::installQtTranslations();
        ASSERT_TRUE(loaded) << "Qt's Korean translations are missing (scripts/install-deps)";
    }
    QtDialogs desktop;
};

TEST_F(WindowTest, BothPagesDrawHangulWithTheDemoData) {
    loadDemoData();
    startWindow();
    ASSERT_GT(form->vtPosition.recordCount(), 0u);

    // The window's font, as resolved on this machine, has Hangul glyphs.
    const QFontInfo info(form->font());
    const QRawFont raw = QRawFont::fromFont(form->font());
    EXPECT_TRUE(QFontDatabase::writingSystems(info.family()).contains(QFontDatabase::Korean)) << info.family().toStdString();
    EXPECT_TRUE(raw.supportsCharacter(QChar(0xC9C1))) << "직 in " << info.family().toStdString();

    // The first row shown in the inputs, as after a click on it.
    clickCell(form->grdClsf, 0, 0);
    QApplication::processEvents();
    save(form, "window-position.png");

    choosePage(1);
    clickCell(form->grdRspofc, 0, 0);
    QApplication::processEvents();
    ASSERT_GT(form->vtDuty.recordCount(), 0u);
    save(form, "window-duty.png");
    EXPECT_TRUE(boxes.shown.empty()) << shownText();
}

TEST_F(ScreenshotTest, ConfirmationAndSaveBoxSpeakKorean) {
    loadDemoData();
    startWindow();
    setDialogs(&desktop);
    clickCell(form->grdClsf, 0, 0);

    // The retire question names the row; No closes it and nothing more comes up.
    QStringList buttons;
    QString title, text;
    whileBoxesUp([&] { QTest::keyClick(form, Qt::Key_F6); },
                 {[&](QWidget* w) {
                     auto* box = qobject_cast<QMessageBox*>(w);
                     ASSERT_NE(box, nullptr);
                     title = box->windowTitle();
                     text = box->text();
                     for (auto* b : box->buttons()) buttons << b->text();
                     saveScreen(form, "box-confirm.png");
                     box->button(QMessageBox::No)->click();
                 }});
    EXPECT_EQ(title, u("HR인사코드정보"));
    EXPECT_EQ(text, u("[P01 회장] 삭제하시겠습니까?"));
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{u("아니요(&N)"), u("확인")}));

    // The export's save box opens in the user's documents folder, its list in Korean; cancelled,
    // it writes and says nothing.
    testsupport::TempDir home;
    const QString docs = QString::fromStdString(home.file("문서"));
    ASSERT_TRUE(QDir().mkpath(docs + "/보관"));
    {
        std::ofstream(home.file("문서/old.csv")) << "a";
        std::ofstream(home.file("user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"$HOME/문서\"\n";
    }
    testsupport::ScopedEnv homeEnv("HOME", home.file(""));
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", home.file(""));
    ASSERT_EQ(QString::fromStdString(documentsFolder()), docs);
    QString accept, folder, chosen;
    QStringList kinds, dates, captions;
    whileBoxesUp([&] { QTest::keyClick(form, Qt::Key_F8); },
                 {[&](QWidget* w) {
                     auto* files = qobject_cast<QFileDialog*>(w);
                     ASSERT_NE(files, nullptr);
                     accept = files->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->text();
                     folder = files->directory().absolutePath();
                     chosen = files->selectedFiles().value(0);
                     const QAbstractItemModel* list = files->proxyModel();
                     ASSERT_NE(list, nullptr);
                     for (int c = 0; c < list->columnCount(); ++c)
                         captions << list->headerData(c, Qt::Horizontal).toString();
                     const auto* source = qobject_cast<const QFileSystemModel*>(files->proxyModel()->sourceModel());
                     ASSERT_NE(source, nullptr);
                     QModelIndex root;
                     ASSERT_TRUE(testsupport::waitFor(
                         [&] {
                             QApplication::processEvents();
                             root = files->proxyModel()->mapFromSource(source->index(docs));
                             return list->rowCount(root) == 2;
                         },
                         std::chrono::seconds(10)));
                     for (int r = 0; r < 2; ++r) {
                         kinds << list->index(r, 2, root).data().toString();
                         dates << list->index(r, 3, root).data().toString();
                     }
                     saveScreen(form, "box-save.png");
                     files->reject();
                 }});
    EXPECT_EQ(accept, u("저장(&S)"));
    EXPECT_EQ(folder, docs);
    EXPECT_EQ(chosen, docs + u("/직급코드.csv"));
    EXPECT_EQ(captions, (QStringList{u("이름"), u("크기"), u("종류"), u("수정한 날짜")}));
    kinds.sort();
    EXPECT_EQ(kinds, (QStringList{u("CSV 파일"), u("폴더")}));
    const QRegularExpression koreanDate(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}$"));
    for (const QString& d : dates) EXPECT_TRUE(koreanDate.match(d).hasMatch()) << d.toStdString();
    EXPECT_EQ(QDir(docs).entryList(QDir::Files), QStringList{u("old.csv")});
}

// Esc with typed input asks first; No (the default) keeps the typing.
TEST_F(ScreenshotTest, QuestionBeforeTypingIsLost) {
    loadDemoData();
    startWindow();
    setDialogs(&desktop);
    QTest::keyClick(form, Qt::Key_F2);
    type(form->edtClsfCd, "T02");
    type(form->edtClsfNm, u("계약직"));
    QStringList buttons;
    QString text, defaultButton;
    whileBoxesUp([&] { QTest::keyClick(form, Qt::Key_Escape); },
                 {[&](QWidget* w) {
                     auto* box = qobject_cast<QMessageBox*>(w);
                     ASSERT_NE(box, nullptr);
                     text = box->text();
                     for (auto* b : box->buttons()) buttons << b->text();
                     defaultButton = box->defaultButton()->text();
                     saveScreen(form, "box-unsaved.png");
                     box->button(QMessageBox::No)->click();
                 }});
    EXPECT_EQ(text, u(kMsgAskLeaveUnsaved));
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{u("아니요(&N)"), u("예(&Y)")}));
    EXPECT_EQ(defaultButton, u("아니요(&N)"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->edtClsfNm->text(), u("계약직"));
}

TEST_F(ScreenshotTest, HistoryViewOfAnEditedRow) {
    loadDemoData();
    startWindow();
    QTest::keyClick(form, Qt::Key_F2);
    type(form->edtClsfCd, "T01");
    type(form->edtClsfNm, u("수습직원"));
    type(form->edtEngClsfNm, "Trainee");
    QTest::keyClick(form, Qt::Key_F4);
    QTest::keyClick(form, Qt::Key_F3);
    type(form->edtClsfNm, u("수습직원(3개월)"));
    type(form->edtEngClsfNm, "Trainee \"3 months\"");
    QTest::keyClick(form, Qt::Key_F4);
    ASSERT_TRUE(boxes.shown.empty()) << shownText();
    ASSERT_EQ(currentCode(true), "T01");

    setDialogs(&desktop);
    QStringList items;
    whileBoxesUp([&] { QTest::keyClick(form, Qt::Key_F7); },
                 {[&](QWidget* w) {
                     auto* view = qobject_cast<HistoryDialog*>(w);
                     ASSERT_NE(view, nullptr);
                     for (int i = 0; i < view->list()->count(); ++i) items << view->list()->item(i)->text();
                     saveScreen(form, "history-view.png");
                     view->reject();
                 }});
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(items[1].contains(u("  등록  직급코드 T01\n직급명: 수습직원\n"))) << items[1].toStdString();
    // The edit as what changed, before → after.
    EXPECT_TRUE(items[0].endsWith(u("  수정  직급코드 T01\n직급명: 수습직원 → 수습직원(3개월)\n"
                                    "직급명(영문): Trainee → Trainee ∬3 months∬")))
        << items[0].toStdString();
}

// A name pasted longer than its column: one Korean box naming the field and its limit, over
// the window with the typing kept.
TEST_F(ScreenshotTest, PastedNameTooLongIsRefusedInKorean) {
    loadDemoData();
    startWindow();
    setDialogs(&desktop);
    QTest::keyClick(form, Qt::Key_F2);
    type(form->edtClsfCd, "T03");
    type(form->edtClsfNm, u("연구"));
    QApplication::clipboard()->setText(QString(60, QChar(u'가')));
    QString text;
    whileBoxesUp(
        [&] {
            form->edtClsfNm->end(false);
            QTest::keyClick(form->edtClsfNm, Qt::Key_V, Qt::ControlModifier);
            // The box opens once the paste is over.
            for (int i = 0; i < 20 && text.isEmpty(); ++i) QApplication::processEvents();
        },
        {[&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            text = box->text();
            saveScreen(form, "box-too-long.png");
            box->button(QMessageBox::Ok)->click();
        }});
    EXPECT_EQ(text, u("직급명 항목은 50자까지 입력할 수 있습니다. 입력한 내용은 그대로 두었습니다."));
    EXPECT_EQ(form->edtClsfNm->text(), u("연구"));
    EXPECT_EQ(modeInt, 1);
}

}  // namespace
