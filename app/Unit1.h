#pragma once
// The window unit: the one window TForm1 with its creation and close handlers, and the
// unit-level state that the rest of the program reads.
#include <QMainWindow>
#include <cstdint>
#include <ctime>
#include <string>

#include "db/connection.h"
#include "db/memtable.h"
#include "db/query.h"
#include "launcher/vela_record.h"

class QCloseEvent;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Event handlers.
    void FormCreate(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& Action);

    void setMode(std::int32_t mode);

    // Asks the window to close; the close handler runs once however often this is asked.
    void Close();
    bool closeHandled() const noexcept { return closeHandled_; }

    // Components.
    db::Connection db_zevidi{"db_zevidi"};
    db::Query qrysql{"qrysql", &db_zevidi};
    db::MemTable vtPosition{"vtPosition"};
    db::MemTable vtDuty{"vtDuty"};

    // Window fields.
    TVelaDllData* VelaData = nullptr;
    std::int32_t ThisHandleNum = 0;
    std::string workSql;
    std::string plainSql;
    std::string resultStr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Steps 3, 4, 6 and 7 of the creation: the message, then close and end the run.
    void refuseStart(const std::string& message);

    bool closeHandled_ = false;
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

// Back to the values at program start (tests run several starts in one process).
void resetUnit1State();

// Messages of the start-up.
inline constexpr const char* kMsgNoLauncher = "정상적인 과정으로 사용을 하십시요(1)!!!";
inline constexpr const char* kMsgNoReservation = "정상적인 과정으로 사용을 하십시요(2)!!!";
inline constexpr const char* kMsgNoServer = "현재 연결된 서버가 없습니다!!!";
inline constexpr const char* kMsgTryLater = "잠시 후 다시 시도하십시요!!!";
inline constexpr const char* kMsgDebugPrompt = "디버깅모드로 실행하시겠습니까?";
inline constexpr const char* kCaption = "HR인사코드정보";

// caption + " (Build: yyyy/mm/dd hh:nn:ss)" for a file time, with the given separators in
// place of "/" and ":"; the seconds are rounded down to even as file dates keep them.
std::string buildTitle(const std::string& caption, std::time_t fileTime, const std::string& dateSep,
                       const std::string& timeSep);
// The user's date and time separators, from the current locale.
std::string userDateSeparator();
std::string userTimeSeparator();
