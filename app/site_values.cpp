#include "app/site_values.h"

#include "platform/settings.h"

namespace site_values {

namespace {

// Without a settings file, or without the key, nobody is the developer.
std::string setting(const char* key) {
    try {
        return platform::siteSettings().get(key, "");
    } catch (const platform::SettingsError&) {
        return {};
    }
}

}  // namespace

std::string developerCode() { return setting("developer.code"); }
std::string developerPrompt() { return setting("developer.prompt"); }

}  // namespace site_values
