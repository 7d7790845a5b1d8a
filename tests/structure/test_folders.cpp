// The folders of the source tree include each other one way only: the #include "folder/..."
// lines of every top-level folder form a graph without a cycle, so each folder has a clear
// place below or above the others.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cycles.h"

namespace fs = std::filesystem;

namespace {

// Only these four extensions count as sources; files with any other extension are never read.
bool isSource(const fs::path& p) {
    static const std::set<std::string> kinds{".h", ".hpp", ".cpp", ".cc"};
    return kinds.count(p.extension().string()) != 0;
}

// A build folder (holding CMakeCache.txt) or a hidden one is no part of the sources.
bool skipped(const fs::path& dir) {
    // A folder with an empty name or a leading dot is skipped, and so is one that holds
    // CMakeCache.txt.
    const std::string name = dir.filename().string();
    return name.empty() || name[0] == '.' || fs::exists(dir / "CMakeCache.txt");
}

// The non-skipped top-level folders of root are the nodes. Each quoted include in their sources
// whose first path part names another such folder adds an arrow, and only the first line found for
// each pair is kept.
Graph folderGraph(const fs::path& root) {
    std::set<std::string> folders;
    for (const auto& e : fs::directory_iterator(root))
        if (e.is_directory() && !e.is_symlink() && !skipped(e.path())) folders.insert(e.path().filename().string());

    // Captures the text before the first '/' and the rest; angle-bracket includes and quoted
    // includes without a '/' never match, and spaces are allowed around the '#'.
    static const std::regex include(R"(^\s*#\s*include\s*"([^"/]+)/([^"]+)\")");
    Graph graph;
    for (const auto& from : folders) {
        // Inserting every folder, even one without arrows, makes each arrow target a key too,
        // which findCycle's graph.at relies on.
        graph[from];
        for (auto it = fs::recursive_directory_iterator(root / from); it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_directory() && skipped(it->path())) {
                // Pruning stops the walk from entering build output or hidden folders below a
                // top-level folder.
                it.disable_recursion_pending();
                continue;
            }
            if (!it->is_regular_file() || !isSource(it->path())) continue;
            std::ifstream in(it->path());
            std::string line;
            for (int n = 1; std::getline(in, line); ++n) {
                std::smatch m;
                if (line.find("include") == std::string::npos) continue;  // the regex is slow under the sanitizers
                if (!std::regex_search(line, m, include)) continue;
                const std::string to = m[1];
                // Includes of the folder's own subfolders, of unknown roots, and repeated pairs
                // draw no new arrow, so the first line found stays the one in the message.
                if (to == from || folders.count(to) == 0 || graph[from].count(to) != 0) continue;
                // For example, "a/x.cpp:1 includes b/y.h", with the path relative to root.
                graph[from][to] = {to, fs::relative(it->path(), root).string() + ":" + std::to_string(n) +
                                           " includes " + to + "/" + m[2].str()};
            }
        }
    }
    return graph;
}

TEST(Folders, IncludesPointOneWay) {
    const char* src = std::getenv("CODEKEEP_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    const Graph graph = folderGraph(src);
    // If gateway and db are missing, the scan read the wrong tree; if the gateway-to-db arrow is
    // missing, the scan missed an include. In both cases, finding no cycle would prove nothing.
    ASSERT_TRUE(graph.count("gateway") && graph.count("db")) << "not the source tree: " << src;
    EXPECT_TRUE(graph.at("gateway").count("db")) << "the scan missed a known include";
    const auto cycle = findCycle(graph);
    EXPECT_FALSE(cycle) << "folders include each other: " << *cycle;
}

// Small trees: which shapes the check refuses, and what it names.
class FolderFixture : public ScratchTree {};

TEST_F(FolderFixture, CyclesAreNamedWithTheIncludesBehindThem) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        const char* cycle;  // nullptr: none
    };
    // Each case lists the files of one small tree and either the start of the cycle expected, with
    // its include lines, or nullptr.
    const std::vector<Case> cases{
        {"a chain", {{"a/x.cpp", "#include \"b/y.h\"\n"}, {"b/y.h", "#include \"c/z.h\"\n"}, {"c/z.h", ""}}, nullptr},
        {"a pair", {{"a/x.cpp", "#include \"b/y.h\"\n"}, {"b/y.cpp", "#include <vector>\n#include \"a/x.h\"\n"}},
         "a -> b -> a\n  a/x.cpp:1 includes b/y.h\n  b/y.cpp:2 includes a/x.h"},
        {"a ring of three, deep in a subfolder",
         {{"a/x.h", "#include \"b/y.h\"\n"}, {"b/y.h", "#include \"c/z.h\"\n"}, {"c/sub/z.cpp", "  #  include \"a/x.h\"\n"}},
         "a -> b -> c -> a"},
        {"own subfolders and unknown roots are no arrows",
         {{"a/x.cpp", "#include \"a/sub/y.h\"\n#include \"nowhere/z.h\"\n#include \"top.h\"\n"},
          {"a/sub/y.h", "#include \"a/x.h\"\n"}}, nullptr},
        {"a build folder inside is not read",
         {{"a/x.cpp", "#include \"b/y.h\"\n"}, {"b/y.h", ""}, {"b/out/CMakeCache.txt", ""},
          {"b/out/moc.cpp", "#include \"a/x.h\"\n"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // clear() empties the scratch tree between cases, so files from the previous case cannot
        // add arrows.
        clear();
        for (const auto& [file, text] : c.files) write(file, text);
        expectCycle(findCycle(folderGraph(root_)), c.cycle);
    }
}

}  // namespace
