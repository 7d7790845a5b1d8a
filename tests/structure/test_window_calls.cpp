// The window's files (app/Unit1*.cpp, all methods of one class) call one way only: where one
// file uses a name another defines (a method of the window, a function or the state of the
// unit), that draws an arrow, and the arrows form a graph without a cycle, so each file has a
// clear place in the order.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cycles.h"

namespace fs = std::filesystem;

namespace {

// The text with comments and the contents of string and character literals blanked, line
// breaks kept, so that a name in a message or a remark draws no arrow.
std::string codeOnly(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
            if (i < text.size()) out += '\n';
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            for (i += 2; i + 1 < text.size() && !(text[i] == '*' && text[i + 1] == '/'); ++i)
                if (text[i] == '\n') out += '\n';
            ++i;
        } else if (c == '"' || c == '\'') {
            out += c;
            for (++i; i < text.size() && text[i] != c && text[i] != '\n'; ++i)
                if (text[i] == '\\') ++i;
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

struct Definition {
    std::string file;
    bool function = false;
};

// Names a file defines at file scope: the window's methods, and the unit's functions and
// variables. A file's own helpers in an unnamed namespace are its own business.
void collectDefinitions(const std::string& file, const std::vector<std::string>& lines,
                        std::map<std::string, Definition>& names) {
    static const std::regex definition(R"(^[A-Za-z_][\w:<>,*& ]*[\s*&](?:TForm1::)?(\w+)\s*([(=;{]))");
    int depth = 0;   // of braces: 0 is file scope
    for (const std::string& line : lines) {
        std::smatch m;
        if (depth == 0 && !line.empty() && isWordChar(line[0]) && line.rfind("namespace", 0) != 0 &&
            line.rfind("using ", 0) != 0 && std::regex_search(line, m, definition))
            names[m[1]] = {file, m[2] == "("};
        for (const char c : line) depth += c == '{' ? 1 : c == '}' ? -1 : 0;
    }
}

// Uses of the names defined elsewhere: a call not made on another object (a.f(), p->f(),
// Base::f()), the address of a method (&TForm1::f), or any plain mention of a variable.
Graph windowGraph(const fs::path& dir) {
    std::map<std::string, std::vector<std::string>> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file() || name.rfind("Unit1", 0) != 0 || e.path().extension() != ".cpp") continue;
        std::ifstream in(e.path());
        files[name] = linesOf(codeOnly(std::string(std::istreambuf_iterator<char>(in), {})));
    }
    std::map<std::string, Definition> names;
    for (const auto& [file, lines] : files) collectDefinitions(file, lines, names);

    Graph graph;
    for (const auto& [file, lines] : files) {
        graph[file];
        for (std::size_t n = 0; n < lines.size(); ++n) {
            const std::string& line = lines[n];
            for (std::size_t i = 0; i < line.size();) {
                if (!isWordChar(line[i]) || (i > 0 && isWordChar(line[i - 1]))) {
                    ++i;
                    continue;
                }
                std::size_t end = i;
                while (end < line.size() && isWordChar(line[end])) ++end;
                const std::string word = line.substr(i, end - i);
                const auto def = names.find(word);
                if (def != names.end() && def->second.file != file) {
                    const std::string before = line.substr(0, i);
                    const bool ofWindow = before.size() >= 8 && before.compare(before.size() - 8, 8, "TForm1::") == 0;
                    const bool onOther = !ofWindow && !before.empty() &&
                                         (before.back() == '.' || before.back() == '>' || before.back() == ':');
                    std::size_t next = end;
                    while (next < line.size() && line[next] == ' ') ++next;
                    const bool call = next < line.size() && line[next] == '(';
                    if (!onOther && (!def->second.function || call || ofWindow) && !graph[file].count(def->second.file))
                        graph[file][def->second.file] = {def->second.file,
                                                         file + ":" + std::to_string(n + 1) + " uses " + word};
                }
                i = end;
            }
        }
    }
    return graph;
}

TEST(WindowCalls, PointOneWay) {
    const char* src = std::getenv("CODEKEEP_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    const Graph graph = windowGraph(fs::path(src) / "app");
    ASSERT_TRUE(graph.count("Unit1.cpp") && graph.count("Unit1_modes.cpp")) << "not the window's folder: " << src;
    // The creation builds the layout, and the save lists again: the scan sees both.
    EXPECT_TRUE(graph.at("Unit1.cpp").count("Unit1_layout.cpp")) << "the scan missed a known call";
    EXPECT_TRUE(graph.at("Unit1_save.cpp").count("Unit1_inquiry.cpp")) << "the scan missed a known call";
    const auto cycle = findCycle(graph);
    EXPECT_FALSE(cycle) << "the window's files call each other: " << *cycle;
}

// Small windows: which shapes the check refuses, and which mentions are no arrows.
class WindowFixture : public ScratchTree {};

TEST_F(WindowFixture, CyclesAreNamedWithTheUsesBehindThem) {
    const std::string top = "void TForm1::create() {\n    step();\n}\n";
    struct Case {
        const char* what;
        std::string lower;   // Unit1_step.cpp, below Unit1.cpp, which calls step()
        const char* cycle;   // nullptr: none
    };
    const std::vector<Case> cases{
        {"a call downward", "void TForm1::step() {\n    helper();\n}\nvoid TForm1::helper() {}\n", nullptr},
        {"a call back up", "void TForm1::step() {\n    if (ok) create();\n}\n",
         "Unit1.cpp -> Unit1_step.cpp -> Unit1.cpp\n  Unit1.cpp:3 uses step\n  Unit1_step.cpp:2 uses create"},
        {"a method's address taken", "void TForm1::step() {\n    connect(b, &B::clicked, this, &TForm1::create);\n}\n",
         "Unit1.cpp -> Unit1_step.cpp -> Unit1.cpp"},
        {"the unit's state read", "void TForm1::step() {\n    if (modeInt == 1) return;\n}\n",
         "Unit1.cpp -> Unit1_step.cpp -> Unit1.cpp"},
        {"the same names elsewhere",
         "void TForm1::step() {\n    // create() would list again\n    edit->create();\n    QMainWindow::create();\n"
         "    say(\"create()\");\n    int modeInt2 = 0;\n}\n",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        write("Unit1.cpp", "int modeInt = 0;\n" + top);
        write("Unit1_step.cpp", c.lower);
        // Not one of the window's files: its calls draw nothing.
        write("Other.cpp", "void TForm1::other() {\n    create();\n    step();\n}\n");
        expectCycle(findCycle(windowGraph(root_)), c.cycle);
    }
}

}  // namespace
