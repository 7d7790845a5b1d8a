#pragma once
// The per-user log of failures: what refused a start, what the gateway refused, a lost
// connection. Programs started from the desktop menu have no terminal, so their standard error
// is read by nobody; this file is where the clerk's or the administrator's look finds them.
// Never given a password or a login: callers pass texts already without them.
#include <string>
#include <string_view>

namespace platform {

// $XDG_STATE_HOME/codekeep/codekeep.log, else ~/.local/state/codekeep/codekeep.log.
std::string failureLogPath();

// Appends "YYYY-MM-DD HH:MM:SS program[pid]: text" (line breaks folded), in a folder of mode
// 0700 and a file of mode 0600; past 1 MB the file moves to codekeep.log.1. Never throws: a log
// that cannot be written must not stop the program.
void logFailure(std::string_view program, std::string_view text) noexcept;

}  // namespace platform
