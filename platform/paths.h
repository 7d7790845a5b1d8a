#pragma once
// Where the per-user files of this system live, and how files that hold secrets are read.
#include <string>
#include <string_view>

namespace platform {

// $XDG_CONFIG_HOME/codekeep, else ~/.config/codekeep.
std::string configDir();

// The site's own folder, <sysconfdir>/codekeep (/etc/codekeep when installed under /usr).
std::string siteConfigDir();

// The system group whose members may read the site's shared files.
inline constexpr const char* kSiteGroup = "codekeep";

// Creates the directory and its missing parents (mode 0700); false when that fails.
bool makeDirs(const std::string& dir);

// The directory part of a path ("." when there is none).
std::string dirName(const std::string& path);

// Reads what is left of an open file into `text`, retrying interrupted reads; answers 0, or the
// errno of the read that failed.
int readRest(int fd, std::string& text);

// A file that holds secrets, read whole. It must be a regular file that neither group nor others
// may read or write.
struct PrivateFile {
    std::string text;
    // Empty when the file was read; else what is wrong, to follow the file's name in a message:
    // "cannot be read: <reason>", "is not a regular file" or "can be read or written by group or
    // others; restrict it with: chmod 600 <path>".
    std::string problem;
    int openError = 0;   // the errno when the file could not be opened (ENOENT: there is none)
};
PrivateFile readPrivateFile(const std::string& path);

// A file of secrets that the members of the group `group` share: as readPrivateFile, except that
// a file owned by root with that group may also be read (never written) by the group, mode 0640.
// With `rootOwned`, the file must be root's whatever its mode. A file that cannot be opened for
// lack of rights says whether the group is missing or the user is not in it.
PrivateFile readSharedFile(const std::string& path, const std::string& group, bool rootOwned);

// A line of such a file, or a part of one, without the blanks, tabs and carriage returns around it.
std::string trimBlanks(std::string_view text);

}  // namespace platform
