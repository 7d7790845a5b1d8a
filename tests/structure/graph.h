#pragma once
// A graph of parts of the source tree and the first cycle in it, for the checks that the parts
// depend on each other one way only.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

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
