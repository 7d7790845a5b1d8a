#pragma once
// The site settings file: secrets and overrides of built-in site data.
// Format: "key = value" lines, "#" comments, "[section]" headers prefixing keys as "section.key".
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SiteSettings {
public:
    // $CODEKEEP_SETTINGS; else the user's own $XDG_CONFIG_HOME/codekeep/site.conf (~/.config when
    // unset) when it exists; else the site's file, siteFile().
    static std::string defaultPath();
    // <sysconfdir>/codekeep/site.conf: owned by root, readable by the group codekeep (mode 0640).
    static std::string siteFile();
    // Refuses (SettingsError with a clear message) a file that others can read or write, or a
    // malformed one. Only a file of root's with the group codekeep may be group-readable; the
    // site's file must be root's.
    static SiteSettings load(const std::string& path);
    static SiteSettings parse(const std::string& text);   // no permission check

    std::optional<std::string> get(const std::string& key) const;
    std::string get(const std::string& key, const std::string& fallback) const;
    // A required value: SettingsError naming the key (never the value) when absent.
    std::string require(const std::string& key) const;
    long long requireInt(const std::string& key, long long min, long long max) const;
    void set(const std::string& key, std::string value) { values_[key] = std::move(value); }
    const std::string& path() const noexcept { return path_; }
    std::vector<std::string> keys() const;   // sorted

private:
    std::map<std::string, std::string> values_;
    std::string path_;
};

// The settings of this process, loaded once on first use from defaultPath().
const SiteSettings& siteSettings();
void setSiteSettings(SiteSettings settings);   // tests and tools
// Grows with every setSiteSettings(), so that what was derived from the settings can be redone.
unsigned long long siteSettingsGeneration();

}  // namespace platform
