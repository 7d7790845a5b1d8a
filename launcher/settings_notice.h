#pragma once
// What a clerk is told when the site settings cannot be used, before anything is asked: in
// Korean, with the administrator's fix after it, whole.
#include <string>

namespace vela {

// The Korean notice for a settings error (its English text, which names the fix, follows).
std::string settingsNotice(const std::string& detail);

}  // namespace vela
