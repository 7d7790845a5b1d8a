/*
 * Creates a uniquely named folder under the system temp path with mkdtemp, which fills in the
 * XXXXXX in place, and throws if that fails. file() and path() give paths inside it, and the
 * destructor removes the whole tree and ignores errors. Copying is deleted, so only one object
 * removes the folder.
 */
#pragma once
// A private temporary folder for one test, removed with everything in it.
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace platform_test {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "codekeep-plat-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace platform_test
