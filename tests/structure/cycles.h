#pragma once
// A graph of parts of the source tree and the first cycle in it, for the checks that the parts
// depend on each other one way only, and a scratch tree for their small cases.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// One arrow between parts, with the first line that draws it, for the message.
struct Arrow {
    std::string to;
    std::string where;  // "gateway/deviv.cpp:3 includes site/site.h"
};

using Graph = std::map<std::string, std::map<std::string, Arrow>>;

// The first cycle found, as "a -> b -> a" followed by what draws each arrow.
inline std::optional<std::string> findCycle(const Graph& graph) {
    std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
    std::vector<std::string> path;
    std::optional<std::string> found;
    auto visit = [&](auto&& self, const std::string& node) -> void {
        state[node] = 1;
        path.push_back(node);
        for (const auto& [to, arrow] : graph.at(node)) {
            if (found) return;
            if (state[to] == 1) {
                std::vector<std::string> cycle(std::find(path.begin(), path.end(), to), path.end());
                cycle.push_back(to);
                std::string text, why;
                for (std::size_t i = 0; i < cycle.size(); ++i) {
                    text += (i ? " -> " : "") + cycle[i];
                    if (i + 1 < cycle.size()) why += "\n  " + graph.at(cycle[i]).at(cycle[i + 1]).where;
                }
                found = text + why;
                return;
            }
            if (state[to] == 0) self(self, to);
        }
        path.pop_back();
        state[node] = 2;
    };
    for (const auto& [node, arrows] : graph)
        if (!found && state[node] == 0) visit(visit, node);
    return found;
}

// The cycle found is the one expected (its start: the arrows' reasons may follow), or none.
inline void expectCycle(const std::optional<std::string>& cycle, const char* expected) {
    if (!expected) {
        EXPECT_FALSE(cycle) << *cycle;
        return;
    }
    ASSERT_TRUE(cycle);
    EXPECT_EQ(cycle->substr(0, std::string(expected).size()), expected);
}

// An empty folder of the test's own for a small tree, gone after the test.
class ScratchTree : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = std::filesystem::temp_directory_path() /
                ("codekeep-" + std::string(test->test_suite_name()) + "-" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + test->name());
        clear();
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    void clear() {
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    void write(const std::string& file, const std::string& text) {
        std::filesystem::create_directories((root_ / file).parent_path());
        std::ofstream(root_ / file) << text;
    }
    std::filesystem::path root_;
};
