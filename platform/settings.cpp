/*
 * Loads the site settings, key = value lines grouped by [section] headers, into a sorted map from
 * "section.key" to value, and keeps one copy per process. load reads the file through
 * readSharedFile, which refuses a wrong owner or mode, then hands the text to parse and puts the
 * file's path in front of any error. The getters look keys up in the map, and require and
 * requireInt turn an absent or empty value into SettingsError naming the key. siteSettings loads
 * lazily under a mutex; setSiteSettings replaces the copy and bumps a generation counter.
 */
#include "platform/settings.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>

#include <sys/stat.h>

#include "platform/paths.h"

namespace platform {

namespace {

// Only letters, digits, "_", "." and "-": "db.host" passes, "db host" does not. Since dots are
// allowed, name "a.b" under [x] and name "b" under [x.a] both give the key "x.a.b", which the
// duplicate check then refuses.
bool validName(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// A parsed text has an empty path_, so its messages just say "site settings".
std::string where(const std::string& path) { return path.empty() ? std::string("site settings") : "site settings " + path; }

std::mutex g_mutex;
std::optional<SiteSettings> g_settings;
// Atomic, so siteSettingsGeneration reads it without taking g_mutex.
std::atomic<unsigned long long> g_generation{0};

}  // namespace

std::string SiteSettings::defaultPath() {
    // An empty variable counts as unset.
    if (const char* p = std::getenv("CODEKEEP_SETTINGS"); p && *p) return p;
    const std::string own = configDir() + "/site.conf";
    struct stat st{};
    // The user's own file is chosen when it exists, and also when stat fails for a reason other
    // than ENOENT, such as EACCES. load then reports what is wrong with it, and the site's file is
    // not read.
    if (stat(own.c_str(), &st) == 0 || errno != ENOENT) return own;
    return siteFile();
}

std::string SiteSettings::siteFile() { return siteConfigDir() + "/site.conf"; }

// The tool that writes the file, as a clone and an installed system each have it.
const std::string kWriteSettings =
    "write-settings (scripts/write-settings in a clone, /usr/share/codekeep/write-settings where installed)";

SiteSettings SiteSettings::load(const std::string& path) {
    // It holds secrets: nobody but its owner, or for the site's file the group codekeep, may read it.
    const bool site = path == siteFile();
    const PrivateFile file = readSharedFile(path, kSiteGroup, site);
    // Missing files are checked before other problems, so a missing file gets its own message.
    if (file.openError == ENOENT && site)
        throw SettingsError("site settings not found: neither " + configDir() + "/site.conf nor " + path +
                            " exists; create one with " + kWriteSettings);
    if (file.openError == ENOENT) throw SettingsError(where(path) + " not found: create it with " + kWriteSettings);
    if (!file.problem.empty()) throw SettingsError(where(path) + " " + file.problem);
    try {
        // parse errors carry only the line number; the path is put in front of them here.
        SiteSettings s = parse(file.text);
        s.path_ = path;
        return s;
    } catch (const SettingsError& e) {
        throw SettingsError(where(path) + ": " + e.what());
    }
}

SiteSettings SiteSettings::parse(const std::string& text) {
    SiteSettings s;
    std::string section;
    std::size_t lineNo = 0, pos = 0;
    // pos may equal the size, so a last line without a newline is still read. After a final
    // newline, one empty line is read and skipped: "a=1\n" gives "a=1", then "".
    while (pos <= text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = trimBlanks(std::string_view(text).substr(pos, end - pos));
        ++lineNo;
        pos = end + 1;
        // A comment needs "#" as the first non-blank character; a "#" after a value stays part of
        // the value.
        if (line.empty() || line[0] == '#') continue;
        // Error texts name the line and the key, never what follows the "=".
        const std::string at = "line " + std::to_string(lineNo);
        if (line.front() == '[') {
            // "[ db ]" gives "db" after trimming; "[]" gives an empty name and fails; a lone "["
            // fails this test.
            if (line.back() != ']') throw SettingsError(at + ": a section header must end with \"]\"");
            section = trimBlanks(std::string_view(line).substr(1, line.size() - 2));
            if (!validName(section)) throw SettingsError(at + ": bad section name");
            continue;
        }
        // The first "=" splits the line, so "pw = a=b" gives the name "pw" and the value "a=b".
        const auto eq = line.find('=');
        if (eq == std::string::npos) throw SettingsError(at + ": expected \"key = value\"");
        const std::string name = trimBlanks(std::string_view(line).substr(0, eq));
        if (!validName(name)) throw SettingsError(at + ": bad key name (letters, digits, \"_\", \".\", \"-\")");
        std::string key = section.empty() ? name : section + "." + name;
        // A repeated key is an error; the first value is never overwritten.
        if (s.values_.count(key)) throw SettingsError(at + ": key '" + key + "' is given twice");
        // An empty value is kept here; require treats it as missing.
        s.values_.emplace(std::move(key), trimBlanks(std::string_view(line).substr(eq + 1)));
    }
    return s;
}

std::optional<std::string> SiteSettings::get(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::string SiteSettings::get(const std::string& key, const std::string& fallback) const {
    const auto it = values_.find(key);
    // The fallback applies only to an absent key; a present but empty value comes back as "".
    return it == values_.end() ? fallback : it->second;
}

std::string SiteSettings::require(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end() || it->second.empty())
        throw SettingsError(where(path_) + ": missing key '" + key + "' (" + kWriteSettings + " adds missing keys)");
    return it->second;
}

long long SiteSettings::requireInt(const std::string& key, long long min, long long max) const {
    const std::string v = require(key);
    long long n = 0;
    // The whole value must be a number, with no sign other than "-" and no spaces. With a range of
    // 1 to 100: "42" gives 42, "42x" fails on p, "0" fails the range, and a value past long long
    // fails on ec.
    const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || p != v.data() + v.size() || n < min || n > max)
        throw SettingsError(where(path_) + ": key '" + key + "' must be a whole number from " + std::to_string(min) +
                            " to " + std::to_string(max));
    return n;
}

std::vector<std::string> SiteSettings::keys() const {
    std::vector<std::string> out;
    out.reserve(values_.size());
    // Map order, so the keys come out sorted.
    for (const auto& kv : values_) out.push_back(kv.first);
    return out;
}

const SiteSettings& siteSettings() {
    std::lock_guard lock(g_mutex);
    // When load throws, g_settings stays empty and the next call tries again.
    if (!g_settings) g_settings = SiteSettings::load(SiteSettings::defaultPath());
    return *g_settings;
}

void setSiteSettings(SiteSettings settings) {
    std::lock_guard lock(g_mutex);
    g_settings = std::move(settings);
    // The count rises under the mutex, together with the replacement.
    ++g_generation;
}

unsigned long long siteSettingsGeneration() { return g_generation.load(); }

}  // namespace platform
