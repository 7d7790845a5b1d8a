#pragma once
// The window unit: the one window TForm1 with its two code pages, its modes and keys, the
// inquiry, and the unit-level state that the rest of the program reads.
//
// The window's code is split by job, each file calling only those below it:
//   Unit1.cpp          creation (the layout, the events bound to the steps) and close
//   Unit1_layout.cpp   the controls and their places
//   Unit1_save.cpp     save and delete
//   Unit1_history.cpp  the current row's change history (read-only)
//   Unit1_export.cpp   the listed page as a CSV file
//   Unit1_inquiry.cpp  the listing of codes and when activation or a page change runs it
//   Unit1_modes.cpp    modes, filling the inputs, buttons, keys, wheel and list events
//   Unit1_state.cpp    the unit-level state below
//   CodePage.*         what differs between the two pages, described once
#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/CodePage.h"
#include "db/connection.h"
#include "db/memtable.h"
#include "db/query.h"
#include "record/vela_record.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class CodeGrid;
class MemTableModel;
namespace zevidi_utils {
class WNumEdit;
}

enum class TCloseAction { caNone, caHide, caFree, caMinimize };

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Creation and close.
    void FormCreate(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& Action);
    // The window became the active window (first of all when it is first shown).
    void FormActivate(QObject* Sender);

    // Modes and inputs.
    void setMode(std::int32_t mode);
    void setInit();
    void setValue();

    // Toolbar.
    void btnInquiryClick(QObject* Sender);
    void btnInsertClick(QObject* Sender);
    void btnUpdateClick(QObject* Sender);
    void btnSaveClick(QObject* Sender);
    void btnInitClick(QObject* Sender);
    void btnDeleteClick(QObject* Sender);
    void btnCloseClick(QObject* Sender);
    // The current row's change history, newest first (F7), and the listed page as CSV (F8).
    void btnHistoryClick(QObject* Sender);
    void btnExportClick(QObject* Sender);

    // Pages, grids and keys.
    void PageControl1Change(QObject* Sender);
    void grdClsfDBTableView1CellClick(QObject* Sender);
    void grdRspofcDBTableView1CellClick(QObject* Sender);
    // Key is a Qt key code; set to 0 when the key is swallowed.
    void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
    void grdviMouseWheel(QObject* Sender, Qt::KeyboardModifiers Shift, int WheelDelta, const QPoint& MousePos,
                         bool& Handled);
    void vtdutyAfterOpen(db::MemTable& DataSet);
    void vtdutyAfterScroll(db::MemTable& DataSet);
    void edtRspofcNmKeyPress(QObject* Sender, const QString& Key);

    // Asks the window to close; the close handler runs once however often this is asked.
    void Close();
    bool closeHandled() const noexcept { return closeHandled_; }

    // Components.
    db::Connection db_zevidi{"db_zevidi"};
    db::Query qrysql{"qrysql", &db_zevidi};
    db::MemTable vtPosition{"vtPosition"};
    db::MemTable vtDuty{"vtDuty"};
    db::MemTable vtTemp{"vtTemp"};
    db::MemTable vtHistory{"vtHistory"};

    // Controls (object names as the fields are named).
    QToolBar* ToolBar1 = nullptr;
    QToolButton* btnInquiry = nullptr;
    QToolButton* btnInsert = nullptr;
    QToolButton* btnUpdate = nullptr;
    QToolButton* btnSave = nullptr;
    QToolButton* btnInit = nullptr;
    QToolButton* btnDelete = nullptr;
    QToolButton* btnHistory = nullptr;
    QToolButton* btnExport = nullptr;
    QToolButton* btnClose = nullptr;
    QGroupBox* grpCondition = nullptr;
    QComboBox* cbCondUseYn = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QLineEdit* edtClsfCd = nullptr;
    QLineEdit* edtClsfNm = nullptr;
    QLineEdit* edtEngClsfNm = nullptr;
    zevidi_utils::WNumEdit* edtNextPoMonth = nullptr;
    QCheckBox* chkPoUseYn = nullptr;
    CodeGrid* grdClsf = nullptr;
    QLineEdit* edtRspofcCd = nullptr;
    QLineEdit* edtRspofcNm = nullptr;
    QLineEdit* edtEngRspofcNm = nullptr;
    QCheckBox* chkDuUseYN = nullptr;
    QCheckBox* chkDuAb = nullptr;
    CodeGrid* grdRspofc = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusBar1Panel = nullptr;
    QLabel* StatusBar1Keys = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    // Grid models over the list tables.
    MemTableModel* dsPosition = nullptr;
    MemTableModel* dsDuty = nullptr;

    // Window fields.
    TVelaDllData* VelaData = nullptr;
    std::int32_t ThisHandleNum = 0;
    std::string workSql;
    std::string plainSql;
    std::string resultStr;

    // Inquiries run since the window was made, and whether the last one loaded its list.
    int inquiryCount() const noexcept { return inquiryCount_; }
    bool lastInquiryLoaded() const noexcept { return lastInquiryLoaded_; }

public slots:
    // The run's application went to the background or came back.
    void applicationStateChanged(Qt::ApplicationState state);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Steps 3, 4, 6 and 7 of the creation: the message, then close and end the run.
    void refuseStart(const std::string& message);
    // The layout, in the order it is built.
    void buildLayout();
    QWidget* buildClientArea();
    void buildToolbar(QWidget* client);
    void buildConditionGroup(QWidget* client);
    void buildPageControl(QWidget* client);
    void buildPositionPage();
    void buildDutyPage();
    void buildStatusBar(QWidget* client);
    void buildStatementLog(QWidget* client);
    QGroupBox* buildPageInputs(CodePage& page, const CodePageText& text, QWidget* sheet, db::MemTable& list,
                               std::int32_t* rowsave);
    void finishPage(CodePage& page, std::vector<std::pair<QWidget*, int>> inputs);
    void bindEvents();

    // The page shown; nullptr for a page that is neither code page.
    const CodePage* currentPage() const;
    // The inputs of the page as one text, to see whether anything was typed since setValue.
    QString inputsText(const CodePage& page) const;
    bool hasUnsavedInput(const CodePage* page) const;
    // True when the window may close: nothing typed in register or edit mode, or the user says so.
    bool mayClose();
    // True when the page may be left: nothing typed in register or edit mode, or the user says so.
    bool mayLeavePage(const CodePage* page);
    // The tab widget's page change; goes back to the page left when the user keeps its typing.
    void pageChanged(int index);
    void focusGrid();
    // Ctrl+Tab / Ctrl+PgDn and Ctrl+Shift+Tab / Ctrl+PgUp; true when the key changed the page.
    bool pageKey(int key, Qt::KeyboardModifiers modifiers);

    // The steps of the save, in order; each false stops it.
    bool requiredInputsFilled(const CodePage& page);
    bool inputsFit(const CodePage& page);
    codestatements::CodeInput inputOf(const CodePage& page) const;
    bool codeIsFree(const CodePage& page, const std::string& code);
    bool rowIsCurrent(const CodePage& page);
    // The page shown when its list holds a row to act on; otherwise nullptr, after saying to list first.
    const CodePage* listedPage();
    // The current row's history and own record, read anew; false (the error shown) when the read fails.
    bool readRowRecord(const CodePage& page, const std::string& code);
    void buildStatements(const CodePage& page, codestatements::Write kind, const codestatements::CodeInput& in);
    bool write(const CodePage& page);
    void showWrittenRow(const CodePage& page, const std::string& keptCode);
    // The Korean message for a write that was not answered with a row count.
    QString writeFailureText(const CodePage& page, const std::string& answer) const;

    CodePage positionPage_;
    CodePage dutyPage_;

    bool closeHandled_ = false;
    bool programClose_ = false;   // Close() is running: the program's own close asks nothing
    QString shownInputs_;         // inputsText as setValue left it
    int shownPageIndex_ = 0;      // the page shown before the tab widget's latest change
    bool activatedBefore_ = false;
    bool leftProgram_ = false;
    int inquiryCount_ = 0;
    bool lastInquiryLoaded_ = false;
};

// Unit-level state.
extern TForm1* Form1;
extern std::int32_t modeInt;
extern std::string mpst_code;
extern std::string mpst_name;
extern std::string PromptStr;
extern std::int32_t svrconn;
extern std::string insertYn;
extern std::string editYn;
extern bool isScroll;
extern std::int32_t rowsave1;
extern std::int32_t rowsave2;

// "[code name] " before a question or message about one row.
std::string rowLabel(std::string_view code, std::string_view name);

// Back to the values at program start (tests run several starts in one process).
void resetUnit1State();

// A gateway answer that means success: a decimal integer with an optional sign, nothing else.
bool isIntegerAnswer(std::string_view answer);

// Messages of the start-up.
inline constexpr const char* kMsgNoLauncher = "정상적인 과정으로 사용을 하십시요(1)!!!";
inline constexpr const char* kMsgNoReservation = "정상적인 과정으로 사용을 하십시요(2)!!!";
inline constexpr const char* kMsgNoServer = "현재 연결된 서버가 없습니다!!!";
inline constexpr const char* kMsgTryLater = "잠시 후 다시 시도하십시요!!!";
inline constexpr const char* kMsgDebugPrompt = "디버깅모드로 실행하시겠습니까?";
inline constexpr const char* kCaption = "HR인사코드정보";
// Messages of the window.
inline constexpr const char* kMsgListFirst = "조회 후 사용하세요.";
inline constexpr const char* kMsgBlankName = "공백을 입력하셨습니다. 다시 입력해주세요";
inline constexpr const char* kMsgAskDelete = "삭제하시겠습니까?";
inline constexpr const char* kMsgAlreadyRetired = "이미 사용하지 않는 코드입니다. 다시 삭제하지 않았습니다.";
inline constexpr const char* kMsgAskLeaveUnsaved = "저장하지 않은 내용이 있습니다. 종료하시겠습니까?";
// The status line's keys, and the keys the window has besides them.
inline constexpr const char* kStatusKeys = "F1-도움말, F2-등록, F3-수정, F4-저장, F5-취소, F6-삭제, F9-조회";
inline constexpr const char* kStatusMoreKeys =
    "F7-이력, F8-엑셀, Ctrl+Tab/Ctrl+PgDn-다음 탭, Ctrl+Shift+Tab/Ctrl+PgUp-이전 탭, Esc-종료";
// Tooltips of the toolbar buttons, each naming its key.
inline constexpr const char* kTipInquiry = "조회 (F9)";
inline constexpr const char* kTipInsert = "등록 (F2)";
inline constexpr const char* kTipUpdate = "수정 (F3)";
inline constexpr const char* kTipSave = "저장 (F4)";
inline constexpr const char* kTipInit = "취소 (F5)";
inline constexpr const char* kTipDelete = "삭제 (F6)";
inline constexpr const char* kTipHistory = "현재 행의 변경이력 (F7)";
inline constexpr const char* kTipExport = "조회된 목록을 CSV 파일로 저장 (F8)";
inline constexpr const char* kTipClose = "종료 (Esc)";

// "오류가 발생하였습니다.[" + answer + "](ERR:" + number + ")": a failed read of the window.
std::string errorMessage(std::string_view answer, std::string_view number);

// caption + " (Build: yyyy/mm/dd hh:nn:ss)" for a file time, with the given separators in
// place of "/" and ":"; the seconds are rounded down to even as file dates keep them.
std::string buildTitle(const std::string& caption, std::time_t fileTime, const std::string& dateSep,
                       const std::string& timeSep);
// The user's date and time separators, from the current locale.
std::string userDateSeparator();
std::string userTimeSeparator();
