/*
 * Builds and caches the gateway's site data. Built-in defaults, all on loopback, are overlaid by
 * the "site." and "servers." keys of the site settings, and each key has its own setter that
 * checks the value before storing it. site() rebuilds the cache under a mutex whenever the
 * settings generation changes. Small parsers turn bracketed "[a][b]" lists and comma lists into
 * items. The scramble rule and the developer values are read from the settings on every call, and
 * generateSecrets draws random values for every secret key.
 */
#include "site/site.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>

namespace vela_sql_deviv {

namespace {

// Program families of the scheduler list; groups are made of whole families.
const char* const kFamilies[14] = {
    "[mrp_plan_day.exe][mrp_plan_week.exe][mrp_bom_sync.exe][mrp_stock_calc.exe][mrp_order_gen.exe]",
    "[erp_close_day.exe][erp_close_month.exe][erp_ledger_sum.exe][erp_tax_export.exe][erp_cost_calc.exe]",
    "[wms_in_sync.exe][wms_out_sync.exe][wms_loc_check.exe][wms_stock_snap.exe][wms_label_batch.exe]",
    "[pda_scan_merge.exe][pda_upload.exe][pda_clean.exe][pda_user_sync.exe][pda_log_pack.exe]",
    "[scm_po_send.exe][scm_asn_recv.exe][scm_inv_match.exe][scm_vendor_sync.exe][scm_price_load.exe]",
    "[edi_in.exe][edi_out.exe][edi_ack.exe][edi_archive.exe][edi_retry.exe]",
    "[mail_queue.exe][mail_digest.exe][sms_queue.exe][sms_report.exe][push_notice.exe]",
    "[hr_pay_calc.exe][hr_attend_sum.exe][hr_leave_calc.exe][hr_org_sync.exe][hr_card_sync.exe]",
    "[acc_bank_recv.exe][acc_card_recv.exe][acc_slip_post.exe][acc_fx_rate.exe][acc_budget_sum.exe]",
    "[crm_point_calc.exe][crm_grade_calc.exe][crm_coupon_exp.exe][crm_survey_sum.exe][crm_dm_list.exe]",
    "[pos_sales_recv.exe][pos_close_sum.exe][pos_master_send.exe][pos_price_send.exe][pos_log_pack.exe]",
    "[web_order_recv.exe][web_stock_send.exe][web_claim_recv.exe][web_settle_calc.exe][web_review_pack.exe]",
    "[bi_cube_build.exe][bi_daily_snap.exe][bi_kpi_calc.exe][bi_export.exe]",
    // In no group: these skip the launcher hand-over and meet no workstation rule.
    "[sys_backup.exe][sys_log_rotate.exe][sys_health.exe][sys_clean_tmp.exe]",
};

// Indices refer to kFamilies; concatenation keeps the "[name]" form, so listHas finds each program
// in the result.
std::string families(std::initializer_list<int> which) {
    std::string out;
    for (int i : which) out += kFamilies[i];
    return out;
}

// Only spaces and tabs are trimmed. All-blank input gives "".
std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

std::vector<std::string> splitComma(const std::string& s) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    // The <= bound lets the text after the last comma be read; empty and blank items are dropped.
    // Example: "a, ,b," gives {"a","b"}, and "" gives an empty vector.
    while (pos <= s.size()) {
        auto c = s.find(',', pos);
        if (c == std::string::npos) c = s.size();
        const std::string item = trim(std::string_view(s).substr(pos, c - pos));
        if (!item.empty()) out.push_back(item);
        pos = c + 1;
    }
    return out;
}

[[noreturn]] void badKey(const std::string& key, const std::string& what) {
    throw platform::SettingsError("site settings: key '" + key + "' " + what);
}

// The items of "[a][b]…"; an item that is not so bracketed comes back as "" so that it is refused.
std::vector<std::string> bracketedItems(std::string_view list) {
    std::vector<std::string> items;
    while (!list.empty()) {
        const auto close = list.find(']');
        // Text that does not open with '[' or lacks a closing ']' ends the scan with one "" item,
        // which isAccountHost refuses. Example: "[a]x" gives {"a",""}; an empty list gives no
        // items.
        if (list.front() != '[' || close == std::string_view::npos) {
            items.emplace_back();
            break;
        }
        items.emplace_back(list.substr(1, close - 1));
        list.remove_prefix(close + 1);
    }
    return items;
}

// A host part for an account: a dotted address or a range of them written with the server's
// wildcards, always naming the first number ("%" alone would be every host).
bool isAccountHost(std::string_view host) {
    // The first character must be a digit, so "%" or "_" alone is refused. The rest may hold only
    // digits, dots and the two wildcards, at most 60 characters in all.
    if (host.empty() || host.size() > 60 || host.front() < '0' || host.front() > '9') return false;
    return host.find_first_not_of("0123456789.%_") == std::string_view::npos;
}

// The items of a comma list, each split at its first `mark` into two trimmed halves; an item
// without the mark is refused, saying how the key must read.
template <class Pair>
std::vector<Pair> parseItems(const std::string& key, const std::string& text, char mark, const char* mustRead) {
    std::vector<Pair> out;
    for (const auto& item : splitComma(text)) {
        const auto at = item.find(mark);
        // The split is at the first mark only: "a=b=c" gives code "a" and address "b=c".
        if (at == std::string::npos) badKey(key, mustRead);
        out.push_back({trim(item.substr(0, at)), trim(item.substr(at + 1))});
    }
    return out;
}

std::vector<ManagerOverride> parseOverrides(const std::string& key, const std::string& text) {
    return parseItems<ManagerOverride>(key, text, '=', "must read \"code=address,code=address\"");
}

std::vector<ServerPair> parsePairs(const std::string& key, const std::string& text) {
    auto out = parseItems<ServerPair>(key, text, '/',
                                      "must read \"private/public\" or \"private/public,private/public\"");
    // An empty list also fails here, because splitComma drops blank items.
    if (out.empty() || out.size() > 2) badKey(key, "must name one or two server pairs");
    return out;
}

bool isCheckAlphabet(const std::string& s) {
    // Exactly 26 characters, each a capital letter and none repeated: a permutation of A..Z.
    if (s.size() != 26) return false;
    std::set<char> seen;
    for (char c : s)
        if (c < 'A' || c > 'Z' || !seen.insert(c).second) return false;
    return true;
}

// Guards g_site and g_siteGeneration, which site() reads and replaces together.
std::mutex g_siteMutex;
std::optional<SiteData> g_site;
unsigned long long g_siteGeneration = 0;

}  // namespace

SiteData SiteData::defaults() {
    SiteData d;
    d.controlPrimary = "127.0.0.1";
    d.controlReplica1 = "127.0.0.2";
    d.controlReplica2 = "127.0.0.3";

    // Every family joins the full program list, including the last one, which no group takes.
    for (const char* f : kFamilies) d.schedulerPrograms += f;
    // Each group pairs whole families with a default work PC, manager-code overrides of that PC,
    // and one or two private/public server pairs.
    d.groups[0] = {families({0, 1, 2, 3}), "127.0.2.1",
                   {{"2011000105", "127.0.2.11"}, {"2012000233", "127.0.2.12"}},
                   {{"127.0.3.1", "127.1.3.1"}}};
    d.groups[1] = {families({4, 5, 6}), "127.0.2.2",
                   {{"2014000318", "127.0.2.21"}, {"2015000427", "127.0.2.22"}},
                   {{"127.0.3.2", "127.1.3.2"}, {"127.0.3.12", "127.1.3.12"}}};
    d.groups[2] = {families({7, 8, 9}), "127.0.2.3",
                   {{"2010000021", "127.0.2.31"}, {"2013000147", "127.0.2.32"}},
                   {{"127.0.3.3", "127.1.3.3"}}};
    d.groups[3] = {families({10, 11}), "127.0.2.4",
                   {{"2016000512", "127.0.2.41"}, {"2016000368", "127.0.2.42"}, {"2018000758", "127.0.2.43"}},
                   {{"127.0.3.4", "127.1.3.4"}, {"127.0.3.14", "127.1.3.14"}}};
    d.groups[4] = {families({12}), "127.0.2.5",
                   {{"2013000030", "127.0.2.51"}, {"2017000966", "127.0.2.52"}},
                   {{"127.0.3.5", "127.1.3.5"}}};

    d.serverList =
        "[127.0.0.1]=본사DB1,[127.0.0.2]=본사DB2,[127.0.0.3]=본사DB3,"
        "[127.0.3.1][127.1.3.1]=MRP작업서버,"
        "[127.0.3.2][127.1.3.2]=SCM작업서버1[127.0.3.12][127.1.3.12]=SCM작업서버2,"
        "[127.0.3.3][127.1.3.3]=인사작업서버,"
        "[127.0.3.4][127.1.3.4]=POS작업서버1[127.0.3.14][127.1.3.14]=POS작업서버2,"
        "[127.0.3.5][127.1.3.5]=BI작업서버,"
        "[127.0.1.1][127.1.1.1]=MRP DB,[127.0.1.2][127.1.1.2]=SCM PDA DB";
    d.serverListExtA = ",[127.0.8.1]=개발DB1,[127.0.8.2]=개발DB2,[127.0.8.3][127.1.8.3]=검증DB,[127.0.8.4]=이관DB";
    d.serverListExtB = ",[127.0.9.1]=분석DB,[127.0.9.2]=보관DB";
    d.managerListA =
        "[2011000105][211000105]=박도윤,[2012000233][212000233]=최하은,"
        "[2014000318][214000318]=정지훈,[2015000427][215000427]=강서준";
    d.managerListB = "[2016000512]=조지민";
    d.testGateway = "[127.0.0.1]";
    d.workstations = "[127.0.0.1]";
    d.erpHosts = "[127.0.4.1]";
    d.erpHostsAlternate = "[127.0.4.2][127.0.4.3]";
    d.privatePrefix = "[127.0.0.";
    d.hostPrefixes = "[127][10.][192]";
    // Rosters name real people: a site fills them in its settings; built in they hold nobody.
    d.privilegedStaff = "";

    d.checkAlphabet = "KXQBMTRHZDJWAFLUYCPVOEGSIN";

    d.administratorList = "[2009000117][209000117]";
    d.twoCodeStaff = "[2010000021][210000021]=윤예준,[2011000105][211000105]=박도윤,[2013000147][213000147]=장수아";

    d.administratorCode = "2009000117";
    d.testWriteRoster = "";
    d.publicPrefix = "127.1.";
    // Writes that reach a replica go to the primary instead.
    d.writeHosts[0] = {"[127.0.0.2][127.0.0.3][127.0.6.2][127.0.6.3]", "127.0.0.1"};
    d.writeHosts[1] = {"[127.1.0.2][127.1.0.3][127.1.6.2][127.1.6.3]", "127.1.0.1"};
    d.writeHosts[2] = {"[127.0.7.2]", "127.0.7.1"};
    d.writeHosts[3] = {"[127.1.7.2]", "127.1.7.1"};
    d.idTables = "[m_join][em_tran_mms]";

    d.mrpServer = {"127.0.1.1", "127.1.1.1"};
    d.scmPdaServer = {"127.0.1.2", "127.1.1.2"};

    // 0 leaves the port to the client's default.
    d.port = 0;
    d.servers = {LauncherServer{"127.0.0.1", "zevidi"}, {"127.0.0.2", "zevidi"}, {"127.0.0.3", "zevidi"}};
    return d;
}

void SiteData::applyOverrides(const platform::SiteSettings& settings) {
    // Each recognised key maps to a setter. The lambdas capture pointers or references into this
    // object, and the map lives only for this call.
    std::map<std::string, std::function<void(const std::string&, const std::string&)>> setters;
    auto text = [&](const std::string& key, std::string* field) {
        setters[key] = [field](const std::string&, const std::string& v) { *field = v; };
    };
    text("site.scheduler_programs", &schedulerPrograms);
    text("site.server_list", &serverList);
    text("site.server_list_ext_a", &serverListExtA);
    text("site.server_list_ext_b", &serverListExtB);
    text("site.manager_list_a", &managerListA);
    text("site.manager_list_b", &managerListB);
    text("site.test_gateway", &testGateway);
    text("site.erp_hosts", &erpHosts);
    text("site.erp_hosts_alternate", &erpHostsAlternate);
    text("site.private_prefix", &privatePrefix);
    text("site.host_prefixes", &hostPrefixes);
    text("site.privileged_staff", &privilegedStaff);
    text("site.administrator_list", &administratorList);
    text("site.two_code_staff", &twoCodeStaff);
    text("site.administrator_code", &administratorCode);
    text("site.test_write_roster", &testWriteRoster);
    text("site.public_prefix", &publicPrefix);
    text("site.id_tables", &idTables);
    text("site.mrp.private", &mrpServer.privateAddr);
    text("site.mrp.public", &mrpServer.publicAddr);
    text("site.scm_pda.private", &scmPdaServer.privateAddr);
    text("site.scm_pda.public", &scmPdaServer.publicAddr);
    text("servers.control_primary", &controlPrimary);
    text("servers.control_replica_1", &controlReplica1);
    text("servers.control_replica_2", &controlReplica2);
    // Checks the value before storing it, so a refused alphabet leaves the old one in place.
    setters["site.check_alphabet"] = [this](const std::string& key, const std::string& v) {
        if (!isCheckAlphabet(v)) badKey(key, "must hold each of the 26 capital letters once");
        checkAlphabet = v;
    };
    auto milliseconds = [&](const std::string& key, unsigned* field, unsigned max) {
        setters[key] = [field, max](const std::string& k, const std::string& v) {
            unsigned n = 0;
            // from_chars takes no sign, no blanks and no empty text, and it reports values beyond
            // unsigned as an error. Together with the end-pointer test, "2000" passes while
            // "2000ms", " 5" and "" are refused.
            const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (ec != std::errc() || p != v.data() + v.size() || n > max)
                badKey(k, "must be a number of milliseconds from 0 to " + std::to_string(max));
            *field = n;
        };
    };
    milliseconds("site.read_wait_ms", &readWaitMs, 60000);
    milliseconds("site.replica_max_delay_ms", &replicaMaxDelayMs, 600000);
    setters["site.workstations"] = [this](const std::string& k, const std::string& v) {
        // An empty list is refused outright. Otherwise each bracketed item must be an address or a
        // pattern that isAccountHost accepts, and any unbracketed text produces a "" item that
        // fails that check.
        if (v.empty()) badKey(k, "must list at least one workstation address, e.g. [10.1.2.31]");
        for (const auto& item : bracketedItems(v))
            if (!isAccountHost(item))
                badKey(k, "must hold bracketed addresses or ranges such as [10.1.2.31] or [10.1.3.%]");
        workstations = v;
    };
    setters["site.write_lock_wait_s"] = [this](const std::string& k, const std::string& v) {
        unsigned n = 0;
        const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (ec != std::errc() || p != v.data() + v.size() || n < 1 || n > 3600)
            badKey(k, "must be a number of seconds from 1 to 3600");
        writeLockWaitSeconds = n;
    };
    // Shared parser for the wider ranges: the whole text must be a number no greater than max.
    // Leading zeros are accepted, so "08" reads as 8.
    auto number = [](const std::string& v, unsigned long long max, unsigned long long& n) {
        const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        return ec == std::errc() && p == v.data() + v.size() && n <= max;
    };
    setters["site.audit_keep_months"] = [this, number](const std::string& k, const std::string& v) {
        // The law asks for at least a year; a shorter keep would drop records it requires.
        unsigned long long n = 0;
        if (!number(v, 1200, n) || n < 12) badKey(k, "must be a number of months from 12 to 1200");
        auditKeepMonths = static_cast<unsigned>(n);
    };
    setters["site.audit_mass_rows"] = [this, number](const std::string& k, const std::string& v) {
        unsigned long long n = 0;
        if (!number(v, 1'000'000'000'000ULL, n) || n == 0) badKey(k, "must be a number of rows above 0");
        auditMassRows = n;
    };
    setters["site.audit_work_hours"] = [this, number](const std::string& k, const std::string& v) {
        const auto dash = v.find('-');
        unsigned long long from = 0, to = 0;
        // Example: "08-19" gives from 8 and to 19. "19-08" and "8-8" fail because from must be
        // before to, and "08-" fails because its second half is empty. The end hour may be 24, the
        // start at most 23.
        if (dash == std::string::npos || !number(v.substr(0, dash), 23, from) || !number(v.substr(dash + 1), 24, to) ||
            from >= to)
            badKey(k, "must be two hours HH-HH, the first before the second (e.g. 08-19)");
        auditWorkStart = static_cast<unsigned>(from);
        auditWorkEnd = static_cast<unsigned>(to);
    };
    text("site.audit_workstations", &auditWorkstations);
    setters["servers.port"] = [this](const std::string& key, const std::string& v) {
        unsigned n = 0;
        const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (ec != std::errc() || p != v.data() + v.size() || n > 65535) badKey(key, "must be a port from 0 to 65535");
        port = n;
    };
    for (std::size_t i = 0; i < groups.size(); ++i) {
        // Keys run from site.group_1. to site.group_5., one per array slot.
        const std::string g = "site.group_" + std::to_string(i + 1) + ".";
        auto& group = groups[i];
        text(g + "programs", &group.programs);
        text(g + "work_pc", &group.workPc);
        // Captures the array element by reference, which stays valid because groups is a member of
        // this object.
        setters[g + "overrides"] = [&group](const std::string& key, const std::string& v) {
            group.overrides = parseOverrides(key, v);
        };
        setters[g + "servers"] = [&group](const std::string& key, const std::string& v) {
            group.servers = parsePairs(key, v);
        };
    }
    for (std::size_t i = 0; i < writeHosts.size(); ++i) {
        const std::string w = "site.write_host_" + std::to_string(i + 1) + ".";
        text(w + "sources", &writeHosts[i].sources);
        text(w + "target", &writeHosts[i].target);
    }
    for (std::size_t i = 0; i < servers.size(); ++i) {
        text("servers.host_" + std::to_string(i + 1), &servers[i].host);
        text("servers.database_" + std::to_string(i + 1), &servers[i].database);
    }

    for (const auto& key : settings.keys()) {
        // Keys outside these two prefixes, such as the cipher, login and scramble secrets, are
        // left to their own readers. An unknown key under these prefixes is refused rather than
        // ignored.
        const bool ours = key.rfind("site.", 0) == 0 || key.rfind("servers.", 0) == 0;
        if (!ours) continue;
        const auto it = setters.find(key);
        if (it == setters.end()) badKey(key, "is not a known site data item");
        // Keys are applied in the order settings.keys() gives them, and a throw stops at that key.
        // site() then discards the partly changed copy.
        it->second(key, *settings.get(key));
    }
}

std::string SiteData::writeHostFor(const std::string& host) const {
    // The first row listing "[host]" wins; a host listed in no row is its own write host.
    for (const auto& row : writeHosts)
        if (listHas(row.sources, host)) return row.target;
    return host;
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (unsigned char c : utf8) {
        // Example: a Hangul syllable (three bytes) followed by ".exe" gives 1 + 4 = 5 units. A
        // byte from 0xF5 up, or a stray lead, counts as one unit.
        if ((c & 0xC0) == 0x80) continue;   // a continuation byte belongs to its lead byte
        units += c >= 0xF0 && c <= 0xF4 ? 2 : 1;   // a four-byte sequence is a surrogate pair
    }
    return units;
}

std::optional<char> SiteData::checkLetter(const std::string& proExeName) const {
    // The name's length as the launcher's platform counts text: UTF-16 code units.
    const std::size_t length = utf16Length(proExeName);
    // Example: "ab.exe" has 6 units, so pos = 2 and the result is checkAlphabet[1]. A name shorter
    // than 5 units, or longer than 30, gets no letter.
    if (length < 5) return std::nullopt;
    const std::size_t pos = length - 4;   // counted from 1
    if (pos > checkAlphabet.size()) return std::nullopt;
    return checkAlphabet[pos - 1];
}

std::string SiteData::workPcFor(const SchedulerGroup& group, const std::string& mngmCode) {
    std::string pc = group.workPc;
    for (const auto& o : group.overrides)
        if (o.code == mngmCode) pc = o.address;
    return pc;
}

std::string SiteData::serverListFor(const std::string& mngmCode) const {
    std::string list = serverList;
    // The two extensions are independent: a code in both lists gets both, appended in order A then
    // B. The defaults start each extension with "," so that the appended list stays comma
    // separated.
    if (listHas(managerListA, mngmCode)) list += serverListExtA;
    if (listHas(managerListB, mngmCode)) list += serverListExtB;
    return list;
}

SiteData& site() {
    std::lock_guard lock(g_siteMutex);
    const auto generation = platform::siteSettingsGeneration();
    // The cache is rebuilt on first use and after every settings replacement. The copy is built
    // locally and assigned only after applyOverrides succeeds, so a SettingsError keeps the
    // previous data and generation, and the next call tries again.
    if (!g_site || g_siteGeneration != generation) {
        SiteData d = SiteData::defaults();
        d.applyOverrides(platform::siteSettings());
        g_site = std::move(d);
        g_siteGeneration = generation;
    }
    return *g_site;
}

bool listHas(std::string_view list, std::string_view item) {
    std::string needle;
    needle.reserve(item.size() + 2);
    needle += '[';
    needle += item;
    needle += ']';
    // Wrapping the item in brackets limits matches to whole items: "1.2" does not match inside
    // "[1.2.3]".
    return list.find(needle) != std::string_view::npos;
}

ScrambleRule scrambleRule() {
    const auto& s = platform::siteSettings();
    ScrambleRule r;
    r.marker = s.require("scramble.marker");
    // Exactly five characters: '@', three capital letters, '@'. UnpackLogin relies on this fixed
    // length.
    const bool markerOk = r.marker.size() == 5 && r.marker.front() == '@' && r.marker.back() == '@' &&
                          r.marker[1] >= 'A' && r.marker[1] <= 'Z' && r.marker[2] >= 'A' && r.marker[2] <= 'Z' &&
                          r.marker[3] >= 'A' && r.marker[3] <= 'Z';
    if (!markerOk) badKey("scramble.marker", "must be \"@\", three capital letters and \"@\"");
    r.period = static_cast<int>(s.requireInt("scramble.period", 2, 16));
    // The offset range depends on the period, so the period has to be read first.
    r.offset = static_cast<int>(s.requireInt("scramble.offset", 0, r.period - 1));
    return r;
}

std::string developerCode() { return platform::siteSettings().require("developer.code"); }
std::string developerPrompt() { return platform::siteSettings().require("developer.prompt"); }

platform::SiteSettings generateSecrets() {
    std::random_device rd;
    std::mt19937 gen(rd());
    auto num = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    auto word = [&](int len, const char* alphabet, int size) {
        std::string w;
        for (int i = 0; i < len; ++i) w += alphabet[num(0, size - 1)];
        return w;
    };
    // Base logins of 8 to 12 lower-case letters, which pass requireBase and stay far below the
    // length limit baseLogin enforces.
    auto base = [&] { return word(num(8, 12), "abcdefghijklmnopqrstuvwxyz", 26); };

    platform::SiteSettings s;
    // num(1, 32767) * 2 + 1 is always odd, from 3 to 65535.
    s.set("cipher.multiplier", std::to_string(num(1, 32767) * 2 + 1));
    s.set("cipher.addend", std::to_string(num(0, 65535)));
    s.set("cipher.day_key_digit", std::to_string(num(1, 6)));
    s.set("cipher.permission_key", std::to_string(num(1, 65535)));
    s.set("logins.general_user", base());
    s.set("logins.general_pass", base());
    for (const char* sel : {"mrp", "scm_pda"}) {
        for (int n = 1; n <= 4; ++n) {
            s.set(std::string("logins.") + sel + "_user_" + std::to_string(n), base());
            s.set(std::string("logins.") + sel + "_pass_" + std::to_string(n), base());
        }
    }
    s.set("scramble.marker", "@" + word(3, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 26) + "@");
    // Drawn once, so the offset range below matches the period stored with it.
    const int period = num(3, 8);
    s.set("scramble.period", std::to_string(period));
    s.set("scramble.offset", std::to_string(num(0, period - 1)));
    // Ten digits beginning with "20", the same shape as the built-in employee codes.
    s.set("developer.code", "20" + word(8, "0123456789", 10));
    s.set("developer.prompt", word(1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 26));
    return s;
}

std::vector<std::string> SiteData::dailyAccountHosts() const {
    std::vector<std::string> hosts;
    // Workstations come first, then the test gateway. Items that fail isAccountHost are skipped,
    // and a host listed twice appears once.
    for (const std::string& list : {workstations, testGateway})
        for (auto& item : bracketedItems(list))
            if (isAccountHost(item) && std::find(hosts.begin(), hosts.end(), item) == hosts.end())
                hosts.push_back(std::move(item));
    return hosts;
}

}  // namespace vela_sql_deviv
