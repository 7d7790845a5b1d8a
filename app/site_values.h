#pragma once
// The fixed values of this program that the site may override: who the developer is and the
// launcher marker that offers the developer the debugging prompt.
#include <string>

namespace site_values {
std::string developerCode();     // empty: nobody is the developer
std::string developerPrompt();
}  // namespace site_values
