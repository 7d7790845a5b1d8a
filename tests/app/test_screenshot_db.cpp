// Both pages of the window with the demo data, as the user sees them. The window's font must
// draw Hangul. With $CODEKEEP_SCREENSHOT_DIR set, the pages are saved there as
// window-position.png and window-duty.png (scripts/screenshot runs this under Xvfb).
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QRawFont>
#include <fstream>
#include <sstream>

#include "window_fixture.h"

namespace {

using apptest::WindowTest;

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

}  // namespace
