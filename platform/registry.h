#pragma once
// The current user's key/value tree, standing in for the registry root the launcher and the
// program share. Keys and names are kept byte for byte (a backslash or "ⓔ" is part of a key).
// One file per user, mode 0600, replaced atomically; a lock file serialises writers.
#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

// A damaged file (it is left as it is) or a file that cannot be read or written.
class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Registry {
public:
    // $CODEKEEP_REGISTRY, else $XDG_CONFIG_HOME/codekeep/registry (~/.config when unset).
    static std::string defaultPath();
    explicit Registry(std::string path = defaultPath());

    const std::string& path() const noexcept { return path_; }

    // Opens a key, creating it when allowed; false when it cannot be opened.
    // Every member throws RegistryError on a damaged file; readers see a missing file as empty.
    bool openKey(const std::string& key, bool canCreate);
    bool valueExists(const std::string& key, const std::string& name) const;
    std::optional<std::string> readString(const std::string& key, const std::string& name) const;
    void writeString(const std::string& key, const std::string& name, const std::string& value);
    bool deleteValue(const std::string& key, const std::string& name);

private:
    std::string path_;
};

}  // namespace platform
