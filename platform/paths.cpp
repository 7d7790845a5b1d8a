/*
 * Finds the per-user and site configuration folders, creates folders, and reads files that hold
 * secrets only after checking who may reach them. readPrivateFile and readSharedFile both go
 * through readSecretFile. It opens the file, fstats the open descriptor, asks problemOf whether
 * owner, group and mode suit the given Sharing, and only then reads the contents with readRest.
 * Each refusal is a phrase that follows the file's name in a message, often ending with the chmod
 * or chown command that cures it. The group and user lookups fall back to numeric ids when a name
 * cannot be found.
 */
#include "platform/paths.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

// The build sets it from the install prefix; builds of single files (the fuzz targets) get /etc.
#ifndef CODEKEEP_SYSCONFDIR
#define CODEKEEP_SYSCONFDIR "/etc"
#endif

namespace platform {

std::string configDir() {
    // A variable that is set but empty counts as unset, so the home folder is used instead.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/codekeep";
    std::string home;
    // HOME wins; the password entry of the real user is consulted only when HOME is unset or
    // empty.
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
        home = pw->pw_dir;
    }
    return home + "/.config/codekeep";
}

// The two literals join at compile time; with the default macro this is "/etc/codekeep".
std::string siteConfigDir() { return CODEKEEP_SYSCONFDIR "/codekeep"; }

bool makeDirs(const std::string& dir) {
    if (dir.empty()) return false;
    struct stat st{};
    // An existing path ends the recursion, with true only for a directory, so a regular file of
    // that name makes the whole call fail.
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::string parent = dirName(dir);
    // Parents are made first, outermost first: "a/b/c" makes "a", then "a/b", then "a/b/c". The
    // recursion stops at "." and "/", which dirName gives for a bare name and for a path just
    // under the root.
    if (parent != dir && parent != "." && parent != "/" && !makeDirs(parent)) return false;
    // EEXIST still counts as success, so a directory that another process made between the stat
    // and the mkdir is accepted. Every folder made here gets 0700, reduced by the umask.
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string dirName(const std::string& path) {
    // Examples: "a/b" gives "a", "/a" gives "/", "a" gives ".", and "a/b/" gives "a/b".
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int readRest(int fd, std::string& text) {
    char buf[8192];
    for (;;) {
        // Reads in 8 KiB chunks until end of file. On a failed read, the bytes already appended
        // stay in text, and the errno is returned.
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        text.append(buf, static_cast<std::size_t>(n));
    }
}

namespace {

// Any lookup error and a missing entry both give nullopt.
std::optional<gid_t> groupId(const std::string& name) {
    std::vector<char> buf(16384);
    group gr{};
    group* found = nullptr;
    if (getgrnam_r(name.c_str(), &gr, buf.data(), buf.size(), &found) != 0 || !found) return std::nullopt;
    return found->gr_gid;
}

// A gid without a name is shown as its number, so a message always names something.
std::string groupName(gid_t gid) {
    std::vector<char> buf(16384);
    group gr{};
    group* found = nullptr;
    if (getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found) return found->gr_name;
    return std::to_string(gid);
}

std::string userName(uid_t uid) {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found) return found->pw_name;
    return std::to_string(uid);
}

// The effective gid is checked first, then the supplementary groups. The first getgroups call only
// counts them; the loop runs to what the second call returned, so a failing second call (-1)
// matches nothing.
bool inGroup(gid_t gid) {
    if (getegid() == gid) return true;
    const int n = getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    const int got = getgroups(n, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<std::size_t>(i)] == gid) return true;
    return false;
}

// Why a file of the group's cannot be opened, for a refusal that names the cure.
std::string accessHint(const std::string& group) {
    // Each hint starts with a space so it can follow the strerror text. It is empty when the group
    // exists and the user is in it.
    const auto gid = groupId(group);
    if (!gid) return " (the group " + group + " does not exist: the codekeep package creates it)";
    if (!inGroup(*gid))
        return " (user " + userName(geteuid()) + " is not in the group " + group + ": adduser " +
               userName(geteuid()) + " " + group + ", then sign in again)";
    return {};
}

// What a caller allows beyond the owner: a group that may read the file, and whether root must own
// it.
struct Sharing {
    std::string group;   // empty: nobody but the owner
    bool rootOwned = false;
};

// The checks run in a fixed order: root ownership when required, then mode, then group and owner
// of a shared file. The first failing check gives the message.
std::string problemOf(const struct stat& st, const std::string& path, const Sharing& sharing) {
    const std::string privateFix = "can be read or written by group or others; restrict it with: chmod 600 " + path;
    // Shared means group bits exactly read-only and no bits for others: 0640 is shared, 0660 is
    // not (group may write), 0644 is not (others may read).
    const bool shared = !sharing.group.empty() && (st.st_mode & S_IRWXG) == S_IRGRP && !(st.st_mode & S_IRWXO);
    // This comes before the mode test, so even a 0600 file is refused when root must own it and
    // does not.
    if (sharing.rootOwned && st.st_uid != 0)
        return "is owned by " + userName(st.st_uid) + ", not root; fix it with: chown root:" +
               (sharing.group.empty() ? std::string("root") : sharing.group) + " " + path;
    // Modes such as 0600 or 0400 pass here whatever the group.
    if (!(st.st_mode & (S_IRWXG | S_IRWXO))) return {};
    const auto gid = sharing.group.empty() ? std::nullopt : groupId(sharing.group);
    // A mode such as 0660 on a root-owned file of the allowed group gets the narrower chmod 640
    // hint; any other non-shared mode gets chmod 600.
    if (!shared) {
        // A file already given to the group keeps the group's reading.
        if (gid && st.st_gid == *gid && st.st_uid == 0)
            return "can be read or written by others, or written by the group " + sharing.group +
                   "; restrict it with: chmod 640 " + path;
        return privateFix;
    }
    // The mode is 0640-like, but the allowed group is missing.
    if (!gid)
        return "can be read by group " + groupName(st.st_gid) + ", and the group " + sharing.group +
               " does not exist (the codekeep package creates it); until then restrict it with: chmod 600 " + path;
    // Read-only to some group, but not the allowed one.
    if (st.st_gid != *gid)
        return "can be read by group " + groupName(st.st_gid) + "; restrict it with: chmod 600 " + path +
               ", or share it with the group " + sharing.group + ": chown root:" + sharing.group + " " + path;
    // Right group and mode, but the owner is not root.
    if (st.st_uid != 0)
        return "is shared with the group " + sharing.group + " but owned by " + userName(st.st_uid) +
               "; fix it with: chown root " + path;
    // Root-owned, allowed group, group read-only, no access for others.
    return {};
}

PrivateFile readSecretFile(const std::string& path, const Sharing& sharing) {
    PrivateFile f;
    // The checks then use fstat on this descriptor, so they apply to the very file that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        f.openError = errno;
        f.problem = std::string("cannot be read: ") + std::strerror(f.openError);
        // A missing group or membership is hinted at only when a group was allowed.
        if (f.openError == EACCES && !sharing.group.empty()) f.problem += accessHint(sharing.group);
        return f;
    }
    struct stat st{};
    // A directory, device or fifo is refused before any mode check.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        f.problem = "is not a regular file";
    } else if (f.problem = problemOf(st, path, sharing); f.problem.empty()) {
        if (const int err = readRest(fd, f.text); err != 0) f.problem = std::string("cannot be read: ") + std::strerror(err);
    }
    ::close(fd);
    // readRest may have appended part of the file before failing, so a caller never gets text
    // together with a problem.
    if (!f.problem.empty()) f.text.clear();
    return f;
}

}  // namespace

// An empty Sharing allows no group and asks for no particular owner.
PrivateFile readPrivateFile(const std::string& path) { return readSecretFile(path, Sharing{}); }

PrivateFile readSharedFile(const std::string& path, const std::string& group, bool rootOwned) {
    return readSecretFile(path, Sharing{group, rootOwned});
}

std::string trimBlanks(std::string_view text) {
    // Only space, tab and CR are trimmed: " a b\r" gives "a b", and a line of blanks gives "".
    const auto b = text.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    const auto e = text.find_last_not_of(" \t\r");
    return std::string(text.substr(b, e - b + 1));
}

}  // namespace platform
