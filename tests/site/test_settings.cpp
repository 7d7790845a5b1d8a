/*
 * Checks SiteData, the site's built-in addresses, program lists and rosters, and how site()
 * rebuilds it from the installed platform settings. The SiteDefaults tests read
 * SiteData::defaults() directly. The Site fixture installs generated secrets, and use() installs a
 * fresh set with a few overrides so that each case starts from known values. site() is expected to
 * follow whatever settings are installed, to refuse unknown keys or bad values with a
 * SettingsError that quotes the key, and to split and trim list items.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "site/credentials.h"
#include "site/site.h"
#include "platform/settings.h"

using namespace vela_sql_deviv;

namespace {

// Returns the text inside each bracket pair, in order. The inner text cannot contain brackets,
// text outside brackets is skipped, and [] yields an empty item.
std::vector<std::string> bracketed(const std::string& list) {
    std::vector<std::string> out;
    static const std::regex item(R"(\[([^\[\]]*)\])");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), item); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

// Joins every address-bearing item and extracts runs shaped like digits, dot, digits, dot,
// followed by digits and dots, so prefixes ending in a dot also count. Items joined without a
// space are kept apart by their bracket characters.
std::vector<std::string> everyAddressIn(const SiteData& d) {
    std::string all = d.controlPrimary + " " + d.controlReplica1 + " " + d.controlReplica2 + " " + d.serverList +
                      d.serverListExtA + d.serverListExtB + d.testGateway + d.erpHosts + d.erpHostsAlternate + " " +
                      d.privatePrefix + " " + d.publicPrefix + " " + d.mrpServer.privateAddr + " " +
                      d.mrpServer.publicAddr + " " + d.scmPdaServer.privateAddr + " " + d.scmPdaServer.publicAddr;
    for (const auto& g : d.groups) {
        all += " " + g.workPc;
        for (const auto& o : g.overrides) all += " " + o.address;
        for (const auto& p : g.servers) all += " " + p.privateAddr + " " + p.publicAddr;
    }
    for (const auto& w : d.writeHosts) all += w.sources + " " + w.target;
    for (const auto& s : d.servers) all += " " + s.host;
    std::vector<std::string> out;
    static const std::regex addr(R"(\d+\.\d+\.[\d.]*)");
    for (auto it = std::sregex_iterator(all.begin(), all.end(), addr); it != std::sregex_iterator(); ++it)
        out.push_back(it->str());
    return out;
}

class Site : public ::testing::Test {
protected:
    void SetUp() override { platform::setSiteSettings(generateSecrets()); }
    // Each call starts from fresh secrets, so overrides from an earlier call do not carry over.
    static void use(const std::vector<std::pair<std::string, std::string>>& keys) {
        auto s = generateSecrets();
        for (const auto& [k, v] : keys) s.set(k, v);
        platform::setSiteSettings(s);
    }
};

}  // namespace

TEST(SiteDefaults, EveryAddressIsOnLoopback) {
    const auto addrs = everyAddressIn(SiteData::defaults());
    // Requiring more than 50 matches guards against the extraction silently finding nothing.
    EXPECT_GT(addrs.size(), 50u);
    // rfind at position 0 tests for a prefix.
    for (const auto& a : addrs) EXPECT_EQ(a.rfind("127.", 0), 0u) << a;
    const SiteData d = SiteData::defaults();
    EXPECT_EQ(d.controlPrimary, "127.0.0.1");
    EXPECT_EQ(d.controlReplica1, "127.0.0.2");
    EXPECT_EQ(d.controlReplica2, "127.0.0.3");
    EXPECT_EQ(d.privatePrefix, "[127.0.0.");
    EXPECT_EQ(bracketed(d.hostPrefixes).size(), 3u);
    for (const auto& p : bracketed(d.hostPrefixes)) EXPECT_EQ(p.size(), 3u);
    EXPECT_TRUE(std::regex_match(d.publicPrefix, std::regex(R"(\d+\.\d+\.)")));
}

TEST(SiteDefaults, SchedulerProgramsAndGroupsHaveTheirForms) {
    const SiteData d = SiteData::defaults();
    const auto all = bracketed(d.schedulerPrograms);
    // 68 names with no duplicates, each made of lower-case letters, digits or underscores and
    // ending in .exe.
    EXPECT_EQ(all.size(), 68u);
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
    for (const auto& name : all) EXPECT_TRUE(std::regex_match(name, std::regex("[a-z0-9_]+\\.exe"))) << name;

    // Expected server-pair and override counts, indexed by group position.
    const std::size_t pairs[] = {1, 2, 1, 2, 1}, overrides[] = {2, 2, 2, 3, 2};
    std::set<std::string> grouped;
    for (std::size_t i = 0; i < d.groups.size(); ++i) {
        const auto& g = d.groups[i];
        EXPECT_EQ(g.servers.size(), pairs[i]) << i;
        EXPECT_EQ(g.overrides.size(), overrides[i]) << i;
        for (const auto& name : bracketed(g.programs)) {
            EXPECT_TRUE(listHas(d.schedulerPrograms, name)) << name;
            // insert().second is false for a name already seen, which catches a program listed in
            // two groups.
            EXPECT_TRUE(grouped.insert(name).second) << name << " is in two groups";
        }
        for (const auto& p : g.servers) {
            EXPECT_TRUE(listHas(d.serverList, p.privateAddr)) << p.privateAddr;
            EXPECT_TRUE(listHas(d.serverList, p.publicAddr)) << p.publicAddr;
        }
    }
    EXPECT_LT(grouped.size(), all.size()) << "one family belongs to no group";
    EXPECT_FALSE(listHas(d.schedulerPrograms, "codekeep.exe"));
}

TEST(SiteDefaults, StaffListsHaveTheirForms) {
    const SiteData d = SiteData::defaults();
    // Built in, the rosters that give rights hold nobody; a site names its staff in its settings.
    EXPECT_EQ(d.privilegedStaff, "");
    EXPECT_EQ(d.testWriteRoster, "");
    EXPECT_EQ(bracketed(d.administratorList).size(), 2u);
    // The administrator code must be one of the two listed administrators.
    EXPECT_TRUE(listHas(d.administratorList, d.administratorCode));
    EXPECT_EQ(bracketed(d.managerListA).size(), 8u);
    EXPECT_EQ(bracketed(d.managerListB).size(), 1u);
    EXPECT_EQ(d.idTables, "[m_join][em_tran_mms]");
}

TEST(SiteDefaults, WriteHostsSendReplicaWritesToThePrimary) {
    const SiteData d = SiteData::defaults();
    const std::pair<const char*, const char*> cases[] = {
        {"127.0.0.2", "127.0.0.1"}, {"127.0.0.3", "127.0.0.1"}, {"127.0.0.1", "127.0.0.1"},
        {"127.0.7.2", "127.0.7.1"}, {"127.1.0.3", "127.1.0.1"}, {"127.0.0.20", "127.0.0.20"}, {"", ""},
    };
    // Replicas map to their primary; hosts that appear in no source list, and the empty string,
    // map to themselves.
    for (const auto& [host, target] : cases) EXPECT_EQ(d.writeHostFor(host), target) << host;
    EXPECT_EQ(bracketed(d.writeHosts[0].sources).size(), 4u);
    EXPECT_EQ(bracketed(d.writeHosts[1].sources).size(), 4u);
    EXPECT_EQ(bracketed(d.writeHosts[2].sources).size(), 1u);
    EXPECT_EQ(bracketed(d.writeHosts[3].sources).size(), 1u);
}

TEST(SiteDefaults, CheckLetterIsCountedFromOneByTheNameBeforeExe) {
    SiteData d = SiteData::defaults();
    // With a plain A to Z alphabet, the expected letter is the one at the name's length before
    // .exe, counted from one: abc gives C.
    d.checkAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::pair<std::string, std::optional<char>> cases[] = {
        {"abc.exe", 'C'}, {"a.exe", 'A'}, {"codekeep.exe", 'H'}, {std::string(26, 'x') + ".exe", 'Z'},
        {std::string(27, 'x') + ".exe", std::nullopt}, {".exe", std::nullopt}, {"", std::nullopt},
        // Counted in UTF-16 code units, as the launcher's platform counts text, not in bytes.
        {"직급관리.exe", 'D'}, {"인사코드정보관리프로그램.exe", 'L'},
        {"가나다라마바사아자차카타파하가나다라마바사아자차카타.exe", 'Z'},
        {"가나다라마바사아자차카타파하가나다라마바사아자차카타파.exe", std::nullopt},
        {"😀a.exe", 'C'},   // an emoji is a surrogate pair: two units
    };
    // Names longer than 26 units, an empty name and a name with nothing before .exe give no
    // letter.
    for (const auto& [name, letter] : cases) EXPECT_EQ(d.checkLetter(name), letter) << name;
}

TEST(SiteDefaults, WorkPcOverridesAndServerListExtensions) {
    const SiteData d = SiteData::defaults();
    SchedulerGroup g{"", "127.0.2.9", {{"A1", "127.0.2.91"}, {"B2", "127.0.2.92"}, {"A1", "127.0.2.93"}}, {}};
    EXPECT_EQ(SiteData::workPcFor(g, "A1"), "127.0.2.93") << "the last equal override wins";
    EXPECT_EQ(SiteData::workPcFor(g, "B2"), "127.0.2.92");
    // Override codes are matched case-sensitively; without a match the group's own work PC is
    // used.
    EXPECT_EQ(SiteData::workPcFor(g, "a1"), "127.0.2.9");

    // serverListFor appends an extension list for the listed manager codes and returns the base
    // list for the demo code.
    EXPECT_EQ(d.serverListFor("2011000105"), d.serverList + d.serverListExtA);
    EXPECT_EQ(d.serverListFor("211000105"), d.serverList + d.serverListExtA);
    EXPECT_EQ(d.serverListFor("2016000512"), d.serverList + d.serverListExtB);
    EXPECT_EQ(d.serverListFor(kDemoManagerCode), d.serverList);
}

TEST_F(Site, SettingsOverrideItemsAndSiteFollowsNewSettings) {
    EXPECT_EQ(site().controlPrimary, "127.0.0.1");
    use({{"servers.control_primary", "127.0.0.9"},
         {"servers.port", "3307"},
         {"servers.host_2", "127.0.0.5"},
         {"site.administrator_code", "2018000099"},
         {"site.check_alphabet", "ZYXWVUTSRQPONMLKJIHGFEDCBA"},
         {"site.group_2.servers", "127.0.3.7/127.1.3.7"},
         {"site.group_4.overrides", "2018000001=127.0.2.99"},
         {"site.write_host_3.target", "127.0.0.1"},
         {"site.mrp.public", "127.1.1.9"},
         {"site.read_wait_ms", "250"},
         {"site.replica_max_delay_ms", "0"}});
    const SiteData& d = site();
    EXPECT_EQ(d.controlPrimary, "127.0.0.9");
    EXPECT_EQ(d.port, 3307u);
    // servers.host_2 changes the second entry (index 1) and leaves its database at the default.
    EXPECT_EQ(d.servers[1].host, "127.0.0.5");
    EXPECT_EQ(d.servers[1].database, "zevidi");
    EXPECT_EQ(d.administratorCode, "2018000099");
    // With the reversed alphabet, the third letter is X.
    EXPECT_EQ(d.checkLetter("abc.exe"), 'X');
    ASSERT_EQ(d.groups[1].servers.size(), 1u);
    EXPECT_EQ(d.groups[1].servers[0].publicAddr, "127.1.3.7");
    EXPECT_EQ(SiteData::workPcFor(d.groups[3], kDemoManagerCode), "127.0.2.99");
    EXPECT_EQ(d.writeHostFor("127.0.7.2"), "127.0.0.1");
    EXPECT_EQ(d.mrpServer.publicAddr, "127.1.1.9");
    EXPECT_EQ(d.readWaitMs, 250u);
    EXPECT_EQ(d.replicaMaxDelayMs, 0u);

    // site() returns a modifiable reference; a change made through it lasts only until new
    // settings are installed.
    site().testGateway = "[127.0.0.8]";   // tests may change items in place
    EXPECT_EQ(site().testGateway, "[127.0.0.8]");
    platform::setSiteSettings(generateSecrets());
    EXPECT_EQ(site().testGateway, "[127.0.0.1]") << "new settings start again from the defaults";
    EXPECT_EQ(site().controlPrimary, "127.0.0.1");
}

TEST_F(Site, BadOverridesAreRefusedNamingTheKey) {
    // Refused values include an unknown key, an out-of-range or non-numeric port, a check alphabet
    // with a repeated or lower-case letter, a malformed server list, a group that does not exist,
    // an override without =, waits out of range or not plain numbers, and malformed workstation
    // lists.
    const std::pair<const char*, const char*> cases[] = {
        {"site.no_such_item", "x"},
        {"servers.port", "70000"},
        {"servers.port", "33o6"},
        {"site.check_alphabet", "ABCDEFGHIJKLMNOPQRSTUVWXYA"},
        {"site.check_alphabet", "abcdefghijklmnopqrstuvwxyz"},
        {"site.group_1.servers", "127.0.3.1"},
        {"site.group_1.servers", "a/b,c/d,e/f"},
        {"site.group_6.work_pc", "127.0.2.1"},
        {"site.group_1.overrides", "2018000001"},
        {"site.read_wait_ms", "60001"},
        {"site.read_wait_ms", "-1"},
        {"site.replica_max_delay_ms", "3 s"},
        {"site.replica_max_delay_ms", ""},
        {"site.workstations", ""},
        {"site.workstations", "[%]"},
        {"site.workstations", "[10.1.2.31"},
        {"site.workstations", "[ws-12]"},
        {"site.workstations", "[10.1.2.31'@'%]"},
        {"site.write_lock_wait_s", "0"},
        {"site.write_lock_wait_s", "3601"},
    };
    for (const auto& [key, value] : cases) {
        use({{key, value}});
        try {
            (void)site();
            ADD_FAILURE() << key << " = " << value << " accepted";
        } catch (const platform::SettingsError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("'") + key + "'"), std::string::npos) << e.what();
        }
    }
}

TEST_F(Site, ListItemsAreSplitAtTheirMarkAndTrimmed) {
    use({{"site.group_1.overrides", " 2018000001 = 127.0.2.99 ,,2018000002=127.0.2.98=x "},
         {"site.group_2.servers", " 127.0.3.7 / 127.1.3.7 , 127.0.3.8/127.1.3.8/x"}});
    const SiteData& d = site();
    // The empty item between the two commas is skipped, leaving two overrides.
    ASSERT_EQ(d.groups[0].overrides.size(), 2u);
    EXPECT_EQ(d.groups[0].overrides[0].code, "2018000001");
    EXPECT_EQ(d.groups[0].overrides[0].address, "127.0.2.99");
    EXPECT_EQ(d.groups[0].overrides[1].code, "2018000002");
    // Only the first = splits an override, so the rest stays in the address.
    EXPECT_EQ(d.groups[0].overrides[1].address, "127.0.2.98=x");
    ASSERT_EQ(d.groups[1].servers.size(), 2u);
    EXPECT_EQ(d.groups[1].servers[0].privateAddr, "127.0.3.7");
    EXPECT_EQ(d.groups[1].servers[0].publicAddr, "127.1.3.7");
    EXPECT_EQ(d.groups[1].servers[1].privateAddr, "127.0.3.8");
    // Likewise, only the first slash splits a server pair.
    EXPECT_EQ(d.groups[1].servers[1].publicAddr, "127.1.3.8/x");

    // A list holding one good item and one bad item is refused as a whole, and a list of blanks
    // counts as naming no pairs.
    const std::pair<std::pair<const char*, const char*>, const char*> refused[] = {
        {{"site.group_1.overrides", "2018000001=127.0.2.9,2018000002"},
         "site settings: key 'site.group_1.overrides' must read \"code=address,code=address\""},
        {{"site.group_1.servers", "127.0.3.1/127.1.3.1,127.0.3.2"},
         "site settings: key 'site.group_1.servers' must read \"private/public\" or \"private/public,private/public\""},
        {{"site.group_1.servers", " , "}, "site settings: key 'site.group_1.servers' must name one or two server pairs"},
    };
    for (const auto& [item, message] : refused) {
        use({item});
        try {
            (void)site();
            ADD_FAILURE() << item.first << " = " << item.second << " accepted";
        } catch (const platform::SettingsError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST_F(Site, GeneratedSecretsAreCompleteAndInRange) {
    // Secrets are generated randomly, so twenty rounds give several draws the chance to fall out
    // of range.
    for (int round = 0; round < 20; ++round) {
        platform::setSiteSettings(generateSecrets());
        const ScrambleRule rule = scrambleRule();
        EXPECT_TRUE(std::regex_match(rule.marker, std::regex("@[A-Z]{3}@")));
        EXPECT_FALSE(developerCode().empty());
        // The developer prompt must be exactly one character.
        EXPECT_EQ(developerPrompt().size(), 1u);
        // The general base and all four rule pairs for both selectors must be present in every
        // round.
        EXPECT_NO_THROW(baseLogin("", 1));
        for (const char* sel : {"mrp", "scm_pda"})
            for (int n = 1; n <= 4; ++n) EXPECT_NO_THROW(baseLogin(sel, n)) << sel << n;
    }
}
