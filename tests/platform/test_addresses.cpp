/*
 * Checks the platform address list. The system source must give at least one entry, each a dotted
 * IPv4 string that inet_pton accepts, with no duplicates and the same order on a second call. An
 * installed FixedAddresses source is read live, even after set({}), and setAddressSource(nullptr)
 * brings back the system list.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/addresses.h"

TEST(Addresses, SystemAddressesAreDottedUniqueAndNeverEmpty) {
    const auto list = platform::systemAddresses();
    EXPECT_FALSE(list.empty()) << "no interface address at all";
    std::set<std::string> seen;
    for (const auto& a : list) {
        EXPECT_FALSE(a.empty());
        in_addr parsed{};
        EXPECT_EQ(inet_pton(AF_INET, a.c_str(), &parsed), 1) << a;
        EXPECT_TRUE(seen.insert(a).second) << "duplicate " << a;
    }
    EXPECT_EQ(platform::systemAddresses(), list) << "order must be stable";
}

TEST(Addresses, SourceCanBeReplacedAndRestored) {
    platform::FixedAddresses fixed({"127.0.1.1", "127.1.1.1"});
    platform::setAddressSource(&fixed);
    EXPECT_EQ(platform::addressSource().addresses(), (std::vector<std::string>{"127.0.1.1", "127.1.1.1"}));
    fixed.set({});
    EXPECT_TRUE(platform::addressSource().addresses().empty());
    platform::setAddressSource(nullptr);
    EXPECT_EQ(platform::addressSource().addresses(), platform::systemAddresses());
}
