/*
 * Defines the fixed descriptions of the position and duty pages and the helpers that read a page's
 * list. Each CodePageText is filled by position, so its values must follow the order of the
 * struct's fields. For example, the three numeric strings are, in order, the list, duplicate-test
 * and history-read error numbers. columnsOf turns a description into seven grid columns: the first
 * four come from the page's own fields and the last three are shared.
 */
#include "app/CodePage.h"

#include "db/memtable.h"

namespace {

constexpr Qt::Alignment kCentre = Qt::AlignHCenter;
constexpr Qt::Alignment kLeft = Qt::AlignLeft;
constexpr Qt::Alignment kRight = Qt::AlignRight;

}  // namespace

const CodePageText kPositionPage{
    "TabSheet1", "  직급", "grpPosition", "edtClsfCd", "edtClsfNm", "edtEngClsfNm", "chkPoUseYn", "grdClsf",
    "dsPosition", "직급코드", "직급명", "직급명(영문)", 132,
    "SELECT  hr_po_code, hr_po_name, hr_po_ename, hr_next_po_month, hr_use_yn, (SELECT hr_m_name FROM hr_members "
    "WHERE hr_m_code = hr_position.mpst_code) mpst_code, p_day FROM hr_position",
    "hr_po_code", "hr_po_name", "hr_po_ename", "hr_next_po_month", "직급코드", "직급명", "승호기간", kRight, "450", "568",
    "801", "직급코드가 중복됩니다.", "hr_position", "직급코드.csv", codestatements::positionStatement,
    codestatements::positionDuplicateTest, codestatements::positionHistoryRead};

// The duty list uses IF to turn an hr_du_ab value of B into a label and every other value into an
// empty string, so the fourth column shows text rather than the stored flag.
const CodePageText kDutyPage{
    "TabSheet2", "  직책", "grpDuty", "edtRspofcCd", "edtRspofcNm", "edtEngRspofcNm", "chkDuUseYN", "grdRspofc",
    "dsDuty", "직책코드", "직책명", "직책명(영문)", 171,
    "SELECT  hr_du_code, hr_du_name, hr_du_ename, IF(hr_du_ab = \"B\", \"임원\", \"\") hr_du_ab, hr_use_yn, "
    "(SELECT hr_m_name FROM hr_members WHERE hr_m_code = hr_duty.mpst_code) mpst_code, p_day FROM hr_duty",
    "hr_du_code", "hr_du_name", "hr_du_ename", "hr_du_ab", "직책코드", "직책명", "임원구분", kCentre, "473", "719", "802",
    "직책코드가 중복됩니다.", "hr_duty", "직책코드.csv", codestatements::dutyStatement, codestatements::dutyDuplicateTest,
    codestatements::dutyHistoryRead};

// The columns follow the list statement's select order. Their widths reach the grid as pixel
// widths, and the fields come from the description, so one function serves both pages.
std::vector<CodeColumn> columnsOf(const CodePageText& page) {
    return {{page.codeField, page.codeLabel, 105, kCentre},
            {page.nameField, page.nameLabel, 130, kLeft},
            {page.enameField, page.enameCaption, 200, kLeft},
            {page.extraField, page.extraCaption, 80, page.extraAlignment},
            {"hr_use_yn", "사용유무", 80, kCentre},
            {"mpst_code", "최종변경사원", 165, kCentre},
            {"p_day", "최종변경일시", 455, kCentre}};
}

bool CodePage::isListed() const { return list->recordCount() >= 1; }

// Reads the code through the page's own field name, so the same call works on either page.
std::string CodePage::currentCode() const { return list->fieldByName(text->codeField).asString(); }
