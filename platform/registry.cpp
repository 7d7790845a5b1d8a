/*
 * Keeps a per-user tree of keys, each holding named string values, in one text file that every
 * operation reads whole and, when it changes, rewrites whole. Readers go through inspect, which
 * takes a shared flock on the side file path + ".lock" and parses the file into a Tree. Writers go
 * through update or openKey, which create the folder and hold the exclusive lock while they load,
 * change and save. saveTree writes a temporary file and renames it over the registry. parseTree
 * throws RegistryError for any line it cannot read, so a damaged file is never rewritten.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "platform/paths.h"

namespace platform {

// File format, one record a line, fields separated by a tab:
//   codekeep-registry 1
//   K <key>                     a key (kept even when it has no values)
//   V <key> <name> <value>      a string value
// Backslash, tab, CR, LF and the other control bytes are escaped (\\ \t \r \n \xHH); every
// other byte, UTF-8 or not, is stored as it is. A missing last newline means the file is damaged.
namespace {

// The first line must equal this exactly; any other text there makes the file damaged.
constexpr const char* kHeader = "codekeep-registry 1";

using Values = std::map<std::string, std::string>;
using Tree = std::map<std::string, Values>;

// Tab and newline are never written raw, so splitTabs can split on tabs and each record stays on
// one line. Examples: a tab becomes backslash-t, byte 0x01 becomes \x01, and 0x7f becomes \x7F;
// bytes from 0x80 up pass unchanged.
std::string escape(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\x";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

// Lower-case digits are accepted too, though escape writes only upper case.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Fails on a lone backslash at the end, an unknown letter after a backslash, or \x without two hex
// digits. out is cleared first, so it never keeps text from an earlier field.
bool unescape(std::string_view s, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i >= s.size()) return false;
        switch (s[i]) {
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 'x': {
                // i is at the 'x', so both digits must lie before the end: "\x4" (size 3, i 1)
                // fails, and "\x41" (size 4) gives hi 4, lo 1, byte 65.
                if (i + 2 >= s.size()) return false;
                const int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
                if (hi < 0 || lo < 0) return false;
                out += static_cast<char>(hi * 16 + lo);
                // Skips the two digits; the loop's ++i then moves past the second.
                i += 2;
                break;
            }
            default: return false;
        }
    }
    return true;
}

// Always returns at least one field: "" gives {""}, "K\t" gives {"K", ""}, and two tabs in a row
// give an empty field between them.
std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> f;
    std::size_t pos = 0;
    for (;;) {
        const auto t = line.find('\t', pos);
        if (t == std::string_view::npos) {
            f.push_back(line.substr(pos));
            return f;
        }
        f.push_back(line.substr(pos, t - pos));
        pos = t + 1;
    }
}

// Line numbers count from 1.
[[noreturn]] void damaged(const std::string& path, std::size_t line) {
    throw RegistryError("registry file " + path + " is damaged (line " + std::to_string(line) +
                        "); it was left unchanged: move it aside to start with an empty registry");
}

Tree parseTree(const std::string& text, const std::string& path) {
    Tree tree;
    if (text.empty()) return tree;
    if (text.back() != '\n') damaged(path, static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    std::size_t pos = 0, lineNo = 0;
    while (pos < text.size()) {
        const auto end = text.find('\n', pos);
        const std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (lineNo == 1) {
            if (line != kHeader) damaged(path, lineNo);
            continue;
        }
        // f is never empty, so f[0] can be read. A blank line in the middle becomes {""} and is
        // damaged.
        const auto f = splitTabs(line);
        std::string key, name, value;
        // tree[key] adds the key with no values when it is missing. A V line also creates its key,
        // and a repeated V line overwrites the earlier value.
        if (f[0] == "K" && f.size() == 2 && unescape(f[1], key)) {
            tree[key];
        } else if (f[0] == "V" && f.size() == 4 && unescape(f[1], key) && unescape(f[2], name) &&
                   unescape(f[3], value)) {
            tree[key][name] = value;
        } else {
            damaged(path, lineNo);
        }
    }
    return tree;
}

std::string formatTree(const Tree& tree) {
    // Keys and names come out in map order, so equal trees give equal text. An empty tree is
    // written as the header alone, while an empty file reads as an empty tree.
    std::string out = std::string(kHeader) + "\n";
    for (const auto& [key, values] : tree) {
        out += "K\t" + escape(key) + "\n";
        for (const auto& [name, value] : values)
            out += "V\t" + escape(key) + "\t" + escape(name) + "\t" + escape(value) + "\n";
    }
    return out;
}

[[noreturn]] void ioError(const std::string& what, const std::string& path, int err) {
    throw RegistryError("registry file " + path + ": " + what + ": " + std::strerror(err));
}

// Holds the side lock file's flock for the duration of one operation.
class FileLock {
public:
    // The lock file is created next to the registry with mode 0600. flock blocks until granted,
    // and EINTR is retried. On any other failure the descriptor is closed here, since a
    // constructor that throws is never followed by the destructor.
    FileLock(const std::string& path, bool exclusive) {
        const std::string lockPath = path + ".lock";
        fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) ioError("cannot open the lock file", lockPath, errno);
        while (flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd_);
            ioError("cannot lock", lockPath, err);
        }
    }
    // The lock file itself is left in place for later operations.
    ~FileLock() {
        flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

bool dirExists(const std::string& dir) {
    struct stat st{};
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing file reads as an empty tree, so the first write creates it; any other open error
// throws.
Tree loadTree(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        ioError("cannot open", path, errno);
    }
    std::string text;
    const int err = readRest(fd, text);
    ::close(fd);
    if (err != 0) ioError("cannot read", path, err);
    return parseTree(text, path);
}

// Writes a temporary file next to the registry and renames it over it, so that a reader sees
// either the old or the new file, never a half-written one.
void saveTree(const std::string& path, const Tree& tree) {
    // The temporary file sits in the same folder as the registry, so the rename stays within one
    // filesystem. mkstemp fills in the six X's in tmp itself, which the message then names.
    const std::string text = formatTree(tree);
    std::string tmp = path + ".tmpXXXXXX";
    const int fd = mkstemp(tmp.data());   // mode 0600
    if (fd < 0) ioError("cannot create a temporary file", path, errno);
    std::size_t done = 0;
    // write may take only part of the text, so the loop continues from what was done.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            ioError("cannot write", tmp, err);
        }
        done += static_cast<std::size_t>(n);
    }
    // fsync comes before the rename, so the name only ever points at contents already on disk. On
    // every failure the temporary file is unlinked.
    if (fsync(fd) != 0 || ::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        ioError("cannot write", tmp, err);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        ioError("cannot replace", path, err);
    }
}

// Runs a read-modify-write under the exclusive lock; the file is written only when `change`
// answers true.
template <class F>
void update(const std::string& path, F change) {
    // The folder is made before locking because the lock file lives in it.
    if (!makeDirs(dirName(path))) ioError("cannot create its folder", dirName(path), errno);
    FileLock lock(path, true);
    Tree tree = loadTree(path);
    // When change answers false, nothing is written and the file keeps its old bytes and time.
    if (change(tree)) saveTree(path, tree);
}

template <class F>
auto inspect(const std::string& path, F look) {
    // A missing folder reads as an empty tree and creates nothing. With the folder present,
    // FileLock may create the lock file.
    if (!dirExists(dirName(path))) return look(Tree{});
    FileLock lock(path, false);
    return look(loadTree(path));
}

}  // namespace

std::string Registry::defaultPath() {
    // An empty variable counts as unset.
    if (const char* p = std::getenv("CODEKEEP_REGISTRY"); p && *p) return p;
    return configDir() + "/registry";
}

Registry::Registry(std::string path) : path_(std::move(path)) {}

bool Registry::openKey(const std::string& key, bool canCreate) {
    // Without canCreate, the key is only looked up under the shared lock.
    if (!canCreate) return inspect(path_, [&](const Tree& t) { return t.count(key) > 0; });
    // A folder, lock or file that cannot be made means the key cannot be opened; a damaged
    // file is an error of its own and reaches the caller.
    if (!makeDirs(dirName(path_))) return false;
    std::optional<FileLock> lock;
    try {
        // A lock that cannot be taken answers false, but a file that cannot be read or is damaged
        // throws from loadTree.
        lock.emplace(path_, true);
    } catch (const RegistryError&) {
        return false;
    }
    Tree tree = loadTree(path_);
    // try_emplace reports false when the key was already there; the file is then not rewritten.
    if (!tree.try_emplace(key).second) return true;
    try {
        // The lock is still held here and is released when lock goes out of scope.
        saveTree(path_, tree);
    } catch (const RegistryError&) {
        return false;
    }
    return true;
}

bool Registry::valueExists(const std::string& key, const std::string& name) const {
    return inspect(path_, [&](const Tree& t) {
        const auto k = t.find(key);
        // The key must exist and hold that name.
        return k != t.end() && k->second.count(name) > 0;
    });
}

std::optional<std::string> Registry::readString(const std::string& key, const std::string& name) const {
    return inspect(path_, [&](const Tree& t) -> std::optional<std::string> {
        const auto k = t.find(key);
        if (k == t.end()) return std::nullopt;
        const auto v = k->second.find(name);
        if (v == k->second.end()) return std::nullopt;
        return v->second;
    });
}

void Registry::writeString(const std::string& key, const std::string& name, const std::string& value) {
    update(path_, [&](Tree& t) {
        // operator[] creates the key when it is missing. The file is rewritten even when the value
        // is unchanged.
        t[key][name] = value;
        return true;
    });
}

bool Registry::deleteValue(const std::string& key, const std::string& name) {
    bool removed = false;
    update(path_, [&](Tree& t) {
        const auto k = t.find(key);
        // Only the value goes; the key stays, with its K line, even when it has no values left.
        // Nothing is written when no value was removed.
        removed = k != t.end() && k->second.erase(name) > 0;
        return removed;
    });
    return removed;
}

}  // namespace platform
