// Both settings readers over arbitrary text, then a write of what was read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/app_settings.h"

int kvqFuzzAppSettings(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    AppSettings s(path("/nonexistent"), path("/nonexistent"));
    s.applyLanguage = [](const std::string&) {};
    s.readUserSettingsText(text);
    s.readCommonSettingsText(text);
    (void)s.userSettingsText();
    (void)s.commonSettingsText();
    return 0;
}
