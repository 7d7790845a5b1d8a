#pragma once
// deviv-admin backup / restore: the site's databases and its employees' server accounts in one
// private file, taken by mariadb-dump from one consistent snapshot and fed back by mariadb.
#include <memory>
#include <string>

#include "admin/commands.h"

namespace deviv_admin {

// The first line of every backup file, and the start of its last one.
inline constexpr const char* kBackupHeader = "-- codekeep site backup; databases: ";
inline constexpr const char* kBackupTrailer = "-- codekeep backup end; sha256 ";

std::unique_ptr<Command> makeBackupCommand();
std::unique_ptr<Command> makeRestoreCommand();

}  // namespace deviv_admin
