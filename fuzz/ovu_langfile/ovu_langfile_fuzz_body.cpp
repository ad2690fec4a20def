// Reads arbitrary bytes as the language file and looks every key up in every column.
#include <string>

#include "ovu/translations.h"

int kvqFuzzOvuLangFile(const uint8_t* data, size_t size) {
    ovu::Translations t;
    t.loadText(std::string(reinterpret_cast<const char*>(data), size));
    for (const auto& code : t.languages()) {
        t.setLanguageCode(code);
        t.format2("%1", "a", "b");
        if (t.get("key") == nullptr) __builtin_trap();
    }
    return 0;
}
