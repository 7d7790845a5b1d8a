// The unit-level state every part of the window reads; the lowest of the window's files.
#include "app/Unit1.h"

TForm1* Form1 = nullptr;
std::int32_t modeInt = 0;
std::string mpst_code;
std::string mpst_name;
std::string PromptStr;
std::int32_t svrconn = 0;
std::string insertYn;
std::string editYn;
bool isScroll = false;
std::int32_t rowsave1 = 0;
std::int32_t rowsave2 = 0;

void resetUnit1State() {
    Form1 = nullptr;
    modeInt = 0;
    mpst_code.clear();
    mpst_name.clear();
    PromptStr.clear();
    svrconn = 0;
    insertYn.clear();
    editYn.clear();
    isScroll = false;
    rowsave1 = 0;
    rowsave2 = 0;
}
